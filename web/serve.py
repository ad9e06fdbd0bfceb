#!/usr/bin/env python3
"""Serves Silo Buster's web build for play on this computer:

    python3 serve.py [--port N] [--folder DIR]

then open the address it prints. It answers this computer only (127.0.0.1)
and sends the game's files gzipped to a browser that accepts it, as a web
site's server would. The game needs no special headers; --isolation sends
the two cross-origin isolation headers too, to see that it plays under them.
"""
import argparse
import functools
import gzip
import http.server
import os
import sys

ISOLATION = {
    "Cross-Origin-Opener-Policy": "same-origin",
    "Cross-Origin-Embedder-Policy": "require-corp",
}

# What compresses well; pictures are compressed already.
COMPRESSED = (".html", ".js", ".wasm", ".dat", ".txt", ".py")


def takes_gzip(accept_encoding):
    """Whether a request's Accept-Encoding takes gzip: named, and not refused with q=0."""
    for part in accept_encoding.lower().split(","):
        name, *params = [p.strip() for p in part.split(";")]
        if name == "gzip":
            for p in params:
                try:
                    if p.startswith("q=") and float(p[2:]) == 0:
                        return False
                except ValueError:
                    pass
            return True
    return False


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
        ".dat": "application/octet-stream",
    }
    isolation = False
    _gzipped = {}  # path -> (modification time, gzipped bytes)

    def end_headers(self):
        if self.isolation:
            for name, value in ISOLATION.items():
                self.send_header(name, value)
        self.send_header("Cache-Control", "no-cache")
        # Gzipped or plain as the request asked: caches must keep both apart.
        if self.path.split("?")[0].endswith(COMPRESSED + ("/",)):
            self.send_header("Vary", "Accept-Encoding")
        super().end_headers()

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path) and self.path.split("?")[0].endswith("/"):
            path = os.path.join(path, "index.html")
        if (not os.path.isfile(path) or not path.endswith(COMPRESSED)
                or not takes_gzip(self.headers.get("Accept-Encoding", ""))):
            return super().send_head()
        mtime = os.path.getmtime(path)
        cached = self._gzipped.get(path)
        if not cached or cached[0] != mtime:
            with open(path, "rb") as f:
                cached = self._gzipped[path] = (mtime, gzip.compress(f.read(), 9, mtime=0))
        body = cached[1]
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self._body = body
        return None

    def do_GET(self):
        self._body = None
        f = self.send_head()
        if self._body is not None:
            self.wfile.write(self._body)
        elif f:
            try:
                self.copyfile(f, self.wfile)
            finally:
                f.close()

    def do_HEAD(self):
        self._body = None
        f = self.send_head()
        if f:
            f.close()

    def log_message(self, format, *args):
        if os.environ.get("SILO_SERVE_LOG"):
            super().log_message(format, *args)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Serves Silo Buster's web build on this computer.")
    parser.add_argument("--port", type=int, default=8000, help="port to listen on (0: any free port)")
    parser.add_argument("--folder", default=here, help="the game's folder (default: this script's)")
    parser.add_argument("--isolation", action="store_true",
                        help="send the cross-origin isolation headers too (the game needs none)")
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.folder, "index.html")):
        sys.exit("serve.py: no index.html in " + args.folder)
    handler = functools.partial(Handler, directory=args.folder)
    Handler.isolation = args.isolation
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    # The first line says where to look; tests read the port from it.
    print("Silo Buster: open http://127.0.0.1:%d/ in your browser (Ctrl+C stops)" % server.server_port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
