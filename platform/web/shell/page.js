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
  // 5-6-5 to 8 bits a channel as Allegro widens 16-bit frames for a 24-bit
  // X display, so the page shows the colours the desktop game shows.
  function widenTable() {
    const scale5 = new Uint8Array(32);
    for (let i = 0; i < 32; i++) scale5[i] = Math.round(i * 255 / 31);
    const table = new Uint32Array(65536);
    for (let p = 0; p < 65536; p++) {
      const hi = p >> 8, lo = p & 255;
      let g1 = (hi & 7) << 5;
      if (g1 >= 68) g1++;
      if (g1 >= 160) g1++;
      let g2 = (lo >> 5) << 2;
      if (g2 === 0x1c) g2++;
      const r = scale5[hi >> 3], g = g1 + g2, b = scale5[lo & 31];
      table[p] = 0xff000000 | (b << 16) | (g << 8) | r;  // RGBA bytes, little-endian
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
    screenStart(frame, w, h, changed) {
      const ctx = canvas.getContext('2d');
      canvas.width = w;
      canvas.height = h;
      const image = ctx.createImageData(w, h);
      screen = { frame, w, h, ctx, image, pixels: new Uint32Array(image.data.buffer),
                 changed: new Int32Array(wasmMemory.buffer, changed, 2), table: widenTable() };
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
