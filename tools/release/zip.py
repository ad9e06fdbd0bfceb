#!/usr/bin/env python3
"""Writes a zip whose bytes depend on the files alone, as `python3 -m
zipfile -c` would name its entries (each path by its last part, folders
walked in name order), with every entry stamped SOURCE_DATE_EPOCH (UTC)
and given 0755 or 0644 by the owner's execute bit alone:

    SOURCE_DATE_EPOCH=... python3 tools/release/zip.py OUT.zip PATH...
"""
import os
import sys
import time
import zipfile


def entries(path, name):
    """(file or folder, its name in the zip), the folder before its files."""
    if os.path.isdir(path):
        yield path, name + "/"
        for child in sorted(os.listdir(path)):
            yield from entries(os.path.join(path, child), name + "/" + child)
    elif os.path.isfile(path):
        yield path, name
    else:
        sys.exit("zip.py: %s is no file or folder" % path)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch:
        sys.exit("zip.py: SOURCE_DATE_EPOCH is not set")
    # A zip's times start in 1980 and have two-second steps.
    when = time.gmtime(max(int(epoch), 315532800))[:6]
    out, paths = sys.argv[1], sys.argv[2:]
    with zipfile.ZipFile(out, "w") as zf:
        for path in paths:
            for source, name in entries(path, os.path.basename(os.path.normpath(path))):
                info = zipfile.ZipInfo(name, when)
                if name.endswith("/"):
                    info.external_attr = (0o40755 << 16) | 0x10
                    zf.writestr(info, b"")
                    continue
                mode = 0o755 if os.stat(source).st_mode & 0o100 else 0o644
                info.external_attr = (0o100000 | mode) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(source, "rb") as f:
                    zf.writestr(info, f.read())


if __name__ == "__main__":
    main()
