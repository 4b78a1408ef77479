// The editor's procedures and module-level state; the window's handlers call these.
#pragma once

#include <sondrix/services.h>
#include <sondrix/store_bridge.h>
#include <sondrix/window.h>

#include <QString>

namespace sondrix::modSondrix {

// Caption of every message box the editor shows.
inline constexpr const char *kAppTitle = "Sondrix";
// Where users write to; placed on the clipboard by ShowAbout.
inline constexpr const char *kContactAddress = "sondrix@sondrix.org";
// What Read shows, and what TagVersion becomes, when the file holds no tag.
inline constexpr const char *kNoTagFound = "No Tag Found";
// OFN_FILEMUSTEXIST (0x1000) + OFN_HIDEREADONLY (0x4).
inline constexpr int kOpenFlags = 4100;

// The Shift flag and the line break, kTrue while Shift counts as held and LF CR from start-up:
// the module-level variables both programs share.
using platform::NewLine;
using platform::ShiftDown;
// The version that the last Read gave; "" before any Read.
extern QString TagVersion;

// The tag read and write, through the bridge both programs share.
using platform::ReadTag;
using platform::TagTexts;
using platform::WriteTag;

// Puts the contact address on the clipboard and shows the About box.
void ShowAbout();

// Shows the size of `fileName`, `tagText` and TagVersion in a message. Returns false, showing
// nothing, when the size of `fileName` cannot be taken.
bool ShowTagInfo(const QString &fileName, const QString &tagText);

// Shows `dialog` preset with `fileName` and returns the name it holds after closing: the chosen
// file on OK, the preset on Cancel. Both are the file field's text, PathText of the path's bytes,
// so that a name that is not UTF-8 comes back byte for byte.
QString Browse(platform::CommonDialog &dialog, const QString &fileName);

// Opens the help text in the desktop's text viewer.
void ShowHelp();

}  // namespace sondrix::modSondrix
