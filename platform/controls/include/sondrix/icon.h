// The suite's program icon, the same for every window.
#pragma once

#include <QIcon>

namespace sondrix::platform {

// The program icon, 16 × 16 to 256 × 256, drawn from pixels compiled into the program: nothing is
// decoded and no image-format plugin is loaded. It lists the sizes up to 64 × 64 only, which the
// window manager is given; a larger pixmap still comes from its own image.
QIcon ProgramIcon();

}  // namespace sondrix::platform
