#!/usr/bin/python3
"""The zelvo-sim prompt, driven through a pseudo-terminal as a person would.

    prompt_test.py ZELVO_SIM OUT_DIR [SPINNING_MODULE]
SPINNING_MODULE, a dorvex2 whose bang never returns, shows that Ctrl-C ends
zelvo-sim while a line runs.

Each step types a line (with the keys of line editing and history where it
says so) and waits for what must come back before the next prompt: every
event is printed as soon as its line is entered. Piped input, by contrast,
gets no prompt at all.
"""
import json
import os
import pty
import select
import shutil
import subprocess
import sys
import termios
import time

SIM, OUT = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
SPINNING = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
PROMPT = b"zelvo> "
UP, CTRL_A, CTRL_C, CTRL_D, BACKSPACE, TAB = b"\x1b[A", b"\x01", b"\x03", b"\x04", b"\x7f", b"\t"
# The history lives in the user's state folder: here, one of the test's own.
STATE = os.path.join(OUT, "state")
HISTORY = os.path.join(STATE, "zelvo-sim", "history")


class Terminal:
    def __init__(self, *args, env=None):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.environ.update(env if env is not None else {"XDG_STATE_HOME": STATE})
            os.environ["TERM"] = "xterm"
            os.execv(SIM, [SIM, *args])
        self.seen = b""

    def until(self, want, timeout=10.0):
        """Reads until want has appeared; returns what came before it."""
        end = time.monotonic() + timeout
        while want not in self.seen:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise AssertionError(f"no {want!r} within {timeout} s; the terminal shows:\n"
                                     + self.seen.decode(errors="replace"))
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                raise AssertionError(f"zelvo-sim ended before {want!r}:\n" + self.seen.decode(errors="replace"))
            self.seen += chunk
        before, _, self.seen = self.seen.partition(want)
        return before.decode(errors="replace")

    def prompt(self, timeout=10.0):
        """Waits for the prompt and for line editing to take the terminal.

        libedit prints the prompt before it turns canonical mode off; keys
        typed in between would reach the terminal's own line discipline. A
        person's typing is slower than that, so wait as they would: until
        the terminal (whose modes the master side reports) is raw."""
        before = self.until(PROMPT, timeout)
        end = time.monotonic() + timeout
        while termios.tcgetattr(self.fd)[3] & termios.ICANON:
            if time.monotonic() > end:
                raise AssertionError(f"the terminal stayed in canonical mode {timeout} s after the prompt")
            time.sleep(0.002)
        return before

    def type(self, keys):
        os.write(self.fd, keys)

    def line(self, keys):
        """Types keys and Enter; returns the output up to the next prompt."""
        self.type(keys + b"\r")
        return self.prompt()

    def status(self, timeout=None):
        """The exit status; with a timeout, None (and zelvo-sim killed) when it
        has not ended by then."""
        end = None if timeout is None else time.monotonic() + timeout
        while True:
            pid, status = os.waitpid(self.pid, 0 if end is None else os.WNOHANG)
            if pid:
                return os.waitstatus_to_exitcode(status)
            if time.monotonic() > end:
                os.kill(self.pid, 9)
                os.waitpid(self.pid, 0)
                return None
            time.sleep(0.05)


def check(what, ok, shown):
    if not ok:
        raise AssertionError(f"{what}; got:\n{shown}")


# ---------------------------------------------------------------------------
# The README's excerpts of the demo and of a session at the prompt must be
# what zelvo-sim prints.
README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


def readme_block(heading):
    """The lines of the first ``` block after the heading."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    after = text[text.index("\n" + heading + "\n"):]
    start = after.index("```\n") + 4
    return after[start:after.index("```\n", start)].splitlines()


def holds_excerpt(excerpt, lines):
    """Whether the excerpt's runs of lines (split at "...") appear in lines,
    each run as consecutive lines, the runs in order. None, or what is wrong."""
    runs, run = [], []
    for l in excerpt:
        if l == "...":
            runs.append(run)
            run = []
        else:
            run.append(l)
    runs.append(run)
    at = 0
    for run in runs:
        if not run:
            continue
        found = next((i for i in range(at, len(lines) - len(run) + 1) if lines[i:i + len(run)] == run), None)
        if found is None:
            return "no run of lines %r after line %d" % (run, at + 1)
        at = found + len(run)
    return None


def check_readme(folder):
    os.makedirs(os.path.join(folder, "examples"), exist_ok=True)
    shutil.copy(os.path.join(os.path.dirname(README), "examples", "chain.zpatch"), os.path.join(folder, "examples"))
    os.chdir(folder)
    # The demo as make demo plays it; its first line names the module
    # where this build keeps it.
    excerpt = readme_block("## What the demo prints")
    first = "zelvo-sim: demo on "
    check("the README's demo excerpt starts with the line that names the module", excerpt[0].startswith(first),
          excerpt[0])
    demo = subprocess.run([SIM, "--out", "build/demo"], capture_output=True, timeout=120)
    lines = demo.stdout.decode().splitlines()
    check("the demo names its module first", lines and lines[0].startswith(first), demo.stdout.decode())
    problem = holds_excerpt(excerpt[1:], lines[1:])
    check("the demo prints the README's excerpt (%s)" % problem, problem is None and demo.returncode == 0,
          demo.stdout.decode())

    # The session at the prompt, typed line by line.
    session = readme_block("### At the terminal")
    check("the README's session starts with its command", session[0].startswith("$ zelvo-sim "), session[0])
    t = Terminal(*session[0].split()[2:])
    before = t.prompt().replace("\r", "").splitlines()
    problem = holds_excerpt(session[1:session.index(next(l for l in session if l.startswith("zelvo> ")))], before)
    check("the README's session opens as the patch opens (%s)" % problem, problem is None, "\n".join(before))
    typed = [i for i, l in enumerate(session) if l.startswith("zelvo> ")]
    for k, i in enumerate(typed):
        keys = session[i][len("zelvo> "):]
        want = session[i + 1:typed[k + 1] if k + 1 < len(typed) else len(session)]
        if keys == "quit":
            t.type(b"quit\r")
            got = t.until(b"\n" + want[-1].encode()).replace("\r", "").splitlines()[1:] + [want[-1]]
        else:
            got = t.line(keys.encode()).replace("\r", "").splitlines()[1:]  # [0] is the typed line, echoed
        check("zelvo> %s prints what the README shows" % keys, got == want, "\n".join(got) + "\n--- README:\n" +
              "\n".join(want))
    check("the README's session ends with status 0", t.status() == 0, "")


def main():
    shutil.rmtree(OUT, ignore_errors=True)  # the test's own folder, made anew
    os.makedirs(OUT)
    saved = os.path.join(OUT, "typed.zpatch")
    os.chdir(OUT)

    t = Terminal("--out", OUT, "-")
    t.prompt()

    out = t.line(b"box sw outputs=3")
    check("the box is reported before the next prompt", "box sw: 3 outlets, value 0" in out, out)

    # Line editing: the line is typed without its first letter, which Ctrl-A
    # (to the start of the line) lets us put in front.
    out = t.line(b"nt sw 2" + CTRL_A + b"i")
    check("Ctrl-A edits the line", "sw: int 2 -> value 2" in out, out)

    # History: Up brings back "int sw 2"; Backspace and 1 make it "int sw 1".
    out = t.line(UP + BACKSPACE + b"1")
    check("Up recalls the last line", "sw: int 1 -> value 1" in out, out)

    # Ctrl-C drops the line being typed, as a shell does: nothing of it runs
    # (get sw below still finds int 1), and the prompt goes on.
    t.type(b"int sw 0")
    t.until(b"int sw 0")
    t.type(CTRL_C)
    out = t.prompt()
    check("Ctrl-C drops the line and gives a fresh prompt", "^C" in out and "-> value" not in out, out)
    # A dropped line takes no number, nor does a blank one: this is line 4.
    t.line(b"   ")
    out = t.line(b"frobnicate")
    check("lines are numbered as entered, without the dropped one", 'zelvo-sim: line 4: unknown command "frobnicate"' in out,
          out)

    out = t.line(b"help")
    lines = [l.strip() for l in out.splitlines() if l.strip()]
    for usage in ("bang NAME", "open FILE.zpatch", "save NAME  |  save FILE.zpatch", "click NAME [X Y] [select]",
                  "get NAME [ATTRIBUTE]", "help [COMMAND]"):
        check(f"help lists {usage!r} on a line of its own", usage in lines, out)
    commands = [l.split()[0] for l in lines[1:]]  # lines[0] is the typed line, echoed
    check("help gives one line per command", len(commands) == len(set(commands)), out)

    # A usage of several forms, one form a line.
    out = t.line(b"help expect")
    check("help expect gives one form a line", "usage: expect NAME ATTRIBUTE VALUE...\r\n       expect NAME outlets|inlets N"
          in out and "\\x0a" not in out, out)
    # Tab completes commands, box names, attributes and a command's own words.
    out = t.line(b"hel" + TAB + b"mousel" + TAB)
    check("Tab completes a command, and a command as help's word",
          "usage: mouseleave NAME [X Y] [select | mods N]" in out, out)
    out = t.line(b"get s" + TAB + b"outp" + TAB)
    check("Tab completes a box name and its attribute", "sw: outputs is 3" in out, out)
    out = t.line(b"assist sw ou" + TAB + b"0")
    check("Tab completes the command's own word", 'sw: assist outlet 0 -> "Outlet 0"' in out, out)

    out = t.line(b"bnag sw")
    check("an unknown command names the nearest", 'unknown command "bnag"; did you mean "bang"?' in out, out)
    out = t.line(b"set sw colr 1 0 0 1")
    check("an unknown attribute names the nearest", 'dorvex2 has no attribute "colr"; did you mean "color"?' in out, out)
    t.line(b"message go hello")
    out = t.line(b"set go txt bye")
    check("an unknown attribute names the nearest of the box's own class",
          'message has no attribute "txt"; did you mean "text"?' in out, out)

    out = t.line(b"get sw")
    for shown in ("sw: patching_rect is 0. 0. 39. 32.", "sw: int is 1", "sw: outputs is 3"):
        check(f"get NAME lists {shown!r}", shown in out, out)

    # Contact 2 of 3 in a box of 39 by 32 is centred at x 2.5 * 13, y 0.83 * 32.
    out = t.line(b"click sw 32.5 26.56 select")
    check("a click on contact 2 selects it", "sw: click (32.5, 26.56) select -> value 2" in out, out)

    # A word where a number belongs: not taken, the box stays, and the prompt says why.
    out = t.line(b"inlet sw 0 int hello")
    check("int with a word is not taken, and says why",
          'sw: inlet 0 int hello (not taken: "int" takes an integer (type code 1), not the symbol "hello")' in out,
          out)

    out = t.line(b"save typed.zpatch")
    check("save reports the file", "saved 2 boxes, 0 cords" in out, out)
    with open(saved, encoding="utf-8") as f:
        patch = json.load(f)
    check("the saved patch holds the boxes as they are now",
          [(b["name"], b["class"]) for b in patch["boxes"]] == [("sw", "dorvex2"), ("go", "message")]
          and (patch["boxes"][0]["state"]["outputs"], patch["boxes"][0]["state"]["int"]) == (3, 2)
          and patch["boxes"][1]["state"]["text"] == "hello", json.dumps(patch))

    t.type(CTRL_D)
    out = t.until(b"summary:")
    rest = t.until(b"\n")
    check("Ctrl-D ends with the summary", "0 failed" in rest, rest)
    check("zelvo-sim ends with status 0", t.status() == 0, out + rest)

    # The history is kept for the next session, in the state folder, and in
    # no file of the current one.
    with open(HISTORY, encoding="utf-8", errors="replace") as f:
        kept = f.read()
    check("the history file holds the lines typed", "typed.zpatch" in kept and "frobnicate" in kept, kept)
    check("nothing is written in the current folder", sorted(os.listdir(OUT)) == ["state", "typed.zpatch"],
          str(os.listdir(OUT)))
    os.remove(saved)
    t = Terminal("--out", OUT, "-")
    t.prompt()
    out = t.line(UP)
    check("Up recalls the last line of the session before", "saved 0 boxes, 0 cords" in out, out)
    t.type(CTRL_D)
    t.until(b"summary:")
    check("the second session ends with status 0", t.status() == 0, "")
    # Without XDG_STATE_HOME the history lives under ~/.local/state.
    home = os.path.join(OUT, "home")
    t = Terminal("--out", OUT, "-", env={"HOME": home, "XDG_STATE_HOME": ""})
    t.prompt()
    t.line(b"echo from home")
    t.type(CTRL_D)
    t.until(b"summary:")
    t.status()
    with open(os.path.join(home, ".local", "state", "zelvo-sim", "history"), encoding="utf-8", errors="replace") as f:
        kept = f.read()
    check("without XDG_STATE_HOME the history is under HOME/.local/state", "from" in kept, kept)

    # Piped input runs as a script does: no prompt, same events.
    piped = subprocess.run([SIM, "--out", OUT, "-"], input=b"box sw outputs=3\nint sw 2\n", capture_output=True,
                           timeout=30)
    text = piped.stdout.decode()
    check("piped input gives no prompt", "zelvo>" not in text and "sw: int 2 -> value 2" in text, text)
    check("piped input ends with status 0", piped.returncode == 0, text + piped.stderr.decode())
    # While a line runs, Ctrl-C ends zelvo-sim as it ends any program: a
    # module's routine that never returns can be stopped no other way.
    if SPINNING:
        t = Terminal("--module", SPINNING, "--out", OUT, "-")
        t.prompt()
        t.line(b"box sw")
        t.type(b"bang sw\r")
        t.until(b"bang sw")
        time.sleep(0.5)  # the bang is running
        t.type(CTRL_C)
        status = t.status(timeout=10)
        check("Ctrl-C ends zelvo-sim while a routine runs", status == -2,
              "still running 10 s after Ctrl-C" if status is None else "exit status %d" % status)
    check_readme(os.path.join(OUT, "readme"))
    print("prompt: every step answered as it should, and the README's excerpts hold")


if __name__ == "__main__":
    main()
