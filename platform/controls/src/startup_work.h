// Start-up work begun on a thread of its own before the toolkit starts, awaited where used.
#pragma once

namespace sondrix::platform {

// Waits until the font configuration begun by PrepareStartup() is loaded; at once when it was
// never begun.
void WaitForFontConfiguration();

}  // namespace sondrix::platform
