#!/usr/bin/python3
"""zelvo-sim read through a pipe, as `zelvo-sim ... | tee log` is: each
event line must reach the reader when its line has run, not when a buffer
fills or the program ends.

    pipe_test.py [--emulator RUNNER] [--drive Z:] ZELVO_SIM OUT_DIR

The script comes through standard input, which the test keeps open: a
script longer than what zelvo-sim checks before it runs (16 MiB) runs its
first part while the rest is still to come, and then waits for it. What it
printed must be there while it waits. Then the rest is given, and ends it.
"""
import argparse
import os
import select
import subprocess
import sys
import time

CHECKED_AHEAD = 16 * 1024 * 1024  # the bytes zelvo-sim reads and checks before its first line runs


def read_until(p, want, timeout, seen):
    """Reads p's output until want has appeared; fails if it ends or times out."""
    end = time.monotonic() + timeout
    while want not in seen[0]:
        left = end - time.monotonic()
        if left <= 0 or not select.select([p.stdout], [], [], left)[0]:
            raise AssertionError("no %r within %g s while zelvo-sim waits for more input; it printed:\n%s"
                                 % (want, timeout, seen[0].decode(errors="replace")))
        chunk = os.read(p.stdout.fileno(), 65536)
        if not chunk:
            raise AssertionError("zelvo-sim ended before %r:\n%s" % (want, seen[0].decode(errors="replace")))
        seen[0] += chunk


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--emulator", default="")
    ap.add_argument("--drive", default="")
    ap.add_argument("sim")
    ap.add_argument("out")
    a = ap.parse_args()
    emulator = a.emulator.split("|") if a.emulator else []
    os.makedirs(a.out, exist_ok=True)
    p = subprocess.Popen(emulator + [a.sim, "--out", a.drive + a.out, "-"], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        # The first part: a box, then comment lines past what is checked ahead.
        comment = b"#" + b"x" * 1022 + b"\n"
        p.stdin.write(b"box sw outputs=3\nint sw 2\n" + comment * (CHECKED_AHEAD // len(comment) + 1))
        p.stdin.flush()
        seen = [b""]
        read_until(p, b"sw: int 2", 120, seen)
        if p.poll() is not None:
            raise AssertionError("zelvo-sim ended before the rest of its script came")
        # Each line given later is answered as it runs.
        p.stdin.write(b"int sw 1\n")
        p.stdin.flush()
        read_until(p, b"sw: int 1", 60, seen)
        rest, _ = p.communicate(timeout=120)
        seen[0] += rest
        if p.returncode != 0 or b"summary: 3 lines, 3 events, 1 box" not in seen[0]:
            raise AssertionError("zelvo-sim ended with status %d:\n%s" % (p.returncode, seen[0].decode(errors="replace")))
    finally:
        if p.poll() is None:
            p.kill()
    print("pipe: each event line reached the reader as its line ran")


if __name__ == "__main__":
    try:
        main()
    except AssertionError as e:
        print("FAILED: %s" % e)
        sys.exit(1)
