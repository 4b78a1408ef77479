// The bridge from Qt to the tag store and the file system: paths as the file system's bytes,
// texts as QString. Both windows reach the store only through it.
#pragma once

#include <sondrix/tagstore.h>

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <chrono>

namespace sondrix::platform {

// Names are the file system's bytes, read as UTF-8 as everywhere on this system. A name may hold
// bytes that are not UTF-8 (a Latin-1 "Gr\xfcn.wav" copied from an old disk): each such byte
// stands in the text for itself as one lone surrogate, U+DC80 to U+DCFF, which shows as a
// replacement mark and turns back into the very same byte. So a name read from a folder or from
// the command line keeps its exact bytes through every window and back to the file system,
// while Qt's own conversion (QFile::encodeName, QProcess) would turn them into U+FFFD.

// The bytes that name `path` in the file system: UTF-8, with each lone surrogate U+DC80 to
// U+DCFF turned back into its byte. PathBytes(PathText(b)) == b for any bytes b.
QByteArray PathBytes(const QString &path);
// PathBytes of each of `texts`: an argument vector for StartProgram.
QByteArrayList PathBytes(const QStringList &texts);

// The file-system name `bytes` as text: UTF-8, with each byte that is not part of a well-formed
// UTF-8 character kept as the lone surrogate U+DC00 + byte.
QString PathText(const QByteArray &bytes);

// How long a window's read or write waits for a lock another program holds before it fails as
// any failed read or write does: a window must answer at once, while the command line, which
// nobody watches, keeps the store's longer wait. InstallServices() sets it.
inline constexpr std::chrono::milliseconds kWindowLockWait{500};

// The store's words for `error` (Error::Message, as the command line gives them), without the
// path.
QString ErrorText(const Error &error);

struct TagTexts {
    QString text;
    QString version;
};

// The tag text and version stored in the file that `path` names, each `defaultValue` when it is
// absent or empty or the file cannot be read. Never writes to disk.
TagTexts ReadTag(const QByteArray &path, const QString &defaultValue);

// Stores `text` and then the version "1.00" in the file that `path` names. Each key that is not
// stored sounds Beep() once; the caller learns nothing.
void WriteTag(const QByteArray &path, const QString &text);

}  // namespace sondrix::platform
