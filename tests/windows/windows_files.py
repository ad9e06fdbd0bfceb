"""Reading what the Windows build leaves on disk: a program's resources,
Start-menu shortcuts, the files and registry of a Wine prefix.

Resources are read with icoutils (wrestool, icotool) and ImageMagick, the
rest by hand, so that nothing here trusts the tools that made the files.
"""
import os
import re
import struct
import subprocess
import tempfile

TOOL_SECONDS = 60


def _run(*argv):
    done = subprocess.run(list(argv), capture_output=True, timeout=TOOL_SECONDS)
    if done.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (argv[0], done.returncode, done.stderr.decode(errors="replace")))
    return done.stdout


def resources(exe):
    """wrestool's list of the program's resources: one line each."""
    return _run("wrestool", "-l", exe).decode(errors="replace").splitlines()


def manifest(exe):
    """The application manifest's text (resource type 24, id 1)."""
    return _run("wrestool", "-x", "--raw", "-t24", "-n1", exe).decode("utf-8")


def _version_node(data, pos):
    """One VS_VERSIONINFO node at `pos`: (key, value, children, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, pos)
    end = pos + length
    key_end = pos + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[pos + 6:key_end].decode("utf-16-le")
    at = (key_end + 2 + 3) & ~3
    if kind == 1:  # text, its length in characters
        value = data[at:at + 2 * value_length].decode("utf-16-le").rstrip("\0")
        at += 2 * value_length
    else:
        value = data[at:at + value_length]
        at += value_length
    children = []
    at = (at + 3) & ~3
    while at < end:
        child = _version_node(data, at)
        children.append(child[:3])
        at = (child[3] + 3) & ~3
    return key, value, children, end


def version_strings(exe):
    """The version information's texts (ProductName, FileVersion ...) of the
    first language, and the fixed file version as a tuple of four numbers."""
    data = _run("wrestool", "-x", "--raw", "-t16", exe)
    key, fixed, children, _ = _version_node(data, 0)
    if key != "VS_VERSION_INFO":
        raise RuntimeError("not version information: %r" % key)
    signature, _, ms, ls = struct.unpack_from("<IIII", fixed, 0)
    if signature != 0xFEEF04BD:
        raise RuntimeError("no fixed file information")
    texts = {}
    for name, _, tables in children:
        if name == "StringFileInfo" and tables:
            texts = {k: v for k, v, _ in tables[0][2]}
    return texts, (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


def icon_pictures(exe, name):
    """The pictures of the icon group `name` as {size: RGBA bytes}, read by
    icotool and ImageMagick."""
    with tempfile.TemporaryDirectory(prefix="silo-icon-") as folder:
        ico = os.path.join(folder, "icon.ico")
        with open(ico, "wb") as f:
            f.write(_run("wrestool", "-x", "-t14", "-n", name, exe))
        _run("icotool", "-x", "-o", folder, ico)
        pictures = {}
        for png in os.listdir(folder):
            found = re.match(r"icon_\d+_(\d+)x(\d+)x32\.png$", png)
            if found and found.group(1) == found.group(2):
                pictures[int(found.group(1))] = rgba_of(os.path.join(folder, png))
        return pictures


def rgba_of(png):
    """A picture's pixels as RGBA bytes, row by row."""
    return _run("convert", png, "-depth", "8", "rgba:-")


def _ansiz(data, pos):
    return data[pos:data.index(b"\0", pos)].decode("cp1252")


def _utf16z(data, pos):
    end = pos
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[pos:end].decode("utf-16-le")


def read_shortcut(path):
    """The target and the working folder of a shell link (.lnk) as stored."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"L\0\0\0":
        raise RuntimeError("%s is not a shell link" % path)
    flags, = struct.unpack_from("<I", data, 0x14)
    pos = 0x4C
    if flags & 0x1:  # an item list: skipped, the link information names the target too
        size, = struct.unpack_from("<H", data, pos)
        pos += 2 + size
    target = None
    if flags & 0x2:
        size, header_size, info_flags, _, base, _, suffix = struct.unpack_from("<IIIIIII", data, pos)
        if info_flags & 0x1:  # on a local volume: base path and suffix
            if header_size >= 0x24:  # both in UTF-16 too
                base, suffix = struct.unpack_from("<II", data, pos + 0x1C)
                target = _utf16z(data, pos + base) + _utf16z(data, pos + suffix)
            else:
                target = _ansiz(data, pos + base) + _ansiz(data, pos + suffix)
        pos += size
    texts = {}
    for bit, name in ((0x4, "name"), (0x8, "relative path"), (0x10, "working folder"),
                      (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count, = struct.unpack_from("<H", data, pos)
            pos += 2
            # Wine counts a closing NUL that Windows leaves out.
            texts[name] = data[pos:pos + 2 * count].decode("utf-16-le").rstrip("\0")
            pos += 2 * count
    return target, texts.get("working folder")


def to_windows(path):
    """A Linux path as Wine's drive Z: shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def to_linux(prefix, path):
    """A Windows path on drive C: or Z: of the prefix as a Linux path."""
    drive, rest = path[:2].upper(), path[2:].replace("\\", "/").lstrip("/")
    if drive == "C:":
        return os.path.join(prefix, "drive_c", rest)
    if drive == "Z:":
        return "/" + rest
    raise ValueError("not on drive C: or Z:: %r" % path)


def drive_c(prefix):
    """Every file and folder on the prefix's drive C:, relative to it."""
    root = os.path.join(prefix, "drive_c")
    found = set()
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def registry_lines(prefix, pattern):
    """The lines of the prefix's registry files that match `pattern`
    (keys and values), for a run whose Wine server has ended."""
    lines = set()
    for hive in ("user.reg", "system.reg"):
        with open(os.path.join(prefix, hive), encoding="utf-8", errors="replace") as f:
            lines.update(line.strip() for line in f if re.search(pattern, line, re.IGNORECASE))
    return lines
