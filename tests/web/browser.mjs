// Drives one real browser for tests/web/page_session.py: one JSON request a
// line on standard input, one JSON answer a line on standard output.
//   node browser.mjs chromium|firefox PROFILE_DIR
// Requests: {goto: URL}, {grab: true} (the canvas as base64 RGB),
// {key: NAME, down: BOOL}, {hold: NAME, ms: N}, {state: true},
// {eval: "expression"}, {click: SELECTOR}, {logs: true},
// {viewport: {width, height, scale}} (the page's size in CSS pixels and its
// device pixel ratio, as a window of that size at that zoom has them),
// {hide: BOOL} (the game's page hidden behind another tab brought to the
// front, or in front again, the other closed), {close: true};
// {frame: URL_PREFIX} makes the later state/grab/eval/click act in the
// page's child frame whose URL starts with URL_PREFIX (waited for up to
// `ms`, 10000 by default; keys go wherever the focus is, a frame too),
// {frame: null} in the top page again, as a goto does; {failed: true}: the
// page's requests that failed or were answered with a status of 400 or more
// since the last such request (favicon's among them).
import puppeteer from 'puppeteer-core';
import readline from 'readline';
import { readFileSync } from 'fs';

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
let other = null;
const logs = [];
page.on('console', (m) => logs.push(m.type() + ': ' + m.text()));
page.on('pageerror', (e) => logs.push('pageerror: ' + e.message));
const failed = [];
page.on('requestfailed', (r) => failed.push(r.url() + ': ' + ((r.failure() || {}).errorText || 'failed')));
page.on('response', (r) => { if (r.status() >= 400) failed.push(r.url() + ': HTTP ' + r.status()); });
// Where state/grab/eval/click act: the page, or one of its frames ({frame}).
let target = page;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Over WebDriver BiDi, puppeteer sends Enter as the WebDriver key U+E007,
// which Firefox reports as the keypad's Enter (code "NumpadEnter"); the main
// Enter key is U+E006 there.
const keyName = (name) => (kind === 'firefox' && name === 'Enter' ? '\uE006' : name);

// The page's reads, shared with webkit.py.
const READS = readFileSync(new URL('page_reads.js', import.meta.url), 'utf8');
const read = (name) => target.evaluate('(() => {\n' + READS + '\nreturn ' + name + '();\n})()');

async function grab() {
  const [width, height, rgb] = await read('grab');
  return { width, height, rgb };
}

const state = () => read('state');

async function handle(req) {
  if (req.goto) {
    target = page;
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
  if (req.eval) return { value: await target.evaluate(req.eval) };
  if (req.click) {
    await target.click(req.click);
    return { ok: true };
  }
  if ('frame' in req) {
    if (req.frame === null) {
      target = page;
      return { url: page.url() };
    }
    const until = Date.now() + (req.ms || 10000);
    for (;;) {
      const frame = page.frames().find((f) => f !== page.mainFrame() && f.url().startsWith(req.frame));
      if (frame) {
        target = frame;
        return { url: frame.url() };
      }
      if (Date.now() > until) throw new Error('no frame of the page has an address starting ' + req.frame);
      await sleep(100);
    }
  }
  if (req.failed) return { failed: failed.splice(0) };
  if (req.viewport) {
    const { width, height, scale } = req.viewport;
    await page.setViewport({ width, height, deviceScaleFactor: scale });
    return { ok: true };
  }
  if (req.logs) return { logs: logs.splice(0) };
  if ('hide' in req) {
    if (req.hide) {
      other = other || await browser.newPage();
      await other.bringToFront();
    } else {
      await page.bringToFront();
      if (other) await other.close();
      other = null;
    }
    return { ok: true, how: 'another tab in front' };
  }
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
