#!/usr/bin/env python3
"""Kills sondrix-tag while it writes, on a share that cuts writes into small requests: run under
tests/support/share-stand-in with `-o max_write=4096` (and a delay, so that each request takes a
round trip). The files have another program's section of several KiB after our tag, which a
text that grows or a clear must move; after every kill the file as the server holds it must read
the old tag or the new one, with every line of the other section whole and once, and the trailer
(an ID3v1 block) last.

Usage: split_kill.py --tool PATH [--trials N] [--seed N]
The share comes from SONDRIX_SHARE_MOUNT and SONDRIX_SHARE_SERVER, as the stand-in sets them.
"""

import argparse
import os
import random
import re
import signal
import struct
import subprocess
import sys
import time

OTHER_LINES = 200  # --lines


def other_section():
    return b"[Other]\r\n" + b"".join(b"Key%05d=value of line %05d\r\n" % (i, i)
                                     for i in range(OTHER_LINES))


def id3v1():
    block = b"TAG" + b"song".ljust(30, b"\0") + b"artist".ljust(30, b"\0")
    return block.ljust(128, b"\0")


def fixture(id3, audio=65536):
    data = bytes(random.Random(7).getrandbits(8) for _ in range(audio))
    fmt = struct.pack("<HHIIHH", 1, 1, 44100, 88200, 2, 16)
    riff = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + \
        struct.pack("<I", len(data)) + data
    ours = b"\r\n[Sondrix]\r\nText=old text\r\nVersion=1.00\r\n"
    return b"RIFF" + struct.pack("<I", len(riff)) + riff + ours + other_section() + \
        (id3v1() if id3 else b"")


def read_tail(data):
    """The sections after the RIFF chunk: {name: [(key, value), ...]} in file order, with the
    count of each header, as a reader of profile lines sees them."""
    riff_end = 8 + struct.unpack("<I", data[4:8])[0]
    sections, headers, current = {}, {}, None
    for line in re.split(rb"\r\n|\r|\n", data[riff_end:]):
        content = line.strip(b" \t")
        if content.startswith(b"[") and b"]" in content:
            current = content[1:content.index(b"]")].strip().decode("latin-1")
            headers[current] = headers.get(current, 0) + 1
            sections.setdefault(current, [])
        elif current is not None and b"=" in content and not content.startswith(b";"):
            key, value = content.split(b"=", 1)
            sections[current].append((key.strip(), value.strip()))
    return sections, headers


def first(pairs, key):
    for k, v in pairs:
        if k.lower() == key.lower():
            return v
    return None


def problems(data, id3, allowed):
    """What is wrong with the file `data`; empty when it reads as one of `allowed` (pairs of
    text and version, None for no tag) with the other section whole."""
    found = []
    sections, headers = read_tail(data)
    ours = sections.get("Sondrix")
    tag = None if ours is None else (first(ours, b"Text"), first(ours, b"Version"))
    if tag not in allowed:
        found.append(f"our tag reads {tag}")
    if headers.get("Sondrix", 0) > 1:
        found.append("two sections of ours")
    if headers.get("Other") != 1:
        found.append(f"{headers.get('Other', 0)} headers of the other section")
    want = [(b"Key%05d" % i, b"value of line %05d" % i) for i in range(OTHER_LINES)]
    other = sections.get("Other", [])
    if other != want:
        at = next(i for i in range(len(other) + 1) if i == len(other) or i == len(want)
                  or other[i] != want[i])
        seen = other[at] if at < len(other) else "nothing"
        found.append(f"the other section has {len(other)} key lines, not {OTHER_LINES}; "
                     f"key line {at} reads {seen}")
    if id3 and data[-128:] != id3v1():
        found.append("the file does not end in its ID3v1 block")
    return found


def main():
    global OTHER_LINES
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--trials", type=int, default=60)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--lines", type=int, default=OTHER_LINES)
    args = parser.parse_args()
    OTHER_LINES = args.lines
    mount = os.environ["SONDRIX_SHARE_MOUNT"]
    server = os.environ["SONDRIX_SHARE_SERVER"]
    rng = random.Random(args.seed)
    print(f"seed {args.seed}")
    old = (b"old text", b"1.00")
    cases = []
    for id3 in (False, True):
        for name, argv, new in (("grow by 1", ["set", "--", "old texts"], (b"old texts", b"1.00")),
                                ("grow by 200", ["set", "--", "g" * 208], (b"g" * 208, b"1.00")),
                                ("clear", ["clear"], None)):
            cases.append((name + (" before ID3v1" if id3 else ""), id3, argv, new))

    def run(argv, path):
        return subprocess.Popen([args.tool, *argv, path], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    failures = 0
    for name, id3, argv, new in cases:
        pristine = fixture(id3)
        on_server = os.path.join(server, "trial.wav")
        on_mount = os.path.join(mount, "trial.wav")
        # One run uninterrupted: the new file, and how long a run takes.
        # Written through the mount, so that sshfs's cache of the file's size stays true.
        with open(on_mount, "wb") as f:
            f.write(pristine)
        start = time.monotonic()
        if run(argv, on_mount).wait() != 0:
            print(f"{name}: an uninterrupted run failed")
            return 1
        seconds = time.monotonic() - start
        with open(on_server, "rb") as f:
            after = f.read()
        if problems(after, id3, [new]):
            print(f"{name}: an uninterrupted run left {problems(after, id3, [new])}")
            return 1
        counts = {"old": 0, "new": 0, "between": 0, "bad": 0}
        for _ in range(args.trials):
            with open(on_mount, "wb") as f:
                f.write(pristine)
            child = run(argv, on_mount)
            time.sleep(rng.uniform(0, seconds * 1.1))
            child.send_signal(signal.SIGKILL)
            child.wait()
            with open(on_server, "rb") as f:
                data = f.read()
            found = problems(data, id3, [old, new])
            if found:
                counts["bad"] += 1
                print(f"{name}: a kill left {'; '.join(found)}")
            else:
                counts["old" if data == pristine else "new" if data == after else "between"] += 1
        failures += counts["bad"]
        print(f"{name}: run {seconds * 1000:.1f} ms, {args.trials} kills: {counts['old']} left "
              f"the old file, {counts['new']} the new one, {counts['between']} a state between "
              f"them that reads whole, {counts['bad']} a damaged one")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
