// Start-up of the programs: the work that needs no window, begun before the toolkit starts.
#pragma once

namespace sondrix::platform {

// Begins the start-up work that needs no window (the icon's images, the font configuration) on
// threads of its own, so that it overlaps the toolkit's start. Call first in main(), before the
// QApplication exists; ProgramIcon() and ProgramFont() wait for it. Without it they do the work
// themselves.
void PrepareStartup();

}  // namespace sondrix::platform
