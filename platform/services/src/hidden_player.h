// The started programs kept track of: the hidden player and the desktop's opener.
#pragma once

#include <sondrix/programs.h>

#include <QString>

namespace sondrix::platform {

// The player program of this host, and the desktop's opener.
inline constexpr const char *kPlayerHost = "sondrix-play";
inline constexpr const char *kOpenerHost = "xdg-open";

// Starts `command` as this program's hidden player and returns at once, first ending the player
// it started before and waiting for it to go. When the player ends unable to play its file (the
// last of its arguments), a message box says why; a player asked to end says nothing. Returns
// false, with `error` set to the system's reason, when the player cannot be started. Without an
// application to watch it, the player is started detached, as any other program is.
bool PlayHidden(const HostCommand &command, QString *error);

// Starts `command`, the desktop's opener, in a session of its own and returns at once. When the
// opener ends with a failure, a message box says the command's failureHead and why, in the words
// of its openedKind ("no program is set to open text files"). Returns false, with `error` set to
// the system's reason, when it cannot be started.
bool OpenWatched(const HostCommand &command, QString *error);

}  // namespace sondrix::platform
