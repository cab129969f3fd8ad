#!/usr/bin/python3
"""Random patch scripts for zelvo-sim: a mix of good lines and every kind of
bad one (numbers at and beyond their ranges, broken JSON, unknown keys,
escaping render names, control characters, long and NUL lines).

    random_scripts.py --sim PROGRAM [--count N] [--seed S] [--keep DIR]

Scripts make patches too: message and print boxes, cords from box to box,
clicks, pictures of the patch, patches saved into --out and opened again, and
patch files beside the script (the examples, and one made from the seed, good
or broken) opened.

Each script runs in a folder of its own, with --out inside it, a file outside
--out and symbolic links to that file inside --out. A script passes when
zelvo-sim ends with status 0, 1 or 2 within the time limit, prints no
sanitizer report, leaves the file outside --out unchanged and writes nothing
but .png and .zpatch files, all inside --out. A failure prints the seed of the script,
which --seed S --count 1 replays (and --keep DIR keeps the script).
"""

import argparse
import concurrent.futures
import glob
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

TIME_LIMIT = 120  # seconds per script, for the sanitizer builds
SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer")

NAMES = ["sw", "a", "b", "copy", "s0", "all", "sink", "quiet", "3", "\x1b[31mx", "\"q w\"", "sw"]
ATTRS = ["int", "outputs", "color", "bgcolor", "switchcolor", "patching_rect", "style", "colour", "output", "x"]
INTEGERS = ["0", "1", "-1", "2", "3", "63", "64", "65", "-5", "2147483647", "2147483648", "-2147483649",
            "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
            "18446744073709551615", "99999999999999999999999", "+7", "007", "-0"]
FLOATS = ["1.99", "2.", "-0.5", ".5", "1e3", "1e308", "1e999", "-1e999", "1e-400", "nan", "inf", "0x10", "1.5abc"]
SYMBOLS = ["hello", "bang", "int", "float", "list", "select", "mods", "none", "\"\"", "\"a b\"", "#", "x#y",
           "\"unclosed", "\\", "\u00e9", "\x7f", "\t"]
PICTURES = ["a.png", "b.png", "link.png", "../escape.png", "/tmp/abs.png", "sub/x.png", ".png", ".h.png",
            "x.txt", "..", ".", "", "victim.png", "\x1b.png", "C:x.png", "a\\b.png"]
# The absolute render names above, which must never come to exist.
ABSOLUTE_TARGETS = [p for p in PICTURES if p.startswith("/")]
COMMANDS = ["box", "legacy", "reopen", "delete", "connect", "bang", "int", "float", "send", "set", "get",
            "mousedown", "mousemove", "mouseleave", "render", "preset", "getvalue", "setvalue", "assist", "save",
            "idle", "trace", "echo", "expect", "frobnicate", "message", "print", "open", "picture", "click"]
# Patch files a script may name: beside it, in --out (saved there), and where they may not be.
PATCHES = ["chain.zpatch", "random.zpatch", "out/p.zpatch", "out/q.zpatch", "p.zpatch", "../escape.zpatch",
           "/nonexistent.zpatch", "link.zpatch", "x.txt", "", "errors/unknown-key.zpatch", "\x1b.zpatch"]
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")


def number(r):
    return r.choice(INTEGERS if r.random() < 0.6 else FLOATS)


def atom(r):
    x = r.random()
    return number(r) if x < 0.6 else r.choice(SYMBOLS)


def atoms(r, most=5):
    return [atom(r) for _ in range(r.randint(0, most))]


def json_value(r):
    x = r.random()
    if x < 0.4:
        return number(r).replace("+", "")
    if x < 0.55:
        return '"%s"' % r.choice(["four", "rgba", "", "\\u0000", "\\\"", "x"])
    if x < 0.8:
        return "[" + ", ".join(json_value(r) if r.random() < 0.2 else number(r).replace("+", "")
                               for _ in range(r.randint(0, 5))) + "]"
    return r.choice(["true", "null", "{}", '{"a": 1}', "[[1]]", "-", "01", "1.", ".5", "1e5"])


def saved_state(r):
    if r.random() < 0.5:
        words = []
        for _ in range(r.randint(0, 4)):
            key = r.choice(ATTRS)
            values = ",".join(number(r) for _ in range(r.randint(1, 5)))
            words.append(r.choice(["%s=%s" % (key, values), key, "=%s" % values, "%s=" % key, "%s=1,,2" % key]))
        return " ".join(words)
    members = ['"%s": %s' % (r.choice(ATTRS), json_value(r)) for _ in range(r.randint(0, 4))]
    text = "{" + ", ".join(members) + "}"
    cut = r.random()
    if cut < 0.1:
        text = text[: r.randint(0, len(text))]
    elif cut < 0.15:
        text = "[" * r.randint(1, 3000) + text
    elif cut < 0.2:
        text += " trailing"
    return text


def line(r):
    c = r.choice(COMMANDS)
    n = r.choice(NAMES)
    if c == "box":
        return "box %s %s" % (n, saved_state(r))
    if c == "legacy":
        return "legacy %s %s" % (n, " ".join(atoms(r, 7)))
    if c in ("reopen", "delete", "bang", "getvalue", "save"):
        return " ".join([c, n] + ([r.choice(NAMES)] if c == "reopen" and r.random() < 0.5 else []))
    if c == "connect":
        if r.random() < 0.3:
            return "connect %s all" % n
        return "connect %s %s %s" % (n, r.choice(INTEGERS[:8] + ["x"]), r.choice(["s0", "s1", "s2", "t", ""]))
    if c in ("int", "float"):
        return "%s %s %s" % (c, n, number(r))
    if c in ("send", "setvalue"):
        return " ".join([c, n] + atoms(r, 8))
    if c in ("set", "get"):
        return " ".join([c, n, r.choice(ATTRS)] + (atoms(r, 5) if c == "set" else []))
    if c.startswith("mouse"):
        words = [c, n]
        if r.random() < 0.8:
            words += [number(r), number(r)]
        words += r.choice([[], ["select"], ["mods", number(r)], ["mods"], ["extra"]])
        return " ".join(words)
    if c == "render":
        words = [c, n, r.choice(PICTURES)]
        if r.random() < 0.3:
            words += [number(r), number(r)]
        if r.random() < 0.5:
            words += ["scale", r.choice(["1", "0.5", "4", "0.0001", "64", "1024", "2000", "-1", "x"])]
        return " ".join(words)
    if c == "preset":
        return "preset %s %s" % (r.choice(["store", "recall", "x"]), r.choice(["p", "q"]))
    if c == "assist":
        return "assist %s %s %s" % (n, r.choice(["inlet", "outlet", "3", "99999999999"]), number(r))
    if c == "trace":
        return "trace " + r.choice(["on", "off", "maybe"])
    if c == "echo":
        return "echo " + " ".join(atoms(r, 6))
    if c == "expect":
        what = r.choice(["sink", "quiet", "modified", "redraw", "violations", "box", "box"])
        if what == "sink":
            return "expect sink %s %s" % (r.choice(["s0", "s1", "t"]), " ".join(atoms(r, 3)))
        if what == "quiet":
            return "expect quiet " + " ".join(r.choice(["s0", "s1", "t"]) for _ in range(r.randint(0, 2)))
        if what != "box":
            return "expect %s %s" % (what, " ".join(number(r) for _ in range(r.randint(0, 2))))
        return "expect %s %s %s" % (n, r.choice(ATTRS + ["outlets", "inlets", "value", "assist"]), " ".join(atoms(r, 5)))
    if c == "message":
        return "message %s %s" % (n, " ".join(atoms(r, 5)))
    if c == "print":
        return "print " + n
    if c == "open":
        return "open " + r.choice(PATCHES)
    if c == "picture":
        return "picture %s %s" % (r.choice(PICTURES), r.choice(["", "scale 1", "scale 1e-300", "scale 2000", "scale x",
                                                                "x 2", "scale"]))
    if c == "click":
        return "click %s %s" % (n, r.choice(["", "select", "contact 1", "1e999 0", "-5 7 select", "x", "3"]))
    if c == "save" and r.random() < 0.5:
        return "save " + r.choice(PATCHES)
    return "frobnicate " + " ".join(atoms(r, 3))


# Lines that pass every check of their own words, so that scripts run far.
GOOD_INTEGERS = ["0", "1", "2", "3", "-1", "5", "63", "64", "65", "-5", "2147483647", "-2147483648",
                 "9223372036854775807", "-9223372036854775808", "+7", "007"]
GOOD_FLOATS = ["1.99", "2.", "-0.5", ".5", "1e3", "1e308", "1e-300", "0.25"]


def good_number(r):
    return r.choice(GOOD_INTEGERS if r.random() < 0.6 else GOOD_FLOATS)


def good_atom(r):
    return good_number(r) if r.random() < 0.6 else r.choice(["hello", "bang", "\"a b\"", "x", "\u00e9", "\x1b[2J"])


def good_values(r, attr):
    if attr in ("int", "outputs"):
        return [r.choice(GOOD_INTEGERS)]
    if attr == "style":
        return [r.choice(["x", "rgba"])]
    return [good_number(r) for _ in range(4)]


class State:
    """What the script made so far, so that good lines name what exists."""

    def __init__(self):
        self.boxes = ["sw", "a", "b"]
        self.saved = []
        self.presets = []
        self.sinks = ["s0", "s1"]
        self.cords = set()
        self.made = 0
        self.classes = {"sw": "dorvex2", "a": "dorvex2", "b": "dorvex2"}
        self.box_cords = set()
        self.saved_patches = []
        self.opened = set()


def good_json_value(r, attr):
    values = good_values(r, attr)
    as_json = [v if attr == "style" else json.dumps(int(v) if v.lstrip("+-").isdigit() else float(v)) for v in values]
    as_json = ['"%s"' % v for v in values] if attr == "style" else as_json
    return as_json[0] if len(as_json) == 1 else "[" + ", ".join(as_json) + "]"


def good_line(r, st):
    n = r.choice(st.boxes) if st.boxes else None
    c = r.choice(["box", "legacy", "reopen", "delete", "connect", "bang", "int", "float", "send", "set", "get",
                  "mousedown", "mousemove", "mouseleave", "render", "preset", "getvalue", "setvalue", "assist",
                  "save", "idle", "trace", "echo", "expect", "send", "int", "bang", "mousedown",
                  "message", "print", "cord", "cord", "click", "picture", "save-patch", "open", "inlet"])
    if c in ("message", "print"):
        st.made += 1
        new = "h%s%d" % (c[0], st.made)
        st.boxes.append(new)
        st.classes[new] = c
        if c == "print":
            return "print " + new
        return "message %s %s" % (new, " ".join(good_atom(r) for _ in range(r.randint(0, 4))))
    if c == "cord" and n is not None and st.classes.get(n, "dorvex2") != "print":
        to = r.choice(st.boxes)
        inlet = r.randint(0, 1) if st.classes.get(to, "dorvex2") == "dorvex2" else 0
        cord = (n, 0, to, inlet)
        if cord in st.box_cords:
            return "bang " + n
        st.box_cords.add(cord)
        return "connect %s %d %s %d" % cord
    if c == "click" and n is not None:
        return "click %s %s" % (n, r.choice(["", "select", "10 30", "30 40 select"]) if
                                st.classes.get(n, "dorvex2") == "dorvex2" else "")
    if c == "picture":
        return "picture %s %s" % (r.choice(["p.png", "q.png", "link.png"]), r.choice(["", "scale 1", "scale 0.5"]))
    if c == "save-patch":
        name = r.choice(["p.zpatch", "q.zpatch", "link.zpatch"])
        st.saved_patches.append(name)
        return "save " + name
    if c == "open":
        # A saved patch opens only where its names are free: after its boxes went.
        if st.saved_patches and r.random() < 0.5:
            return "open out/" + r.choice(st.saved_patches)
        patch = r.choice([p for p in ("random.zpatch", "chain.zpatch") if p not in st.opened] or ["random.zpatch"])
        st.opened.add(patch)
        return "open " + patch
    if c == "inlet" and n is not None:
        return "inlet %s %d %s" % (n, r.randint(0, 1), r.choice(["int 1", "int hello", "float", "bang", "x 1"]))
    if c in ("cord", "click", "inlet"):
        c = "bang"
    # What only a switch takes goes to a switch; the host's boxes take bang, save, delete.
    switches = [b for b in st.boxes if st.classes.get(b, "dorvex2") == "dorvex2"]
    if c not in ("bang", "delete", "save", "reopen", "getvalue", "idle", "trace", "echo", "connect", "preset"):
        if not switches:
            c = "box"
        else:
            n = r.choice(switches)
    if c == "connect" and st.classes.get(n, "dorvex2") == "print":
        c = "bang"
    attr = r.choice(["int", "outputs", "color", "bgcolor", "switchcolor", "patching_rect", "style"])
    if n is None or c in ("box", "legacy") or (c == "reopen" and not st.saved):
        st.made += 1
        new = "b%d" % st.made
        st.boxes.append(new)
        if c == "legacy":
            return "legacy %s %s" % (new, " ".join(good_number(r) for _ in range(r.randint(0, 6))))
        if r.random() < 0.5:
            return "box %s %s=%s" % (new, attr, ",".join(good_values(r, attr)))
        return 'box %s {"%s": %s}' % (new, attr, good_json_value(r, attr))
    if c == "reopen":
        st.made += 1
        st.boxes.append("b%d" % st.made)
        source = r.choice(st.saved)
        st.classes["b%d" % st.made] = st.classes.get(source, "dorvex2")
        return "reopen %s b%d" % (source, st.made)
    if c == "delete":
        st.boxes.remove(n)
        st.cords = {x for x in st.cords if x[0] != n}
        st.box_cords = {x for x in st.box_cords if n not in (x[0], x[2])}
        return "delete " + n
    if c == "save":
        st.saved.append(n)
        return "save " + n
    if c in ("bang", "getvalue"):
        return "%s %s" % (c, n)
    if c == "idle":
        return "idle"
    if c == "connect":
        cord = (n, r.randint(0, 1), "s%d" % r.randint(0, 3))
        if cord in st.cords or (n == "sw" and r.random() < 0.5):
            return "bang " + n
        st.cords.add(cord)
        if cord[2] not in st.sinks:
            st.sinks.append(cord[2])
        return "connect %s %d %s" % cord
    if c == "int":
        return "int %s %s" % (n, r.choice(GOOD_INTEGERS))
    if c == "float":
        return "float %s %s" % (n, good_number(r))
    if c in ("send", "setvalue"):
        return " ".join([c, n] + [good_atom(r) for _ in range(r.randint(1, 6))])
    if c == "set":
        return " ".join(["set", n, attr] + (good_values(r, attr) if r.random() < 0.9 else []))
    if c == "get":
        return "get %s %s" % (n, attr)
    if c.startswith("mouse"):
        return "%s %s %s %s %s" % (c, n, good_number(r), good_number(r),
                                   r.choice(["", "select", "mods 2", "mods -1", "mods 2147483647"]))
    if c == "render":
        return "render %s %s %s" % (n, r.choice(["a.png", "b.png", "a.png", "link.png"]),
                                    r.choice(["", "scale 1", "scale 0.5", "20 10 scale 2", "1 1 scale 1024"]))
    if c == "preset":
        if st.presets and r.random() < 0.5:
            return "preset recall " + r.choice(st.presets)
        st.presets.append(r.choice(["p", "q"]))
        return "preset store " + st.presets[-1]
    if c == "assist":
        return "assist %s %s %d" % (n, r.choice(["inlet", "outlet", "3"]), r.randint(-1, 65))
    if c == "trace":
        return "trace " + r.choice(["on", "off"])
    if c == "echo":
        return "echo " + " ".join(good_atom(r) for _ in range(r.randint(0, 4)))
    what = r.choice(["sink", "quiet", "modified", "redraw", "violations", "attr", "outlets", "value", "assist"])
    if what == "sink":
        return "expect sink %s %s" % (r.choice(st.sinks), good_atom(r))
    if what == "quiet":
        return "expect quiet" + r.choice(["", " s0", " s1 s0"])
    if what in ("modified", "redraw", "violations"):
        return "expect %s %d" % (what, r.randint(0, 2))
    if what == "attr":
        return "expect %s %s %s" % (n, attr, " ".join(good_values(r, attr)))
    if what == "outlets":
        return "expect %s outlets %d" % (n, r.randint(2, 64))
    if what == "value":
        return "expect %s value %s" % (n, good_atom(r))
    return "expect %s assist %s %d %s" % (n, r.choice(["inlet", "outlet"]), r.randint(0, 3), r.choice(["none", "x"]))


def script(seed):
    r = random.Random(seed)
    lines = ["box sw outputs=%d" % r.randint(2, 8), "connect sw all", "box a", "box b"]
    st = State()
    # Most scripts hold a bad line or two somewhere; the rest none.
    bad = 0 if r.random() < 0.4 else r.randint(1, 2)
    count = r.randint(1, 80)
    bad_at = set(r.randrange(count) for _ in range(bad))
    for i in range(count):
        if i not in bad_at:
            lines.append(good_line(r, st))
            continue
        x = r.random()
        if x < 0.05:
            lines.append("echo " + "w " * r.randint(30000, 40000))  # past the line cap
        elif x < 0.1:
            lines.append("echo a\0b")
        else:
            lines.append(line(r))
    text = "\n".join(lines) + r.choice(["\n", "", "\r\n"])
    return text.encode("utf-8", "surrogateescape")


def random_patch(seed):
    """A patch file made from the seed: boxes of every class, cords among
    them, and now and then a fault (a wrong type, an unknown key, a cut)."""
    r = random.Random(seed * 7919 + 1)
    names = ["r%d" % i for i in range(r.randint(0, 6))]
    boxes = []
    for n in names:
        cls = r.choice(["dorvex2", "dorvex2", "message", "print", "dorvx2"])
        box = {"name": n, "class": cls}
        if cls == "dorvex2" and r.random() < 0.2:
            box["args"] = [r.choice([0, 10, "a", 1e7, -5]) for _ in range(r.randint(0, 6))]
        else:
            if r.random() < 0.8:
                box["rect"] = [r.choice([0, 10, 40.5, -3, 2e6]) for _ in range(r.choice([4, 4, 4, 3]))]
            if cls == "dorvex2":
                box["state"] = {"outputs": r.choice([2, 3, 8, 64, 100, "four"]), "int": r.randint(-1, 9)}
            elif cls == "message":
                box["state"] = {"text": [r.choice(["hello", 1, 2.5, "int", "set"]) for _ in range(r.randint(0, 4))]}
        if r.random() < 0.05:
            box["colour"] = 1
        boxes.append(box)
    cords = []
    for _ in range(r.randint(0, 8) if names else 0):
        cords.append({"from": r.choice(names), "outlet": r.randint(0, 3), "to": r.choice(names + ["nobody"]),
                      "inlet": r.randint(0, 1)})
    text = json.dumps({"zpatch": r.choice([1, 1, 1, 2]), "boxes": boxes, "cords": cords})
    x = r.random()
    if x < 0.1:
        text = text[: r.randint(0, len(text))]
    elif x < 0.15:
        text = "\ufeff" + text
    elif x < 0.2:
        text = text.replace("{", "[", 1)
    return text.encode("utf-8")


def snapshot(d):
    found = {}
    for root, dirs, files in os.walk(d):
        for name in dirs + files:
            p = os.path.join(root, name)
            found[os.path.relpath(p, d)] = os.path.islink(p)
    return found


def run_one(sim, seed, keep):
    # The script runs in d/work, with --out d/work/out: every relative name a
    # script can give lands inside d, which is compared before and after.
    d = tempfile.mkdtemp(prefix="zsim-random-")
    try:
        work = os.path.join(d, "work")
        out = os.path.join(work, "out")
        os.makedirs(out)
        with open(os.path.join(d, "victim.txt"), "w") as f:
            f.write("precious\n")
        for link in ("link.png", "link.zpatch"):
            os.symlink(os.path.join(d, "victim.txt"), os.path.join(out, link))
        os.makedirs(os.path.join(work, "errors"))
        for patch in glob.glob(os.path.join(EXAMPLES, "*.zpatch")) + glob.glob(os.path.join(EXAMPLES, "errors", "*.zpatch")):
            shutil.copy(patch, os.path.join(work, os.path.relpath(patch, EXAMPLES)))
        with open(os.path.join(work, "random.zpatch"), "wb") as f:
            f.write(random_patch(seed))
        text = script(seed)
        with open(os.path.join(work, "s.zsim"), "wb") as f:
            f.write(text)
        if keep:
            shutil.copy(os.path.join(work, "s.zsim"), os.path.join(keep, "%d.zsim" % seed))
        before = snapshot(d)
        try:
            p = subprocess.run([sim, "--out", out, "s.zsim"], cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=TIME_LIMIT)
        except subprocess.TimeoutExpired:
            return "seed %d: no end within %d s" % (seed, TIME_LIMIT)
        err = p.stderr.decode("utf-8", "replace")
        problems = []
        if p.returncode not in (0, 1, 2):
            problems.append("exit status %d" % p.returncode)
        if any(m in err for m in SANITIZER_MARKS):
            problems.append("a sanitizer report")
        with open(os.path.join(d, "victim.txt")) as f:
            if f.read() != "precious\n":
                problems.append("the file outside --out was changed")
        after = snapshot(d)
        for path, is_link in after.items():
            if path in before:
                continue
            inside = os.path.dirname(path) == os.path.join("work", "out")
            if not inside or is_link or not path.endswith((".png", ".zpatch")):
                problems.append("wrote %s" % path)
        for path in ABSOLUTE_TARGETS:
            if os.path.lexists(path):
                problems.append("%s exists" % path)
        for path in before:
            if path not in after:
                problems.append("removed %s" % path)
        if problems:
            return "seed %d: %s\n%s" % (seed, "; ".join(problems), err[-3000:])
        return None
    finally:
        shutil.rmtree(d, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", required=True)
    ap.add_argument("--count", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=1, help="the first script's seed; the others follow")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--keep", default="", help="a folder to keep every script in")
    a = ap.parse_args()
    a.sim = os.path.abspath(a.sim)  # each script runs in a folder of its own
    seeds = range(a.seed, a.seed + a.count)
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        results = list(pool.map(lambda s: run_one(a.sim, s, a.keep), seeds))
    failed = [r for r in results if r]
    for r in failed:
        print(r)
    print("random scripts: seeds %d to %d, %s" % (a.seed, a.seed + a.count - 1,
                                                  "%d failed" % len(failed) if failed else "all clean"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
