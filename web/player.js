// player.js: the box played on the help page, by the module and the stand-in
// host compiled for the browser (player.cpp, built by the preset web).
//
// The page holds this script, emscripten's loader (createPlayer) and the
// program's bytes in base64 (DORVEX2_PLAYER_WASM), all inline, so it plays
// from a file opened from disk. Every element with the class dorvex2-player
// becomes a player: a switch with four outlets on a canvas, print boxes under
// its outlets, controls for its messages and attributes, and a transcript.
//
// What a person does becomes a line of the stand-in host's script language,
// played by its own script player (the Runner) inside the program, as its
// window plays them: a click is "mousedown sw X Y", a click with Shift (the
// select flag, modifier 2) adds "select", moving over the box is
// "mousemove", leaving it "mouseleave". The transcript shows what the script
// player prints for each line. The box is drawn from the host's drawing
// record, scaled to the screen's pixel ratio. (The page goes to users who
// have the release package alone: what it says, comments included, names
// none of the tools that build it.)
(function () {
  'use strict';

  const BOX = 'sw';
  const WIDTH = 117, HEIGHT = 72; // the box, in its units
  const ZOOM = 2;                 // CSS pixels per unit
  const OP = {source: 1, line_width: 2, dash: 3, rectangle: 4, ellipse: 5, move_to: 6, line_to: 7,
              curve_to: 8, stroke: 9, fill: 10};

  // The program's C functions take pointers as BigInt and may hand them back as
  // either kind: one place converts.
  function bridge(M) {
    const keep = (s) => {
      const n = M.lengthBytesUTF8(s) + 1;
      const p = Number(M._malloc(BigInt(n)));
      M.stringToUTF8(s, p, n);
      return p;
    };
    const withText = (s, f) => {
      const p = keep(s);
      try { return f(BigInt(p)); } finally { M._free(BigInt(p)); }
    };
    const text = (p) => M.UTF8ToString(Number(p));
    return {
      start: () => text(M._player_start()),
      run: (line) => withText(line, (p) => text(M._player_run(p))),
      outlets: (name) => withText(name, (p) => Number(M._player_outlets(p))),
      printed: (name) => withText(name, (p) => text(M._player_printed(p))),
      drawing: (name, w, h) => withText(name, (p) => {
        const at = Number(M._player_paint(p, w, h));
        const n = Number(M._player_drawing_size());
        return at ? M.HEAPF64.slice(at / 8, at / 8 + n) : new Float64Array(0);
      }),
    };
  }

  const unit = (v) => (Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0);
  const finite = (...v) => v.every(Number.isFinite);

  // The calls of one paint, made on a 2D context whose transform maps box
  // units to device pixels. Values the host's Cairo canvas drops are dropped
  // here too; each stroke and fill ends the path, as there.
  function replay(ctx, ops) {
    ctx.fillStyle = ctx.strokeStyle = 'rgba(0, 0, 0, 1)';
    ctx.lineWidth = 2;
    ctx.setLineDash([]);
    ctx.beginPath();
    for (let i = 0; i < ops.length;) {
      const op = ops[i++];
      const a = (k) => ops[i + k];
      switch (op) {
        case OP.source: {
          const c = `rgba(${unit(a(0)) * 255}, ${unit(a(1)) * 255}, ${unit(a(2)) * 255}, ${unit(a(3))})`;
          ctx.fillStyle = ctx.strokeStyle = c;
          i += 4;
          break;
        }
        case OP.line_width:
          if (finite(a(0))) ctx.lineWidth = Math.max(0, a(0)) || 1e-9;
          i += 1;
          break;
        case OP.dash: {
          const n = a(1);
          const dashes = Array.from(ops.subarray(i + 2, i + 2 + n));
          const usable = dashes.every((d) => finite(d) && d >= 0) && dashes.some((d) => d > 0);
          ctx.setLineDash(usable ? dashes : []);
          ctx.lineDashOffset = usable && finite(a(0)) ? a(0) : 0;
          i += 2 + n;
          break;
        }
        case OP.rectangle:
          if (finite(a(0), a(1), a(2), a(3))) ctx.rect(a(0), a(1), a(2), a(3));
          i += 4;
          break;
        case OP.ellipse: {
          const rx = a(2) / 2, ry = a(3) / 2;
          if (finite(a(0), a(1), rx, ry) && Math.abs(rx) > 1e-6 && Math.abs(ry) > 1e-6) {
            ctx.moveTo(a(0) + rx + Math.abs(rx), a(1) + ry);
            ctx.ellipse(a(0) + rx, a(1) + ry, Math.abs(rx), Math.abs(ry), 0, 0, 2 * Math.PI);
            ctx.closePath();
          }
          i += 4;
          break;
        }
        case OP.move_to:
          if (finite(a(0), a(1))) ctx.moveTo(a(0), a(1));
          i += 2;
          break;
        case OP.line_to:
          if (finite(a(0), a(1))) ctx.lineTo(a(0), a(1));
          i += 2;
          break;
        case OP.curve_to:
          if (finite(a(0), a(1), a(2), a(3), a(4), a(5))) ctx.bezierCurveTo(a(0), a(1), a(2), a(3), a(4), a(5));
          i += 6;
          break;
        case OP.stroke:
          ctx.stroke();
          ctx.beginPath();
          break;
        case OP.fill:
          ctx.fill();
          ctx.beginPath();
          break;
        default:
          return; // a record this page does not know: stop rather than misdraw
      }
    }
  }

  const hex = (n) => Math.round(unit(n) * 255).toString(16).padStart(2, '0');
  const number = (v) => String(Math.round(v * 1000) / 1000);

  function element(tag, attrs, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    for (const c of children) e.append(c);
    return e;
  }

  function build(root, host) {
    const state = {lines: [], transcript: [], stats: {repaints: []}, root};
    const canvas = element('canvas', {class: 'player-box', 'aria-label': 'a dorvex2 box with four outlets'});
    const prints = element('div', {class: 'player-prints'});
    const console_ = element('pre', {class: 'player-transcript', 'aria-live': 'polite'});
    const intInput = element('input', {type: 'number', value: '2', class: 'player-int', 'aria-label': 'int'});
    const message = element('input', {type: 'text', value: 'hello 1 2', class: 'player-message',
                                      'aria-label': 'message to the data inlet'});
    const outputs = element('input', {type: 'number', min: '2', max: '64', value: '4', class: 'player-outputs',
                                      'aria-label': 'outputs'});
    const button = (label, cls) => element('button', {type: 'button', class: cls}, label);
    const bang = button('bang', 'player-bang');
    const sendInt = button('int', 'player-send-int');
    const send = button('send', 'player-send');
    const colours = ['bgcolor', 'color', 'switchcolor'].map((name) => element('input', {
      type: 'color', class: `player-${name}`, 'aria-label': name}));
    root.replaceChildren(
      element('div', {class: 'player-stage'}, canvas, prints),
      element('div', {class: 'player-controls'},
              element('span', {}, bang),
              element('span', {}, intInput, sendInt),
              element('span', {}, message, send),
              element('label', {}, 'outputs ', outputs),
              ...colours.map((c) => element('label', {}, c.getAttribute('aria-label') + ' ', c))),
      console_);

    let corded = 0, made = 0; // outlets corded to a print box; print boxes made

    function show(text) {
      console_.textContent += text;
      console_.scrollTop = console_.scrollHeight;
    }

    function play(line) {
      state.lines.push(line);
      const out = host.run(line);
      state.transcript.push(out);
      show('> ' + line + '\n' + out);
      return out;
    }

    function paint() {
      const dpr = window.devicePixelRatio || 1;
      const w = Math.round(WIDTH * ZOOM * dpr), h = Math.round(HEIGHT * ZOOM * dpr);
      if (canvas.width !== w || canvas.height !== h) {
        canvas.width = w;
        canvas.height = h;
        canvas.style.width = WIDTH * ZOOM + 'px';
        canvas.style.height = HEIGHT * ZOOM + 'px';
      }
      const ctx = canvas.getContext('2d');
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, w, h);
      ctx.setTransform(w / WIDTH, 0, 0, h / HEIGHT, 0, 0);
      replay(ctx, host.drawing(BOX, WIDTH, HEIGHT));
    }

    // Each outlet has a print box under it; an outlet made by a larger
    // `outputs` gets one (its cord went with the outlet when it was removed).
    function cord() {
      const n = host.outlets(BOX);
      for (let k = corded; k < n; ++k) {
        if (k >= made) play(`print p${made++}`);
        play(`connect ${BOX} ${k} p${k} 0`);
      }
      corded = n;
      prints.replaceChildren(...Array.from({length: n}, (_, k) => element('div', {class: 'player-print'},
        element('span', {class: 'player-print-name'}, `p${k}`), shown(element('output'), host.printed(`p${k}`)))));
    }

    // A print box shows what it received last; the whole of it on hover, where it is cut.
    function shown(out, text) {
      out.value = text;
      out.title = text;
      return out;
    }

    function act(line, event) {
      play(line);
      if (line.startsWith('set ')) cord();
      else for (const [k, out] of Array.from(prints.querySelectorAll('output')).entries()) shown(out, host.printed(`p${k}`));
      paint();
      if (event) state.stats.repaints.push(performance.now() - event.timeStamp);
    }

    // The point in box units: the corner of the CSS pixel the pointer is in.
    const at = (e) => {
      const r = canvas.getBoundingClientRect();
      return [Math.floor(e.clientX - r.left) / ZOOM, Math.floor(e.clientY - r.top) / ZOOM];
    };
    let hover = null;
    const mouse = (kind, e) => {
      const [x, y] = at(e);
      return `${kind} ${BOX} ${x} ${y}` + (e.shiftKey ? ' select' : '');
    };
    canvas.addEventListener('mousedown', (e) => {
      e.preventDefault();
      act(mouse('mousedown', e), e);
    });
    canvas.addEventListener('mousemove', (e) => {
      const line = mouse('mousemove', e);
      if (line === hover) return;
      hover = line;
      act(line, e);
    });
    canvas.addEventListener('mouseleave', (e) => {
      hover = null;
      act(`mouseleave ${BOX}`, e);
    });
    bang.addEventListener('click', (e) => act(`bang ${BOX}`, e));
    const sendInteger = (e) => {
      const v = Number(intInput.value);
      if (intInput.value.trim() !== '' && Number.isInteger(v)) act(`int ${BOX} ${v}`, e);
    };
    sendInt.addEventListener('click', sendInteger);
    intInput.addEventListener('keydown', (e) => e.key === 'Enter' && sendInteger(e));
    // The words as typed: the Runner reads them as a script line would.
    const sendMessage = (e) => message.value.trim() && !/[\r\n]/.test(message.value) &&
                               act(`send ${BOX} ${message.value.trim()}`, e);
    send.addEventListener('click', sendMessage);
    message.addEventListener('keydown', (e) => e.key === 'Enter' && sendMessage(e));
    outputs.addEventListener('change', (e) => {
      const v = Number(outputs.value);
      if (Number.isInteger(v)) act(`set ${BOX} outputs ${v}`, e);
    });
    for (const input of colours) {
      input.addEventListener('change', (e) => {
        const c = input.value;
        const rgb = [1, 3, 5].map((i) => number(parseInt(c.slice(i, i + 2), 16) / 255));
        act(`set ${BOX} ${input.getAttribute('aria-label')} ${rgb.join(' ')} 1`, e);
      });
    }

    play(`box ${BOX} outputs=4 patching_rect=0,0,${WIDTH},${HEIGHT}`);
    cord();
    paint();
    state.stats.firstPaint = performance.now();
    // The colour inputs start from the box's own colours.
    for (const input of colours) {
      const got = host.run(`get ${BOX} ${input.getAttribute('aria-label')}`);
      const m = got.match(/(-?[\d.e+-]+) (-?[\d.e+-]+) (-?[\d.e+-]+) (-?[\d.e+-]+)\s*$/);
      if (m) input.value = '#' + [m[1], m[2], m[3]].map(Number).map(hex).join('');
    }
    return state;
  }

  function bytes(base64) {
    if (Uint8Array.fromBase64) return Uint8Array.fromBase64(base64); // native, and much faster
    const text = atob(base64);
    const out = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) out[i] = text.charCodeAt(i);
    return out;
  }

  // The page holds this in its head: the program compiles while the rest of
  // the page is read, and the players are made once it has been.
  const begun = performance.now();
  const program = createPlayer({wasmBinary: bytes(window.DORVEX2_PLAYER_WASM)});
  const read = document.readyState === 'loading'
    ? new Promise((resolve) => document.addEventListener('DOMContentLoaded', resolve, {once: true}))
    : Promise.resolve();
  window.dorvex2Player = {
    players: [],
    ready: Promise.all([program, read]).then(([M]) => {
      window.dorvex2Player.loaded = performance.now();
      const roots = Array.from(document.querySelectorAll('.dorvex2-player'));
      if (roots.length === 0) return;
      const host = bridge(M);
      const why = host.start();
      if (why) throw new Error(why);
      // One program, one host: a second player on the page would share its patch.
      window.dorvex2Player.players.push(build(roots[0], host));
      window.dorvex2Player.begun = begun;
    }).catch((e) => {
      for (const root of document.querySelectorAll('.dorvex2-player')) {
        root.textContent = 'The player could not start: ' + e.message;
      }
      throw e;
    }),
  };
})();
