#!/usr/bin/env python3
"""sondrix-tag on a network share: the share stand-in (sshd and sshfs of our own on the loopback,
tests/support/share-stand-in) with a relay that holds each piece of data 0.5 ms each way, a LAN's
1 ms round trip. Times, in interleaved rounds (one run of each row a round):
- the floor of a locked write, a loop over the files doing what any tag write must (open, lock,
  read of the head, read of the tail, write, sync, close), on one thread;
- `set -j1` and `set` with the default threads over the files (all tagged; two texts of the
  fixtures' length in turns, so every run writes, in place);
- `show -j1` and `show` with the default threads.
Then, on a second stand-in with sshfs's debug log, counts the requests each file costs for the
floor and for `set -j1`.

Usage: share_bench.py [--tool PATH] [--files N] [--rounds N] [--delay-ms MS]
       (starts the stand-in itself; --inside is how it runs itself there)
"""

import argparse
import collections
import fcntl
import os
import re
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
STAND_IN = os.path.join(HERE, "../../tests/support/share-stand-in")
LOCK = struct.pack("hhxxxxqqixxxx", fcntl.F_WRLCK, os.SEEK_SET, 1 << 62, 1, 0)


def wave(i):
    data = bytes(64 * 1024 - 44)
    header = (b"RIFF" + (36 + len(data)).to_bytes(4, "little") + b"WAVEfmt "
              + (16).to_bytes(4, "little") + bytes.fromhex("01000100401f0000803e000002001000")
              + b"data" + len(data).to_bytes(4, "little"))
    tag = b"\r\n[Sondrix]\r\nText=first text\r\nVersion=1.00\r\n"
    return header + data + tag


def floor_loop(paths, text):
    """What a locked tag write cannot do without, one file after another: the same text of the
    same length written over the old one in place, as set writes it on these files."""
    for path in paths:
        fd = os.open(path, os.O_RDWR | os.O_CLOEXEC)
        fcntl.fcntl(fd, fcntl.F_OFD_SETLK, LOCK)
        size = os.fstat(fd).st_size
        os.pread(fd, 4096, 0)
        tail_at = max(0, size - 4096)
        tail = os.pread(fd, 4096, tail_at)
        os.pwrite(fd, text, tail_at + tail.rindex(b"Text=") + 5)
        os.fsync(fd)
        os.close(fd)


def inside(args):
    server = os.environ["SONDRIX_SHARE_SERVER"]
    mount = os.environ["SONDRIX_SHARE_MOUNT"]
    names = [f"f{i:05}.wav" for i in range(args.files)]
    for i, name in enumerate(names):
        with open(os.path.join(server, name), "wb") as f:
            f.write(wave(i))
    paths = [os.path.join(mount, n) for n in names]
    tool = args.tool
    texts = ["second text", "third  text"]  # the fixtures' text is as long

    def sh(*argv):
        subprocess.run([tool, *argv], stdout=subprocess.DEVNULL, check=True)

    if args.count:
        log = args.count
        marks = {}

        def mark(name):
            time.sleep(0.3)
            with open(log) as f:
                marks[name] = sum(1 for _ in f)

        # A read before each row, so that every row finds the files' entries and attributes
        # looked up alike: after a write sshfs asks for a file's attributes again (one LSTAT
        # more for whatever comes next, the floor's loop as much as the tool).
        sh("show", "-q", *paths)
        mark("floor start")
        floor_loop(paths, b"0000 0000 0")
        mark("floor")
        sh("show", "-q", *paths)
        mark("set -j1 start")
        sh("set", "-q", "-j1", texts[0], *paths)
        mark("set -j1")
        with open(log) as f:
            lines = f.readlines()
        spans = [(name, marks[name + " start"], marks[name]) for name in ("floor", "set -j1")]
        for name, start, end in spans:
            kinds = collections.Counter(m.group(1) for line in lines[start:end]
                                        if (m := re.match(r"^\[\d+\] (\w+)", line)))
            total = sum(kinds.values())
            detail = ", ".join(f"{k} {v / args.files:.2f}" for k, v in sorted(kinds.items()))
            print(f"requests a file, {name}: {total / args.files:.2f} ({detail})")
        return

    rows = {
        "floor (one thread)": lambda r: floor_loop(paths, b"%011d" % r),
        "set -j1": lambda r: sh("set", "-q", "-j1", texts[r % 2], *paths),
        "set (default threads)": lambda r: sh("set", "-q", texts[r % 2], *paths),
        "show -j1": lambda r: sh("show", "-q", "-j1", *paths),
        "show (default threads)": lambda r: sh("show", "-q", *paths),
    }
    times = {name: [] for name in rows}
    for r in range(args.rounds):
        for name, run in rows.items():
            # Untimed, a read first, as before each counted row: after another row's writes
            # sshfs would ask for each file's attributes once more (one round trip a file).
            sh("show", "-q", *paths)
            start = time.perf_counter()
            run(r)
            times[name].append(time.perf_counter() - start)
    med = {name: statistics.median(t) for name, t in times.items()}
    print(f"{args.files} files of 64 KiB on sshfs, {args.delay_ms} ms each way, "
          f"median of {args.rounds} rounds, load {os.getloadavg()[0]:.1f}")
    for name, m in med.items():
        print(f"  {name:<24} {m:8.3f} s  {m * 1000 / args.files:6.2f} ms a file")
    ratios = [
        ("set default / set -j1", med["set (default threads)"] / med["set -j1"], 0.25),
        ("set -j1 / floor", med["set -j1"] / med["floor (one thread)"], 1.15),
        ("show default / show -j1", med["show (default threads)"] / med["show -j1"], 0.2),
    ]
    for name, ratio, goal in ratios:
        print(f"  {name:<24} {ratio:6.3f}  (goal <= {goal}: {'met' if ratio <= goal else 'missed'})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", default=os.path.join(HERE, "../../build/release/bin/sondrix-tag"))
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--delay-ms", type=float, default=0.5)
    parser.add_argument("--count-files", type=int, default=100)
    parser.add_argument("--inside", action="store_true")
    parser.add_argument("--count")
    args = parser.parse_args()
    if args.inside:
        inside(args)
        return 0
    me = [sys.executable, os.path.abspath(__file__), "--inside", "--tool",
          os.path.abspath(args.tool), "--delay-ms", str(args.delay_ms)]
    status = subprocess.run([STAND_IN, f"--delay-ms={args.delay_ms}", "--", *me, "--files",
                             str(args.files), "--rounds", str(args.rounds)]).returncode
    with tempfile.NamedTemporaryFile(prefix="sondrix-sshfs-", suffix=".log") as log:
        status |= subprocess.run([STAND_IN, f"--log={log.name}", "--", *me, "--files",
                                  str(args.count_files), "--count", log.name]).returncode
    return status


if __name__ == "__main__":
    sys.exit(main())
