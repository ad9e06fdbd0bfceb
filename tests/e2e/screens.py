"""What each screen of the game should look like, built from the datafile's
own bitmaps and Allegro's own font, and readers that tell which screen a
window grab shows, where the cursor stands and which digits are written.

Only places fixed by the game's drawing code are used (panel and cursor
positions, text origins), so new art with the same geometry keeps working.
"""
import os
import subprocess
import tempfile

import game_constants as G
import pictures
from pictures import Scene
from game_constants import obj

W, H = G.WINDOW_W, G.WINDOW_H
FULL = (0, 0, W, H)
SAMPLE_STEP = 4  # every 4th row and column: enough to tell screens apart

# Graphics objects by index, as the asset table names them.
BLOCK, DUNES, RAD, FARMS, SCORE_BLOCK, START, SUB_1, SUB_2, TANK, TIMER_BLOCK, TITLE, GAME_WIN = (
    obj(n) for n in ("BLOCK", "DUNES", "RAD", "FARMS", "SCORE_BLOCK", "START", "SUB_1", "SUB_2", "TANK", "TIMER_BLOCK",
                     "TITLE", "GAME_WIN"))

TITLE_CURSOR = {0: (95, 220), 1: (115, 305)}
BACKGROUND_CURSOR = {G.CELL_DUNES: (100, 205), G.CELL_FARMS: (320, 205), G.CELL_LOWER_LEFT: (100, 275),
                     G.CELL_LOWER_RIGHT: (320, 275)}
GAME_TYPE_CURSOR = {1: (190, 240), 2: (130, 320)}
BACKGROUND_BITMAP = {G.BACKGROUND_DUNES: DUNES, G.BACKGROUND_FARMS: FARMS}

WHITE, BLACK = (255, 255, 255), (0, 0, 0)
HUD_SCORE = (70, 25)
HUD_TIME = (320, 25)
END_NUMBER = {1: (345, 240), 2: (280, 240)}
END_PANEL_X = {1: 130, 2: 140}
END_TEXTS = {
    1: [("You Won!", 290, 230), ("It took you", 240, 240), (" seconds!", 360, 240),
        (" Press space to returnto the main menu.", 170, 250)],
    2: [("You Won!", 290, 230), ("You stopped ", 180, 240), ("missles from launching. ", 300, 240),
        (" Press space to return to the main menu.", 170, 250)],
}
DIGITS = "0123456789-"


class Assets:
    """The bitmaps of a graphics datafile and glyphs of the built-in font,
    both made by e2e_probe."""

    def __init__(self, probe, graphics_dat):
        self.probe = probe
        with tempfile.TemporaryDirectory(prefix="silo-e2e-ref-") as out:
            subprocess.run([probe, "bitmaps", graphics_dat, out], check=True, timeout=60)
            self.bitmaps = {int(n[:-4]): pictures.load_bmp(os.path.join(out, n))
                            for n in os.listdir(out) if n.endswith(".bmp")}
        self._texts = {}
        rows = self.text_rows(DIGITS)
        self.glyphs = {c: [r[8 * i:8 * i + 8] for r in rows] for i, c in enumerate(DIGITS)}

    def __getitem__(self, index):
        return self.bitmaps[index]

    def text_rows(self, text):
        if text not in self._texts:
            done = subprocess.run([self.probe, "text", text], check=True, timeout=30,
                                  capture_output=True, text=True)
            self._texts[text] = done.stdout.split()
        return self._texts[text]

    def text(self, text, colour, x, y):
        """A scene layer: `text` in `colour` at (x, y), as textout_ex draws it."""
        return (pictures.text_rows(self.text_rows(text), colour), x, y)


# --- scenes ------------------------------------------------------------------

def title_menu(a, entry=None):
    cursor = [(a[RAD],) + TITLE_CURSOR[entry]] if entry is not None else []
    return Scene(W, H, [(a[TITLE], 0, 0)] + cursor + [(a[START], 160, 220)])


def background_menu(a, cell=None):
    cursor = [(a[RAD],) + BACKGROUND_CURSOR[cell]] if cell is not None else []
    return Scene(W, H, [(a[TITLE], 0, 0), (a[SUB_1], 130, 100)] + cursor)


def game_type_menu(a, entry=None):
    cursor = [(a[RAD],) + GAME_TYPE_CURSOR[entry]] if entry is not None else []
    return Scene(W, H, [(a[TITLE], 0, 0)] + cursor + [(a[SUB_2], 190, 110)])


def play_field(a, background, stage):
    """The play frame without tank, block and numbers."""
    layers = [(a[BACKGROUND_BITMAP[background]], 0, 0), (a[SCORE_BLOCK], 5, 10)]
    if stage == 2:
        layers.append((a[TIMER_BLOCK], 310, 12))
    label = "Score: " if stage == 1 else "Score:"
    return Scene(W, H, layers + [a.text(label, WHITE, 20, 25)])


def end_screen(a, background, stage):
    """The end screen without its number."""
    layers = [(a[BACKGROUND_BITMAP[background]], 0, 0), (a[GAME_WIN], END_PANEL_X[stage], 200)]
    return Scene(W, H, layers + [a.text(t, BLACK, x, y) for t, x, y in END_TEXTS[stage]])


class Screens:
    """Every screen the game can show, and which of them a frame is."""

    def __init__(self, assets):
        self.a = assets
        self.kinds = {("title",): title_menu(assets), ("background menu",): background_menu(assets),
                      ("game-type menu",): game_type_menu(assets)}
        for background in BACKGROUND_BITMAP:
            for stage in (1, 2):
                self.kinds[("play", background, stage)] = play_field(assets, background, stage)
                self.kinds[("end", background, stage)] = end_screen(assets, background, stage)

    def which(self, frame, least=0.9):
        """The key of the screen that the frame shows best, or None when
        none matches at least `least` of its points."""
        scores = {k: pictures.agreement(frame, s, FULL, SAMPLE_STEP) for k, s in self.kinds.items()}
        best = max(scores, key=scores.get)
        return best if scores[best] >= least else None

    def is_(self, *kind):
        return lambda frame: self.which(frame) == kind

    # --- menu cursors ------------------------------------------------------

    def cursor(self, frame, places, draw):
        """The menu entry whose cursor the frame shows, of those that a
        player can see with this art; None when it stands at none of them."""
        seen = []
        for entry, (x, y) in places.items():
            rad = self.a[RAD]
            share = pictures.prefers(frame, draw(self.a, entry), draw(self.a), (x, y, x + rad.width, y + rad.height))
            if share is not None and share >= 0.9:
                seen.append(entry)
        return seen[0] if len(seen) == 1 else None

    def visible_cursors(self, places, draw):
        """Entries whose cursor this art lets show at all (a panel drawn over
        the cursor can hide it)."""
        rad = self.a[RAD]
        without = draw(self.a).render()[0]
        out = []
        for entry, (x, y) in places.items():
            with_cursor = draw(self.a, entry).render()[0]
            if any(with_cursor.row(yy, x, x + rad.width) != without.row(yy, x, x + rad.width)
                   for yy in range(y, min(y + rad.height, H))):
                out.append(entry)
        return out

    def title_at(self, entry):
        return lambda f: self.which(f) == ("title",) and \
            self.cursor(f, TITLE_CURSOR, title_menu) == entry

    def background_menu_at(self, cell):
        return lambda f: self.which(f) == ("background menu",) and \
            self.cursor(f, BACKGROUND_CURSOR, background_menu) == cell

    def game_type_menu_at(self, entry):
        hidden = entry not in self.visible_cursors(GAME_TYPE_CURSOR, game_type_menu)
        if hidden:
            print("note: this art's game-type panel hides the cursor of entry %d; "
                  "only the screen is checked there" % entry, flush=True)
        return lambda f: self.which(f) == ("game-type menu",) and \
            (hidden or self.cursor(f, GAME_TYPE_CURSOR, game_type_menu) == entry)

    # --- digits ------------------------------------------------------------

    def read_number(self, frame, origin, colour, cells):
        """The digits (and minus sign) written in `colour` from `origin`, at
        most `cells` characters; None when a cell holds no known glyph."""
        ink = bytes(c & 0xF8 for c in colour)
        text = ""
        x0, y0 = origin
        for i in range(cells):
            rows = []
            for dy in range(8):
                row = frame.row(y0 + dy, x0 + 8 * i, x0 + 8 * i + 8)
                rows.append("".join("#" if row[3 * k:3 * k + 3] == ink else "." for k in range(8)))
            if all(r == "........" for r in rows):
                break
            glyph = [c for c, g in self.a.glyphs.items() if g == rows]
            if not glyph:
                return None
            text += glyph[0]
        return text or None

    def hud_score(self, frame):
        return self.read_number(frame, HUD_SCORE, WHITE, 4)

    def hud_time(self, frame):
        return self.read_number(frame, HUD_TIME, WHITE, 3)

    def end_number(self, frame, stage):
        # Two cells: the next text starts 15 (stage 1) or 20 (stage 2) pixels on.
        return self.read_number(frame, END_NUMBER[stage], BLACK, 2)

    # --- sprites on the play field -----------------------------------------

    def sprites(self, frame, background, stage):
        """Centres (x, y) of the block and of the tank on a play frame, found
        by their own colours where the frame differs from the bare field;
        None for one that cannot be seen."""
        block_colours = _colours(self.a[BLOCK])
        tank_colours = _colours(self.a[TANK])
        found = {"block": [], "tank": []}
        for x, y, colour in pictures.differences(frame, self.kinds[("play", background, stage)], 2):
            in_block, in_tank = colour in block_colours, colour in tank_colours
            if in_block and not in_tank:
                found["block"].append((x, y))
            elif in_tank and not in_block:
                found["tank"].append((x, y))
        return tuple(_centre(found[k]) for k in ("block", "tank"))


def _colours(picture):
    """The quantised colours of the picture's drawn pixels."""
    raw, q = picture.rgb, picture.quantised().rgb
    return {q[i:i + 3] for i in range(0, len(q), 3) if raw[i:i + 3] != pictures.MASK}


def _centre(points):
    if not points:
        return None
    xs = sorted(p[0] for p in points)
    ys = sorted(p[1] for p in points)
    # The middle of the extent, not the mean: a sprite half under the
    # score panel still gives its visible part's middle.
    return (xs[0] + xs[-1]) // 2, (ys[0] + ys[-1]) // 2
