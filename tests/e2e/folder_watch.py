"""What happens to the names in one folder, from Linux's inotify (through
ctypes: the standard library has no binding): files opened and closed there
by any process, and names that a rename put in place, in the order the
kernel saw them."""
import ctypes
import ctypes.util
import os
import struct

IN_CLOSE_NOWRITE = 0x10
IN_OPEN = 0x20
IN_MOVED_TO = 0x80
IN_Q_OVERFLOW = 0x4000
_EVENT = struct.Struct("iIII")  # wd, mask, cookie, length of the name that follows

_libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)


class FolderWatch:
    def __init__(self, folder, mask=IN_OPEN | IN_CLOSE_NOWRITE | IN_MOVED_TO):
        self.fd = _libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if _libc.inotify_add_watch(self.fd, os.fsencode(folder), mask) < 0:
            error = ctypes.get_errno()
            os.close(self.fd)
            raise OSError(error, "inotify_add_watch " + folder)

    def events(self):
        """The (mask, name) events queued since the last call; IN_Q_OVERFLOW
        among them when the kernel dropped some."""
        out = []
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return out
            i = 0
            while i < len(data):
                _, mask, _, length = _EVENT.unpack_from(data, i)
                name = data[i + _EVENT.size:i + _EVENT.size + length].rstrip(b"\0").decode()
                out.append((mask, name))
                i += _EVENT.size + length

    def close(self):
        os.close(self.fd)
