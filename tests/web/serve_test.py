#!/usr/bin/env python3
"""serve.py's answers, without a browser: each file the game's page fetches
gzipped (Content-Encoding: gzip) when the request takes gzip and plain when
not, its bytes after unzipping the file's own; pictures always plain.

    python3 tests/web/serve_test.py

starts web/serve.py on a free port for a folder it makes; its last
line says "N passed, N failed".
"""
import gzip
import http.client
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SERVE = os.path.join(HERE, "..", "..", "web", "serve.py")

# The folder's files: what compresses, and a picture, which does not.
FILES = {
    "index.html": b"<!DOCTYPE html><title>Silo Buster</title>" + b"<p>the page</p>" * 200,
    "page.js": b"'use strict';\n" + b"console.log('the page');\n" * 300,
    "silo-buster.wasm": b"\0asm\1\0\0\0" + bytes(range(256)) * 40,
    "graphics.dat": os.urandom(3000) + b"\0" * 20000,
    "favicon.png": b"\x89PNG\r\n\x1a\n" + b"\0" * 3000,
}
COMPRESSED = (".html", ".js", ".wasm", ".dat")
TYPES = {".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm",
         ".dat": "application/octet-stream", ".png": "image/png"}

# Accept-Encoding as requests send it, and whether it takes gzip.
ACCEPTS = [("gzip, deflate, br, zstd", True), ("gzip", True), ("deflate, gzip;q=0.5", True), (None, False),
           ("identity", False), ("br", False), ("gzip;q=0", False)]


def ask(port, method, path, accept):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        connection.request(method, path, headers={"Accept-Encoding": accept} if accept else {})
        response = connection.getresponse()
        return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
    finally:
        connection.close()


def check_answer(port, method, path, name, accept, takes_gzip):
    """What is wrong with serve.py's answer, or None."""
    status, headers, body = ask(port, method, path, accept)
    if status != 200:
        return "status %d" % status
    ext = os.path.splitext(name)[1]
    want = "gzip" if takes_gzip and ext in COMPRESSED else None
    if headers.get("content-encoding") != want:
        return "Content-Encoding %r, not %r" % (headers.get("content-encoding"), want)
    if not headers.get("content-type", "").startswith(TYPES[ext]):
        return "Content-Type %r" % headers.get("content-type")
    # A cache that kept one answer for both kinds of request would hand
    # gzip to a browser that cannot take it.
    if ext in COMPRESSED and headers.get("vary") != "Accept-Encoding":
        return "Vary %r on a file sent gzipped or plain by the request" % headers.get("vary")
    if method == "HEAD":
        _, got, _ = ask(port, "GET", path, accept)
        return None if body == b"" and got["content-length"] == headers.get("content-length") else \
            "HEAD's Content-Length %r and %d bytes, GET's Content-Length %r" % (
                headers.get("content-length"), len(body), got["content-length"])
    if headers.get("content-length") != str(len(body)):
        return "Content-Length %r for %d bytes" % (headers.get("content-length"), len(body))
    if want:
        if len(body) >= len(FILES[name]):
            return "%d bytes gzipped for %d" % (len(body), len(FILES[name]))
        body = gzip.decompress(body)
    return None if body == FILES[name] else "%d bytes that are not the file's %d" % (len(body), len(FILES[name]))


def main():
    folder = tempfile.mkdtemp(prefix="serve-test-")
    server = None
    passed = failed = 0
    try:
        for name, data in FILES.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        server = subprocess.Popen([sys.executable, SERVE, "--port", "0", "--folder", folder],
                                  stdout=subprocess.PIPE, text=True)
        m = re.search(r"http://127\.0\.0\.1:(\d+)/", server.stdout.readline())
        if not m:
            print("FAIL serve.py did not say where it listens")
            failed += 1
            return 1
        port = int(m.group(1))
        paths = [("/" + name, name) for name in FILES] + [("/", "index.html"), ("/?mute", "index.html")]
        for method in ("GET", "HEAD"):
            for path, name in paths:
                for accept, takes_gzip in ACCEPTS:
                    what = "%s %s, Accept-Encoding %r" % (method, path, accept)
                    fault = check_answer(port, method, path, name, accept, takes_gzip)
                    if fault:
                        failed += 1
                        print("FAIL %s: %s" % (what, fault))
                    else:
                        passed += 1
        return 1 if failed else 0
    finally:
        if server:
            server.terminate()
            server.wait(timeout=10)
        shutil.rmtree(folder, ignore_errors=True)
        print("%d passed, %d failed" % (passed, failed))


if __name__ == "__main__":
    sys.exit(main())
