// The editor's procedures: tag read and write, About, Tag Info, Browse and Help.
#include "modSondrix.h"

#include <sondrix/services.h>
#include <sondrix/tagstore.h>
#include <sondrix/window.h>

#include <QFile>

namespace sondrix::modSondrix {

std::int16_t ShiftDown = 0;
QString NewLine;
QString TagVersion;

namespace {

// Paths go to the tag store in the file system's own encoding, so that a name that is not valid
// UTF-8 still reaches the same file.
std::string PathArgument(const QString &path) {
    return QFile::encodeName(path).toStdString();
}

QString FromStore(const std::string &text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TagTexts ReadTag(const QString &fileName, const QString &defaultValue) {
    const QByteArray fallback = defaultValue.toUtf8();
    const Tag tag = sondrix::ReadTag(PathArgument(fileName),
                                     std::string_view(fallback.constData(), fallback.size()));
    return {FromStore(tag.text), FromStore(tag.version)};
}

void WriteTag(const QString &fileName, const QString &text) {
    const QByteArray value = text.toUtf8();
    sondrix::WriteTag(PathArgument(fileName), std::string_view(value.constData(), value.size()));
}

void KeyDown(int keyCode) {
    if (keyCode == kVkShift)
        ShiftDown = -1;
}

void KeyUp() {
    if (ShiftDown == -1)
        ShiftDown = 0;
}

void ShowAbout() {
    const QString contact = QString::fromLatin1(kContactAddress);
    platform::ShowAbout(contact, QStringLiteral("About Sondrix..."),
                        {QStringLiteral("Sondrix 1.00"),
                         QStringLiteral("Tags wave files with a short text kept inside the file."),
                         QStringLiteral("Contact: ") + contact,
                         QStringLiteral("The contact address has been copied to the clipboard.")},
                        QStringLiteral("Thank you for using Sondrix."));
}

bool ShowTagInfo(const QString &fileName, const QString &tagText) {
    const std::optional<std::int64_t> size = platform::FileLength(fileName);
    if (!size)
        return false;
    platform::ShowMessage(QStringLiteral("Sondrix Information for ") + fileName
                          + QStringLiteral("...") + NewLine + NewLine
                          + QStringLiteral("File Size: ") + platform::NumberText(*size) + NewLine
                          + QStringLiteral("Tag Text: ") + tagText + NewLine
                          + QStringLiteral("Version: ") + TagVersion);
    return true;
}

QString Browse(platform::CommonDialog &dialog, const QString &fileName) {
    dialog.FileName = fileName;
    dialog.ShowOpen();
    return dialog.FileName;
}

void ShowHelp() {
    platform::StartProgram(QString::fromLatin1(platform::kTextViewerProgram),
                           {QStringLiteral("Help.txt")}, platform::SW_SHOWMAXIMIZED);
}

}  // namespace sondrix::modSondrix
