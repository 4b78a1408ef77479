// The suite's program icon, the same for every window.
#pragma once

#include <QIcon>

namespace sondrix::platform {

// The program icon (16 × 16 to 256 × 256). Its images decode on a thread of their own until a
// pixmap is first asked for.
QIcon ProgramIcon();

}  // namespace sondrix::platform
