// Starts Silo Buster in the page: fetches the game and its datafiles (or,
// opened from its folder, takes them from folder-files.js), runs the game on
// the page's own thread, copies its screen to the canvas, passes keys, plays
// its sound, and fits the canvas to the window. `window.silo` tells how the
// game is doing: the game's own messages in `messages`, the page's lines in
// `notes`.
'use strict';
(function () {
  const canvas = document.getElementById('canvas');
  const frameBox = document.getElementById('frame');
  const hint = document.getElementById('hint');
  const status = document.getElementById('status');
  const messageBox = document.getElementById('message');
  const fullScreen = document.getElementById('full-screen');
  const GAME = 'silo-buster.wasm';
  const DATAFILES = ['graphics.dat', 'sounds.dat'];
  // Each file's size, written in by tools/release/build-web.sh, for the loading line.
  const FILE_BYTES = {};
  const fromFolder = location.protocol === 'file:';
  const silo = window.silo = { started: false, ended: null, messages: [], notes: [], frames: 0, audio: null,
                               audioPath: null };

  function show(text) {
    messageBox.textContent = messageBox.textContent ? messageBox.textContent + '\n' + text : text;
    fit();
  }
  // The page's own lines, apart from the game's messages.
  function note(text) {
    silo.notes.push(text);
    show(text);
  }
  function stopBefore(reason, text) {
    note(text);
    silo.ended = reason;
    status.hidden = true;
    showHint();
  }

  // --- focus: keys go to the canvas -------------------------------------------
  // The canvas has the keys only while its document has the focus too: in
  // a frame of another site's page, until the player clicks the frame, the
  // keys are that page's although the canvas is the frame's active element.
  function showHint() {
    hint.hidden = (document.activeElement === canvas && document.hasFocus()) || silo.ended !== null;
  }
  canvas.addEventListener('focus', showHint);
  canvas.addEventListener('blur', showHint);
  window.addEventListener('focus', showHint);
  window.addEventListener('blur', showHint);
  canvas.addEventListener('mousedown', () => canvas.focus());
  hint.addEventListener('mousedown', (e) => { e.preventDefault(); canvas.focus(); });

  // --- the canvas's size: the whole field in the window, crisp -------------------
  // Whole multiples of the game's pixels (in the screen's own pixels) where
  // they fit; a smaller canvas where even one does not. The browser scales
  // by nearest neighbour (image-rendering) either way. A window moved to a
  // screen of other pixels changes their ratio, at times with no event at
  // all (Chromium, its size unchanged): a look four times a second sees it.
  let fittedRatio = 0;
  setInterval(() => { if ((window.devicePixelRatio || 1) !== fittedRatio) fit(); }, 250);
  function fit() {
    const full = document.fullscreenElement === frameBox || document.webkitFullscreenElement === frameBox;
    // Beside the canvas: main's padding (8 a side), and what stands beneath
    // it (the line of keys, a message, the end's line), each after a gap of 8.
    let below = 16;
    for (const e of frameBox.parentElement.children) {
      const height = e === frameBox ? 0 : e.getBoundingClientRect().height;
      if (height) below += height + 8;
    }
    if (full) below = 0;
    const roomW = (full ? window.innerWidth : document.documentElement.clientWidth - 16);
    const roomH = window.innerHeight - below;
    const ratio = fittedRatio = window.devicePixelRatio || 1;
    let scale = Math.min(roomW / canvas.width, roomH / canvas.height) * ratio;
    if (scale >= 1) scale = Math.floor(scale + 1e-6);
    scale = Math.max(scale, 0.1) / ratio;
    canvas.style.width = canvas.width * scale + 'px';
    canvas.style.height = canvas.height * scale + 'px';
    frameBox.style.width = canvas.width * scale + 'px';
  }
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);
  document.addEventListener('webkitfullscreenchange', fit);
  fit();

  const fullscreenOf = frameBox.requestFullscreen || frameBox.webkitRequestFullscreen;
  if (fullscreenOf && (document.fullscreenEnabled || document.webkitFullscreenEnabled)) {
    fullScreen.addEventListener('click', () => {
      Promise.resolve(fullscreenOf.call(frameBox)).catch(() => {}).then(() => canvas.focus());
    });
  } else {
    fullScreen.hidden = true;  // an iframe not allowed full screen, say
  }

  // The keys on load, as the top window or a frame that has the focus (after
  // Play again, say); a frame on another site's page waits for the player's
  // click instead, so that the page around it keeps its keys until then.
  if (window.self === window.top || document.hasFocus()) canvas.focus();
  showHint();

  // A browser without WebAssembly cannot run the game at all.
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    stopBefore('no-webassembly', 'Silo Buster cannot start here: this browser has no WebAssembly, ' +
               'which the game needs. A current Chrome, Edge, Firefox or Safari has it.');
    return;
  }

  // --- loading: the game and its datafiles ---------------------------------------
  const arrived = {};
  const absent = {};  // the files the site said it has not (HTTP 404)
  function showLoading() {
    let got = 0, total = 0, known = true;
    for (const name of [GAME].concat(DATAFILES)) {
      got += arrived[name] || 0;
      if (FILE_BYTES[name]) total += FILE_BYTES[name];
      else known = false;
    }
    const mb = (n) => (n / 1e6).toFixed(1);
    status.textContent = 'Loading Silo Buster\u2026 ' +
      (known ? mb(got) + ' of ' + mb(total) + ' MB' : mb(got) + ' MB arrived');
  }
  showLoading();

  // A file's bytes, counted as they arrive; null (with the page's line on
  // why) when it could not be fetched; null and nothing said when the site
  // has no such file, for the game to say what it lacks, as on the desktop.
  async function fetchCounted(name) {
    let response;
    try {
      response = await fetch(name);
    } catch (e) {
      note('Silo Buster could not fetch ' + name + ' from this site: ' + e.message);
      return null;
    }
    if (response.status === 404) {
      absent[name] = true;
      return null;
    }
    if (!response.ok) {
      note('Silo Buster could not fetch ' + name + ' from this site: HTTP ' + response.status + ' ' +
           response.statusText);
      return null;
    }
    if (!response.body || !response.body.getReader) {
      const b = new Uint8Array(await response.arrayBuffer());
      arrived[name] = b.length;
      showLoading();
      return b;
    }
    const reader = response.body.getReader(), parts = [];
    let length = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      parts.push(value);
      length += value.length;
      arrived[name] = length;
      showLoading();
    }
    const bytes = new Uint8Array(length);
    let at = 0;
    for (const p of parts) { bytes.set(p, at); at += p.length; }
    return bytes;
  }

  // Opened from its folder, where browsers fetch nothing: folder-files.js
  // (a script, which they do load from there) holds the same files.
  function folderFiles() {
    return new Promise((resolve) => {
      const script = document.createElement('script');
      script.src = 'folder-files.js';
      script.onload = () => {
        const files = {};
        for (const [name, text] of Object.entries(window.siloFolderFiles || {})) {
          const raw = atob(text), bytes = new Uint8Array(raw.length);
          for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
          files[name] = bytes;
          arrived[name] = bytes.length;
        }
        showLoading();
        resolve(files);
      };
      script.onerror = () => resolve(null);
      document.body.appendChild(script);
    });
  }

  let files;
  if (fromFolder) {
    const all = folderFiles();
    files = [GAME].concat(DATAFILES).map((name) => all.then((f) => (f ? f[name] || null : null)));
    all.then((f) => {
      if (!f) note('Silo Buster could not load folder-files.js, which holds the game for a page opened ' +
                   'from its folder; unpack the whole zip into one folder.');
    });
  } else {
    files = [GAME].concat(DATAFILES).map(fetchCounted);
  }
  const [gameBytes, ...datafileBytes] = files;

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

  // Copies the frame the game offered (one unlike the last) at the display's
  // refresh. A picture that stands still asks for no refresh at all.
  let screen = null;
  function drawFrame() {
    if (!screen || !screen.changed[0]) return;
    screen.changed[0] = 0;
    const src = new Uint16Array(wasmMemory.buffer, screen.frame, screen.w * screen.h);
    const dst = screen.pixels, table = screen.table;
    for (let i = 0; i < src.length; i++) dst[i] = table[src[i]];
    screen.ctx.putImageData(screen.image, 0, 0);
    if (!silo.frames++) {
      silo.firstFrameAt = performance.now();  // since the page's navigation began
      status.hidden = true;
    }
  }

  // --- sound ------------------------------------------------------------------------
  // The game's mixer runs on this thread whenever the page's player asks for
  // more: an AudioWorklet (its code from a Blob, so that a page opened from
  // its folder can load it too) that posts how much it has played, or where
  // there is none a ScriptProcessorNode, whose callback mixes in place.
  const AHEAD_FRAMES = 4096;  // about 93 ms: what this thread may stall for without a gap
  function player() {
    class SiloOutput extends AudioWorkletProcessor {
      constructor() {
        super();
        this.pieces = [];
        this.at = 0;
        this.played = 0;
        this.short = 0;
        this.port.onmessage = (e) => this.pieces.push(e.data);
      }

      process(inputs, outputs) {
        const out = outputs[0];
        const left = out[0], right = out[1], n = left.length;
        let i = 0;
        while (i < n && this.pieces.length) {
          const piece = this.pieces[0];
          for (; i < n && this.at < piece.length; i++, this.at += 2) {
            left[i] = piece[this.at] / 32768;
            right[i] = piece[this.at + 1] / 32768;
          }
          if (this.at >= piece.length) { this.pieces.shift(); this.at = 0; }
        }
        if (i < n && this.played) this.short++;
        this.played += i;
        this.port.postMessage([this.played, this.short]);
        return true;
      }
    }
    registerProcessor('silo-output', SiloOutput);
  }

  let audio = null;
  // "?mute" on the page's address: no sound at all (for browsers that
  // cannot start audio where there is no sound device).
  const mute = new URLSearchParams(location.search).has('mute');

  function mixPiece() {
    const at = Module._web_sound_mix() >> 1;
    return HEAP16.slice(at, at + audio.piece * 2);
  }

  async function workletNode(context) {
    if (!context.audioWorklet || typeof AudioWorkletNode !== 'function') throw new Error('no AudioWorklet');
    const code = '(' + player.toString() + ')();';
    const url = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
    try {
      await context.audioWorklet.addModule(url);
    } finally {
      URL.revokeObjectURL(url);
    }
    const node = new AudioWorkletNode(context, 'silo-output', { numberOfInputs: 0, outputChannelCount: [2] });
    let sent = 0;
    const topUp = (played) => {
      while (audio && audio.context === context && sent - played < AHEAD_FRAMES) {
        const piece = mixPiece();
        node.port.postMessage(piece, [piece.buffer]);
        sent += audio.piece;
      }
    };
    node.port.onmessage = (e) => { silo.audioShort = e.data[1]; topUp(e.data[0]); };
    topUp(0);
    return node;
  }

  function scriptNode(context) {
    if (typeof context.createScriptProcessor !== 'function') throw new Error('no ScriptProcessorNode');
    const node = context.createScriptProcessor(2048, 0, 2);
    let piece = null, at = 0;
    node.onaudioprocess = (e) => {
      const left = e.outputBuffer.getChannelData(0), right = e.outputBuffer.getChannelData(1);
      for (let i = 0; i < left.length; i++) {
        if (!piece || at >= piece.length) { piece = mixPiece(); at = 0; }
        left[i] = piece[at++] / 32768;
        right[i] = piece[at++] / 32768;
      }
    };
    return node;
  }

  async function startAudio() {
    // A context made in answer to the player runs by itself; one a browser
    // kept suspended is asked again at the player's next key or click.
    // (Not at once: WebKitGTK's resume() holds this thread for up to 85 ms,
    // and a key held meanwhile counts for the passes its release waited.)
    if (audio && audio.context && audio.context.state === 'suspended') audio.context.resume().catch(() => {});
    if (mute || !audio || audio.context || silo.ended !== null) return;
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) {
      audio.context = 'none';
      note('Silo Buster plays without sound: this browser has no Web Audio.');
      return;
    }
    let context;
    try {
      context = audio.context = new Context({ sampleRate: audio.rate, latencyHint: 'interactive' });
    } catch (e) {
      audio.context = 'refused';
      note('Silo Buster plays without sound: the browser refused to start audio (' + e.message + ').');
      return;
    }
    let node, path;
    try {
      node = await workletNode(context);
      path = 'worklet';
    } catch (e) {
      try {
        node = scriptNode(context);
        path = 'script';
        console.log('Silo Buster plays its sound through a ScriptProcessorNode: the AudioWorklet failed (' +
                    e.message + ')');
      } catch (e2) {
        context.close();
        audio.context = 'refused';
        note('Silo Buster plays without sound: this browser would not play the game\'s sound (' + e.message + ').');
        return;
      }
    }
    // The game may have ended while the player was being made.
    if (!audio || audio.context !== context) {
      context.close();
      return;
    }
    node.connect(context.destination);
    audio.node = node;
    Module._web_sound_playing(1);
    silo.audio = { context, node };
    silo.audioPath = path;
  }
  // Browsers let a page start sound only in answer to the player.
  canvas.addEventListener('keydown', startAudio, true);
  canvas.addEventListener('mousedown', startAudio, true);

  function stopAudio() {
    if (audio && audio.context && audio.context.close) audio.context.close();
    audio = null;
  }

  // --- the game -----------------------------------------------------------------------
  window.Module = {
    canvas,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    // The game, from the bytes fetched above (counted for the loading line).
    instantiateWasm(imports, receive) {
      gameBytes.then((bytes) => {
        if (!bytes) {
          stopBefore('no-game', 'Silo Buster could not load ' + GAME + (fromFolder ? ' from its folder.' :
                     ' from this site' + (absent[GAME] ? ': it is not beside index.html.' : '.')));
          return;
        }
        WebAssembly.instantiate(bytes, imports).then((r) => receive(r.instance, r.module), (e) => {
          stopBefore('no-game', 'Silo Buster cannot start here: this browser could not compile the game (' +
                     e.message + ').');
        });
      });
      return {};
    },
    preRun: [function () {
      Module.addRunDependency('datafiles');
      Promise.all(datafileBytes).then((buffers) => {
        // A datafile that could not be had is left out: the game then says,
        // as on the desktop, which one it could not load.
        buffers.forEach((b, i) => { if (b) Module.FS.writeFile('/' + DATAFILES[i], b); });
        Module.removeRunDependency('datafiles');
      });
    }],
    onRuntimeInitialized: () => { silo.started = true; },
    showMessage: (text) => { silo.messages.push(text); show(text); },
    screenStart(frame, w, h, changed, widen) {
      const ctx = canvas.getContext('2d');
      canvas.width = w;
      canvas.height = h;
      fit();
      const image = ctx.createImageData(w, h);
      const table = widenTable(new Int32Array(wasmMemory.buffer, widen, 512));
      screen = { frame, w, h, ctx, image, pixels: new Uint32Array(image.data.buffer), table,
                 changed: new Int32Array(wasmMemory.buffer, changed, 2) };
      silo.screen = screen;
    },
    screenChanged() { requestAnimationFrame(drawFrame); },
    screenEnd() { screen = null; },
    audioStart(piece, rate) {
      audio = { piece, rate };
      if (document.activeElement === canvas && navigator.userActivation && navigator.userActivation.isActive)
        startAudio();
    },
    audioEnd() { stopAudio(); },
    onExit(code) {
      silo.ended = code;
      screen = null;
      stopAudio();
      status.hidden = true;
      const p = document.createElement('p');
      p.id = 'ended';
      p.append(silo.messages.length || silo.notes.length ? 'The game has stopped. ' : 'The game has ended. ');
      const again = document.createElement('a');
      again.href = location.pathname + location.search;  // with the address's options, ?mute among them
      again.textContent = 'Play again';
      p.append(again);
      messageBox.after(p);
      showHint();
      fit();
    },
  };

  const script = document.createElement('script');
  script.src = 'silo-buster.js';
  script.onerror = () => stopBefore('no-game', 'Silo Buster could not load silo-buster.js from this site.');
  document.body.appendChild(script);
})();
