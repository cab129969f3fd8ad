#!/usr/bin/python3
"""The zelvo-sim prompt, driven through a pseudo-terminal as a person would.

    prompt_test.py ZELVO_SIM OUT_DIR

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

    def status(self):
        _, status = os.waitpid(self.pid, 0)
        return os.waitstatus_to_exitcode(status)


def check(what, ok, shown):
    if not ok:
        raise AssertionError(f"{what}; got:\n{shown}")


def main():
    os.makedirs(OUT, exist_ok=True)
    saved = os.path.join(OUT, "typed.zpatch")
    if os.path.exists(saved):
        os.remove(saved)
    shutil.rmtree(STATE, ignore_errors=True)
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
    print("prompt: every step answered as it should")


if __name__ == "__main__":
    main()
