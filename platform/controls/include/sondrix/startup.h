// Start-up of the programs: the work that needs no window, begun before the toolkit starts.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

namespace sondrix::platform {

// Begins loading the font configuration on a thread of idle priority, so that it overlaps the
// toolkit's start. Call first in main(), before the QApplication exists. Nothing waits for it:
// without it, or before it has finished, the toolkit loads the configuration itself.
void PrepareStartup();

// Who a program is to the desktop: `name` is its executable's name and its X11 window class,
// `desktopFile` the name of its desktop entry without ".desktop", its app id on Wayland. A
// desktop finds the program's name and icon by either, so each must match the entry (whose
// StartupWMClass is `name`).
struct ProgramNames {
    const char *name;
    const char *desktopFile;
};

// The main() of both programs: PrepareStartup(), the toolkit given the program's name alone (it
// would act on arguments such as "-reverse" or "-display X" and take them away, and every
// argument belongs to the program; CommandTail() reads them from the kernel) and told `names`,
// ProgramFont() as the font of every window and message box, the real services, then the window
// `loadWindow` makes and loads, shown, and the event loop. Returns the loop's exit code.
int RunProgram(int argc, char *argv[], ProgramNames names,
               const std::function<std::unique_ptr<QWidget>()> &loadWindow);

// RunProgram with a `Window` made and its Form_Load run, before it is first shown.
template <typename Window>
int RunProgram(int argc, char *argv[], ProgramNames names) {
    return RunProgram(argc, argv, names, [] {
        auto window = std::make_unique<Window>();
        window->Form_Load();
        return std::unique_ptr<QWidget>(std::move(window));
    });
}

}  // namespace sondrix::platform
