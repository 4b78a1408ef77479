// Checks of a window against its own layout table: each control where its row puts it, inside
// its container, clear of its neighbours, its caption whole.
#pragma once

#include <sondrix/window.h>

#include <QPoint>

#include <ostream>

class QWidget;

namespace sondrix::test {

// Expects the control of `window` that `row` of `design` names to be a child of the row's
// container, at the row's place, inside its container, overlapping no other control of the
// container by more than a shared edge of 15 twips (the design's neighbours share their edges),
// visible, in the program font, and with its caption shown whole.
void ExpectFollowsDesign(QWidget &window, platform::Design design,
                         const platform::ControlDesign &row);

// The centre of the control `name` of `design` in twips from the window's client area, frames
// included; for clicking it in a real window.
QPoint CentreTwips(platform::Design design, const char *name);

}  // namespace sondrix::test

namespace sondrix::platform {

// Test output names a row of a layout table by its control.
inline void PrintTo(const ControlDesign &row, std::ostream *os) {
    *os << row.name;
}

}  // namespace sondrix::platform
