#!/usr/bin/env python3
"""zelvo-sim on modules of its own tests, not dorvex2: a module of one class
("counter") is played with the class left out, a module of two ("counter"
and "pair") needs the class named and says which it has; describe and
validate take any class; numbers of either kind reach an attribute's setter;
without --module, zelvo-sim plays the one module beside it.

  classes_test.py --sim ZELVO-SIM --one ONE-CLASS-MODULE --two TWO-CLASS-MODULE --out DIR
"""
import argparse
import os
import shutil
import subprocess
import sys


class Case:
    def __init__(self, name, module, args, stdin, rc, present=(), absent=()):
        self.name, self.module, self.args, self.stdin = name, module, args, stdin
        self.rc, self.present, self.absent = rc, present, absent


CASES = [
    # A module of one class: box and legacy leave the class out, as today's scripts do.
    Case("one-class box", "one", ["-"], "box c\n", 0, ("box c: 0 outlets, value 0, 39x32",)),
    Case("one-class box named", "one", ["-"], "box c counter count=4\nexpect c count 4\n", 0,
         ("box c counter: 0 outlets, value 4, 39x32", "1 expectation, 0 failed")),
    Case("bang reports the value", "one", ["-"], "box c\nbang c\nbang c\nexpect c value 2\n", 0,
         ("c: bang -> value 1 (modified)", "c: bang -> value 2 (modified)")),
    Case("unknown class", "one", ["-"], "box c countr\n", 2,
         ('-:1: no box class "countr"; did you mean "counter"? (the module registers "counter")',)),
    # A module of two: the class must be named, and the error names both.
    Case("two classes, class left out", "two", ["-"], "box c count=1\n", 2,
         ('-:1: box NAME needs the class: the module registers "counter" and "pair" (box NAME CLASS ...)',)),
    Case("two classes, legacy left out", "two", ["-"], "legacy c 1 2\n", 2,
         ('-:1: legacy NAME needs the class: the module registers "counter" and "pair"',)),
    Case("two classes named", "two", ["-"],
         "box c counter count=2\nbox p pair gain=1 label=hi\nbox q pair {\"gain\": 2}\n"
         "expect c count 2\nexpect p gain 1\nexpect p label hi\nexpect q gain 2\nexpect q label none\n"
         "bang c\nexpect c value 3\nget p\n", 0,
         ("box p pair: 0 outlets, 39x32", "p: gain is 1.", "p: label is hi", "6 expectations, 0 failed")),
    Case("attribute of the other class", "two", ["-"], "box p pair\nset p count 2\n", 2,
         ('-:2: pair has no attribute "count"',)),
    Case("a patch of both classes", "two", ["-"],
         "box c counter count=5\nbox p pair label=x\nsave both.zpatch\n", 0, ("saved 2 boxes, 0 cords",)),
    # Numbers of either kind pass to the setter; what became of them is reported.
    Case("set a float on an integer", "one", ["-"], "box c\nset c count 3.9\nexpect c count 3\n", 0,
         ("c: set count 3.9 (count became 3) -> value 3",)),
    Case("saved float on an integer", "one", ["-"], "box c count=2.5\nexpect c count 2\n", 0, ("value 2",)),
    Case("JSON float on an integer", "one", ["-"], "box c {\"count\": 3.0}\nexpect c count 3\n", 0, ("value 3",)),
    Case("an integer on a float", "two", ["-"], "box p pair gain=2\nset p gain 7\nexpect p gain 7.\n", 0,
         ("p: set gain 7",)),
    Case("no number for a number", "one", ["-"], "box c\nset c count many\n", 2,
         ('-:2: set: count takes an integer (atom_long), not "many"',)),
    Case("no number in saved state", "two", ["-"], "box p pair gain=loud\n", 2,
         ('-:1: gain takes a number (float64), not "loud"',)),
    Case("wrong count", "two", ["-"], "box p pair gain=1,2\n", 2,
         ("-:1: gain takes a number (float64), not 2 values",)),
    Case("a number for a symbol", "two", ["-"], "box p pair\nset p label 3\n", 2,
         ('-:2: set: label takes a symbol (symbol), not "3"',)),
    # describe: the module's one class by default, any class by name, nothing of a repository's workflow.
    Case("describe the one class", "one", ["describe"], "", 0,
         ("# Class reference: counter", "| 2 | `int` | 1, 0 |", "### `count`"), ("make reference", "a test fails")),
    Case("describe a class by name", "two", ["describe", "pair"], "", 0,
         ("# Class reference: pair", "### `gain`", "### `label`"), ("counter",)),
    Case("describe, class left out", "two", ["describe"], "", 2,
         ('which class? ', 'registers "counter" "pair"')),
    Case("describe, no such class", "two", ["describe", "dorvex2"], "", 2, ('no class "dorvex2"',)),
    # validate: the checks for any module on every class, and no profile of a class the module lacks.
    Case("validate every class", "two", ["validate", "--seed", "1"], "", 0,
         ('classes: "counter", "pair"', "passed   definition", "passed   random_operations", " 0 failed"),
         ("dorvex2", "profile")),
    Case("validate lists no profile", "two", ["validate", "--list"], "", 0, ("random_operations",),
         ("dorvex2", "profile]")),
]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--sim", required=True)
    p.add_argument("--one", required=True)
    p.add_argument("--two", required=True)
    p.add_argument("--out", required=True)
    a = p.parse_args()
    os.makedirs(a.out, exist_ok=True)
    failed = 0
    for c in CASES:
        module = a.one if c.module == "one" else a.two
        if c.args[0] == "validate":
            cmd = [a.sim] + c.args + [module]
        elif c.args[0] == "describe":
            cmd = [a.sim] + c.args + ["--module", module]
        else:
            cmd = [a.sim, "--module", module, "--out", a.out] + c.args
        r = subprocess.run(cmd, input=c.stdin, capture_output=True, text=True, timeout=300, cwd=a.out)
        text = r.stdout + r.stderr
        problems = []
        if r.returncode != c.rc:
            problems.append("exit status %d, expected %d" % (r.returncode, c.rc))
        problems += ["no %r" % s for s in c.present if s not in text]
        problems += ["unexpected %r" % s for s in c.absent if s in text]
        if problems:
            failed += 1
            print("FAILED %s: %s\n  %s\n%s" % (c.name, "; ".join(problems), " ".join(cmd), text))
        else:
            print("passed %s" % c.name)
    failed += default_module(a)
    print("%d passed, %d failed" % (len(CASES) + len(FOLDERS) - failed, failed))
    return 1 if failed else 0


# Without --module, zelvo-sim plays the one module beside it: a copy of the
# program in a folder of its own, holding these modules.
FOLDERS = [
    ("no module beside it", [], 2, ("zelvo-sim: no module given and none found (in ", "give one with --module PATH")),
    ("one module beside it", ["one"], 0, ("box c: 0 outlets, value 0, 39x32",)),
    ("two modules beside it", ["one", "two"], 2,
     ("zelvo-sim: which module? ", " holds zelvo_sim_classes_one.so zelvo_sim_classes_two.so; give one with --module PATH")),
]


def default_module(a):
    failed = 0
    for name, modules, rc, present in FOLDERS:
        folder = os.path.join(a.out, "beside-" + str(len(modules)))
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        sim = os.path.join(folder, "zelvo-sim")
        shutil.copy(a.sim, sim)
        for m in modules:
            shutil.copy(a.one if m == "one" else a.two, folder)
        r = subprocess.run([sim, "--out", a.out, "-"], input="box c\n", capture_output=True, text=True, timeout=60,
                           cwd=a.out)
        text = r.stdout + r.stderr
        problems = ([] if r.returncode == rc else ["exit status %d, expected %d" % (r.returncode, rc)])
        problems += ["no %r" % p for p in present if p not in text]
        if modules == ["one"] and os.path.join(folder, "zelvo_sim_classes_one.so") not in text:
            problems.append("it does not say it plays the module beside it")
        if problems:
            failed += 1
            print("FAILED %s: %s\n%s" % (name, "; ".join(problems), text))
        else:
            print("passed %s" % name)
    return failed


if __name__ == "__main__":
    sys.exit(main())
