// The browser's procedures and module-level state: the Shift flag, the line break, About, the
// file details and the two launch commands.
#pragma once

#include <sondrix/tagstore.h>

#include <QString>
#include <QStringList>

namespace sondrix::browser {

inline constexpr const char *kAppTitle = "Sondrix Browser";
inline constexpr const char *kAboutHeading = "About Sondrix Browser...";
inline constexpr const char *kContactAddress = "sondscope@sondrix.org";

// kTrue while the Shift key counts as held, else kFalse.
extern Bool16 ShiftDown;
// The line break of every message, LF then CR; "" until start-up sets it.
extern QString NewLine;

// Key down with the Qt key code `key`: Shift sets ShiftDown, other keys do nothing.
void ShiftKeyDown(int key);
// Key up of any key: clears ShiftDown.
void ShiftKeyUp();

// `folder`, one "/" and `name`; the "/" is added even when `folder` already ends in one.
QString JoinPath(const QString &folder, const QString &name);

// The About box's text: the heading, what the program does and the contact address, and that
// the address is on the clipboard.
QString AboutText();
// Puts kContactAddress on the clipboard, then shows AboutText().
void ShowAbout();

struct TagDetails {
    QString text;
    QString version;
};
// The tag of folder/fileName, read afresh with the default ""; never writes to disk.
TagDetails ReadTagDetails(const QString &folder, const QString &fileName);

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

}  // namespace sondrix::browser
