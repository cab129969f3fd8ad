#!/usr/bin/env python3
"""The help page's player in a real browser: headless Chromium, driven over
its DevTools protocol (through a pipe, so no port and no network), opens the
page from disk and plays session.zsim with the mouse and the controls, at a
device pixel ratio of 2.

  page_test.py --page HELP.html --sim ZELVO-SIM --session session.zsim --out DIR
               [--bench FILE.json --program WEB-BUILD/web/dorvex2-player]

It checks that
  - the page plays exactly the session's lines, one for each thing done;
  - its transcript is what zelvo-sim prints for the session natively;
  - the print boxes show what left by their outlets;
  - the canvas matches zelvo-sim's render of the same state at the same
    scale (4 pixels per unit), within the tolerance below;
and writes DIR/help-player.png, the README's picture of the player.

With --bench it also writes the page's figures (sizes, first paint, the
time from a click to its repaint) into FILE.json, for make bench-web; they
are never checked here.
"""
import argparse
import base64
import fcntl
import gzip
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

# Cairo and Chromium's canvas antialias the edges of curves and dashes a little
# differently, so the two pictures need not be identical: a pixel counts as
# differing when a channel is off by more than SAME_WITHIN (of 255); at most
# MAX_DIFFERING_SHARE of the pixels may differ, and the mean difference per
# channel over the whole picture may be at most MAX_MEAN_DIFFERENCE. (The
# session's last state measures 0.16% and 0.18.)
SAME_WITHIN = 24
MAX_DIFFERING_SHARE = 0.01
MAX_MEAN_DIFFERENCE = 1.0

ZOOM = 2  # CSS pixels per box unit (player.js)
DPR = 2


class Browser:
    """Chromium with its DevTools protocol on file descriptors 3 and 4."""

    def __init__(self, profile, log):
        to_chrome = os.pipe()
        from_chrome = os.pipe()
        # Moved to 10 and up first, so that making them 3 and 4 clobbers neither.
        ends = [fcntl.fcntl(to_chrome[0], fcntl.F_DUPFD_CLOEXEC, 10),
                fcntl.fcntl(from_chrome[1], fcntl.F_DUPFD_CLOEXEC, 10)]
        argv = ['chromium', '--headless', '--no-sandbox', '--disable-gpu', '--remote-debugging-pipe',
                '--no-first-run', '--hide-scrollbars', '--mute-audio', '--user-data-dir=' + profile, 'about:blank']
        # Its output and errors go to the log first: the log may be 3 or 4 here.
        self.pid = os.posix_spawnp('chromium', argv, os.environ, file_actions=[
            (os.POSIX_SPAWN_DUP2, log.fileno(), 1), (os.POSIX_SPAWN_DUP2, log.fileno(), 2),
            (os.POSIX_SPAWN_DUP2, ends[0], 3), (os.POSIX_SPAWN_DUP2, ends[1], 4)])
        for fd in (to_chrome[0], from_chrome[1], *ends):
            os.close(fd)
        self.write = os.fdopen(to_chrome[1], 'wb', buffering=0)
        self.read = os.fdopen(from_chrome[0], 'rb', buffering=0)
        self.pending = b''
        self.next_id = 0
        self.session = None

    def call(self, method, params=None, session=True):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params or {}}
        if session and self.session:
            message['sessionId'] = self.session
        self.write.write(json.dumps(message).encode() + b'\0')
        while True:
            reply = self._receive()
            if reply.get('id') == self.next_id:
                if 'error' in reply:
                    raise RuntimeError(f'{method}: {reply["error"]}')
                return reply.get('result', {})

    def _receive(self):
        while b'\0' not in self.pending:
            chunk = self.read.read(1 << 16)
            if not chunk:
                raise RuntimeError('Chromium closed its DevTools pipe')
            self.pending += chunk
        message, self.pending = self.pending.split(b'\0', 1)
        try:
            return json.loads(message)
        except ValueError:
            raise RuntimeError(f"not a DevTools message: {message[:200]!r}")

    def evaluate(self, expression):
        result = self.call('Runtime.evaluate', {'expression': expression, 'awaitPromise': True,
                                                'returnByValue': True})
        if 'exceptionDetails' in result:
            raise RuntimeError(f'{expression}: {result["exceptionDetails"]}')
        return result['result'].get('value')

    def close(self):
        try:
            self.call('Browser.close', session=False)
        except RuntimeError:
            pass
        for _ in range(100):
            if os.waitpid(self.pid, os.WNOHANG)[0]:
                return
            time.sleep(0.1)
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)


def png_pixels(data):
    """Width, height and RGBA rows of an 8-bit, non-interlaced RGB or RGBA PNG."""
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
    at, idat, header = 8, b'', None
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, f'unsupported PNG {header}'
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        previous = line
        if channels == 3:
            line = bytearray(b for i in range(width) for b in (*line[3 * i:3 * i + 3], 255))
        rows.append(line)
    return width, height, rows


def compare(a, b):
    """The share of pixels that differ, the mean difference per channel, the largest."""
    (wa, ha, ra), (wb, hb, rb) = a, b
    if (wa, ha) != (wb, hb):
        return None
    differing, total, largest = 0, 0, 0
    for row_a, row_b in zip(ra, rb):
        for i in range(0, len(row_a), 4):
            d = max(abs(row_a[i + k] - row_b[i + k]) for k in range(3))
            total += sum(abs(row_a[i + k] - row_b[i + k]) for k in range(3))
            largest = max(largest, d)
            differing += d > SAME_WITHIN
    return differing / (wa * ha), total / (wa * ha * 3), largest


def script_lines(path):
    lines = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.split('#', 1)[0].strip()
            if line:
                lines.append(' '.join(line.split()))
    return lines


def same_lines(check, got, want, what, got_name, want_name):
    """Checks two lists of lines, showing the first that differs."""
    check(got == want, what)
    for i in range(max(len(got), len(want))):
        a = got[i] if i < len(got) else '(none)'
        b = want[i] if i < len(want) else '(none)'
        if a != b:
            print(f'  line {i + 1}: {got_name} {a!r}, {want_name} {b!r}')
            break


class Page:
    def __init__(self, browser):
        self.b = browser

    def rect(self, selector):
        """In CSS pixels of the viewport, as mouse events take them."""
        return self.b.evaluate(f'(() => {{ const r = document.querySelector({json.dumps(selector)})'
                               '.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()')

    def shot(self, selector, margin=0):
        """A screenshot of the element and a margin around it (the clip is in page coordinates)."""
        left, top, w, h = self.rect(selector)
        x, y = self.b.evaluate('[window.scrollX, window.scrollY]')
        clip = {'x': x + left - margin, 'y': y + top - margin, 'width': w + 2 * margin, 'height': h + 2 * margin,
                'scale': 1}
        return base64.b64decode(self.b.call('Page.captureScreenshot', {'format': 'png', 'clip': clip})['data'])

    def mouse(self, kind, x, y, shift=False):
        params = {'type': kind, 'x': x, 'y': y, 'modifiers': 8 if shift else 0}
        if kind in ('mousePressed', 'mouseReleased'):
            params.update(button='left', clickCount=1)
        self.b.call('Input.dispatchMouseEvent', params)

    def click_at(self, x, y, shift=False):
        self.mouse('mouseMoved', x, y, shift)
        self.mouse('mousePressed', x, y, shift)
        self.mouse('mouseReleased', x, y, shift)

    def click(self, selector):
        left, top, w, h = self.rect(selector)
        self.click_at(left + w / 2, top + h / 2)

    def type_into(self, selector, text):
        self.click(selector)
        self.b.evaluate(f'document.querySelector({json.dumps(selector)}).select()')
        self.b.call('Input.insertText', {'text': text})

    def change(self, selector, value):
        self.b.evaluate(f'(() => {{ const e = document.querySelector({json.dumps(selector)}); '
                        f'e.value = {json.dumps(value)}; e.dispatchEvent(new Event("change")); }})()')


def play_session(page, box):
    """What a person does, in the order of session.zsim."""
    left, top = box[0], box[1]

    # Box units to the whole CSS pixel that holds the point (mouse events
    # carry whole pixels; the page takes the pixel the pointer is in).
    def at(x, y):
        return math.ceil(left + x * ZOOM - 1e-9), math.ceil(top + y * ZOOM - 1e-9)

    page.mouse('mouseMoved', *at(20, 10))
    page.mouse('mousePressed', *at(20, 10))
    page.mouse('mouseReleased', *at(20, 10))
    page.click('.player-send')  # leaves the box on the way: no line, the pointer was not over it then
    # The pointer comes back, with Shift, over contact 3, and clicks it.
    page.mouse('mouseMoved', *at(102.5, 60), shift=True)
    page.mouse('mousePressed', *at(102.5, 60), shift=True)
    page.mouse('mouseReleased', *at(102.5, 60), shift=True)
    page.mouse('mouseMoved', left + box[2] + 40, top + 10)
    page.click('.player-bang')
    page.type_into('.player-int', '2')
    page.click('.player-send-int')
    page.click('.player-send')
    page.change('.player-outputs', '6')
    page.type_into('.player-int', '5')
    page.click('.player-send-int')
    page.type_into('.player-message', '440')
    page.click('.player-send')
    page.change('.player-color', '#ff9e1a')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--page', required=True)
    ap.add_argument('--sim', required=True)
    ap.add_argument('--session', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--bench')
    ap.add_argument('--program', help='the player program without .js/.wasm, for its sizes')
    o = ap.parse_args()
    os.makedirs(o.out, exist_ok=True)
    failures = []

    def check(ok, what):
        print(('ok: ' if ok else 'FAILED: ') + what)
        if not ok:
            failures.append(what)

    expected_lines = script_lines(o.session)
    native = subprocess.run([o.sim, '--out', o.out, o.session], capture_output=True, text=True)
    check(native.returncode == 0, f'zelvo-sim plays the session natively (status {native.returncode})')
    # Its output, less the first line (what it plays, on what) and the summary.
    native_lines = native.stdout.splitlines()[1:]
    native_lines = [l for l in native_lines if not l.startswith('summary: ')]

    # The same state rendered natively, at the canvas's device scale.
    render_script = os.path.join(o.out, 'session-render.zsim')
    with open(o.session, encoding='utf-8') as f, open(render_script, 'w', encoding='utf-8') as w:
        w.write(f.read() + f'\nrender sw native-box.png 117 72 scale {ZOOM * DPR}\n')
    rendered = subprocess.run([o.sim, '--out', o.out, render_script], capture_output=True, text=True)
    check(rendered.returncode == 0, 'zelvo-sim renders the state the session leaves')

    profile = tempfile.mkdtemp(prefix='dorvex2-page-')
    log = open(os.path.join(o.out, 'chromium.log'), 'w')
    browser = Browser(profile, log)
    figures = {}
    try:
        target = browser.call('Target.createTarget', {'url': 'about:blank'})['targetId']
        browser.session = browser.call('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
        browser.call('Emulation.setDeviceMetricsOverride',
                     {'width': 900, 'height': 1200, 'deviceScaleFactor': DPR, 'mobile': False})
        browser.call('Page.enable')
        url = 'file://' + os.path.abspath(o.page)
        started = time.monotonic()
        browser.call('Page.navigate', {'url': url})
        ready = browser.evaluate('(async () => { for (let i = 0; i < 200 && !window.dorvex2Player; ++i) '
                                 'await new Promise((r) => setTimeout(r, 25)); '
                                 'await window.dorvex2Player.ready; return true; })()')
        check(ready is True, f'the player starts from {url} ({time.monotonic() - started:.2f} s)')
        page = Page(browser)
        browser.evaluate('document.querySelector(".dorvex2-player").scrollIntoView()')
        box = page.rect('.player-box')
        check(box[2:] == [117 * ZOOM, 72 * ZOOM], f'the canvas is 234 x 144 CSS pixels (it is {box[2:]})')
        size = browser.evaluate('[document.querySelector(".player-box").width, '
                                'document.querySelector(".player-box").height]')
        check(size == [117 * ZOOM * DPR, 72 * ZOOM * DPR], f'drawn at the pixel ratio: 468 x 288 ({size})')

        play_session(page, box)
        state = browser.evaluate('(() => { const s = window.dorvex2Player.players[0]; '
                                 'return {lines: s.lines, transcript: s.transcript, stats: s.stats, '
                                 'prints: Array.from(document.querySelectorAll(".player-print output"), '
                                 '(e) => e.value)}; })()')
        same_lines(check, state['lines'], expected_lines, 'the page plays the session\'s lines',
                   'played', 'the session has')
        same_lines(check, ''.join(state['transcript']).splitlines(), native_lines,
                   'its transcript is what zelvo-sim prints natively', 'page', 'zelvo-sim')
        want = ['', 'hello 1 2', 'hello 1 2', '', '', '440']
        check(state['prints'] == want, f'the print boxes show what left by each outlet: {state["prints"]}')

        # The canvas against the native render.
        # The canvas's own pixels, as it shows them (a screenshot's clip
        # would fall half a pixel off wherever the browser snaps the element).
        canvas_png = base64.b64decode(browser.evaluate(
            'document.querySelector(".player-box").toDataURL("image/png").split(",")[1]'))
        with open(os.path.join(o.out, 'page-box.png'), 'wb') as f:
            f.write(canvas_png)
        native_png = os.path.join(o.out, 'native-box.png')
        if os.path.exists(native_png):
            with open(native_png, 'rb') as f:
                result = compare(png_pixels(canvas_png), png_pixels(f.read()))
            if result is None:
                check(False, 'the canvas and the native render have the same size')
            else:
                share, mean, largest = result
                check(share <= MAX_DIFFERING_SHARE and mean <= MAX_MEAN_DIFFERENCE,
                      f'the canvas matches the native render: {share:.2%} of pixels differ by more than '
                      f'{SAME_WITHIN} (at most {MAX_DIFFERING_SHARE:.0%}), mean difference {mean:.2f} '
                      f'(at most {MAX_MEAN_DIFFERENCE}), largest {largest}')

        # The README's picture: the player, as a reader sees it.
        browser.call('Emulation.setDeviceMetricsOverride',
                     {'width': 900, 'height': 1200, 'deviceScaleFactor': 1, 'mobile': False})
        browser.evaluate('document.querySelector(".player-transcript").scrollTop = 1e9')
        with open(os.path.join(o.out, 'help-player.png'), 'wb') as f:
            f.write(page.shot('.dorvex2-player', margin=8))
        print(f'picture: {os.path.join(o.out, "help-player.png")}')

        if o.bench:
            figures = bench(browser, page, o, url, state['stats'])
    finally:
        browser.close()
        log.close()
        shutil.rmtree(profile, ignore_errors=True)

    if o.bench:
        with open(o.bench, 'w', encoding='utf-8') as f:
            json.dump(figures, f, indent=2)
        print(json.dumps(figures, indent=2))
    print(f'page test: {len(failures)} failed' if failures else 'page test: passed')
    return 1 if failures else 0


def bench(browser, page, o, url, session_stats):
    """The page's budgets, measured: sizes, first paint, click to repaint."""
    figures = {}
    if o.program:
        for ext in ('wasm', 'js'):
            with open(f'{o.program}.{ext}', 'rb') as f:
                data = f.read()
            figures[f'{ext}_bytes'] = len(data)
            figures[f'{ext}_gzip_bytes'] = len(gzip.compress(data, 9))
    with open(o.page, 'rb') as f:
        figures['page_bytes'] = len(f.read())
    paints = []
    for _ in range(10):
        browser.call('Page.navigate', {'url': url})
        paints.append(browser.evaluate(
            '(async () => { for (let i = 0; i < 400 && !(window.dorvex2Player && '
            'window.dorvex2Player.players.length); ++i) await new Promise((r) => setTimeout(r, 5)); '
            'return window.dorvex2Player.players[0].stats.firstPaint; })()'))
    paints.sort()
    figures['first_paint_ms'] = {'median': paints[len(paints) // 2], 'worst': paints[-1]}
    browser.evaluate('document.querySelector(".dorvex2-player").scrollIntoView()')
    left, top, w, h = page.rect('.player-box')
    for i in range(50):
        page.mouse('mousePressed', left + 20 + i % 5, top + 20)
        page.mouse('mouseReleased', left + 20 + i % 5, top + 20)
    repaints = sorted(browser.evaluate('window.dorvex2Player.players[0].stats.repaints'))
    figures['click_to_repaint_ms'] = {'median': repaints[len(repaints) // 2], 'worst': repaints[-1],
                                      'frame': 1000 / 60}
    return figures


if __name__ == '__main__':
    sys.exit(main())
