#!/usr/bin/env python3
"""A window manager that loses map requests, as one still starting can.

    lossy_wm.py DISPLAY LOSE

Takes the screen (SubstructureRedirect on the root window, the WM_S0
selection), then ignores the first LOSE map requests ("all" for every one)
and prints "lost 0x<window>" for each; later ones it honours: the window is
mapped and given WM_STATE, as a window manager does when it manages it. Size
and place requests are always granted. Prints "ready" once it has the
screen. Standard library only (ctypes); ended by the scenario with SIGTERM.
"""
import ctypes
import ctypes.util
import sys

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_Window = ctypes.c_ulong


def _proto(name, restype, *argtypes):
    f = getattr(_x11, name)
    f.restype = restype
    f.argtypes = list(argtypes)
    return f


XOpenDisplay = _proto("XOpenDisplay", ctypes.c_void_p, ctypes.c_char_p)
XDefaultRootWindow = _proto("XDefaultRootWindow", _Window, ctypes.c_void_p)
XSelectInput = _proto("XSelectInput", ctypes.c_int, ctypes.c_void_p, _Window, ctypes.c_long)
XNextEvent = _proto("XNextEvent", ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
XMapWindow = _proto("XMapWindow", ctypes.c_int, ctypes.c_void_p, _Window)
XMoveResizeWindow = _proto("XMoveResizeWindow", ctypes.c_int, ctypes.c_void_p, _Window, ctypes.c_int,
                           ctypes.c_int, ctypes.c_uint, ctypes.c_uint)
XInternAtom = _proto("XInternAtom", ctypes.c_ulong, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int)
XChangeProperty = _proto("XChangeProperty", ctypes.c_int, ctypes.c_void_p, _Window, ctypes.c_ulong,
                         ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int)
XCreateSimpleWindow = _proto("XCreateSimpleWindow", _Window, ctypes.c_void_p, _Window, ctypes.c_int,
                             ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                             ctypes.c_ulong)
XSetSelectionOwner = _proto("XSetSelectionOwner", ctypes.c_int, ctypes.c_void_p, ctypes.c_ulong, _Window,
                            ctypes.c_ulong)
XSync = _proto("XSync", ctypes.c_int, ctypes.c_void_p, ctypes.c_int)

SUBSTRUCTURE_NOTIFY, SUBSTRUCTURE_REDIRECT = 1 << 19, 1 << 20
MAP_REQUEST, CONFIGURE_REQUEST = 20, 23
PROP_MODE_REPLACE = 0
NORMAL_STATE = 1


def main():
    display = XOpenDisplay(sys.argv[1].encode())
    if not display:
        sys.exit("lossy_wm: cannot open display %s" % sys.argv[1])
    lose = float("inf") if sys.argv[2] == "all" else int(sys.argv[2])
    root = XDefaultRootWindow(display)
    XSelectInput(display, root, SUBSTRUCTURE_REDIRECT | SUBSTRUCTURE_NOTIFY)
    owner = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0)
    XSetSelectionOwner(display, XInternAtom(display, b"WM_S0", 0), owner, 0)
    wm_state = XInternAtom(display, b"WM_STATE", 0)
    XSync(display, 0)
    print("ready", flush=True)
    # An XEvent is 24 longs; the fields read here, by the layout of
    # XMapRequestEvent and XConfigureRequestEvent on 64-bit Linux: the window
    # at byte 40; x, y, width and height as ints from byte 48.
    event = (ctypes.c_long * 24)()
    ints = ctypes.cast(event, ctypes.POINTER(ctypes.c_int))
    lost = 0
    while True:
        XNextEvent(display, event)
        kind = event[0] & 0xFFFFFFFF
        window = event[5]
        if kind == CONFIGURE_REQUEST:
            XMoveResizeWindow(display, window, ints[12], ints[13], max(ints[14], 1), max(ints[15], 1))
        elif kind == MAP_REQUEST and lost < lose:
            lost += 1
            print("lost 0x%x" % window, flush=True)
        elif kind == MAP_REQUEST:
            state = (ctypes.c_long * 2)(NORMAL_STATE, 0)
            XChangeProperty(display, window, wm_state, wm_state, 32, PROP_MODE_REPLACE, state, 2)
            XMapWindow(display, window)
            print("mapped 0x%x" % window, flush=True)
        XSync(display, 0)


if __name__ == "__main__":
    main()
