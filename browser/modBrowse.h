// The browser's procedures and module-level state: the Shift flag, the line break, About, the
// file details and the two launch commands.
#pragma once

#include <sondrix/services.h>
#include <sondrix/store_bridge.h>
#include <sondrix/window.h>

#include <QString>
#include <QStringList>

namespace sondrix::modBrowse {

// Caption of every message box the browser shows.
inline constexpr const char *kAppTitle = "Sondrix Browser";
inline constexpr const char *kAboutHeading = "About Sondrix Browser...";
// Where users write to; placed on the clipboard by ShowAbout.
inline constexpr const char *kContactAddress = "sondscope@sondrix.org";

// The Shift flag and the line break, kTrue while Shift counts as held and LF CR from start-up:
// the module-level variables both programs share.
using platform::NewLine;
using platform::ShiftDown;

// The tag read, through the bridge both programs share.
using platform::ReadTag;
using platform::TagTexts;

// `folder`, one "/" and `name`; the "/" is added even when `folder` already ends in one.
QString JoinPath(const QString &folder, const QString &name);

// Puts kContactAddress on the clipboard, then shows the About box: the heading, what the program
// does and the contact address, and that the address is on the clipboard.
void ShowAbout();

// The tag of folder/fileName, read afresh with the default ""; never writes to disk.
TagTexts ReadTagDetails(const QString &folder, const QString &fileName);

// The size of folder/fileName in decimal digits. When the size cannot be read (the file has gone
// since it was listed, say) shows a message naming the file and the reason and returns "".
QString FileSizeText(const QString &folder, const QString &fileName);

// Shows that `folder` cannot be listed, and why.
void ReportUnlistedFolder(const QString &folder, const QString &reason);

// Open File: plays folder/fileName through the sound recorder, hidden; with Shift held opens it
// there in a normal window instead. Does not wait.
void OpenFile(const QString &folder, const QString &fileName);

// Starts another editor on folder/fileName, the path as its one argument. Does not wait.
void StartEditor(const QString &folder, const QString &fileName);

// The folder the browser opens on: the first of `arguments` (the folder holding it, when it names
// a file), else `musicFolder` when that exists, else `homeFolder`. An argument that names nothing
// is kept, so that the list says why it cannot show it.
QString StartFolder(const QStringList &arguments, const QString &musicFolder,
                    const QString &homeFolder);
// StartFolder of the program's arguments, the desktop's music folder and the home folder.
QString StartFolder();

}  // namespace sondrix::modBrowse
