// Whether a folder's changes can come from other machines, which the kernel's change
// notification does not see.
#pragma once

#include <QByteArray>

namespace sondrix::platform {

// True when the folder `path` (the file system's bytes) lies on a network or user-space file
// system (NFS, SMB or CIFS, FUSE): inotify there reports the changes made through this machine
// only, not those the server or another client makes. False for a local file system, and when
// the folder cannot be asked.
bool ChangedBehindTheWatch(const QByteArray &path);

}  // namespace sondrix::platform
