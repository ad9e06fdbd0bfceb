// Drives one real browser for tests/web/browsers.py: one JSON request a
// line on standard input, one JSON answer a line on standard output.
//   node browser.mjs chromium|firefox PROFILE_DIR
// Requests: {goto: URL}, {grab: true} (the canvas as base64 RGB),
// {key: NAME, down: BOOL}, {hold: NAME, ms: N}, {state: true},
// {eval: "expression"}, {click: SELECTOR}, {logs: true},
// {close: true}.
import puppeteer from 'puppeteer-core';
import readline from 'readline';

const [kind, profile] = process.argv.slice(2);
const launch = kind === 'chromium'
  ? { browser: 'chrome', executablePath: '/usr/bin/chromium', headless: true, userDataDir: profile,
      // As root Chromium runs only without its sandbox; nothing here may
      // reach out to the network or update itself.
      args: ['--no-sandbox', '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
             '--disable-background-networking', '--disable-component-update', '--disable-sync',
             '--autoplay-policy=user-gesture-required'] }
  : { browser: 'firefox', executablePath: '/usr/lib/firefox-esr/firefox-esr', headless: true, userDataDir: profile,
      extraPrefsFirefox: { 'app.update.enabled': false, 'browser.shell.checkDefaultBrowser': false,
                           'datareporting.policy.dataSubmissionEnabled': false, 'toolkit.telemetry.enabled': false } };

const browser = await puppeteer.launch(launch);
const page = await browser.newPage();
const logs = [];
page.on('console', (m) => logs.push(m.type() + ': ' + m.text()));
page.on('pageerror', (e) => logs.push('pageerror: ' + e.message));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Over WebDriver BiDi, puppeteer sends Enter as the WebDriver key U+E007,
// which Firefox reports as the keypad's Enter (code "NumpadEnter"); the main
// Enter key is U+E006 there.
const keyName = (name) => (kind === 'firefox' && name === 'Enter' ? '\uE006' : name);

async function grab() {
  const b64 = await page.evaluate(() => {
    const c = document.getElementById('canvas');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const rgb = new Uint8Array(d.length / 4 * 3);
    for (let i = 0, j = 0; i < d.length; i += 4, j += 3) {
      rgb[j] = d[i]; rgb[j + 1] = d[i + 1]; rgb[j + 2] = d[i + 2];
    }
    let s = '';
    for (let i = 0; i < rgb.length; i += 0x8000) s += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
    return [c.width, c.height, btoa(s)];
  });
  return { width: b64[0], height: b64[1], rgb: b64[2] };
}

async function state() {
  return page.evaluate(() => {
    const s = window.silo || {};
    return { now: performance.now(), started: !!s.started, frames: s.frames || 0,
             passes: s.screen ? Atomics.load(s.screen.changed, 1) : 0,
             uncopied: s.screen ? Atomics.load(s.screen.changed, 0) !== 0 : false,
             ended: s.ended === undefined ? null : s.ended, messages: s.messages || [], notes: s.notes || [],
             ended_text: (document.getElementById('ended') || {}).textContent || null,
             hint: !document.getElementById('hint').hidden,
             focused: document.activeElement === document.getElementById('canvas') };
  });
}

async function handle(req) {
  if (req.goto) {
    await page.goto(req.goto, { waitUntil: 'load' });
    return { ok: true };
  }
  if (req.grab) return grab();
  if (req.key) {
    if (req.down) await page.keyboard.down(keyName(req.key));
    else await page.keyboard.up(keyName(req.key));
    return { ok: true };
  }
  if (req.hold) {
    await page.keyboard.down(keyName(req.hold));
    await sleep(req.ms);
    await page.keyboard.up(keyName(req.hold));
    return { ok: true };
  }
  if (req.state) return state();
  if (req.eval) return { value: await page.evaluate(req.eval) };
  if (req.click) {
    await page.click(req.click);
    return { ok: true };
  }
  if (req.logs) return { logs: logs.splice(0) };
  if (req.close) {
    await browser.close();
    return { ok: true };
  }
  throw new Error('unknown request ' + JSON.stringify(req));
}

const lines = readline.createInterface({ input: process.stdin });
console.log(JSON.stringify({ ready: (await browser.version()) }));
for await (const line of lines) {
  let answer;
  try {
    answer = await handle(JSON.parse(line));
  } catch (e) {
    answer = { error: String(e && e.stack || e) };
  }
  console.log(JSON.stringify(answer));
  if (JSON.parse(line).close) break;
}
await browser.close().catch(() => {});
process.exit(0);
