#!/usr/bin/env python3
"""Where more threads stop helping `sondrix-tag show` over many small files: times
`show --json -q -jN FOLDER` for each N, page cache warm, in interleaved rounds (one run of each N
a round, so that every N sees the same machine), and prints the median of each N against -j1.

Usage: thread_sweep.py [--tool PATH] [--files N] [--kib N] [--rounds N] [--dir DIR] [-j LIST]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time


def make_corpus(folder, files, kib):
    # A minimal PCM wave of `kib` KiB, every other one tagged.
    data = bytes(kib * 1024 - 44)
    header = (b"RIFF" + (36 + len(data)).to_bytes(4, "little") + b"WAVEfmt "
              + (16).to_bytes(4, "little") + bytes.fromhex("01000100401f0000803e000002001000")
              + b"data" + len(data).to_bytes(4, "little"))
    tag = b"\r\n[Sondrix]\r\nText=a short text\r\nVersion=1.00\r\n"
    for i in range(files):
        with open(os.path.join(folder, f"f{i:06}.wav"), "wb") as f:
            f.write(header + data + (tag if i % 2 else b""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", default=os.path.join(os.path.dirname(__file__),
                                                       "../../build/release/bin/sondrix-tag"))
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--kib", type=int, default=64)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--dir")
    parser.add_argument("-j", dest="jobs", default="1,2,3,4,5,6,8,10,12,16")
    parser.add_argument("--operands", action="store_true",
                        help="name every file on the command line instead of the folder")
    args = parser.parse_args()
    jobs = [int(j) for j in args.jobs.split(",")]
    work = tempfile.mkdtemp(prefix="sondrix-sweep.", dir=args.dir)
    try:
        make_corpus(work, args.files, args.kib)
        times = {j: [] for j in jobs}
        paths = ([os.path.join(work, name) for name in sorted(os.listdir(work))]
                 if args.operands else [work])
        run = lambda j: subprocess.run([args.tool, "show", "--json", "-q", f"-j{j}", *paths],
                                       stdout=subprocess.DEVNULL, check=True)
        run(1)  # warms the page cache
        for _ in range(args.rounds):
            for j in jobs:
                start = time.perf_counter()
                run(j)
                times[j].append(time.perf_counter() - start)
        one = statistics.median(times[1]) if 1 in times else None
        print(f"{args.files} files of {args.kib} KiB, {os.cpu_count()} CPUs online, "
              f"load {os.getloadavg()[0]:.1f}, median of {args.rounds} rounds")
        for j in jobs:
            m = statistics.median(times[j])
            ratio = f"  {m / one:.2f}x -j1" if one else ""
            print(f"-j{j:<3} {m * 1000:8.1f} ms  {m * 1e6 / args.files:6.1f} us a file{ratio}")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
