"""The web build on every kind of host, and the page's true words:

- in-a-frame: in an <iframe> on a page of another site that sends no
  headers, as a game portal embeds it: the title, the hint until the frame
  is clicked, the keys after, the chimes;
- from-its-folder: index.html of the unpacked zip opened by its file://
  address: the title, the keys, and after a click sound or one line on why
  there is none;
- no-webassembly, audio-refused, datafile-http-500, no-game-wasm: each made
  to happen, and what the page says of it checked;
- no-failed-request: on a normal load no request of the page fails (its
  icon's among them), as the browser and the server both see it, and the
  page logs no error.

The servers are the test's own (sites.Site).
"""
import os
import tempfile
import time
import urllib.request

import pytest

import harness
from page_session import PageSession, check_menu, note
from page_sound import selection_sound
from session_core import Budget, check
from sites import Site, first_script, serve_module, site_copy
from steps import start_on_title


def page_text(s):
    """What the page shows in words: its message box, and all of its text."""
    return s.browser.ask(eval="[document.getElementById('message').innerText, document.body.innerText, "
                              "document.getElementById('status').hidden]")["value"]


def keys_reach_the_game(s, sc, what=""):
    s.press_until("Down", sc.title_at(1), "the title cursor on exit%s" % what)
    s.press_until("Up", sc.title_at(0), "the title cursor back on start%s" % what)


# --- in an iframe on a page of another site ------------------------------------------

PORTAL = """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>A games portal</title>
<link rel="icon" href="data:,"></head>
<body style="margin: 0; font: 16px sans-serif">
<h1 id="portal">Games</h1>
<iframe src="%s" width="700" height="640" allow="autoplay; fullscreen" style="border: 0"></iframe>
<p>More games below.</p>
</body></html>
"""


class FramedSession(PageSession):
    """The game in the portal's frame: the page loaded is the portal's, the
    state, grabs and clicks are the frame's."""

    def __init__(self, browser, url, name, portal):
        super().__init__(browser, url, name)
        self.portal = portal

    def start_game(self, query=""):
        self.browser.ask(goto=self.portal)
        self.browser.ask(frame=self.url)


@pytest.mark.seconds(8)
def test_in_a_frame(page, site, work, sc):
    """The game in an iframe of a page of another site, which sends no
    headers, with allow="autoplay; fullscreen" as a portal gives it: the
    title is the game's drawing; until the player clicks the frame the hint
    shows and the keys stay the portal's; then they reach the game, and its
    chimes play."""
    portal_dir = tempfile.mkdtemp(prefix="portal-", dir=work)
    with Site(site) as game:
        with open(os.path.join(portal_dir, "index.html"), "w") as f:
            f.write(PORTAL % game.url)
        with Site(portal_dir, serve_module(site).Handler, host="localhost") as portal:
            s = page("in-a-frame", game.url, FramedSession, portal=portal.url)
            start_on_title(s, sc)
            check_menu(s, "title", 0)
            st = s.state()
            check(st["hint"], "the hint does not show in a frame the player has not clicked")
            passes = st["passes"]
            s.hold("Down", seconds=0.3)
            frame = s.still_frame("the title after a key pressed on the portal's page")
            check(s.state()["passes"] > passes and sc.title_at(0)(frame),
                  "the game moved on a key pressed before the frame was clicked")
            s.browser.ask(click="#canvas")
            st = s.state()
            check(st["focused"] and not st["hint"], "a click in the frame gives the canvas the keys, the hint goes")
            keys_reach_the_game(s, sc, " in the frame")
            check(not s.state()["notes"], "the page in the frame says %r" % s.state()["notes"])
            check(s.browser.ask(eval="!document.getElementById('full-screen').hidden")["value"],
                  "no Full screen button in a frame allowed full screen")
            # The chime of each choice into a game, recorded in the frame.
            selection_sound(s, sc, "click")


# --- opened from its folder ------------------------------------------------------------

@pytest.mark.seconds(3)
def test_from_its_folder(page, site, sc, kind):
    """index.html of the unpacked zip by its file:// address: the title is
    the game's drawing, the keys reach the game, and after a click its sound
    plays (the page's audioPath set, its context running) or the page says
    in one line why not."""
    url = "file://" + urllib.request.pathname2url(os.path.join(site, "index.html"))
    s = page("from-its-folder", url)
    start_on_title(s, sc)
    check_menu(s, "title", 0)
    s.browser.ask(click="#canvas")
    keys_reach_the_game(s, sc)
    budget = Budget(s, 10)
    while True:
        path, running, notes = s.browser.ask(
            eval="[silo.audioPath, !!(silo.audio && silo.audio.context.state === 'running'), silo.notes]")["value"]
        if (path and running) or notes or budget.spent():
            break
        time.sleep(0.1)
    s.log("from its folder: audio path %r, running %r, notes %r" % (path, running, notes))
    if path:
        check(running and not notes, "the sound plays through %r, its context running: %r; the page says %r"
              % (path, running, notes))
        how = path
    else:
        check(len(notes) == 1 and "without sound" in notes[0],
              "no sound after a click, and the page says %r" % notes)
        how = "none: " + notes[0]
    note("%s from its folder: sound through %s" % (kind, how))
    check_menu(s, "title", 0)


# --- the page's true words ---------------------------------------------------------------

def stopped_page(page, name, folder, what):
    """The page of `folder` (a changed copy of the zip) loaded until it
    stops: its state, the text of its message box and of the whole page,
    and whether the loading line went."""
    with Site(folder) as server:
        s = page(name, server.url)
        s.start_game()
        st = s.wait_ended(what)
        box, text, status_hidden = page_text(s)
        s.log("the page says %r" % box)
        return st, box, text, status_hidden


@pytest.mark.seconds(1)
def test_no_webassembly(page, site, work):
    """A browser without WebAssembly: the page says so, naming it, draws no
    frame, stops, and says nothing of headers."""
    changed = site_copy(site, work, "no-webassembly", first_script("delete window.WebAssembly;"))
    st, box, text, status_hidden = stopped_page(page, "no-webassembly", changed, "without WebAssembly")
    check(len(st["notes"]) == 1 and "WebAssembly" in st["notes"][0] and not st["messages"],
          "the page says %r, the game %r" % (st["notes"], st["messages"]))
    check(st["notes"][0] in box, "the page's line is not in its message box: %r" % box)
    check(st["frames"] == 0, "%d frames drawn without WebAssembly" % st["frames"])
    check(status_hidden, "the loading line still shows")
    check("header" not in text.lower(), "the page speaks of headers: %r" % text)


@pytest.mark.seconds(2)
def test_audio_refused(page, site, work, sc):
    """A browser that refuses to start audio (its AudioContext throws): after
    a click the page says once that the game plays without sound, and the
    game plays on."""
    refuse = ("window.AudioContext = window.webkitAudioContext = function () { "
              "throw new DOMException('audio refused by the test', 'NotAllowedError'); };")
    changed = site_copy(site, work, "audio-refused", first_script(refuse))
    with Site(changed) as server:
        s = page("audio-refused", server.url)
        start_on_title(s, sc)
        s.browser.ask(click="#canvas")
        keys_reach_the_game(s, sc, " with audio refused")
        st = s.state()
        s.log("the page says %r" % st["notes"])
        check(len(st["notes"]) == 1 and "plays without sound" in st["notes"][0],
              "with audio refused the page says %r" % st["notes"])
        check(st["notes"][0] in page_text(s)[0], "the page's line is not in its message box")
        check(st["ended"] is None and not st["messages"], "the game stopped: %r" % st["messages"])
        check_menu(s, "title", 0)


def linux_messages(paths, name, change):
    """What the Linux build says, and its status, in a game folder `change`d."""
    with harness.Session(paths, "linux-" + name) as ls:
        folder = ls.game_folder()
        change(folder)
        ls.start_game(folder=folder)
        return ls.wait_exit(), ls.messages()


def refusing(site, name, status):
    """serve.py's Handler answering `status` for the file `name`."""
    class Refusing(serve_module(site).Handler):
        def send_head(self):
            if self.path.split("?")[0].rsplit("/", 1)[-1] == name:
                self.send_error(status)
                return None
            return super().send_head()
    return Refusing


@pytest.mark.seconds(1)
def test_datafile_http_500(page, site, paths):
    """A server answering HTTP 500 for graphics.dat: the page says it could
    not fetch it, with the status, and the game then says what the Linux
    build says without graphics.dat, and stops."""
    status, desktop = linux_messages(paths, "missing-datafile",
                                     lambda folder: os.remove(os.path.join(folder, "graphics.dat")))
    check(status == 1 and len(desktop) == 1, "the Linux build ended with %s, saying %r" % (status, desktop))
    with Site(site, refusing(site, "graphics.dat", 500)) as server:
        s = page("datafile-http-500", server.url)
        s.start_game()
        st = s.wait_ended("graphics.dat answered with HTTP 500")
        s.log("the page says %r, the game %r" % (st["notes"], st["messages"]))
        check(("/graphics.dat", 500) in server.answers, "the server was not asked for graphics.dat: %r"
              % server.answers)
        check(len(st["notes"]) == 1 and "could not fetch graphics.dat" in st["notes"][0]
              and "HTTP 500" in st["notes"][0], "the page says %r" % st["notes"])
        check(st["messages"] == desktop, "the game in the page says %r, the Linux build %r"
              % (st["messages"], desktop))
        check(st["ended"] == 1, "the game in the page ended with %r, the Linux build with 1" % st["ended"])
        check("The game has stopped" in (st["ended_text"] or ""), "the page says %r" % st["ended_text"])
        box = page_text(s)[0]
        check(all(line in box for line in st["notes"] + st["messages"]), "the message box shows %r" % box)


@pytest.mark.seconds(2)
def test_no_game_wasm(page, site, work):
    """A site without silo-buster.wasm: the page says it could not load it,
    and stops there, the loading line gone, no frame drawn; one that answers
    HTTP 500 for it: the page says that, not that it is missing."""
    changed = site_copy(site, work, "no-game-wasm", lambda copy: os.remove(os.path.join(copy, "silo-buster.wasm")))
    st, box, text, status_hidden = stopped_page(page, "no-game-wasm", changed,
                                                "without silo-buster.wasm")
    check(len(st["notes"]) == 1 and "could not load silo-buster.wasm" in st["notes"][0]
          and "not beside index.html" in st["notes"][0], "the page says %r" % st["notes"])
    check(st["notes"][0] in box, "the page's line is not in its message box: %r" % box)
    check(st["frames"] == 0 and not st["messages"], "a game without its .wasm drew %d frames, said %r"
          % (st["frames"], st["messages"]))
    check(status_hidden, "the loading line still shows")
    # Beside index.html, but refused: the page says so, and not that it is missing.
    with Site(site, refusing(site, "silo-buster.wasm", 500)) as server:
        s = page("no-game-wasm", server.url)
        s.start_game()
        st = s.wait_ended("silo-buster.wasm answered with HTTP 500")
        s.log("the page says %r" % st["notes"])
        check(len(st["notes"]) == 2 and "could not fetch silo-buster.wasm" in st["notes"][0]
              and "HTTP 500" in st["notes"][0] and "could not load silo-buster.wasm" in st["notes"][1]
              and "not beside" not in st["notes"][1], "with HTTP 500 the page says %r" % st["notes"])
        check(st["frames"] == 0 and not st["messages"], "%d frames, the game said %r" % (st["frames"], st["messages"]))


@pytest.mark.seconds(2)
def test_no_failed_request(page, site, sc, browser, kind):
    """A normal load, with no headers, a click (the page's sound starts) and
    keys: no request of the page fails or is answered with 400 or more, in
    the browser's eyes or the server's, and the page logs no error."""
    with Site(site) as server:
        s = page("no-failed-request", server.url)
        # What the page before this one left unfinished is no failure of this one.
        browser.ask(goto="about:blank")
        if browser.sees_requests:
            browser.ask(failed=True)
        else:
            note("%s: the requests' answers as the server alone saw them" % kind)
        browser.ask(logs=True)
        start_on_title(s, sc)
        s.browser.ask(click="#canvas")
        keys_reach_the_game(s, sc)
        # The icon, which a browser may fetch last (or not at all).
        budget = Budget(s, 5)
        while not budget.spent() and not any(a[0].split("?")[0] == "/favicon.png" for a in server.answers):
            time.sleep(0.1)
        failed = browser.ask(failed=True)["failed"] if browser.sees_requests else []
        logs = browser.ask(logs=True)["logs"]
        bad = [a for a in server.answers if a[1] >= 400]
        s.log("the server answered %r" % server.answers)
        check(not failed, "requests of the page failed: %r" % failed)
        check(not bad, "the server answered %r" % bad)
        errors = [line for line in logs if line.startswith(("pageerror:", "error:"))]
        check(not errors, "the page logged %r" % errors)
        check(not s.state()["notes"], "the page says %r" % s.state()["notes"])
        check(not s.browser.ask(eval="crossOriginIsolated")["value"], "the page was served isolated")
        icon = [a for a in server.answers if a[0].split("?")[0] == "/favicon.png"]
        note("%s: the icon %s" % (kind, "fetched, HTTP %d" % icon[0][1] if icon else "not asked for"))

