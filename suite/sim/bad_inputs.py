#!/usr/bin/python3
"""Bad inputs for zelvo-sim: each case gives an input, the message it must
print and the exit status it must end with, and nothing may be written
outside the output folder.

    bad_inputs.py --sim PROGRAM --module MODULE [--emulator RUNNER] [--drive Z:]

With --emulator (the Windows build under Wine) the cases marked native-only
are left out, and those marked windows-only are run. Paths handed to the
program get the drive prefix, as Wine sees the build machine's files.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

NATIVE, WINDOWS, BOTH = "native", "windows", "both"
HERE = os.path.dirname(os.path.abspath(__file__))


def source_version(path, pattern):
    """A version as the sources state it: the build's, the ABI's."""
    with open(os.path.join(HERE, path), encoding="utf-8") as f:
        return re.search(pattern, f.read(), re.M).group(1)


SIM_VERSION = source_version("../../CMakeLists.txt", r"^project\(dorvex2 VERSION ([0-9.]+)")
ABI_VERSION = source_version("../../sdk/host/include/zelvo.h", r"^#define ZELVO_ABI_VERSION ([0-9]+)$")


NULL_DEVICE = "null device"  # a case's stdin: the null device (NUL on Windows), not a pipe

OUT_OF_RANGE = "lies outside the 64-bit integer range (-9223372036854775808 to 9223372036854775807)"
NO_EVENTS = ("box sw:", "sw: int", "cord ")  # lines a run that never started cannot print


class Case:
    def __init__(self, name, script, status, message, *, args=None, where=BOTH, stdin=None,
                 check=None, absent=(), present=(), files=None, short=False, timeout=300):
        self.name = name
        self.script = script      # text of s.zsim, or None
        self.status = status
        self.message = message    # must appear in the output (stderr and stdout)
        self.args = args          # default: [s.zsim]; {dir} is the case's folder, {module} the module
        self.where = where
        self.stdin = stdin        # bytes, a callable making them, or NULL_DEVICE
        self.check = check        # check(dir) -> problem or None, after the run
        self.absent = absent      # texts that must appear nowhere in the output
        self.present = present    # texts that must appear in standard output
        self.files = files        # prepare(dir, module) before the run
        self.short = short        # the messages on standard error stay short
        self.timeout = timeout    # seconds: a run that does not end by then is a failure, not a hang


# ---------------------------------------------------------------------------
# Helpers for the cases

def victim(d, module):
    with open(os.path.join(d, "victim.txt"), "w") as f:
        f.write("precious\n")


def victim_intact(d):
    with open(os.path.join(d, "victim.txt")) as f:
        return None if f.read() == "precious\n" else "victim.txt was changed"


def out_listing_is(*names):
    def check(d):
        out = os.path.join(d, "out")
        found = sorted(os.listdir(out)) if os.path.isdir(out) else []
        return None if found == sorted(names) else "the output folder holds %s, not %s" % (found, sorted(names))
    return check


def only_entries(*names):
    """The case's folder holds exactly these entries besides the script."""
    def check(d):
        found = sorted(n for n in os.listdir(d) if n != "s.zsim")
        return None if found == sorted(names) else "the folder holds %s, not %s" % (found, sorted(names))
    return check


def all_of(*checks):
    def check(d):
        for c in checks:
            problem = c(d)
            if problem:
                return problem
        return None
    return check


def link_in_out(d, module):
    os.mkdir(os.path.join(d, "out"))
    victim(d, module)
    for name in ("link.png", "link.zpatch"):
        os.symlink(os.path.join(d, "victim.txt"), os.path.join(d, "out", name))


def file_as_out(d, module):
    with open(os.path.join(d, "out"), "w") as f:
        f.write("a file, not a folder\n")


def old_picture(d, module):
    os.mkdir(os.path.join(d, "out"))
    with open(os.path.join(d, "out", "a.png"), "w") as f:
        f.write("an old picture\n")


def folder_as_picture(d, module):
    os.makedirs(os.path.join(d, "out", "a.png"))


def png_replaced(d):
    with open(os.path.join(d, "out", "a.png"), "rb") as f:
        return None if f.read(8) == b"\x89PNG\r\n\x1a\n" else "a.png is not a new PNG"


def cut_module(n):
    def prepare(d, module):
        with open(module, "rb") as f:
            data = f.read(n)
        with open(os.path.join(d, "cut.so"), "wb") as f:
            f.write(data)
    return prepare


def cut_dll(where):
    """A copy of the DLL cut inside one part of it, found with pefile: its
    "headers", its "section table", the raw data of its first section or of
    its ".reloc" section (which Windows' loader reads late), or "one byte"
    short of its end."""
    def prepare(d, module):
        import pefile
        with open(module, "rb") as f:
            data = f.read()
        pe = pefile.PE(data=data, fast_load=True)
        table = pe.sections[0].get_file_offset()
        if where == "headers":
            n = pe.DOS_HEADER.e_lfanew + 10
        elif where == "section table":
            n = table + 40 * len(pe.sections) - 20
        elif where == "one byte":
            n = len(data) - 1
        else:
            section = pe.sections[0] if where == "first section" else \
                next(s for s in pe.sections if s.Name.rstrip(b"\0") == where.encode())
            n = section.PointerToRawData + section.SizeOfRawData // 2
        pe.close()
        with open(os.path.join(d, "cut.so"), "wb") as f:
            f.write(data[:n])
    return prepare


def module_here(d, module):
    shutil.copy(module, os.path.join(d, "dorvex2.so"))


def out_through_link(d, module):
    os.symlink(".", os.path.join(d, "via"))


def a_folder(d, module):
    os.mkdir(os.path.join(d, "scripts"))


def small_patch(d, module, name="p.zpatch"):
    with open(os.path.join(d, name), "w") as f:
        f.write('{"zpatch": 1, "boxes": [{"name": "sw", "class": "dorvex2", "rect": [0, 0, 60, 40]}], "cords": []}\n')


def accented_patch(d, module):
    small_patch(d, module, "ch\u00e9.zpatch")


def patch_file(text, name="p.zpatch"):
    """Writes the patch text (str or bytes) into the case's folder."""
    def prepare(d, module):
        with open(os.path.join(d, name), "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode())
    return prepare


def lines_of_message_boxes(count, atoms, word):
    """A script of message boxes, each one line of that many atoms, that saves the patch."""
    box = " ".join([word] * atoms)
    return "".join("message m%d %s\n" % (i, box) for i in range(count)) + "save big.zpatch\n"


def escaping_reference(d, module):
    with open(os.path.join(d, "ref.md"), "w") as f:
        f.write("x\x1b[2J\n")


def doubling_patch(d, module):
    """40 levels of two message boxes holding bang, each corded to both boxes
    of the next level: one bang at the top would make 2^40 deliveries."""
    boxes = ['{"name":"%s%d","class":"message","rect":[%d,%d,40,22],"state":{"text":"bang"}}'
             % (side, level, 50 * (side == "b"), 30 * level) for level in range(40) for side in "ab"]
    cords = ['{"from":"%s%d","outlet":0,"to":"%s%d","inlet":0}' % (f, level, t, level + 1)
             for level in range(39) for f in "ab" for t in "ab"]
    with open(os.path.join(d, "doubling.zpatch"), "w") as f:
        f.write('{"zpatch": 1,\n"boxes": [\n' + ",\n".join(boxes) + '\n],\n"cords": [\n' + ",\n".join(cords) +
                "\n]}\n")


def missing_name(name, line, word, why, usage, **kw):
    """A box sw, then a line that left its box name out: word stands in its place."""
    return Case("missing-name-" + name, "box sw\n" + line + "\n", 2,
                's.zsim:2: the box name is missing ("%s" %s); usage: %s' % (word, why, usage), **kw)


def many_lines(count, last):
    return lambda: b"echo hi\n" * count + last


def deep_json():
    return ("box sw " + "[" * 60000 + "\n").encode()


CASES = [
    # Pictures stay inside --out.
    Case("render-absolute", "box sw\nrender sw {dir}/victim.txt\n", 2,
         "s.zsim:2: \"{dir}/victim.txt\" is an absolute path: render writes only plain file names, "
         "into the output folder (--out)", files=victim, check=victim_intact, absent=NO_EVENTS),
    Case("render-dotdot", "box sw\nrender sw ../../x.png\n", 2,
         "s.zsim:2: \"../../x.png\" is not a plain file name: render writes only into the output folder (--out), "
         "with no folders and no ..", check=only_entries()),
    Case("render-folder", "box sw\nrender sw made/x.png\n", 2,
         "s.zsim:2: \"made/x.png\" is not a plain file name", check=only_entries()),
    Case("render-not-png", "box sw\nrender sw notes.txt\n", 2, "s.zsim:2: \"notes.txt\" does not end in .png"),
    Case("render-dot-name", "box sw\nrender sw .hidden.png\n", 2,
         "s.zsim:2: \".hidden.png\" starts with a dot: picture names may not"),
    Case("render-symlink", "box sw\nrender sw link.png\n", 2,
         "s.zsim:2: \"link.png\" is a symbolic link in the output folder: render follows no links",
         args=["--out", "{dir}/out", "s.zsim"], where=NATIVE, files=link_in_out, check=victim_intact),
    Case("save-symlink", "box sw\nsave link.zpatch\n", 2,
         "s.zsim:2: \"link.zpatch\" is a symbolic link in the output folder: save follows no links",
         args=["--out", "{dir}/out", "s.zsim"], where=NATIVE, files=link_in_out, check=victim_intact),
    Case("save-windows-device", "box sw\nsave Nul.zpatch\n", 2,
         "s.zsim:2: \"Nul.zpatch\" is the name of a device on Windows, not of a file", check=only_entries()),
    Case("render-windows-device", "box sw\nrender sw com1.x.png\n", 2,
         "s.zsim:2: \"com1.x.png\" is the name of a device on Windows, not of a file", absent=NO_EVENTS),
    Case("save-windows-character", "box sw\nsave a?.zpatch\n", 2,
         "s.zsim:2: \"a?.zpatch\" holds a character that file names here may not hold", check=only_entries()),
    # Names are UTF-8 text, on Windows too (whose narrow calls would read them
    # in the ANSI code page), and a name that is not UTF-8 text is refused.
    Case("save-accented-name", "box sw\nsave caf\u00e9.zpatch\n", 0, "", args=["--out", "{dir}/out", "s.zsim"],
         check=out_listing_is("caf\u00e9.zpatch"), present=("saved 1 box, 0 cords -> {dir}/out/caf\u00e9.zpatch",)),
    Case("open-accented-name", "open ch\u00e9.zpatch\n", 0, "", files=accented_patch,
         present=("open ch\u00e9.zpatch: 1 box, 0 cords",)),
    Case("accented-patch-argument", None, 0, "summary: 1 line, 1 event, 1 box", args=["ch\u00e9.zpatch"],
         files=accented_patch, stdin=NULL_DEVICE),
    Case("save-name-not-utf8", b"box sw\nsave \xff.zpatch\n", 2,
         "s.zsim:2: \"\\xff.zpatch\" holds a character that file names here may not hold", check=only_entries()),
    Case("render-out-is-a-file", "box sw\nrender sw a.png\n", 2,
         "s.zsim:2: cannot open the output folder \"{dir}/out\": Not a directory",
         args=["--out", "{dir}/out", "s.zsim"], where=NATIVE, files=file_as_out),
    Case("render-replaces-through-rename", "box sw\nrender sw a.png\n", 0, "",
         args=["--out", "{dir}/out", "s.zsim"], where=NATIVE, files=old_picture,
         check=all_of(png_replaced, out_listing_is("a.png")), present=("-> {dir}/out/a.png (156x128 pixels)",)),
    Case("render-onto-a-folder", "box sw\nrender sw a.png\n", 2,
         "s.zsim:2: \"a.png\" exists in the output folder and is not a regular file",
         args=["--out", "{dir}/out", "s.zsim"], where=NATIVE, files=folder_as_picture, check=out_listing_is("a.png")),
    Case("render-default-out", "box sw\nrender sw a.png\n", 0, "", where=NATIVE,
         check=only_entries("zelvo-sim-out"), present=("-> zelvo-sim-out/a.png",)),
    Case("out-given-through-a-link", "box sw\nrender sw a.png\n", 0, "", args=["--out", "{dir}/via/out", "s.zsim"],
         where=NATIVE, files=out_through_link, check=out_listing_is("a.png"),
         present=("-> {dir}/via/out/a.png (156x128 pixels)",)),
    Case("help-states-default-out", None, 0, "the folder render writes its pictures into, made when needed (default: zelvo-sim-out, in the current folder)", args=["--help"]),

    # help shows a usage of several forms one form a line, never "\x0a".
    Case("help-expect-one-form-a-line", "help expect\n", 0, "usage: expect NAME ATTRIBUTE VALUE...",
         present=("\n       expect NAME outlets|inlets N", "\n       expect stopped NAME OUTLET NAME INLET"),
         absent=("\\x0a",)),
    Case("usage-in-a-message-on-one-line", "box sw\nexpect\n", 2,
         "s.zsim:2: too few words for expect; usage: expect NAME ATTRIBUTE VALUE...  |  expect NAME outlets|inlets N"
         "  |  expect NAME value ATOM...", absent=("\\x0a",)),
    # A box name left out: the message says so, with the forms that fit,
    # wherever the next word would have been read as the name.
    missing_name("expect-outlets", "expect outlets 3", "outlets", "names no box",
                 "expect NAME outlets|inlets N", absent=NO_EVENTS),
    missing_name("expect-attribute", "expect int 3", "int", "names no box", "expect NAME ATTRIBUTE VALUE...",
                 absent=NO_EVENTS),
    missing_name("expect-assist", "expect assist inlet 0 hi", "assist", "names no box",
                 "expect NAME assist inlet|outlet INDEX TEXT|none"),
    missing_name("set", "set color 1 0 0 1", "color", "names no box", "set NAME ATTRIBUTE [VALUE...]"),
    missing_name("get-when-run", "get int", "int", "names no box", "get NAME [ATTRIBUTE]", present=("box sw:",)),
    missing_name("a-number", "connect 0 s0", "0", "cannot name a box",
                 "connect NAME OUTLET SINK  |  connect NAME all  |  connect NAME OUTLET BOX INLET"),
    missing_name("mouse", "mousedown 10 10 select", "10", "cannot name a box", "mousedown NAME X Y [select | mods N]"),
    missing_name("click-when-run", "click select", "select", "names no box", "click NAME [X Y] [select]"),
    missing_name("setvalue-when-run", "setvalue 3", "3", "cannot name a box", "setvalue NAME [ATOM...]"),
    # A box that is named so is found, and a word of the command's own is no name.
    Case("name-like-a-keyword-is-a-name", "box outlets\nexpect outlets outlets 2\nmessage int 7\nget int text\n", 0,
         "", present=("ok: outlets outlets 2", "int: text is 7")),
    Case("expect-sink-is-no-missing-name", "box sw\nexpect sink s0\n", 2,
         "s.zsim:2: usage: expect sink SINK WORD...", absent=("the box name is missing",)),

    # A rectangle is held to the patch files' rule when it is given, by set,
    # saved state or legacy arguments, not first when the box is saved.
    Case("set-negative-size", "box sw\nset sw patching_rect 0 0 -5 10\n", 2,
         "s.zsim:2: set: the rectangle 0 0 -5 10 is refused (width: a size cannot be negative): a rectangle holds "
         "coordinates within +-1000000 and no negative size", absent=NO_EVENTS),
    Case("set-far-away", "box sw\nset sw patching_rect 2000000 0 5 10\n", 2,
         "s.zsim:2: set: the rectangle 2000000 0 5 10 is refused (x: is beyond +-1000000)", absent=NO_EVENTS),
    Case("box-negative-size", "box sw patching_rect=0,0,10,-1\n", 2,
         "s.zsim:1: box sw: the rectangle 0 0 10 -1 is refused (height: a size cannot be negative)",
         present=("summary: 0 lines, 0 events, 0 boxes",)),
    Case("legacy-negative-size", "legacy sw 0 0 -5 10 1\nexpect violations 0\n", 2,
         "s.zsim:1: box sw from legacy 0 0 -5 10 1: the rectangle 0 0 -5 10 is refused (width: a size cannot "
         "be negative)", present=("summary: 0 lines, 0 events, 0 boxes; 0 expectations, 0 failed; 0 contract violations",)),
    # An attribute message at inlet 0 is held to the rule as set is; one that a
    # cord brings, where the script cannot refuse it, is not taken by the host.
    Case("inlet-negative-size", "box sw\ninlet sw 0 patching_rect 0 0 -5 10\n", 2,
         "s.zsim:2: inlet: the rectangle 0 0 -5 10 is refused (width: a size cannot be negative): a rectangle holds "
         "coordinates within +-1000000 and no negative size"),
    Case("cord-brings-a-negative-size", "box sw\nmessage m patching_rect 0 0 -5 10\nconnect m 0 sw 0\nbang m\n"
         "get sw patching_rect\n", 0, "", present=("sw: patching_rect is 0. 0. 39. 32.",)),
    # No value is shown as nothing: a line never ends in a blank.
    Case("empty-values-shown", "message m\nget m text\nget m\nset m text\nexpect m text 1\nbox sw\nsetvalue sw\n",
         1, "", present=("box m message: 1 outlet", "m: text is (empty)\n", "m: set text (no value: text stays (empty))",
                         "FAILED at line 5: expect m text 1; m text is (empty)\n", "sw: setvalue -> "),
         absent=(" \n", " \r\n")),
    # assist says when the box has no such inlet or outlet; counts agree with their nouns.
    Case("assist-beyond-the-outlets", "box sw\nassist sw outlet 5\nassist sw outlet 1\n", 0, "",
         present=('sw: assist outlet 5 -> "Outlet 5" (sw has 2 outlets)\n', 'sw: assist outlet 1 -> "Outlet 1"\n')),
    Case("assist-beyond-the-inlets", "message m hi\nassist m inlet 3\n", 0, "",
         present=("m: assist inlet 3 -> (none) (m has 1 inlet)",)),
    Case("one-outlet-singular", "message m hi\nconnect m all\nexpect m outlets 2\nidle\n", 1, "",
         present=("box m message hi: 1 outlet, 60x22", "cord m outlet 0 -> sink s0",
                  "FAILED at line 3: expect m outlets 2; m has 1 outlet\n", "idle: 0 paints")),

    # The command line names every subcommand, speaks as zelvo-sim, and tells its versions.
    Case("help-names-the-subcommands", None, 0, "Usage: zelvo-sim [OPTIONS] [script]", args=["--help"],
         present=("  zelvo-sim view [SCRIPT | PATCH.zpatch]", "  zelvo-sim describe [CLASS]",
                  "  zelvo-sim validate MODULE", "  --version ")),
    Case("version", None, 0, "", args=["--version"],
         present=("zelvo-sim %s\n" % SIM_VERSION, "host ABI version %s (zelvo.h)" % ABI_VERSION)),
    Case("view-help-speaks-as-zelvo-sim", None, 0, "Usage: zelvo-sim view [OPTIONS] [script]",
         args=["view", "--help"], where=NATIVE,
         present=("the module file to load (default: the one module beside zelvo-sim, or where the install puts",),
         absent=("zelvo-sim-view", "REQUIRED")),

    # An event shows each box its messages reached, with what became of it;
    # the event's own line keeps only its own box's notes.
    Case("event-shows-the-boxes-reached",
         "box sw\nbox next\nmessage m 1\nconnect m 0 sw 0\nconnect m 0 sw 1\nconnect sw 1 next 0\nclick m\n"
         "expect modified 2\nsend sw hello\n", 0, "",
         present=("\nm: click (30, 11)\n  sw inlet 0 <- 1 (and 1 more message) -> value 1 (modified, redraw)\n"
                  "  next inlet 0 <- 1 -> value 1 (modified, redraw)\n  ok: modified 2\n",
                  "\nsw: data hello\n  next inlet 0 <- hello\nsummary:")),

    # Input is streamed, lines are capped; small scripts are checked whole.
    Case("line-too-long", "echo " + "w " * 40000 + "\n", 2, "s.zsim:1: the line is longer than 65536 bytes"),
    Case("nul-byte", "box sw\necho a\0b\n", 2, "s.zsim:2: a NUL byte at column 7: a script is text",
         absent=NO_EVENTS),
    Case("dev-zero", None, 2, "/dev/zero:1: a NUL byte at column 1: a script is text",
         args=["/dev/zero"], where=NATIVE),
    Case("unknown-command-stops-before-running", "box sw\nint sw 1\nfrobnicate sw\n", 2,
         "s.zsim:3: unknown command \"frobnicate\"", absent=NO_EVENTS,
         present=("summary: 0 lines, 0 events, 0 boxes; 0 expectations, 0 failed; 0 contract violations",)),
    Case("long-stdin-checked-as-it-runs", None, 2, "-:3000001: unknown command \"frobnicate\"",
         args=["-"], stdin=many_lines(3000000, b"frobnicate\n"), where=NATIVE,
         present=("summary: 3000000 lines",)),
    Case("long-stdin-bad-line-early", None, 2, "-:2: unknown command \"frobnicate\"",
         args=["-"], stdin=lambda: b"box sw\nfrobnicate\n" + b"echo hi\n" * 3000000, where=NATIVE,
         absent=NO_EVENTS),

    # A patch opens at a prompt only when a person types: the null device is
    # a character device, but no terminal (nor, on Windows, a console).
    Case("patch-with-null-input-has-no-prompt", None, 0,
         "summary: 1 line, 1 event, 1 box; 0 expectations, 0 failed; 0 contract violations",
         args=["p.zpatch"], files=small_patch, stdin=NULL_DEVICE, absent=("zelvo>", "type help")),

    # After a patch, piped input runs as a script on it.
    Case("patch-then-piped-script", None, 0, "", args=["--out", "{dir}/out", "p.zpatch"], files=small_patch,
         stdin=b"int sw 1\nexpect sw int 1\nsave again.zpatch\n", check=out_listing_is("again.zpatch"),
         present=("sw: int 1", "ok: sw int 1", "saved 1 box, 0 cords -> {dir}/out/again.zpatch",
                  "summary: 4 lines, 2 events, 1 box; 1 expectation, 0 failed")),
    Case("patch-then-piped-script-error", None, 2, "zelvo-sim: -:2: unknown command \"bnag\"; did you mean \"bang\"?",
         args=["p.zpatch"], files=small_patch, stdin=b"bang sw\nbnag sw\n", absent=("sw: bang",),
         present=("summary: 1 line, 1 event, 1 box",)),

    # A module file is checked before it is loaded.
    Case("module-empty", "box sw\n", 2, "cannot load ./cut.so: the file is empty",
         args=["--module", "cut.so", "s.zsim"], files=cut_module(0), where=NATIVE),
    Case("module-cut-in-header", "box sw\n", 2, "cannot load ./cut.so: the file is cut short: its program headers end at byte",
         args=["--module", "cut.so", "s.zsim"], files=cut_module(100), where=NATIVE),
    Case("module-cut-1000", "box sw\n", 2, "cannot load ./cut.so: the file is cut short: its loadable segment",
         args=["--module", "cut.so", "s.zsim"], files=cut_module(1000), where=NATIVE),
    Case("module-cut-20000", "box sw\n", 2, "cannot load ./cut.so: the file is cut short: its loadable segment",
         args=["--module", "cut.so", "s.zsim"], files=cut_module(20000), where=NATIVE),
    Case("module-not-elf", "box sw\n", 2, "not an ELF shared library (it does not start with \\x7fELF)",
         args=["--module", "{dir}/s.zsim", "s.zsim"], where=NATIVE),
    Case("module-cut-windows", "box sw\n", 2, "cut.so",
         args=["--module", "cut.so", "s.zsim"], files=cut_module(1000), where=WINDOWS, absent=("%1",)),
    # A DLL is checked as an ELF file is: cut anywhere, it is refused with
    # the part the cut falls in, never loaded, and never "Bad EXE format".
    Case("dll-cut-in-headers", "box sw\n", 2, "cannot load ./cut.so: the file is cut short: its PE header would end",
         args=["--module", "cut.so", "s.zsim"], files=cut_dll("headers"), where=WINDOWS, absent=("Bad EXE",)),
    Case("dll-cut-in-section-table", "box sw\n", 2,
         "cannot load ./cut.so: the file is cut short: its section table would end",
         args=["--module", "cut.so", "s.zsim"], files=cut_dll("section table"), where=WINDOWS, absent=("Bad EXE",)),
    Case("dll-cut-in-first-section", "box sw\n", 2, "cannot load ./cut.so: the file is cut short: its section .text",
         args=["--module", "cut.so", "s.zsim"], files=cut_dll("first section"), where=WINDOWS, absent=("Bad EXE",)),
    Case("dll-cut-in-reloc", "box sw\n", 2, "cannot load ./cut.so: the file is cut short: its section .reloc",
         args=["--module", "cut.so", "s.zsim"], files=cut_dll(".reloc"), where=WINDOWS, absent=("box sw:",)),
    Case("dll-one-byte-short", "box sw\n", 2, "cannot load ./cut.so: the file is cut short: its section",
         args=["--module", "cut.so", "s.zsim"], files=cut_dll("one byte"), where=WINDOWS, absent=("box sw:",)),
    Case("validate-dll-cut-in-reloc", None, 2,
         "zelvo-sim: validate: ./cut.so is not a module that loads: cannot load ./cut.so: the file is cut short: "
         "its section .reloc",
         args=["validate", "--only", "definition", "cut.so"], files=cut_dll(".reloc"), where=WINDOWS, short=True,
         absent=("passed",)),

    # A render that draws nothing fails.
    Case("render-scale-too-small", "box sw\nrender sw a.png scale 0.0001\n", 2,
         "s.zsim:2: the scale must lie from 1/1024 to 1024 pixels per unit, not 1e-04", absent=NO_EVENTS),
    Case("render-too-many-pixels", "box sw\nrender sw a.png 1000 1000 scale 64\n", 2,
         "s.zsim:2: a render of 1000x1000 at scale 64 would be 64000x64000 pixels; the most is 4096 a side"),
    Case("render-box-too-big", "box sw patching_rect=0,0,2000,40\nrender sw a.png\n", 2,
         "s.zsim:2: a render of 2000x40 at scale 4 would be 8000x160 pixels; the most is 4096 a side",
         where=NATIVE, present=("box sw:",)),
    Case("render-without-cairo", "box sw\nrender sw a.png\n", 2,
         "s.zsim:2: cannot render: this build of the host draws no pictures (it has no Cairo)", where=WINDOWS,
         absent=NO_EVENTS),

    # Integers: 2^63 and above are refused in every syntax.
    Case("json-2^64-1", 'box sw {"outputs": 18446744073709551615}\n', 2,
         "s.zsim:1: cannot read the saved state: \"outputs\": \"18446744073709551615\" " + OUT_OF_RANGE),
    Case("json-2^63", 'box sw {"outputs": 9223372036854775808}\n', 2,
         "\"outputs\": \"9223372036854775808\" " + OUT_OF_RANGE),
    Case("json-above-2^64", 'box sw {"outputs": 184467440737095516150}\n', 2,
         "\"outputs\": \"184467440737095516150\" " + OUT_OF_RANGE),
    Case("json-in-array", 'box sw {"color": [1, 0, 99999999999999999999, 1]}\n', 2,
         "\"color\"[2]: \"99999999999999999999\" " + OUT_OF_RANGE),
    Case("words-2^64-1", "box sw outputs=18446744073709551615\n", 2,
         "s.zsim:1: \"18446744073709551615\" " + OUT_OF_RANGE),
    Case("int-2^63", "box sw\nint sw 9223372036854775808\n", 2, "s.zsim:2: \"9223372036854775808\" " + OUT_OF_RANGE),
    Case("int-2^63-1-runs", "box sw\nint sw 9223372036854775807\n", 0, "",
         present=("sw: int 9223372036854775807",)),
    Case("json-float-overflow", 'box sw {"color": [1e999, 0, 0, 1]}\n', 2,
         "\"color\"[0]: \"1e999\" lies outside the range of a 64-bit float"),

    # Nothing is silently ignored.
    Case("unknown-key", "box sw output=4\n", 2,
         "s.zsim:1: dorvex2 has no attribute \"output\" (it has patching_rect, style, int, outputs, bgcolor, "
         "color, switchcolor)"),
    Case("unknown-key-colour", "box sw colour=1,0,0,1\n", 2, "s.zsim:1: dorvex2 has no attribute \"colour\""),
    Case("unknown-key-json", 'box sw {"colour": [1, 0, 0, 1]}\n', 2, "s.zsim:1: dorvex2 has no attribute \"colour\""),
    Case("key-twice", "box sw outputs=4 outputs=5\n", 2, "s.zsim:1: the key \"outputs\" is given twice"),
    Case("key-twice-json", 'box sw {"outputs": 4, "outputs": 5}\n', 2,
         "cannot read the saved state: the key \"outputs\" is given twice"),
    Case("wrong-type-json", 'box sw {"outputs": "four"}\n', 2,
         "s.zsim:1: outputs takes an integer (atom_long), not \"four\""),
    Case("wrong-kind-json", 'box sw {"outputs": true}\n', 2,
         "cannot read the saved state: \"outputs\": must be a number, a string or an array of them, not a boolean"),
    Case("wrong-count", "box sw patching_rect=0,0,60\n", 2,
         "s.zsim:1: patching_rect takes 4 numbers (float64), not 3 values"),
    Case("trailing-words-expect", "box sw outputs=4\nexpect sw outlets 3 4\n", 2,
         "s.zsim:2: too many words; usage: expect NAME outlets N", absent=NO_EVENTS),
    Case("expect-count-mismatch", "box sw\nexpect sw color 1 0 0\n", 2,
         "s.zsim:2: color has 4 values; the expectation gives 3"),
    Case("empty-module", "box sw\n", 2, "zelvo-sim: --module needs the path of a module file",
         args=["--module", "", "s.zsim"]),
    Case("assist-32-bits", "box sw\nassist sw outlet 99999999999\n", 2,
         "s.zsim:2: the index must fit in 32 bits (-2147483648 to 2147483647), not 99999999999"),
    Case("mods-32-bits", "box sw\nmousedown sw 1 1 mods 99999999999\n", 2,
         "s.zsim:2: the modifier flags must fit in 32 bits (-2147483648 to 2147483647), not 99999999999"),

    # set reports what happened to the value.
    Case("set-count", "box sw\nset sw color 1\n", 2, "s.zsim:2: set: color takes 4 numbers (float64), not 1 value"),
    Case("set-symbol-colour", "box sw\nset sw color red 0 0 1\n", 2,
         "s.zsim:2: set: color takes 4 numbers (float64), not \"red\""),
    Case("set-outputs-many", "box sw\nset sw outputs many\n", 2,
         "s.zsim:2: set: outputs takes an integer (atom_long), not \"many\""),
    Case("set-int-foo", "box sw\nset sw int foo\n", 2, "s.zsim:2: set: int takes an integer (atom_long), not \"foo\""),
    Case("set-clamped", "box sw\nset sw outputs 100\n", 0, "",
         present=("sw: set outputs 100 (outputs became 64)",)),
    Case("set-unknown-attribute", "box sw\nset sw colour 1 0 0 1\n", 2, "s.zsim:2: dorvex2 has no attribute \"colour\""),

    # A patch file holds what opening it reads back, or nothing is written.
    Case("save-name-a-patch-cannot-hold", "box \"a b\"\nsave p.zpatch\n", 2,
         "s.zsim:2: \"a b\" cannot name a box in a patch: a name there is printable UTF-8 text of at most "
         "64 bytes, with no blanks, quotes, '#' or '\\', and is not a number", check=only_entries()),
    Case("save-text-not-utf8", b"message m \xfe\nsave p.zpatch\n", 2,
         "s.zsim:2: m: its text holds \"\\xfe\", which is not UTF-8 text: a patch file cannot hold it",
         check=only_entries()),
    Case("saved-state-shown-not-utf8", b"message m \xfe\nsave m\n", 0, "",
         present=('m: saved {"patching_rect":[0.0,0.0,60.0,22.0],"text":"\ufffd"}',)),
    # A name is a box's or a sink's, not both.
    Case("box-takes-a-sink-name", "box sw\nconnect sw 0 p\nprint p\n", 2,
         "s.zsim:3: a sink named \"p\" exists already: a box cannot take its name"),

    # reopen makes a box of the class that was saved.
    Case("reopen-keeps-the-class", "message m hello\nsave m\nreopen m m2\nexpect m2 text hello\n", 0, "",
         present=("box m2 reopened from m's saved state: 1 outlet, 60x22", "ok: m2 text hello")),

    # A folder is no script.
    Case("folder-as-script", None, 2, "zelvo-sim: {dir}/scripts is a folder, not a script",
         args=["{dir}/scripts"], files=a_folder),

    # A cord is made once.
    Case("duplicate-cord", "box sw\nconnect sw 0 s0\nconnect sw 0 s0\n", 2,
         "s.zsim:3: a cord from sw outlet 0 to sink s0 exists already", present=("cord sw outlet 0 -> sink s0",)),
    Case("duplicate-box-cord", "box sw\nbox b\nconnect sw 0 b 0\nconnect sw 0 b 0\n", 2,
         "s.zsim:4: the cord sw outlet 0 -> b inlet 0 exists already", present=("cord sw outlet 0 -> b inlet 0",)),
    Case("duplicate-cords-all", "box sw\nconnect sw all\nconnect sw all\n", 2,
         "s.zsim:3: a cord from sw outlet 0 to sink s0 exists already"),
    # A cord is taken away once: the second disconnect finds none.
    Case("cord-disconnected-twice", "box sw\nbox b\nconnect sw 0 b 0\ndisconnect sw 0 b 0\ndisconnect sw 0 b 0\n", 2,
         "s.zsim:5: there is no cord sw outlet 0 -> b inlet 0", present=("cord sw outlet 0 -> b inlet 0 removed",)),
    Case("disconnect-no-such-inlet", "box sw\nbox b\ndisconnect sw 0 b 7\n", 2, "s.zsim:3: b has no inlet 7"),

    # Module paths are file paths.
    Case("module-bare-name-here", "box sw\n", 0, "zelvo-sim: s.zsim on ./dorvex2.so",
         args=["--module", "dorvex2.so", "s.zsim"], files=module_here, where=NATIVE),
    Case("module-not-searched", "box sw\n", 2, "zelvo-sim: cannot load ./libm.so.6: no such file",
         args=["--module", "libm.so.6", "s.zsim"], where=NATIVE),

    # validate: a file that is no module gets one message; its options are strict.
    Case("validate-not-a-module", "box sw\n", 2,
         "zelvo-sim: validate: ./s.zsim is not a module that loads: cannot load ./s.zsim: not an ELF shared library",
         args=["validate", "s.zsim"], where=NATIVE, short=True, absent=("FAIL", "load_module")),
    Case("validate-not-a-module-windows", "box sw\n", 2,
         "zelvo-sim: validate: ./s.zsim is not a module that loads: cannot load ./s.zsim: not a Windows DLL "
         "(it does not start with MZ)",
         args=["validate", "s.zsim"], where=WINDOWS, short=True, absent=("FAIL", "load_module", "%1")),
    Case("validate-bare-name-here", None, 0, "summary: 1 passed, 0 failed",
         args=["validate", "--only", "definition", "dorvex2.so"], files=module_here, where=NATIVE,
         present=("zelvo-sim validate: ./dorvex2.so, seed 1",)),
    Case("validate-names-escaped", None, 2, "zelvo-sim: validate: ./\\x1b[2Jx.so is not a module that loads",
         args=["validate", "\x1b[2Jx.so"], absent=("\x1b",)),
    Case("validate-seed-negative", None, 2,
         "zelvo-sim: validate: --seed must be a whole number from 0 to 18446744073709551615, not \"-1\"",
         args=["validate", "--seed", "-1", "{module}"]),
    Case("validate-seed-above-64-bits", None, 2, "not \"18446744073709551616\"",
         args=["validate", "--seed", "18446744073709551616", "{module}"]),
    Case("validate-help", None, 0, "2 when the command\nline is wrong or MODULE is not a module that loads",
         args=["validate", "--help"], present=("usage: zelvo-sim validate [OPTIONS] MODULE",)),

    # Only - and -- start options, on Windows too.
    Case("slash-path-is-a-script", "box sw\n", 0, "zelvo-sim: {rawdir}/s.zsim on", args=["{rawdir}/s.zsim"]),
    Case("slash-word-is-no-option", "box sw\n", 2,
         "zelvo-sim: The following argument was not expected: s.zsim", args=["/out", "s.zsim"]),

    # Messages neither mislead nor reach the terminal raw.
    Case("escapes-in-names", "box s\x1b[31mw\nbang s\x1b]0;x\x07\n", 2,
         "s.zsim:2: no box named \"s\\x1b]0;x\\x07\"", present=("box s\\x1b[31mw: 2 outlets",),
         absent=("\x1b",)),
    Case("c1-and-bad-utf8", b"echo \xc2\x9b2J \xff\n", 0, "", present=("\\u009b2J \\xff",)),
    Case("json-excerpt", None, 2, "-:1: cannot read the saved state: malformed JSON at byte 5: ",
         args=["-"], stdin=lambda: b'box sw {"a"x' + b" " * 60000 + b"}\n", short=True),
    Case("json-deep-stops-early", None, 2, "-:1: cannot read the saved state: the saved state must be a JSON object, not an array",
         args=["-"], stdin=deep_json, short=True),
    Case("nul-in-json-key", 'box sw {"a\\u0000b": 1}\n', 2, 's.zsim:1: dorvex2 has no attribute "a\\x00b" (it has'),
    Case("describe-check-dev-zero", None, 1, "zelvo-sim: /dev/zero differs from the class at line 1\n  file:  \\x00",
         args=["describe", "--check", "/dev/zero"], where=NATIVE),
    Case("describe-check-line-escaped", None, 1, "  file:  x\\x1b[2J",
         args=["describe", "--check", "ref.md"], files=escaping_reference, absent=("\x1b",)),
    Case("describe-check-name-escaped", None, 2, "zelvo-sim: cannot read \\x1b[2Jno.md",
         args=["describe", "--check", "\x1b[2Jno.md"], absent=("\x1b",)),
    Case("option-error-prefix", None, 2, "zelvo-sim: The following argument was not expected: --bogus",
         args=["--bogus"]),
    Case("describe-option-error-prefix", None, 2, "zelvo-sim: The following argument was not expected: --bogus",
         args=["describe", "--bogus"]),
    Case("view-option-error-prefix", None, 2, "zelvo-sim view: The following argument was not expected: --\\x1b[2J",
         args=["view", "--\x1b[2J"], where=NATIVE, absent=("\x1b",)),
    Case("bad-number-stops-before-running", "box sw\nint sw 1\nint sw 99999999999999999999\n", 2,
         "s.zsim:3: \"99999999999999999999\" " + OUT_OF_RANGE, absent=NO_EVENTS),
    # One message makes bounded work: stopped after a million deliveries,
    # reported as a loop is, and the patch goes on working.
    Case("doubling-fan-out-stopped", "open doubling.zpatch\nbang a0\nbang a37\n", 1,
         "LOOP STOPPED: \"bang\" at the cord ", files=doubling_patch, timeout=120,
         present=(", past 1000000 deliveries into boxes\n", "a37: bang\n",
                  "; 0 contract violations; 1 loop stopped\n")),

    # save writes nothing that open would refuse: 120 boxes of 16000 atoms
    # written 1e5 are saved as 100000.0 each, 17 MB; 80 boxes of 30000 atoms
    # hold more values than a patch may.
    Case("save-over-16-mib", lines_of_message_boxes(120, 16000, "1e5"), 2,
         "s.zsim:121: the patch cannot be saved: opening would refuse the file it makes ($: the file is "
         "larger than 16 MiB; it would be ", args=["--out", "{dir}/out", "s.zsim"], check=out_listing_is()),
    Case("save-too-many-values", lines_of_message_boxes(80, 30000, "1"), 2,
         "s.zsim:81: the patch cannot be saved: opening would refuse the file it makes ($: the boxes hold more than 2097152 values "
         "in their states, rectangles and arguments: a patch holds at most that many; it would be ",
         args=["--out", "{dir}/out", "s.zsim"], check=out_listing_is()),

    # Text as editors write it; a file that is no UTF-8 text says what it is.
    Case("script-with-byte-order-mark", b"\xef\xbb\xbfbox sw\r\nint sw 1\r\nexpect sw int 1\r\n", 0, "",
         present=("box sw: 2 outlets", "ok: sw int 1")),
    Case("script-with-cr-line-ends", b"box sw\rint sw 1\rexpect sw int 1\r", 0, "",
         present=("box sw: 2 outlets", "ok: sw int 1")),
    Case("script-utf-16", "box sw\nint sw 1\n".encode("utf-16"), 2,
         "s.zsim:1: this file is UTF-16 text (it begins with a UTF-16 byte order mark), not a script: scripts are "
         "UTF-8 text", absent=NO_EVENTS),
    Case("script-utf-16-without-mark", "box sw\nint sw 1\n".encode("utf-16-le"), 2,
         "s.zsim:1: this file is UTF-16 text, by the look of it (every other byte is NUL), not a script: scripts "
         "are UTF-8 text", absent=NO_EVENTS),
    Case("script-binary", None, 2, ": a script is text, and this file holds binary data", args=["{module}"]),
    Case("patch-utf-16", None, 2,
         "cannot open p.zpatch: $: the file is UTF-16 text (it begins with a UTF-16 byte order mark), not a "
         "patch: patch files are UTF-8 JSON", args=["p.zpatch"], stdin=NULL_DEVICE,
         files=patch_file('{"zpatch": 1, "boxes": []}'.encode("utf-16"))),
    Case("invisible-characters-shown", "box sw\nbang \ufeffsw\u202e\n", 2,
         "s.zsim:2: no box named \"\\ufeffsw\\u202e\"", absent=("\ufeff", "\u202e")),

    # Legacy arguments are held to the rules of saved state.
    Case("legacy-symbols-for-the-rectangle-patch", None, 2,
         "cannot open p.zpatch: $.boxes[0].args: patching_rect takes 4 numbers (float64), not \"a\" (as dorvex2's "
         "stdargs reads the arguments)", args=["p.zpatch"], stdin=NULL_DEVICE,
         files=patch_file('{"zpatch": 1, "boxes": [{"name": "old", "class": "dorvex2", "args": ["a", "b", "c", "d", 1]}]}'),
         absent=("box old",)),
    Case("legacy-symbols-for-the-rectangle-script", "legacy old a b c d 1\n", 2,
         "s.zsim:1: legacy: patching_rect takes 4 numbers (float64), not \"a\" (as dorvex2's stdargs reads the "
         "arguments", absent=("box old",)),

    # One rule for every picture, checked before the script runs where the
    # line alone shows it.
    Case("render-size-zero", "box sw\nrender sw a.png 0 0\n", 2,
         "s.zsim:2: a render of 0x0 draws nothing: a picture needs a width and a height above 0", absent=NO_EVENTS),
    Case("render-empty-box", "box sw patching_rect=0,0,0,0\nrender sw a.png\n", 2,
         "s.zsim:2: a render of 0x0 draws nothing: a picture needs a width and a height above 0", where=NATIVE,
         present=("box sw:",), check=only_entries()),
    Case("picture-scale-tiny", "box sw\npicture p.png scale 1e-300\n", 2,
         "s.zsim:2: the scale must lie from 1/1024 to 1024 pixels per unit, not 1e-300", absent=NO_EVENTS),
    # The default box, 39x32 at (0, 0), its outlets' tabs 2 below it, and the
    # margin of 12 a picture leaves: 51x46 units.
    Case("picture-scale-20", "box sw\npicture p.png scale 20\n", 0, "", where=NATIVE,
         args=["--out", "{dir}/out", "s.zsim"], present=("picture of the patch at scale 20 -> {dir}/out/p.png "
                                                         "(1020x920 pixels)",)),

    # A word where a number belongs is not taken, and the line says why.
    Case("word-where-a-number-belongs",
         "box sw\nint sw 1\ninlet sw 0 int hello\ninlet sw 0 int\ninlet sw 0 float\nexpect sw int 1\n", 0, "",
         present=("sw: inlet 0 int hello (not taken: \"int\" takes an integer (type code 1), not the symbol "
                  "\"hello\")\n",
                  "sw: inlet 0 int (not taken: \"int\" takes an integer (type code 1), and the message holds no "
                  "atom)\n",
                  "sw: inlet 0 float (not taken: \"float\" takes a float (type code 2), and the message holds no "
                  "atom)\n", "ok: sw int 1")),

    # A patch is refused where its fault stands, with no more held than it
    # holds: an unknown key before the text breaks off, and a message box of
    # 2.1 million atoms (a file of 16 MiB may hold 8 million).
    Case("unknown-key-refused-where-it-stands", None, 2, "cannot open p.zpatch: $.junk: unknown key",
         args=["p.zpatch"], stdin=NULL_DEVICE, files=patch_file('{"zpatch": 1, "junk": [' + "[], " * 1000)),
    Case("too-many-values", None, 2,
         "cannot open p.zpatch: $: the boxes hold more than 2097152 values in their states, rectangles and arguments: a patch holds at most that many",
         args=["p.zpatch"], stdin=NULL_DEVICE,
         files=patch_file('{"zpatch": 1, "boxes": [{"name": "m", "class": "message", "rect": [0, 0, 60, 22], '
                          '"state": {"text": [' + "1," * 2099999 + '1]}}]}'), absent=("box m",)),

    Case("missing-box-stops-when-reached", "box sw\nint sw 1\nbang nobody\n", 2,
         "s.zsim:3: no box named \"nobody\"",
         present=("sw: int 1 -> value 1", "summary: 2 lines, 2 events, 1 box")),
]


def entries(d):
    """Every path in the folder, relative to it."""
    found = set()
    for root, dirs, files in os.walk(d):
        for name in dirs + files:
            found.add(os.path.relpath(os.path.join(root, name), d))
    return found


def run_case(case, sim, emulator, drive, module):
    d = tempfile.mkdtemp(prefix="zsim-bad-")
    # {dir} is the case's folder as the program sees it; {rawdir} as written
    # on the build machine (on Windows, a path that starts with /).
    fill = lambda s: s.replace("{dir}", drive + d).replace("{rawdir}", d).replace("{module}", drive + module)
    try:
        if case.files:
            case.files(d, module)
        if case.script is not None:
            script = case.script if isinstance(case.script, bytes) else fill(case.script).encode()
            with open(os.path.join(d, "s.zsim"), "wb") as f:
                f.write(script)
        args = case.args if case.args is not None else ["s.zsim"]
        args = [fill(a) for a in args]
        stdin = case.stdin() if callable(case.stdin) else case.stdin
        before = entries(d)
        feed = {"stdin": subprocess.DEVNULL} if stdin is NULL_DEVICE else {"input": stdin or b""}
        # Wine maps file names and arguments through the locale: UTF-8, as they are written here.
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8") if emulator else None
        try:
            p = subprocess.run(emulator + [sim] + args, cwd=d, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=case.timeout, env=env, **feed)
        except subprocess.TimeoutExpired:
            return "FAILED %s: did not end within %d s" % (case.name, case.timeout)
        out = p.stdout.decode("utf-8", "replace")
        err = p.stderr.decode("utf-8", "replace")
        problems = []
        if p.returncode != case.status:
            problems.append("exit status %d, expected %d" % (p.returncode, case.status))
        message = fill(case.message)
        if message not in err + out:
            problems.append("no %r in the output" % message)
        for text in case.absent:
            if fill(text) in out + err:
                problems.append("%r in the output" % text)
        for text in case.present:
            if fill(text) not in out:
                problems.append("no %r in standard output" % text)
        # Whatever the case, the run adds nothing but pictures and patches in an output folder.
        for path in sorted(entries(d) - before):
            folder = os.path.dirname(path)
            if path in ("out", "zelvo-sim-out") or (folder in ("out", "zelvo-sim-out") and
                                                    path.endswith((".png", ".zpatch"))):
                continue
            problems.append("the run wrote %s" % path)
        if case.short and len(err) > 400:
            problems.append("standard error holds %d bytes" % len(err))
        if case.check:
            problem = case.check(d)
            if problem:
                problems.append(problem)
        if problems:
            tail = lambda s: s if len(s) < 2000 else "..." + s[-2000:]
            return "FAILED %s: %s\n--- stdout\n%s--- stderr\n%s" % (case.name, "; ".join(problems), tail(out), tail(err))
        return None
    finally:
        shutil.rmtree(d, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", required=True)
    ap.add_argument("--module", required=True, help="the module file, as this script reads it")
    ap.add_argument("--emulator", default="")
    ap.add_argument("--drive", default="")
    a = ap.parse_args()
    # Each case runs in a folder of its own.
    a.sim, a.module = os.path.abspath(a.sim), os.path.abspath(a.module)
    emulator = a.emulator.split("|") if a.emulator else []
    windows = bool(emulator)
    cases = [c for c in CASES if c.where == BOTH or c.where == (WINDOWS if windows else NATIVE)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda c: run_case(c, a.sim, emulator, a.drive, a.module), cases))
    failed = [r for r in results if r]
    for r in failed:
        print(r)
    print("bad inputs: %s" % ("%d failed" % len(failed) if failed else "every case held"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
