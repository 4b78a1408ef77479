// The editor's procedures: About, Tag Info, Browse and Help.
#include "modSondrix.h"

namespace sondrix::modSondrix {

// Holds the texts of the editor's messages and passes the showing, the file access and the program
// start to the platform layer. TagVersion is the one variable defined here: the window's Read
// handler sets it, and ShowTagInfo only reads it.
QString TagVersion;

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
    const std::optional<std::int64_t> size = platform::FileLength(platform::PathBytes(fileName));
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
    dialog.FileName = platform::PathBytes(fileName);
    dialog.ShowOpen();
    return platform::PathText(dialog.FileName);
}

void ShowHelp() {
    platform::StartProgram(QString::fromLatin1(platform::kTextViewerProgram),
                           {QByteArray("Help.txt")}, platform::SW_SHOWMAXIMIZED);
}

}  // namespace sondrix::modSondrix
