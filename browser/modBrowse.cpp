// The browser's procedures and module-level state.
#include "modBrowse.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace sondrix::modBrowse {

// Serves the browser window's handlers: the procedures that act on a file take a folder and a
// name, join them here with one "/" and pass the path on to the tag reader, the size lookup or a
// program start. Two pieces of shared state steer them: ShiftDown picks how OpenFile starts the
// recorder, and NewLine, which has to be set before either failure message is built, breaks the
// line before the reason. StartFolder works before all this, choosing the folder the window's tree
// opens on.
QString JoinPath(const QString &folder, const QString &name) {
    return folder + QLatin1Char('/') + name;
}

namespace {

// AboutText and ShowAbout both take their lines from here, so the returned text and the box stay
// alike.
QStringList AboutLines() {
    return {QStringLiteral("Sondrix Browser shows the wave files of a folder with their tags."),
            QStringLiteral("Contact: ") + QLatin1String(kContactAddress)};
}

const char *const kAboutLastSentence = "The contact address has been copied to the clipboard.";

}  // namespace

void ShowAbout() {
    platform::ShowAbout(QLatin1String(kContactAddress), QLatin1String(kAboutHeading), AboutLines(),
                        QLatin1String(kAboutLastSentence));
}

TagTexts ReadTagDetails(const QString &folder, const QString &fileName) {
    return ReadTag(platform::PathBytes(JoinPath(folder, fileName)), QString());
}

QString FileSizeText(const QString &folder, const QString &fileName) {
    const QString path = JoinPath(folder, fileName);
    QString reason;
    const std::optional<std::int64_t> size =
        platform::FileLength(platform::PathBytes(path), &reason);
    if (!size) {
        platform::ShowMessage(
            platform::CannotBe(QStringLiteral("The file"), path, QStringLiteral("read"), reason));
        return QString();
    }
    return platform::NumberText(*size);
}

void ReportUnlistedFolder(const QString &folder, const QString &reason) {
    platform::ShowMessage(
        platform::CannotBe(QStringLiteral("The folder"), folder, QStringLiteral("listed"), reason));
}

void OpenFile(const QString &folder, const QString &fileName) {
    const QByteArray path = platform::PathBytes(JoinPath(folder, fileName));
    const QString recorder = QLatin1String(platform::kSoundRecorderProgram);
    if (ShiftDown != kTrue) {
        platform::StartProgram(recorder, {"/play", "/close", path}, platform::SW_HIDE);
    } else {
        platform::StartProgram(recorder, {path}, platform::SW_SHOWNORMAL);
    }
}

void StartEditor(const QString &folder, const QString &fileName) {
    platform::StartProgram(QLatin1String(platform::kEditorProgram),
                           {platform::PathBytes(JoinPath(folder, fileName))},
                           platform::SW_SHOWNORMAL);
}

namespace {

// By the name's bytes: QFileInfo would look for a name that is not UTF-8 under another name.
bool IsFile(const QString &path) {
    // The error_code overload does not throw: a path that is missing or cannot be examined gives
    // false, and StartFolder then treats it as a folder.
    std::error_code error;
    return std::filesystem::is_regular_file(platform::PathBytes(path).toStdString(), error);
}

}  // namespace

QString StartFolder(const QStringList &arguments, const QString &musicFolder,
                    const QString &homeFolder) {
    if (!arguments.isEmpty() && !arguments.first().isEmpty()) {
        // "/music/a.wav", an existing file, gives "/music"; "songs", not a file, gives "songs"
        // under the current directory, made absolute.
        const QFileInfo given(arguments.first());
        // A wave file dropped on the launcher opens its folder.
        return QDir::cleanPath(IsFile(arguments.first()) ? given.absolutePath()
                                                         : given.absoluteFilePath());
    }
    // QStandardPaths may name a folder that does not exist, hence the isDir test before it is
    // used.
    if (!musicFolder.isEmpty() && QFileInfo(musicFolder).isDir())
        return musicFolder;
    return homeFolder;
}

QString StartFolder() {
    return StartFolder(platform::CommandArguments(),
                       QStandardPaths::writableLocation(QStandardPaths::MusicLocation),
                       QDir::homePath());
}

}  // namespace sondrix::modBrowse
