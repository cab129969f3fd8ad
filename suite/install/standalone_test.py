#!/usr/bin/env python3
"""The installed SDK stands alone: installed into a fresh prefix, and that
prefix then moved elsewhere, zelvo-sim plays the built-in demo on the module
the install put in lib/zelvo/modules (no --module, run from a folder of its
own), describes it, and finds its window beside it; and nothing the programs
and libraries hold (debug information aside) names the source or build tree.

  standalone_test.py --build BUILD-TREE --source SOURCE-TREE --work SCRATCH
"""
import argparse
import os
import shutil
import subprocess
import sys


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=300, **kw)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--work", required=True)
    a = p.parse_args()
    build, source = os.path.realpath(a.build), os.path.realpath(a.source)
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    staged = os.path.join(a.work, "staged")
    r = run(["cmake", "--install", build, "--prefix", staged])
    if r.returncode != 0:
        print(r.stdout + r.stderr)
        return 1
    # Moved after the install: nothing may rely on the prefix it was given either.
    prefix = os.path.join(a.work, "moved")
    os.rename(staged, prefix)
    problems = []

    def check(what, ok, detail=""):
        print(("ok: " if ok else "FAILED: ") + what)
        if not ok:
            problems.append(what)
            if detail:
                print(detail)

    # What is compiled in, without the debug information's file names.
    installed = []
    for folder, _, files in os.walk(prefix):
        for f in files:
            path = os.path.join(folder, f)
            if not os.path.islink(path) and (f.endswith(".so") or ".so." in f or f in ("zelvo-sim", "zelvo-sim-view")):
                installed.append(path)
    check("the install holds zelvo-sim, its window, the library and the module",
          {"zelvo-sim", "zelvo-sim-view", "dorvex2.so"} <= {os.path.basename(f) for f in installed},
          "\n".join(installed))
    for path in installed:
        stripped = os.path.join(a.work, "stripped")
        run(["objcopy", "--strip-debug", path, stripped])
        with open(stripped, "rb") as f:
            data = f.read()
        for tree in (source, build):
            check(f"{os.path.relpath(path, prefix)} names no path of {tree}", tree.encode() not in data)

    # Played from a folder of its own, with no module given.
    here = os.path.join(a.work, "elsewhere")
    os.makedirs(here)
    sim = os.path.join(prefix, "bin", "zelvo-sim")
    module = os.path.join(prefix, "lib", "zelvo", "modules", "dorvex2.so")
    r = run([sim, "--out", "pictures"], cwd=here)
    check("the installed zelvo-sim plays its demo on the installed module",
          r.returncode == 0 and f"zelvo-sim: demo on {module}" in r.stdout and " 0 failed;" in r.stdout,
          r.stdout[-2000:] + r.stderr)
    check("the demo's pictures are written", os.path.isfile(os.path.join(here, "pictures", "chain-patch.png")))
    r = run([sim, "describe"], cwd=here)
    check("describe takes the installed module's class", r.returncode == 0 and "# Class reference: dorvex2" in r.stdout,
          r.stderr)

    # The window: found beside zelvo-sim (here, with no display, it says so).
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    r = run([sim, "view"], cwd=here, env=env)
    check("zelvo-sim view runs the installed window", r.returncode == 2 and "no display" in r.stderr, r.stderr)
    os.remove(os.path.join(prefix, "bin", "zelvo-sim-view"))
    r = run([sim, "view"], cwd=here, env=env)
    check("without its window, view says so and names no make target",
          r.returncode == 2 and "no window beside it" in r.stderr and "make" not in r.stderr, r.stderr)

    print("%d failed" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
