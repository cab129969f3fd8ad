#!/usr/bin/python3
"""The live window, for real: zelvo-sim view under an Xvfb started here,
driven by xdotool as a person would drive it.

Three runs:
- an edit session that makes a patch from nothing at zoom 2: two switches, a
  message box and a print box put by keys, moved by drags and corded by
  drags, one cord deleted and the deletion undone, saved with the save key;
  the saved file opens in zelvo-sim and routes as made, the session file
  replays to the same saved file, the window shows the very pixels of
  zelvo-sim's picture of the patch; a click in edit mode does not step a
  switch and one in run mode does; closing over unsaved changes asks first.
  The README's picture of the window is taken here, in edit mode;
- a lone switch at zoom 4 in run mode (mouse, Shift, keys, the entry line,
  the inspector and its refusals, the zoom about the mouse, tooltips);
- examples/chain.zpatch at zoom 2 in run mode (message boxes clicked, data
  through two switches to print boxes).

Every step is checked twice: on the console, where the window prints each
event as zelvo-sim prints it (the routing, the value, the notifications),
and on the screen, where the window cropped to the box must show the very
pixels that a headless `zelvo-sim` render of the same state gives.

Tolerance: none for pixels the render paints opaque (the window copies the
host's picture onto whole pixels, unscaled, so they must be equal). Pixels
the render leaves partly transparent (only where a zoom puts the box's edge
inside a pixel) are composited over the canvas colour here and must come
within 2/255 per channel: the PNG holds them unpremultiplied, and both the
window and this comparison round once each. At the zooms used here every
pixel of the boxes compared is opaque.

Waits are on events (a console line, a screen that matches), each with a
generous deadline, never on a fixed sleep, so a loaded machine only makes
the test slower.
"""
import argparse
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

ZOOM = 4
DEADLINE = 60.0  # seconds for any one thing to happen

# The patch both the window and the headless renders start from: a switch
# with four outlets 78 by 48, contacts centred at x 9.75, 29.25, 48.75 and
# 68.25, y 39.84 (the box's geometry: width / 4 per column, contacts between
# 0.76 and 0.9 of the height), each outlet corded to a sink.
PATCH = """\
box sw outputs=4 patching_rect=20,20,78,48
connect sw all
"""
CONTACT_X = [9.75, 29.25, 48.75, 68.25]
CONTACT_Y = 39.84
# What the window's run adds: a box whose name is far wider than the
# window, beside the switch, and a picture rendered into the scratch folder
# that the window removes when it ends.
LONG_NAME = "\u00e9" * 300
WINDOW_ONLY = 'box "%s" outputs=2 patching_rect=110,20,39,32\nrender sw start.png\n' % LONG_NAME


class Failure(Exception):
    pass


def check(ok, what):
    if not ok:
        raise Failure(what)
    print("ok:", what, flush=True)


class Xvfb:
    """A virtual X display of this test's own, on the first free number."""

    def __init__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.display = ":" + number

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=DEADLINE)


# The lines the window plays, as it prints them before what they do.
SCRIPT_LINE = re.compile(r"^(mousemove|mousedown|mouseleave|set|int|float|bang|send|inlet|assist|connect|"
                         r"disconnect|box|message|print|save|reopen|delete|open) ")


class View:
    """zelvo-sim view, with its console read line by line as it comes."""

    def __init__(self, sim, args, zoom, env, log_path):
        self.lines = queue.Queue()
        self.log_path = log_path
        self.log = open(log_path, "w")
        self.proc = subprocess.Popen([sim, "view", "--zoom", num(zoom), "--report-layout"] + args,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.log.write(line)
            self.log.flush()
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def wait_for(self, pattern, what=None):
        """The first line from now on that matches; the lines before it are passed over."""
        end = time.monotonic() + DEADLINE
        regex = re.compile(pattern)
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                raise Failure("no console line like %r within %g s (%s)" % (pattern, DEADLINE, what or ""))
            if line is None:
                raise Failure("zelvo-sim view ended before printing %r" % pattern)
            m = regex.search(line)
            if m:
                print("  console:", line, flush=True)
                return m

    def next_event(self, pattern, what):
        """The very next console line but the layout report and the played lines must match."""
        while True:
            try:
                line = self.lines.get(timeout=DEADLINE)
            except queue.Empty:
                raise Failure("no console line within %g s (%s)" % (DEADLINE, what))
            if line is None:
                raise Failure("zelvo-sim view ended before printing %r" % pattern)
            if not line.startswith("view: layout ") and not SCRIPT_LINE.match(line):
                break
        if not re.search(pattern, line):
            raise Failure("%s: the next event is %r, not one like %r" % (what, line, pattern))
        print("  console:", line, flush=True)

    def until(self, pattern, what):
        """The lines up to one that matches pattern (which is not among them)."""
        seen = []
        end = time.monotonic() + DEADLINE
        regex = re.compile(pattern)
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                raise Failure("no console line like %r within %g s (%s)" % (pattern, DEADLINE, what))
            if line is None:
                raise Failure("zelvo-sim view ended before printing %r" % pattern)
            if regex.search(line):
                print("  console:", line, flush=True)
                return seen
            seen.append(line)

    def layout(self):
        """The layout report up to its "done" line, as a dictionary."""
        found = {}
        while True:
            m = self.wait_for(r"^view: layout (.*)$")
            words = m.group(1).split()
            if words[0] == "done":
                return found
            if words[0] in ("box", "editor", "chooser"):
                found[(words[0], words[1])] = [float(w) for w in words[2:]]
            elif words[0] == "canvas":
                found["canvas"] = [float(words[1]), float(words[2])]
                found["zoom"] = float(words[4])
                found["mode"] = words[6]
            else:
                found[words[0]] = [float(w) for w in words[1:]]

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(timeout=DEADLINE)
        self.log.close()


class Test:
    def __init__(self, args):
        self.sim = args.sim
        self.out = args.out
        self.chain = os.path.join(args.examples, "chain.zpatch")
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        self.shots = 0
        self.session_file = os.path.join(self.out, "edit-session.zsim")
        self.saved = os.path.join(self.out, "made.zpatch")

    def phase(self, name, args, base, box, zoom, steps):
        """One run of the window with these arguments; base is the script text
        that makes the same patch headless, box the box whose pixels are compared."""
        self.base, self.box, self.zoom = base, box, zoom
        view = View(self.sim, args, zoom, self.env, os.path.join(self.out, name + "-console.log"))
        try:
            self.view = view
            view.wait_for(r"^view: the window is open; Shift is the select flag$")
            self.layout = view.layout()
            steps()
        finally:
            view.close()

    # -- driving -------------------------------------------------------------

    def xdo(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, check=True)

    def at_box(self, x, y, box=None):
        """The screen point of box coordinates (x, y): the pixel they fall in."""
        bx, by = self.layout[("box", box or self.box)][:2]
        cx, cy = self.layout["canvas"]
        return int(cx + bx + int(x * self.zoom)), int(cy + by + int(y * self.zoom))

    def local(self, x, y):
        """What the window reports for that pixel: its top left in box units."""
        z = self.zoom
        return "(%s, %s)" % (num(int(x * z) / z), num(int(y * z) / z))

    def move(self, x, y, box=None):
        self.xdo("mousemove", *self.at_box(x, y, box))

    # -- the screen against the headless render --------------------------------

    def reference(self, lines, name):
        """A headless render of the patch after these script lines, as raw RGBA."""
        script = os.path.join(self.out, name + ".zsim")
        with open(script, "w") as f:
            f.write(self.base + "".join(l + "\n" for l in lines) +
                    "render %s %s.png scale %s\n" % (self.box, name, num(self.zoom)))
        subprocess.run([self.sim, "--out", self.out, script], check=True, stdout=subprocess.DEVNULL)
        png = os.path.join(self.out, name + ".png")
        size = subprocess.run(["identify", "-format", "%w %h", png], check=True, capture_output=True,
                              text=True).stdout.split()
        raw = subprocess.run(["convert", png, "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
        return int(size[0]), int(size[1]), raw

    def grab(self, x, y, w, h, name):
        path = os.path.join(self.out, name + ".png")
        subprocess.run(["import", "-display", self.env["DISPLAY"], "-window", "root", "-crop",
                        "%dx%d+%d+%d" % (w, h, x, y), "+repage", path], check=True)
        return path, subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                                    capture_output=True).stdout

    def mismatches(self, ref, shot, canvas_rgb):
        w, h, rgba = ref
        bad = 0
        for i in range(w * h):
            r = rgba[4 * i:4 * i + 4]
            s = shot[3 * i:3 * i + 3]
            a = r[3]
            if a == 255:
                bad += r[:3] != s
            else:
                want = [round((r[k] * a + canvas_rgb[k] * (255 - a)) / 255) for k in range(3)]
                bad += any(abs(want[k] - s[k]) > 2 for k in range(3))
        return bad

    def screen_matches(self, lines, what):
        """Waits until the box on the screen equals the headless render of that state."""
        self.shots += 1
        name = "step%02d" % self.shots
        ref = self.reference(lines, name + "-headless")
        bx, by, bw, bh = self.layout[("box", self.box)]
        check((bw, bh) == (ref[0], ref[1]), "%s: the box is %gx%g pixels in the window as in the render"
              % (what, bw, bh))
        cx, cy = self.layout["canvas"]
        _, corner = self.grab(max(cx, 0) + 2, max(cy, 0) + 2, 1, 1, name + "-canvas")  # scrolled, the canvas starts off the screen
        end = time.monotonic() + DEADLINE
        while True:
            path, shot = self.grab(cx + bx, cy + by, bw, bh, name + "-window")
            bad = self.mismatches(ref, shot, corner)
            if bad == 0:
                check(True, "%s: the window shows the headless render pixel for pixel (%s)" % (what, path))
                return
            if time.monotonic() > end:
                raise Failure("%s: %d pixels differ from the headless render (see %s)" % (what, bad, path))
            time.sleep(0.05)  # the next frame may not be on the screen yet

    # -- the run -------------------------------------------------------------------

    def run(self):
        x = Xvfb()
        # GTK's animations off (a check box eases into its new state), so that
        # a screenshot shows each widget as it is.
        config = os.path.join(self.out, "config")
        os.makedirs(os.path.join(config, "gtk-3.0"), exist_ok=True)
        with open(os.path.join(config, "gtk-3.0", "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-enable-animations=0\n")
        self.env = dict(os.environ, DISPLAY=x.display, GDK_BACKEND="x11", GDK_SCALE="1", GDK_DPI_SCALE="1",
                        NO_AT_BRIDGE="1", GSETTINGS_BACKEND="memory", XDG_CONFIG_HOME=config)
        self.env.pop("WAYLAND_DISPLAY", None)
        try:
            script = os.path.join(self.out, "patch.zsim")
            with open(script, "w") as f:
                f.write(PATCH + WINDOW_ONLY)
            self.phase("edit", ["--new", "--session", self.session_file], "", None, 2, self.edit_steps)
            self.phase("switch", ["--run", script], PATCH, "sw", ZOOM, self.switch_steps)
            self.phase("chain", ["--run", self.chain], "open %s\n" % quote(self.chain), "chooser", 2,
                       self.chain_steps)
        finally:
            x.close()

    # -- the edit session ------------------------------------------------------

    def at(self, x, y):
        """The screen point of patch units (x, y), where no box need be."""
        cx, cy = self.layout["canvas"]
        return int(cx + int(x * self.zoom)), int(cy + int(y * self.zoom))

    def drag(self, a, b):
        """A drag with the first button from patch point a to b."""
        self.xdo("mousemove", *self.at(*a))
        self.xdo("mousedown", 1)
        self.xdo("mousemove", *self.at((a[0] + b[0]) / 2, (a[1] + b[1]) / 2))
        self.xdo("mousemove", *self.at(*b))
        self.xdo("mouseup", 1)

    def titled(self, pattern, what):
        """Waits for the window's title to match."""
        end = time.monotonic() + DEADLINE
        while True:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern], env=self.env,
                                   capture_output=True, text=True).stdout.split()
            if found:
                check(True, what)
                return
            if time.monotonic() > end:
                raise Failure("no window titled like %r within %g s (%s)" % (pattern, DEADLINE, what))
            time.sleep(0.05)

    def new_box(self, x, y, typed, name, size):
        """N at the mouse, the class and arguments typed in place: the box is
        made where the mouse was, at its class's own size."""
        v = self.view
        self.xdo("mousemove", *self.at(x, y))
        self.xdo("key", "n")
        self.xdo("type", typed)
        self.xdo("key", "Return")
        v.wait_for(r"^set %s patching_rect %s %s %s$" % (name, num(x), num(y), size),
                   "%r makes %s at (%s, %s)" % (typed, name, num(x), num(y)))

    def edit_steps(self):
        """A patch made from nothing at zoom 2, all by keys and drags:

            m1 "hello 1 2" (40, 20)        message, 60 x 22, one outlet
              -> b1 inlet 1 (40, 80)       switch, 39 x 32: inlets at x 40 and 72, outlets the same
              -> b2 inlet 1 (40, 160)
              -> p1 (40, 240)              print, 60 x 22

        Each tab is 7 x 2 units just outside its box: a cord is drawn from the
        middle of an outlet's tab (3.5 in) to the middle of an inlet's."""
        v = self.view
        check(self.layout["mode"] == "edit", "a new window starts in edit mode")
        self.titled(r"^Untitled", "a new patch is Untitled")
        self.new_box(40, 80, "dorvex2 outputs=2", "b1", "39 32")
        self.titled(r"^\*Untitled", "the title shows the unsaved change")
        self.new_box(40, 160, "dorvex2 outputs=2", "b2", "39 32")
        self.new_box(160, 20, "message hello 1 2", "m1", "60 22")
        self.new_box(160, 240, "print", "p1", "60 22")

        # Drags move a box by whole units: the message and the print box go left.
        self.drag((190, 31), (70, 31))
        v.wait_for(r"^set m1 patching_rect 40 20 60 22$", "a drag moves the message box")
        self.drag((190, 251), (70, 251))
        v.wait_for(r"^set p1 patching_rect 40 240 60 22$", "a drag moves the print box")

        # Drags from an outlet to an inlet make the cords.
        cords = [((43.5, 43), (75.5, 79), "m1 0 b1 1"), ((43.5, 113), (75.5, 159), "b1 0 b2 1"),
                 ((43.5, 193), (43.5, 239), "b2 0 p1 0")]
        for a, b, cord in cords:
            self.drag(a, b)
            v.wait_for(r"^connect %s$" % cord, "a drag from an outlet to an inlet: connect %s" % cord)
            f, o, t, i = cord.split()
            v.wait_for(r"^cord %s outlet %s -> %s inlet %s$" % (f, o, t, i))

        # A click on a cord selects it; Delete removes it; Ctrl+Z brings it back.
        self.xdo("mousemove", *self.at(43.5, 216), "click", 1)
        self.xdo("key", "Delete")
        v.wait_for(r"^disconnect b2 0 p1 0$", "Delete removes the selected cord")
        v.wait_for(r"^cord b2 outlet 0 -> p1 inlet 0 removed$")
        self.xdo("key", "ctrl+z")
        v.wait_for(r"^connect b2 0 p1 0$", "Ctrl+Z makes the cord again")

        # The save key, on a new patch, asks where: the file is named in the dialog.
        self.xdo("key", "ctrl+s")
        self.dialog("Save the patch")
        self.xdo("key", "ctrl+a")
        self.xdo("type", self.saved)
        self.xdo("key", "Return")
        v.wait_for(r"^save made\.zpatch$", "Ctrl+S saves as the session line save made.zpatch")
        self.titled(r"^made\.zpatch", "the title names the file, with no unsaved changes")
        check(os.path.isfile(self.saved), "the patch is saved to %s" % self.saved)

        # The saved file, opened in zelvo-sim, routes as made.
        script = os.path.join(self.out, "route.zsim")
        with open(script, "w") as f:
            f.write("open %s\nclick m1\n" % quote(self.saved))
        got = subprocess.run([self.sim, "--out", self.out, script], capture_output=True, text=True)
        check(got.returncode == 0 and "  print p1 <- hello 1 2\n" in got.stdout,
              "the saved patch opens in zelvo-sim and routes hello 1 2 from m1 by b1 and b2 to p1")

        # The session file, replayed as a script, saves the very same file.
        replay = os.path.join(self.out, "replay")
        os.makedirs(replay, exist_ok=True)
        got = subprocess.run([self.sim, "--out", replay, self.session_file], capture_output=True, text=True)
        with open(self.saved, "rb") as a:
            saved = a.read()
        again = os.path.join(replay, "made.zpatch")
        check(got.returncode == 0 and os.path.isfile(again) and open(again, "rb").read() == saved,
              "the session replayed as a script saves the same file (%s)" % again)

        # The window shows the very pixels of zelvo-sim's picture of the
        # patch: boxes, tabs and cords from the one layout.
        self.xdo("mousemove", *self.at(200, 200), "click", 1)  # nothing selected
        self.whole_patch_matches("the saved patch")

        # In edit mode a click on a switch selects it and does not step it; in
        # run mode it does.
        self.xdo("mousemove", *self.at(60, 96), "click", 1)
        self.xdo("key", "ctrl+e")
        passed = v.until(r"^view: run mode$", "Ctrl+E switches to run mode")
        check(not any(re.match(r"^(mousedown|b1: mousedown)", l) for l in passed),
              "a click in edit mode reaches no box")
        self.xdo("mousemove", *self.at(50, 20 + 11), "click", 1)
        v.wait_for(r"^  print p1 <- hello 1 2$", "in run mode a click on m1 sends its message through to p1")
        self.xdo("mousemove", *self.at(60, 96), "click", 1)
        v.wait_for(r"^b1: mousedown .* -> value 1 \(modified, redraw\)$", "in run mode a click steps b1")

        # The README's picture: edit mode, b1 selected, the names shown.
        self.xdo("key", "ctrl+e")
        v.wait_for(r"^view: edit mode$")
        self.xdo("mousemove", *self.at(60, 96), "click", 1)
        self.xdo("key", "ctrl+l")
        self.layout = v.layout()
        self.picture()

        # Closing over unsaved changes asks first: Cancel keeps the window,
        # Don't save closes it.
        self.drag((70, 251), (90, 251))
        v.wait_for(r"^set p1 patching_rect 60 240 60 22$")
        self.titled(r"^\*made\.zpatch", "the title shows the unsaved change")
        self.xdo("key", "ctrl+q")
        v.wait_for(r"^view: asked: save the changes to made\.zpatch before closing\?$", "closing asks first")
        self.dialog("Unsaved changes")
        self.xdo("key", "Escape")
        time.sleep(0.5)
        check(v.proc.poll() is None, "Cancel keeps the window open")
        self.xdo("key", "ctrl+q")
        v.wait_for(r"^view: asked: save the changes to made\.zpatch before closing\?$", "closing asks again")
        self.dialog("Unsaved changes")
        self.xdo("key", "alt+d")
        check(v.proc.wait(timeout=DEADLINE) == 0, "Don't save closes the window")

    def whole_patch_matches(self, what):
        """The canvas against zelvo-sim's picture of the same patch, pixel for pixel."""
        script = os.path.join(self.out, "whole.zsim")
        with open(script, "w") as f:
            f.write("open %s\npicture whole.png scale %s\n" % (quote(self.saved), num(self.zoom)))
        subprocess.run([self.sim, "--out", self.out, script], check=True, stdout=subprocess.DEVNULL)
        png = os.path.join(self.out, "whole.png")
        w, h = [int(n) for n in subprocess.run(["identify", "-format", "%w %h", png], check=True,
                                              capture_output=True, text=True).stdout.split()]
        ref = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
        cx, cy = self.layout["canvas"]
        end = time.monotonic() + DEADLINE
        while True:
            path, shot = self.grab(cx, cy, w, h, "whole-window")
            bad = sum(1 for i in range(0, len(ref), 3) if ref[i:i + 3] != shot[i:i + 3])
            if bad == 0:
                check(True, "%s: the window shows zelvo-sim's picture pixel for pixel (%s)" % (what, path))
                return
            if time.monotonic() > end:
                raise Failure("%s: %d pixels differ from zelvo-sim's picture %s (see %s)" % (what, bad, png, path))
            time.sleep(0.05)

    def switch_steps(self):
        v = self.view
        self.screen_matches([], "a fresh box")

        # A plain click steps the switch, wherever it lands.
        self.move(CONTACT_X[2], CONTACT_Y)
        v.wait_for(r"^sw: mousemove " + re.escape(self.local(CONTACT_X[2], CONTACT_Y)) + "$")
        self.xdo("click", 1)
        v.wait_for(r"^sw: mousedown " + re.escape(self.local(CONTACT_X[2], CONTACT_Y)) +
                   r" -> value 1 \(modified, redraw\)$", "a plain click steps from 0 to 1")
        self.screen_matches(["int sw 1"], "after a plain click")

        # With Shift (the select flag) the contact under the mouse lights up,
        # and a click picks it: the data then leaves by outlet 2.
        self.xdo("keydown", "shift")
        v.wait_for(r"^sw: mousemove " + re.escape(self.local(CONTACT_X[2], CONTACT_Y)) + r" select \(redraw\)$",
                   "Shift down lights up contact 2 at once")
        self.screen_matches(["int sw 1", "mousemove sw 48.75 39.84 select"], "Shift held over contact 2")
        self.xdo("click", 1)
        v.wait_for(r"^sw: mousedown .* select -> value 2 \(modified, redraw\)$", "a select-click picks contact 2")
        self.xdo("keyup", "shift")
        v.wait_for(r"^sw: mousemove .* \(redraw\)$", "Shift up clears the highlight")
        self.screen_matches(["int sw 2"], "after the select-click")

        # The entry line sends any message to the chosen inlet: first to
        # inlet 0, the control inlet, then to inlet 1, the data inlet.
        self.type_entry("int 1")
        v.wait_for(r"^sw: inlet 0 int 1 -> value 1 \(modified, redraw\)$", "the message int 1 to inlet 0")
        self.type_entry("bang")
        v.wait_for(r"^sw: bang -> value 2 \(modified, redraw\)$", "bang to inlet 0 is played as bang")
        ex, ey, ew, eh = self.layout["inlet"]
        self.xdo("mousemove", int(ex + ew - eh / 2), int(ey + eh / 2), "click", 1)  # its + button: inlet 1
        self.type_entry("hello 7")
        v.wait_for(r"^sw: data hello 7$")
        v.wait_for(r"^  sink s2 <- hello 7$", "the data leaves by outlet 2")

        # Hovering with Shift lights up contact 3; leaving the box clears it.
        self.xdo("keydown", "shift")
        self.move(CONTACT_X[3], CONTACT_Y)
        v.wait_for(r"^sw: mousemove " + re.escape(self.local(CONTACT_X[3], CONTACT_Y)) + r" select \(redraw\)$",
                   "Shift hover over contact 3")
        self.screen_matches(["int sw 2", "mousemove sw 68.25 39.84 select"], "Shift hover over contact 3")
        self.move(CONTACT_X[3], -12)  # above the box, on the canvas
        v.wait_for(r"^sw: mouseleave \(redraw\)$", "leaving the box clears the highlight")
        self.xdo("keyup", "shift")
        self.screen_matches(["int sw 2"], "after leaving the box")

        # Keys over the patch go to the selected box: 3 is int 3, b is bang.
        self.move(CONTACT_X[0], CONTACT_Y)
        self.xdo("click", 1)  # back to the canvas (and a step: 2 to 3)
        v.wait_for(r"^sw: mousedown .* -> value 3 \(modified, redraw\)$")
        self.move(CONTACT_X[0], -12)
        v.wait_for(r"^sw: mouseleave$")
        self.xdo("key", "1")
        v.wait_for(r"^sw: int 1 -> value 1 \(modified, redraw\)$", "the key 1 sends int 1")
        self.xdo("key", "3")
        v.wait_for(r"^sw: int 3 -> value 3 \(modified, redraw\)$", "the key 3 sends int 3")
        self.screen_matches(["int sw 3"], "after the key 3")
        self.xdo("key", "b")
        v.wait_for(r"^sw: bang -> value 0 \(modified, redraw\)$", "the key b sends bang: 3 wraps to 0")
        self.screen_matches(["int sw 0"], "after the key b")

        # The zoom: - and = (no Shift needed) step through the levels, about
        # the mouse, and the box is painted anew at each, still the very
        # pixels of a render at that scale. The mouse stays put over the box,
        # at (10, 10) of it, 40 pixels into it from its corner at pixel
        # (80, 80) of the canvas. Zooming out to 300% about the mouse would
        # scroll left of the canvas's origin, so the canvas stays where it is
        # and pixel 120 now shows unit 40: the box is told (20, 20). Zooming
        # back in about the mouse keeps unit 40 under it, the canvas
        # scrolled by 40 pixels: the box is told (20, 20) again, with no
        # Shift, as the key had none. The flags are the events' own, never the
        # display server's state at some later moment.
        self.move(10, 10)
        v.wait_for(r"^sw: mousemove \(10, 10\)$")
        mouse = self.at_box(10, 10)
        self.xdo("key", "minus")
        v.wait_for(r"^sw: mousemove \(20, 20\)$", "zooming out tells the box the point now under the mouse")
        self.layout = v.layout()
        self.zoom = self.layout["zoom"]
        check(self.zoom == 3, "the key - zooms out from 400% to 300%")
        self.screen_matches(["int sw 0"], "at 300%")
        self.xdo("key", "equal")
        v.wait_for(r"^sw: mousemove \(20, 20\)$", "zooming back in about the mouse keeps the point under it")
        self.layout = v.layout()
        self.zoom = self.layout["zoom"]
        check(self.zoom == ZOOM, "the key = zooms back in to 400%")
        check(abs(self.at_box(20, 20)[0] - mouse[0]) <= 1 and abs(self.at_box(20, 20)[1] - mouse[1]) <= 1,
              "the point of the box under the mouse stayed under it (%s, %s)" % self.at_box(20, 20))
        self.screen_matches(["int sw 0"], "back at 400%, scrolled")
        self.move(10, 10)
        v.wait_for(r"^sw: mousemove \(10, 10\)$")

        # The inspector: a spin button for the long "int", a colour field for
        # the rgba "bgcolor"; each edit goes through the attribute's setter.
        # A value the setter clamps is played once: the spin button showing
        # the value read back is no second edit.
        self.edit("int", "9")
        v.wait_for(r"^sw: set int 9 \(int became 3\) -> value 3 \(modified, redraw\)$", "int 9 clamps to 3")
        self.edit("int", "2")
        v.next_event(r"^sw: set int 2 -> value 2 \(modified, redraw\)$", "the spin button sets int, once each")
        self.edit("bgcolor", "#ff0000")
        v.wait_for(r"^sw: set bgcolor 1 0 0 1", "the colour field sets bgcolor")
        self.screen_matches(["int sw 2", "set sw bgcolor 1 0 0 1"], "after the inspector's colour change")

        # The colour chooser of the same attribute: its dialog, titled with
        # the attribute's label, gives the first swatch of its palette with
        # Return. Whatever colour the theme puts there, the console tells it
        # and the box must show it as a headless render with it does.
        x, y, w, h = self.layout[("chooser", "bgcolor")]
        self.xdo("mousemove", int(x + w / 2), int(y + h / 2), "click", 1)
        dx, dy = self.dialog("Background Color", keyboard=False)
        self.xdo("mousemove", dx + 35, dy + 28, "click", 1)  # the palette's first swatch, 32 x 28 at (12, 14)
        self.xdo("key", "Return")
        m = v.wait_for(r"^sw: set bgcolor (\S+ \S+ \S+ 1)$", "the colour chooser sets bgcolor")
        check(m.group(1) != "1 0 0 1", "the chooser gave another colour (%s)" % m.group(1))
        self.move(CONTACT_X[3], -12)  # off the box, which the dialog covered
        self.screen_matches(["int sw 2", "set sw bgcolor " + m.group(1)], "after the colour chooser")

        # A field left with Tab applies what it holds, as Enter does; a value
        # that is no colour is refused beside the field, which shows the
        # box's value again.
        self.fill(self.layout[("editor", "bgcolor")], "#00ff00", 1 / 4, "Tab")
        v.wait_for(r"^sw: set bgcolor 0 1 0 1", "leaving the colour field sets bgcolor")
        self.screen_matches(["int sw 2", "set sw bgcolor 0 1 0 1"], "after the colour field lost focus")
        self.edit("bgcolor", "red")
        v.wait_for(r"^view: inspector refused bgcolor: a colour is #rrggbb, #rrggbbaa or four numbers from 0 to 1; "
                   r"the field shows #00ff00ff again$", "red is refused beside the field")

        # The tooltip of an inlet or outlet is the box's assist text for it:
        # the window asks (and prints the answer), then shows the tip. The
        # ports are 7 units wide, 2 high, spread over the box's width, just
        # outside it: outlet 2 of 4 starts 2 * (78 - 7) / 3 units in.
        bx, by, bw, bh = self.layout[("box", "sw")]
        cx, cy = self.layout["canvas"]
        ports = [("outlet 2", "Outlet 2", 2 * (78 - 7) / 3 + 3.5, 48 + 1),
                 ("inlet 0", "(bang/int) Control Inlet", 3.5, -1)]
        for port, text, x, y in ports:
            self.xdo("mousemove", int(cx + bx + x * ZOOM), int(cy + by + y * ZOOM))
            v.wait_for(r'^sw: assist %s -> "%s"$' % (port, re.escape(text)), "hovering %s asks for its text" % port)
            self.wait_tooltip(port)

        # A name far wider than the window, selected, leaves the window as
        # wide as it was (read again after a zoom there and back, once the
        # window has had time to grow).
        width = self.layout["window"][2]
        _, _, w, h = self.layout[("box", LONG_NAME)]
        self.move(w / 2 / ZOOM, h / 2 / ZOOM, LONG_NAME)
        self.xdo("click", 1)
        v.wait_for(r"^\u00e9+: mousedown ")
        for key in ("minus", "plus"):
            self.xdo("key", key)
            self.layout = v.layout()
        check(self.layout["window"][2] == width, "the window stays %g pixels wide with a long name selected" % width)

        # Stopped from outside, the window ends as if it were closed: the
        # scratch folder its render line wrote into is gone.
        with open(v.log_path) as f:
            console = f.read()
        scratch = re.search(r"^sw: render 78x48 at scale 4 -> (.*)/start\.png ", console, re.M).group(1)
        check(os.path.isdir(scratch), "the render line wrote into %s" % scratch)
        check(re.search(r"^view: the pictures in %s go when the window closes; --out DIR keeps them$"
                        % re.escape(scratch), console, re.M), "the console says the pictures go at the end")
        v.proc.terminate()
        check(v.proc.wait(timeout=DEADLINE) == 128 + signal.SIGTERM, "stopped by SIGTERM, it says so in its status")
        check(not os.path.exists(scratch), "the scratch folder is removed")

    def chain_steps(self):
        """examples/chain.zpatch: message boxes "0" and "1" choose which of two
        switches gets the data; "hello 1 2" sends it; print boxes show it.
        The chooser is 100 x 50 with 2 contacts centred at x 25 and 75, y 41.5."""
        v = self.view

        def click_box(name):
            _, _, w, h = self.layout[("box", name)]
            self.move(w / 2 / self.zoom, h / 2 / self.zoom, name)
            self.xdo("click", 1)

        self.screen_matches([], "the chain patch opened")
        click_box("pick0")
        v.wait_for(r"^pick0: mousedown \([0-9.]+, [0-9.]+\)$", "clicking the message box 0 sends it")
        v.next_event(r"^  chooser inlet 0 <- 0 -> value 0 \(modified, redraw\)$", "the message 0 reaches the chooser")
        self.screen_matches(["int chooser 0"], "the chooser after the message 0")
        click_box("data")
        v.wait_for(r"^data: mousedown")
        v.wait_for(r"^  print p0 <- hello 1 2$", "the data goes by the left switch to the print box p0")

        # The chooser set with a select-click on contact 1, Shift held over contact 0.
        self.xdo("keydown", "shift")
        self.move(75, 41.5)
        v.wait_for(r"^chooser: mousemove .* select \(redraw\)$")
        self.xdo("click", 1)
        v.wait_for(r"^chooser: mousedown .* select -> value 1 \(modified, redraw\)$")
        self.move(25, 41.5)
        v.wait_for(r"^chooser: mousemove .* select \(redraw\)$")
        self.screen_matches(["int chooser 1", "mousemove chooser 25 41.5 select"], "Shift held over contact 0")
        self.xdo("keyup", "shift")
        v.wait_for(r"^chooser: mousemove .* \(redraw\)$")
        click_box("data")
        v.wait_for(r"^  print p4 <- hello 1 2$", "now by the right switch, at its outlet 2, to p4")

    def dialog(self, title, keyboard=True):
        """Waits for a dialog of the program's with that title, gives it the
        keyboard (Xvfb has no window manager to do that) unless the mouse is
        to work it, and returns its top left on the screen."""
        end = time.monotonic() + DEADLINE
        while True:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title)],
                                   env=self.env, capture_output=True, text=True).stdout.split()
            if found:
                geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", found[0]], env=self.env,
                                          capture_output=True, text=True, check=True).stdout
                place = dict(line.split("=", 1) for line in geometry.split())
                if keyboard:
                    subprocess.run(["xdotool", "windowfocus", "--sync", found[0]], env=self.env, check=True)
                check(True, "the dialog %r is open" % title)
                return int(place["X"]), int(place["Y"])
            if time.monotonic() > end:
                raise Failure("no dialog %r within %g s" % (title, DEADLINE))
            time.sleep(0.05)

    def wait_tooltip(self, port):
        """Waits for a tooltip: a window of the program's, shown beside its main one."""
        end = time.monotonic() + DEADLINE
        step, rest = 1, time.monotonic() + 1
        while True:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "zelvo-sim-view"], env=self.env,
                                   capture_output=True, text=True).stdout.split()
            if len(found) > 1:
                check(True, "the tooltip of %s is on the screen" % port)
                return
            if time.monotonic() > end:
                raise Failure("no tooltip shown for %s within %g s" % (port, DEADLINE))
            time.sleep(0.05)
            if time.monotonic() > rest:
                # GTK shows a tip when the mouse rests after a move: a
                # pixel to or fro over the port, now and then.
                self.xdo("mousemove_relative", "--", step, 0)
                step, rest = -step, time.monotonic() + 1

    def picture(self):
        """The whole window, for the README (make view-image copies it into docs/images)."""
        wx, wy, ww, wh = self.layout["window"]
        path, _ = self.grab(wx, wy, ww, wh, "view-window")
        print("picture:", path, flush=True)

    def type_entry(self, text):
        """Types a message into the entry line below the patch and sends it."""
        self.fill(self.layout["entry"], text, 1 / 2)

    def edit(self, attr, text):
        """Types a value into an attribute's field in the inspector."""
        self.fill(self.layout[("editor", attr)], text, 1 / 4)

    def fill(self, where, text, across, leave_by="Return"):
        """Clicks into a text field (x, y, w, h on the screen), replaces its text, presses Return (or Tab)."""
        x, y, w, h = where
        self.xdo("mousemove", int(x + w * across), int(y + h / 2), "click", 1)
        self.xdo("key", "ctrl+a", "type", text)
        self.xdo("key", leave_by)


def quote(text):
    """A word of a script line, in double quotes."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def num(v):
    """Numbers as zelvo-sim prints them: 48.75, 39.75, 16."""
    return "%d" % v if v == int(v) else repr(v)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--sim", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--examples", required=True)
    args = p.parse_args()
    try:
        Test(args).run()
    except Failure as e:
        print("FAILED:", e, flush=True)
        return 1
    print("view test: every step held", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
