"""Pictures in memory: window grabs, the datafile's bitmaps, expected scenes.

Everything is RGB with 8 bits a channel. The game draws in 16-bit colour
and the window widens each pixel to 24 bits; the datafile's bitmaps are
widened by Allegro's own scaling, which can round differently. Both keep
the 16-bit value in the top bits, so pictures are compared after cutting
every channel to its top 5 bits (`quantised`), where the two agree exactly.
"""
import struct
import zlib

MASK = b"\xff\x00\xff"  # Allegro's mask colour: draw_sprite skips it
_TOP5 = bytes(i & 0xF8 for i in range(256))


class Picture:
    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def row(self, y, x0=0, x1=None):
        x1 = self.width if x1 is None else x1
        base = 3 * y * self.width
        return self.rgb[base + 3 * x0:base + 3 * x1]

    def quantised(self):
        return Picture(self.width, self.height, self.rgb.translate(_TOP5))

    def save_png(self, path):
        raw = b"".join(b"\0" + self.row(y) for y in range(self.height))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            f.write(chunk(b"IEND", b""))


def load_bmp(path):
    """A 24-bit uncompressed BMP, as Allegro's save_bmp writes it."""
    with open(path, "rb") as f:
        data = f.read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    if struct.unpack_from("<H", data, 28)[0] != 24:
        raise ValueError(path + ": not a 24-bit BMP")
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        src = y if height < 0 else abs(height) - 1 - y  # bottom-up unless negative
        row = bytearray(data[offset + src * stride:offset + src * stride + width * 3])
        row[0::3], row[2::3] = row[2::3], row[0::3]  # BGR to RGB
        rows.append(bytes(row))
    return Picture(width, abs(height), b"".join(rows))


def text_rows(rows, colour):
    """A Picture of font rows ('#' drawn, '.' not) in `colour`, mask elsewhere."""
    ink = bytes(colour)
    return Picture(len(rows[0]), len(rows),
                   b"".join(ink if c == "#" else MASK for row in rows for c in row))


def _opaque_runs(picture):
    """Per row, the (start, end) column runs that are not mask colour."""
    runs = []
    for y in range(picture.height):
        row = picture.row(y)
        found = [i // 3 for i in range(0, len(row), 3) if row[i:i + 3] == MASK] \
            if MASK in row else []
        cuts, start = [], 0
        for x in found + [picture.width]:
            if x > start:
                cuts.append((start, x))
            start = x + 1
        runs.append(cuts)
    return runs


class Scene:
    """What a frame should show: pictures drawn in order at (x, y), masked
    like draw_sprite. `render` gives the quantised frame and, per row, the
    columns that some layer drew."""

    _runs_cache = {}

    def __init__(self, width, height, layers):
        self.width = width
        self.height = height
        self.layers = list(layers)
        self._rendered = None

    def render(self):
        if self._rendered is None:
            canvas = bytearray(self.width * self.height * 3)
            drawn = [bytearray(self.width) for _ in range(self.height)]
            for picture, px, py in self.layers:
                cached = Scene._runs_cache.get(id(picture))
                if cached is None:
                    cached = Scene._runs_cache[id(picture)] = \
                        (picture, _opaque_runs(picture), picture.quantised().rgb)
                _, runs, q = cached
                for sy, cuts in enumerate(runs):
                    y = py + sy
                    if not 0 <= y < self.height:
                        continue
                    for a, b in cuts:
                        x0, x1 = max(a + px, 0), min(b + px, self.width)
                        if x0 >= x1:
                            continue
                        dst = 3 * (y * self.width + x0)
                        src = 3 * (sy * picture.width + x0 - px)
                        canvas[dst:dst + 3 * (x1 - x0)] = q[src:src + 3 * (x1 - x0)]
                        drawn[y][x0:x1] = b"\x01" * (x1 - x0)
            self._rendered = (Picture(self.width, self.height, bytes(canvas)), drawn)
        return self._rendered


def _compare_rows(frame_q, scene, rect, step):
    """Yields, per sampled row of `rect`, (matching, counted) points."""
    expected, drawn = scene.render()
    x0, y0, x1, y1 = rect
    x0, y0 = max(x0, 0), max(y0, 0)
    x1, y1 = min(x1, frame_q.width), min(y1, frame_q.height)
    for y in range(y0, y1, step):
        mask = drawn[y][x0:x1:step]
        counted = mask.count(1)
        if not counted:
            continue
        a, b = frame_q.row(y, x0, x1), expected.row(y, x0, x1)
        if a == b:
            yield counted, counted
            continue
        same = sum(1 for i in range(0, x1 - x0, step)
                   if mask[i // step] and a[3 * i:3 * i + 3] == b[3 * i:3 * i + 3])
        yield same, counted


def agreement(frame_q, scene, rect=None, step=1):
    """Fraction of the drawn points of `rect` (x0, y0, x1, y1) where the
    quantised frame shows the scene's pixel."""
    rect = rect or (0, 0, frame_q.width, frame_q.height)
    same = total = 0
    for s, t in _compare_rows(frame_q, scene, rect, step):
        same += s
        total += t
    return same / total if total else 0.0


def prefers(frame_q, scene, other, rect):
    """Among the points of `rect` where the two scenes differ, the fraction
    that shows `scene`; None when they do not differ there at all."""
    e1, d1 = scene.render()
    e2, d2 = other.render()
    hits = total = 0
    x0, y0, x1, y1 = rect
    for y in range(max(y0, 0), min(y1, frame_q.height)):
        for x in range(max(x0, 0), min(x1, frame_q.width)):
            if not (d1[y][x] and d2[y][x]):
                continue
            a = e1.pixel(x, y)
            if a == e2.pixel(x, y):
                continue
            total += 1
            hits += frame_q.pixel(x, y) == a
    return hits / total if total else None


def differences(frame_q, scene, step=1):
    """The sampled points where the quantised frame differs from the scene,
    as (x, y, colour)."""
    expected, _ = scene.render()
    out = []
    for y in range(0, frame_q.height, step):
        a, b = frame_q.row(y), expected.row(y)
        if a == b:
            continue
        for x in range(0, frame_q.width, step):
            i = 3 * x
            if a[i:i + 3] != b[i:i + 3]:
                out.append((x, y, a[i:i + 3]))
    return out
