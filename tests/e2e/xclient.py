"""A thin Xlib/XTest client through ctypes: window lookup, pixels, keys.

The standard library alone, so the suite needs no Python packages; one
connection per display, kept for the whole scenario.
"""
import ctypes
import ctypes.util

from pictures import Picture

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")

_Window = ctypes.c_ulong
_ZPIXMAP = 2
_ALL_PLANES = ctypes.c_ulong(0xFFFFFFFF)


class _XImage(ctypes.Structure):
    # Only the leading fields are read; the function table after them is
    # left to XDestroyImage.
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
        ("data", ctypes.POINTER(ctypes.c_ubyte)),
        ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
        ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
        ("blue_mask", ctypes.c_ulong),
    ]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int),
        ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p), ("root", _Window),
        ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
        ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
        ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
        ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
        ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
        ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p),
    ]


def _proto(lib, name, restype, *argtypes):
    f = getattr(lib, name)
    f.restype = restype
    f.argtypes = list(argtypes)
    return f


_XOpenDisplay = _proto(_x11, "XOpenDisplay", ctypes.c_void_p, ctypes.c_char_p)
_XSetAuthorization = _proto(_x11, "XSetAuthorization", None, ctypes.c_char_p, ctypes.c_int,
                            ctypes.c_char_p, ctypes.c_int)
_XCloseDisplay = _proto(_x11, "XCloseDisplay", ctypes.c_int, ctypes.c_void_p)
_XDefaultRootWindow = _proto(_x11, "XDefaultRootWindow", _Window, ctypes.c_void_p)
_XQueryTree = _proto(_x11, "XQueryTree", ctypes.c_int, ctypes.c_void_p, _Window,
                     ctypes.POINTER(_Window), ctypes.POINTER(_Window),
                     ctypes.POINTER(ctypes.POINTER(_Window)), ctypes.POINTER(ctypes.c_uint))
_XFetchName = _proto(_x11, "XFetchName", ctypes.c_int, ctypes.c_void_p, _Window,
                     ctypes.POINTER(ctypes.c_char_p))
_XFree = _proto(_x11, "XFree", ctypes.c_int, ctypes.c_void_p)
_XGetWindowAttributes = _proto(_x11, "XGetWindowAttributes", ctypes.c_int, ctypes.c_void_p,
                               _Window, ctypes.POINTER(_XWindowAttributes))
_XTranslateCoordinates = _proto(_x11, "XTranslateCoordinates", ctypes.c_int, ctypes.c_void_p,
                                _Window, _Window, ctypes.c_int, ctypes.c_int,
                                ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                ctypes.POINTER(_Window))
_XGetImage = _proto(_x11, "XGetImage", ctypes.POINTER(_XImage), ctypes.c_void_p, _Window,
                    ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                    ctypes.c_ulong, ctypes.c_int)
_XDestroyImage = _proto(_x11, "XDestroyImage", ctypes.c_int, ctypes.POINTER(_XImage))
_XStringToKeysym = _proto(_x11, "XStringToKeysym", ctypes.c_ulong, ctypes.c_char_p)
_XKeysymToKeycode = _proto(_x11, "XKeysymToKeycode", ctypes.c_ubyte, ctypes.c_void_p,
                           ctypes.c_ulong)
_XSync = _proto(_x11, "XSync", ctypes.c_int, ctypes.c_void_p, ctypes.c_int)
_XSetInputFocus = _proto(_x11, "XSetInputFocus", ctypes.c_int, ctypes.c_void_p, _Window,
                         ctypes.c_int, ctypes.c_ulong)
_XCreateSimpleWindow = _proto(_x11, "XCreateSimpleWindow", _Window, ctypes.c_void_p, _Window,
                              ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong)
_XMapWindow = _proto(_x11, "XMapWindow", ctypes.c_int, ctypes.c_void_p, _Window)
_XDestroyWindow = _proto(_x11, "XDestroyWindow", ctypes.c_int, ctypes.c_void_p, _Window)
_XSetErrorHandler = _proto(_x11, "XSetErrorHandler", ctypes.c_void_p, ctypes.c_void_p)
_XInternAtom = _proto(_x11, "XInternAtom", ctypes.c_ulong, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int)
_XGetSelectionOwner = _proto(_x11, "XGetSelectionOwner", _Window, ctypes.c_void_p, ctypes.c_ulong)
_XGetWindowProperty = _proto(_x11, "XGetWindowProperty", ctypes.c_int, ctypes.c_void_p, _Window,
                             ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                             ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                             ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.c_void_p))
_XTestFakeKeyEvent = _proto(_xtst, "XTestFakeKeyEvent", ctypes.c_int, ctypes.c_void_p,
                            ctypes.c_uint, ctypes.c_int, ctypes.c_ulong)
_XTestFakeMotionEvent = _proto(_xtst, "XTestFakeMotionEvent", ctypes.c_int, ctypes.c_void_p,
                               ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong)

# A window that vanishes between lookup and use (the game exiting) must give
# an error result, not Xlib's default handler, which ends the process.
_ERROR_HANDLER_TYPE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_x_errors = []


@_ERROR_HANDLER_TYPE
def _on_x_error(_display, _event):
    _x_errors.append(1)
    return 0


_XSetErrorHandler(ctypes.cast(_on_x_error, ctypes.c_void_p))

_REVERT_TO_POINTER_ROOT = 1


def _cookie(path, display_name):
    """The MIT-MAGIC-COOKIE-1 for the display in the Xauthority file at
    `path` (entries: family, then address, display number, name and data,
    each a big-endian 16-bit length and its bytes); None when it has none."""
    number = display_name.rpartition(":")[2].partition(".")[0].encode()
    with open(path, "rb") as f:
        data = f.read()
    pos = 0

    def field():
        nonlocal pos
        length = int.from_bytes(data[pos:pos + 2], "big")
        pos += 2 + length
        return data[pos - length:pos]
    while pos + 2 <= len(data):
        pos += 2  # the family
        _, entry_number, name, cookie = field(), field(), field(), field()
        if name == b"MIT-MAGIC-COOKIE-1" and entry_number in (b"", number):
            return cookie
    return None


class XClient:
    def __init__(self, display_name, xauthority=None):
        """Connects to `display_name`, with the cookie in the Xauthority file
        `xauthority` when one is given (read here: the process's own
        environment is every connection's and every child's)."""
        cookie = _cookie(xauthority, display_name) if xauthority else None
        if cookie:
            _XSetAuthorization(b"MIT-MAGIC-COOKIE-1", 18, cookie, len(cookie))
        try:
            self.display = _XOpenDisplay(display_name.encode())
        finally:
            if cookie:
                _XSetAuthorization(None, 0, None, 0)  # back to the default
        if not self.display:
            raise RuntimeError("cannot open X display " + display_name)
        self.root = _XDefaultRootWindow(self.display)

    def close(self):
        if self.display:
            _XCloseDisplay(self.display)
            self.display = None

    def children(self, window):
        root, parent = _Window(), _Window()
        kids = ctypes.POINTER(_Window)()
        n = ctypes.c_uint()
        if not _XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                           ctypes.byref(kids), ctypes.byref(n)):
            return []
        out = [kids[i] for i in range(n.value)]
        if kids:
            _XFree(kids)
        return out

    def _name(self, window):
        name = ctypes.c_char_p()
        if not _XFetchName(self.display, window, ctypes.byref(name)) or not name.value:
            return None
        value = name.value.decode(errors="replace")
        _XFree(name)
        return value

    def find_window(self, name):
        """The first viewable window, top level or below, whose title is
        `name`, and within it the innermost one so named: a window manager's
        frame may carry its client's title too (mutter 48's frames are
        windows of an X client of their own, the game's window inside)."""
        found = None
        pending = self.children(self.root)
        while pending:
            w = pending.pop(0)
            if self._name(w) == name and self._viewable(w):
                found, pending = w, self.children(w)
                continue
            pending.extend(self.children(w))
        return found

    def _viewable(self, window):
        attrs = _XWindowAttributes()
        if not _XGetWindowAttributes(self.display, window, ctypes.byref(attrs)):
            return False
        return attrs.map_state == 2

    def geometry(self, window):
        """(x, y, width, height) of the window on the root."""
        attrs = _XWindowAttributes()
        if not _XGetWindowAttributes(self.display, window, ctypes.byref(attrs)):
            return None
        x, y, child = ctypes.c_int(), ctypes.c_int(), _Window()
        _XTranslateCoordinates(self.display, window, self.root, 0, 0,
                               ctypes.byref(x), ctypes.byref(y), ctypes.byref(child))
        return x.value, y.value, attrs.width, attrs.height

    def grab(self, window, width, height):
        """The window's pixels as a Picture, or None when the window is gone."""
        del _x_errors[:]
        image = _XGetImage(self.display, window, 0, 0, width, height, _ALL_PLANES, _ZPIXMAP)
        if not image or _x_errors:
            return None
        img = image.contents
        try:
            if img.bits_per_pixel != 32:
                raise RuntimeError("unexpected X image format: %d bpp" % img.bits_per_pixel)
            raw = ctypes.string_at(img.data, img.bytes_per_line * height)
            stride = img.bytes_per_line
        finally:
            _XDestroyImage(image)
        # 32-bit little-endian pixels are B, G, R, pad.
        rgb = bytearray(width * height * 3)
        for y in range(height):
            row = raw[y * stride:y * stride + width * 4]
            out = rgb[y * width * 3:(y + 1) * width * 3]
            out[0::3] = row[2::4]
            out[1::3] = row[1::4]
            out[2::3] = row[0::4]
            rgb[y * width * 3:(y + 1) * width * 3] = out
        return Picture(width, height, bytes(rgb))

    def focus(self, window):
        """Sends keyboard input to `window`; with no window manager nothing else does."""
        x, y, w, h = self.geometry(window)
        _XTestFakeMotionEvent(self.display, -1, x + w // 2, y + h // 2, 0)
        _XSetInputFocus(self.display, window, _REVERT_TO_POINTER_ROOT, 0)
        _XSync(self.display, 0)

    def key(self, name, down, delay_ms=0):
        """Presses (down=True) or releases a key named by its X keysym, e.g.
        "Return". With `delay_ms` the X server waits that long before it
        acts, timed by its own clock; returns once it has acted."""
        sym = _XStringToKeysym(name.encode())
        code = _XKeysymToKeycode(self.display, sym)
        if not code:
            raise ValueError("no keycode for " + name)
        _XTestFakeKeyEvent(self.display, code, 1 if down else 0, delay_ms)
        _XSync(self.display, 0)

    def map_new_window(self):
        """Makes and maps a small top-level window of this client's; its id."""
        window = _XCreateSimpleWindow(self.display, self.root, 0, 0, 16, 16, 0, 0, 0)
        _XMapWindow(self.display, window)
        _XSync(self.display, 0)
        return window

    def destroy_window(self, window):
        _XDestroyWindow(self.display, window)
        _XSync(self.display, 0)

    def map_state(self, window):
        """0 unmapped, 1 mapped in an unmapped parent, 2 viewable; None
        when the window is gone."""
        attrs = _XWindowAttributes()
        if not _XGetWindowAttributes(self.display, window, ctypes.byref(attrs)):
            return None
        return attrs.map_state

    def window_manager_running(self):
        """Whether a window manager holds the screen's WM_S0 selection."""
        return _XGetSelectionOwner(self.display, _XInternAtom(self.display, b"WM_S0", 0)) != 0

    def managed(self, window):
        """Whether a window manager manages the window: it then puts the
        window's state (WM_STATE) on it."""
        atom = _XInternAtom(self.display, b"WM_STATE", 0)
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        del _x_errors[:]
        if _XGetWindowProperty(self.display, window, atom, 0, 2, 0, atom, ctypes.byref(kind), ctypes.byref(fmt),
                               ctypes.byref(count), ctypes.byref(after), ctypes.byref(data)) != 0 or _x_errors:
            return False
        if data:
            _XFree(data)
        return kind.value == atom and count.value > 0

    def parent(self, window):
        """The window's parent; a window manager puts the windows it
        manages into frames of its own."""
        root, parent = _Window(), _Window()
        kids = ctypes.POINTER(_Window)()
        n = ctypes.c_uint()
        if not _XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                           ctypes.byref(kids), ctypes.byref(n)):
            return None
        if kids:
            _XFree(kids)
        return parent.value
