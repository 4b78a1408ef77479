// The hidden player: the one started program kept track of.
#pragma once

#include <sondrix/programs.h>

#include <QString>

namespace sondrix::platform {

// The player program of this host.
inline constexpr const char *kPlayerHost = "sondrix-play";

// Starts `command` as this program's hidden player and returns at once, first ending the player
// it started before and waiting for it to go. When the player ends unable to play its file (the
// last of its arguments), a message box says why; a player asked to end says nothing. Returns
// false, with `error` set to the system's reason, when the player cannot be started. Without an
// application to watch it, the player is started detached, as any other program is.
bool PlayHidden(const HostCommand &command, QString *error);

}  // namespace sondrix::platform
