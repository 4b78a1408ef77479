#!/usr/bin/env python3
"""Which locks a share carries: run under tests/support/share-stand-in. Takes the tag's lock (an
exclusive OFD lock on the byte at 2^62) on a file through the sshfs mount, and asks for the same
lock, as OFD, classic POSIX and flock, from another process through the same mount, through a
second sshfs mount of the same folder, and on the server side. Prints one line for each.
"""

import fcntl
import os
import struct
import subprocess
import sys
import tempfile

LOCK_BYTE = 1 << 62


def flock_struct(kind):
    # struct flock on Linux x86-64: l_type, l_whence, l_start, l_len, l_pid.
    return struct.pack("hhxxxxqqixxxx", kind, os.SEEK_SET, LOCK_BYTE, 1, 0)


def try_lock(path, how):
    """In a child process: whether `how` locks `path`'s tag byte without waiting."""
    code = f"""
import fcntl, os, struct, sys
fd = os.open({path!r}, os.O_RDWR)
try:
    if {how!r} == "flock":
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    else:
        cmd = fcntl.F_OFD_SETLK if {how!r} == "ofd" else fcntl.F_SETLK
        fcntl.fcntl(fd, cmd, struct.pack("hhxxxxqqixxxx", fcntl.F_WRLCK, 0, {LOCK_BYTE}, 1, 0))
except OSError as e:
    print(e.strerror); sys.exit(1)
print("granted")
"""
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    return r.stdout.strip()


def main():
    server = os.environ["SONDRIX_SHARE_SERVER"]
    mount = os.environ["SONDRIX_SHARE_MOUNT"]
    config = os.path.join(os.path.dirname(mount), "ssh_config")
    name = "locked.wav"
    with open(os.path.join(server, name), "wb") as f:
        f.write(b"RIFF")
    second = tempfile.mkdtemp(prefix="sondrix-second-mount.")
    subprocess.run(["sshfs", "-F", config, f"stand-in:{server}", second], check=True)
    try:
        for holder in ("ofd", "posix", "flock"):
            fd = os.open(os.path.join(mount, name), os.O_RDWR)
            if holder == "flock":
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            else:
                cmd = fcntl.F_OFD_SETLK if holder == "ofd" else fcntl.F_SETLK
                fcntl.fcntl(fd, cmd, flock_struct(fcntl.F_WRLCK))
            for where, folder in (("same mount", mount), ("second mount", second),
                                  ("server side", server)):
                path = os.path.join(folder, name)
                print(f"{holder} lock held through the mount; {holder} asked on the {where}: "
                      f"{try_lock(path, holder)}")
            os.close(fd)
    finally:
        subprocess.run(["fusermount3", "-u", second])
        os.rmdir(second)


if __name__ == "__main__":
    main()
