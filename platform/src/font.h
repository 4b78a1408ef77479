// The choice of the programs' font, with the fallback file as a parameter for tests.
#pragma once

#include <QFont>
#include <QString>

namespace sondrix::platform::detail {

// The free Tahoma-compatible face that Debian's fonts-wine installs.
inline constexpr const char *kTahomaFile = "/usr/share/wine/fonts/tahoma.ttf";
inline constexpr const char *kFallbackFamily = "DejaVu Sans Condensed";

// "Tahoma" 8.25 pt when installed; else the face in `tahomaFile` when it loads; else
// kFallbackFamily.
QFont ChooseProgramFont(const QString &tahomaFile);

}  // namespace sondrix::platform::detail
