// The bridge from Qt to the tag store and the file system: paths as the file system's bytes,
// texts as QString. Both windows reach the store only through it.
#pragma once

#include <sondrix/tagstore.h>

#include <QByteArray>
#include <QString>

namespace sondrix::platform {

// Characters (code points) a tag text can hold: the store refuses a longer text, and a read
// gives back no more.
inline constexpr int kMaxTagChars = static_cast<int>(kReadBufferSize - 1);

// The bytes that name `path` in the file system (QFile::encodeName). A name read from a folder
// keeps its own bytes best: text made from bytes that are not valid in the local encoding does
// not turn back into them.
QByteArray PathBytes(const QString &path);

// The file-system name `bytes` as text to show (QFile::decodeName); bytes not valid in the
// local encoding show as U+FFFD.
QString PathText(const QByteArray &bytes);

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
