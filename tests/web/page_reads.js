// The rig's two reads of the game's page, run in it by both drivers
// (browser.mjs, webkit.py) with a call of one after them, so that every
// browser is judged by the same answers.

// The canvas as [width, height, base64 of its RGB bytes].
function grab() {
  const c = document.getElementById('canvas');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const rgb = new Uint8Array(d.length / 4 * 3);
  for (let i = 0, j = 0; i < d.length; i += 4, j += 3) {
    rgb[j] = d[i]; rgb[j + 1] = d[i + 1]; rgb[j + 2] = d[i + 2];
  }
  let text = '';
  for (let i = 0; i < rgb.length; i += 0x8000) text += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
  return [c.width, c.height, btoa(text)];
}

// How the game and the page stand.
function state() {
  const s = window.silo || {};
  return { now: performance.now(), started: !!s.started, frames: s.frames || 0,
           passes: s.screen ? Atomics.load(s.screen.changed, 1) : 0,
           uncopied: s.screen ? Atomics.load(s.screen.changed, 0) !== 0 : false,
           ended: s.ended === undefined ? null : s.ended, messages: s.messages || [], notes: s.notes || [],
           ended_text: (document.getElementById('ended') || {}).textContent || null,
           hint: !document.getElementById('hint').hidden,
           focused: document.activeElement === document.getElementById('canvas') };
}
