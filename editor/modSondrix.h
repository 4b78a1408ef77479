// The editor's procedures and module-level state; the window's handlers call these.
#pragma once

#include <QString>

#include <cstdint>

namespace sondrix::platform {
class CommonDialog;
}

namespace sondrix::modSondrix {

// Caption of every message box the editor shows.
inline constexpr const char *kAppTitle = "Sondrix";
// Where users write to; placed on the clipboard by ShowAbout.
inline constexpr const char *kContactAddress = "sondrix@sondrix.org";
// What Read shows, and what TagVersion becomes, when the file holds no tag.
inline constexpr const char *kNoTagFound = "No Tag Found";
// Key code of the Shift key, as Form_KeyDown receives it.
inline constexpr int kVkShift = 16;
// Character code of the Escape key, as Form_KeyPress receives it.
inline constexpr int kEscapeChar = 27;
// OFN_FILEMUSTEXIST (0x1000) + OFN_HIDEREADONLY (0x4).
inline constexpr int kOpenFlags = 4100;

// -1 while the Shift key counts as held, else 0.
extern std::int16_t ShiftDown;
// The line break of every message: LF then CR. "" until the window's start-up sets it.
extern QString NewLine;
// The version that the last Read gave; "" before any Read.
extern QString TagVersion;

struct TagTexts {
    QString text;
    QString version;
};

// The tag text and version stored in `fileName`, each `defaultValue` when absent, empty or
// unreadable. Never writes to disk.
TagTexts ReadTag(const QString &fileName, const QString &defaultValue);

// Stores `text` and the version "1.00" in `fileName`. Each failed write beeps once; nothing is
// reported to the caller.
void WriteTag(const QString &fileName, const QString &text);

// Form_KeyDown / Form_KeyUp rules: Shift down sets ShiftDown; any key up clears it.
void KeyDown(int keyCode);
void KeyUp();

// Puts the contact address on the clipboard and shows the About box.
void ShowAbout();

// Shows the size of `fileName`, `tagText` and TagVersion in a message. Returns false, showing
// nothing, when the size of `fileName` cannot be taken.
bool ShowTagInfo(const QString &fileName, const QString &tagText);

// Shows `dialog` preset with `fileName` and returns the name it holds after closing: the chosen
// file on OK, the preset on Cancel.
QString Browse(platform::CommonDialog &dialog, const QString &fileName);

// Opens the help text in the desktop's text viewer.
void ShowHelp();

}  // namespace sondrix::modSondrix
