"""The X library's aborts that a start under a memory limit may meet, told
by the last lines they leave on standard error."""
import re


# The aborts not the game's, by the last lines they leave on standard error,
# and where they are seen. With memory all but gone, libX11 in the library's
# input thread fails on an allocation that failed; the library gives no way
# to guard it. A failed assertion is written as assertion() reads it (see
# below): with no source line, so a libX11 update that moves the line keeps
# its row.
X_LIBRARY_ABORTS = [
    # glibc, short of memory itself, prints only this of the failed
    # assertion (about 200 KiB at 30.7 MB, near the band where the window
    # cannot be opened).
    ("Debian 12", ["Unexpected error."]),
    # libX11 1.8.12 takes the reply it could not read for one with data left
    # over (at 27 MB, in the band where the timer cannot start).
    ("Debian 13 and testing", [
        "[xcb] Extra reply data still left in queue",
        "[xcb] This is most likely caused by a broken X extension library",
        "[xcb] Aborting, sorry about that.",
        "xcb_io.c: _XReply: Assertion `!xcb_xlib_extra_reply_data_left' failed",
    ]),
    # libX11 asserts that an allocation it did not check succeeded (at 18.5
    # and 27.6 MB, in the bands where the display or the timer cannot start).
    ("Debian 13 and testing", ["xcb_io.c: append_pending_request: Assertion `node' failed"]),
]

# glibc's text for a failed assertion: "PROGRAM: FILE:LINE: FUNCTION:
# Assertion `EXPRESSION' failed." (the full stop is missing at times when
# memory is short).
_ASSERTION = re.compile(r"[^:]*: (?:.*/)?([^/:]+):\d+: (\w+): Assertion `(.*)' failed\.?")


def assertion(line):
    """A failed assertion's line as X_LIBRARY_ABORTS holds it: the source
    file's name, the function and the assertion, without the program's
    name, the file's folder or its line; any other line as it is."""
    found = _ASSERTION.fullmatch(line)
    return "%s: %s: Assertion `%s' failed" % found.groups() if found else line


def x_library_gave_up(s):
    """Where the game ended by one of the X library's aborts above: the
    releases that show it; otherwise None."""
    return x_library_abort_in(s.output("stderr"))


def x_library_abort_in(stderr):
    lines = [assertion(l) for l in stderr.splitlines() if not l.startswith("ALSA lib")]
    for releases, text in X_LIBRARY_ABORTS:
        if lines[-len(text):] == text:
            return releases
    return None
