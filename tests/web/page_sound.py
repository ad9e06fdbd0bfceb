"""The selection sound in a page: a tap on the game's sound node records
what the game plays once the page's audio has started, and the rig's own
chime judge (chimes.py) takes each chime of the choices into a game.
"""
import time

import chimes
import game_constants as G
from session_core import Failure, Overshot, check
from steps import past, start_on_title

# A tap on the game's sound node: a recorder of its two channels in the page,
# each piece with the context's frame it began at.
TAP = """(async () => {
  for (let i = 0; i < 200 && !(window.silo.audio && window.silo.audio.node); i++)
    await new Promise((r) => setTimeout(r, 50));
  const a = window.silo.audio;
  if (!a) return 'no audio';
  const code = `registerProcessor('tap', class extends AudioWorkletProcessor {
    process(inputs) { const i = inputs[0];
      if (i.length === 2) this.port.postMessage([currentFrame, i[0].slice(), i[1].slice()]); return true; } });`;
  await a.context.audioWorklet.addModule(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })));
  const tap = new AudioWorkletNode(a.context, 'tap', { numberOfOutputs: 0, channelCount: 2,
                                                       channelCountMode: 'explicit' });
  const t = window.silo.tapped = { left: [], right: [], from: null, upTo: null, gaps: 0 };
  tap.port.onmessage = (e) => {
    const [frame, left, right] = e.data;
    if (t.upTo === null) t.from = frame;
    else if (frame !== t.upTo) t.gaps++;
    t.upTo = frame + left.length;
    t.left.push(...left);
    t.right.push(...right);
  };
  a.node.connect(tap);
  // A context says it runs before its sound device has started (Chromium's
  // output to PulseAudio here takes about a second; WebKitGTK's clock runs
  // a tenth of a second, then stands for up to a second): until its clock
  // has kept pace with the page's for a fifth of a second, the game's sound
  // waits and chimes played meanwhile come out at once.
  const seen = [];
  let steady = false;
  for (let i = 0; i < 200 && !steady; i++) {
    const now = [performance.now() / 1000, a.context.currentTime];
    const then = seen.filter(([t]) => now[0] - t >= 0.2).pop();
    steady = !!then && now[1] - then[1] >= 0.75 * (now[0] - then[0]);
    seen.push(now);
    if (!steady) await new Promise((r) => setTimeout(r, 50));
  }
  // From here on, the context's clock beside the page's, so that a stand of
  // the browser's sound output during the walk can be told from the game's
  // own fault (the mixer waits with the player: chimes started meanwhile
  // come out at once when it goes on).
  t.clock = [];
  t.timer = setInterval(() => t.clock.push([performance.now() / 1000, a.context.currentTime]), 50);
  return (steady ? '' : 'still ') + a.context.state + ' ' + a.context.sampleRate;
})()"""
# What the tap has recorded up to the context's time now: its pieces reach
# the page's thread behind the sound, the later the busier that thread.
TAPPED = """(async () => {
  const t = window.silo.tapped, a = window.silo.audio;
  const until = Math.floor(a.context.currentTime * a.context.sampleRate) - 1024;
  for (let i = 0; i < 200 && !(t.upTo >= until); i++) await new Promise((r) => setTimeout(r, 50));
  clearInterval(t.timer);
  // How far the context's clock fell behind the page's at most, over the walk.
  let behind = 0, lead = -Infinity;
  for (const [wall, sound] of t.clock) {
    lead = Math.max(lead, sound - wall);
    behind = Math.max(behind, lead - (sound - wall));
  }
  return { caught_up: t.upTo >= until, gaps: t.gaps, behind,
           left: t.left.map((v) => Math.round(v * 32768)), right: t.right.map((v) => Math.round(v * 32768)) };
})()"""

# A stand of the browser's sound clock this long or longer may bring the
# walk's chimes, which the mixer then starts closer together, too close for
# the judge.
STALL_SECONDS = 0.2

# The menu choices on the way into a game, each of which plays the chime.
CHOICES = [("background menu", lambda sc: sc.background_menu_at(G.CELL_DUNES)),
           ("game-type menu", lambda sc: sc.game_type_menu_at(1)),
           ("play", lambda sc: sc.is_("play", G.BACKGROUND_DUNES, 1))]


def selection_sound(s, sc, unlock):
    """The chime on each of the three choices into a game, recorded through a
    tap on the game's sound node once `unlock` ("click" or "key") has let
    the page start its audio: each whole, on the right channel only."""
    for attempt in range(3):
        try:
            return chimes_into_game(s, sc, unlock)
        except Overshot as e:
            # One ENTER taken by two menus, or the browser's sound
            # standing: two chimes at once. From a fresh page.
            s.log("%s; the page loaded afresh" % e)
    raise Failure("every one of 3 walks went past a screen or met a stand of the browser's sound")


def chimes_into_game(s, sc, unlock):
    start_on_title(s, sc)
    if unlock == "click":
        s.browser.ask(click="#canvas")
    else:
        s.hold("Up")  # does nothing with the cursor on start
    ready = s.browser.ask(timeout=30, eval=TAP)["value"]
    s.log("audio: %s" % ready)
    rate = G.ALSA_OUTPUT_RATE
    check(ready == "running %d" % rate, "the page's audio runs, at the desktop's %d Hz: %s" % (rate, ready))
    for screen, reached in CHOICES:
        s.press_until("Return", reached(sc), "%s after ENTER" % screen,
                      beyond=past(sc, screen) if screen != "play" else None)
        time.sleep(0.5)  # the chime's length and more, so that each stands apart
    got = s.browser.ask(timeout=60, eval=TAPPED)["value"]
    check(got["caught_up"] and not got["gaps"], "the tap's recording is not whole (caught up: %s, gaps: %d)"
          % (got["caught_up"], got["gaps"]))
    s.log("the browser's sound clock fell %.3f s behind at most" % got["behind"])
    try:
        fault = chimes.judge_chimes(s.chime, got["right"], rate, len(CHOICES))
        check(fault is None, "the right channel, %.2f s for %d choices: %s"
              % (len(got["right"]) / rate, len(CHOICES), fault))
    except Failure as e:
        # The browser's output stood, and the chimes started meanwhile came
        # out closer together: not the game's fault, walked again.
        if got["behind"] >= STALL_SECONDS:
            raise Overshot("%s, with the browser's sound clock %.2f s behind" % (e, got["behind"]))
        raise
    fault = chimes.right_only(chimes.resample(got["left"], rate, chimes.RATE))
    check(fault is None, "the chimes are on the right channel only: %s" % fault)
