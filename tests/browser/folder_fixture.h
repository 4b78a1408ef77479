// Builds small folders for the browser tests from one line per entry.
#pragma once

#include "wave_fixture.h"

#include <QString>
#include <QStringList>

#include <filesystem>

namespace sondrix::test {

// Creates each entry of `entries` inside `folder`:
//   "name"           a small wave file
//   "dir:name"       a folder
//   "fifo:name"      a named pipe
//   "link:name>to"   a symbolic link to `to`, relative to the folder
void MakeEntries(const std::filesystem::path &folder, const QStringList &entries);

QString ToQString(const std::filesystem::path &path);
std::filesystem::path ToPath(const QString &path);

}  // namespace sondrix::test
