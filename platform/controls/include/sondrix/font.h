// The programs' font: "Tahoma" 8.25 point, or the closest free face installed.
#pragma once

#include <QFont>
#include <QString>

namespace sondrix::platform {

// The free Tahoma-compatible face that Debian's fonts-wine installs.
inline constexpr const char *kTahomaFile = "/usr/share/wine/fonts/tahoma.ttf";
inline constexpr const char *kFallbackFamily = "DejaVu Sans Condensed";

// "Tahoma" 8.25 point, or a metric-close free face where no Tahoma is installed.
QFont ProgramFont();

// "Tahoma" 8.25 pt when installed; else the face in `tahomaFile` when it loads; else
// kFallbackFamily.
QFont ChooseProgramFont(const QString &tahomaFile);

}  // namespace sondrix::platform
