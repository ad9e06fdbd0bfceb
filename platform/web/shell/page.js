// Starts Silo Buster in the page: fetches the datafiles, runs the game (in a
// worker thread of its own), copies its screen to the canvas, passes keys
// and plays its sound. `window.silo` tells how the game is doing.
'use strict';
(function () {
  const canvas = document.getElementById('canvas');
  const hint = document.getElementById('hint');
  const messageBox = document.getElementById('message');
  const DATAFILES = ['graphics.dat', 'sounds.dat'];
  const silo = window.silo = { started: false, ended: null, messages: [], frames: 0, audio: null };

  function say(text) {
    silo.messages.push(text);
    messageBox.textContent = messageBox.textContent ? messageBox.textContent + '\n' + text : text;
  }

  // The game's threads share memory with the page, which browsers allow
  // only to pages served with the two isolation headers.
  if (!window.crossOriginIsolated || typeof SharedArrayBuffer === 'undefined') {
    say('Silo Buster cannot start here: this page was served without the headers it needs.\n' +
        'The server must send, with every file of the game:\n' +
        '  Cross-Origin-Opener-Policy: same-origin\n' +
        '  Cross-Origin-Embedder-Policy: require-corp\n' +
        'To play on your own computer, run "python3 serve.py" in the game\'s folder and open the address it prints.');
    silo.ended = 'headers';
    return;
  }

  // --- focus: keys go to the canvas -------------------------------------------
  function showHint() { hint.hidden = document.activeElement === canvas || silo.ended !== null; }
  canvas.addEventListener('focus', showHint);
  canvas.addEventListener('blur', showHint);
  canvas.addEventListener('mousedown', () => canvas.focus());
  hint.addEventListener('mousedown', (e) => { e.preventDefault(); canvas.focus(); });
  canvas.focus();
  showHint();

  // --- the screen ----------------------------------------------------------------
  // 5-6-5 to 8 bits a channel by the library's own table (handed over by the
  // game's screen at its start), so the page shows the colours the desktop
  // game shows on a 24-bit X display: a pixel's high byte and its low byte
  // each widen to a part of 0xRRGGBB.
  function widenTable(parts) {
    const table = new Uint32Array(65536);
    for (let p = 0; p < 65536; p++) {
      const rgb = parts[p >> 8] + parts[256 + (p & 255)];  // added, as the library adds them
      table[p] = 0xff000000 | ((rgb & 0xff) << 16) | (rgb & 0xff00) | ((rgb >> 16) & 0xff);  // RGBA bytes, little-endian
    }
    return table;
  }

  let screen = null;
  function drawFrame() {
    if (!screen) return;
    if (Atomics.exchange(screen.changed, 0, 0)) {
      const src = new Uint16Array(wasmMemory.buffer, screen.frame, screen.w * screen.h);
      const dst = screen.pixels, table = screen.table;
      for (let i = 0; i < dst.length; i++) dst[i] = table[src[i]];
      screen.ctx.putImageData(screen.image, 0, 0);
      if (!silo.frames++) silo.firstFrameAt = performance.now();  // since the page's navigation began
    }
    requestAnimationFrame(drawFrame);
  }

  // --- sound ------------------------------------------------------------------------
  let audio = null;
  // "?mute" on the page's address: no sound at all (for browsers that
  // cannot start audio where there is no sound device).
  const mute = new URLSearchParams(location.search).has('mute');
  async function startAudio() {
    if (mute || !audio || audio.context || silo.ended !== null) return;
    try {
      const context = audio.context = new AudioContext({ sampleRate: audio.rate, latencyHint: 'interactive' });
      context.resume();
      await context.audioWorklet.addModule('audio.js');
      const node = new AudioWorkletNode(context, 'silo-output', { numberOfInputs: 0, outputChannelCount: [2] });
      node.port.postMessage({ memory: wasmMemory.buffer, ring: audio.ring, frames: audio.frames, state: audio.state });
      node.connect(context.destination);
      audio.node = node;
      Atomics.store(audio.words, 2, 1);  // playing: the mixer fills the ring
      silo.audio = { context, node, words: audio.words };
    } catch (e) {
      console.warn('Silo Buster plays without sound: ' + e);
    }
  }
  // Browsers let a page start sound only in answer to the player.
  canvas.addEventListener('keydown', startAudio, true);
  canvas.addEventListener('mousedown', startAudio, true);

  // --- the game -----------------------------------------------------------------------
  const fetches = DATAFILES.map((name) =>
    fetch(name).then((r) => (r.ok ? r.arrayBuffer() : null)).catch(() => null));

  window.Module = {
    canvas,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    preRun: [function () {
      Module.addRunDependency('datafiles');
      Promise.all(fetches).then((buffers) => {
        // A datafile that could not be fetched is left out: the game then
        // says, as on the desktop, which one it could not load.
        buffers.forEach((b, i) => { if (b) Module.FS.writeFile('/' + DATAFILES[i], new Uint8Array(b)); });
        Module.removeRunDependency('datafiles');
      });
    }],
    onRuntimeInitialized: () => { silo.started = true; },
    showMessage: (text) => say(text),
    screenStart(frame, w, h, changed, widen) {
      const ctx = canvas.getContext('2d');
      canvas.width = w;
      canvas.height = h;
      const image = ctx.createImageData(w, h);
      screen = { frame, w, h, ctx, image, pixels: new Uint32Array(image.data.buffer),
                 changed: new Int32Array(wasmMemory.buffer, changed, 2),
                 table: widenTable(new Int32Array(wasmMemory.buffer, widen, 512)) };
      silo.screen = screen;
      requestAnimationFrame(drawFrame);
    },
    screenEnd() { screen = null; },
    audioStart(ring, frames, state, rate) {
      audio = { ring, frames, state, rate, words: new Int32Array(wasmMemory.buffer, state, 4) };
      if (document.activeElement === canvas && navigator.userActivation && navigator.userActivation.isActive)
        startAudio();
    },
    audioEnd() {
      if (audio && audio.context) audio.context.close();
      audio = null;
    },
    onExit(status) {
      silo.ended = status;
      screen = null;
      if (audio && audio.context) audio.context.close();
      const p = document.createElement('p');
      p.id = 'ended';
      p.append(silo.messages.length ? 'The game has stopped. ' : 'The game has ended. ');
      const again = document.createElement('a');
      again.href = location.pathname;
      again.textContent = 'Play again';
      p.append(again);
      messageBox.after(p);
      showHint();
    },
  };

  const script = document.createElement('script');
  script.src = 'silo-buster.js';
  script.onerror = () => say('Silo Buster could not load silo-buster.js from this site.');
  document.body.appendChild(script);
})();
