#!/usr/bin/env python3
"""Serves Silo Buster's web build for play on this computer:

    python3 serve.py [--port N] [--folder DIR]

then open the address it prints. The game shares memory between threads,
which browsers allow only to pages sent with the two isolation headers
below; this server sends them with every file. It answers this computer
only (127.0.0.1).

--without-isolation leaves the headers out, to see what the page says on a
site that does not send them.
"""
import argparse
import functools
import http.server
import os
import sys

ISOLATION = {
    "Cross-Origin-Opener-Policy": "same-origin",
    "Cross-Origin-Embedder-Policy": "require-corp",
}


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
        ".dat": "application/octet-stream",
    }
    isolation = True

    def end_headers(self):
        if self.isolation:
            for name, value in ISOLATION.items():
                self.send_header(name, value)
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, format, *args):
        if os.environ.get("SILO_SERVE_LOG"):
            super().log_message(format, *args)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Serves Silo Buster's web build on this computer.")
    parser.add_argument("--port", type=int, default=8000, help="port to listen on (0: any free port)")
    parser.add_argument("--folder", default=here, help="the game's folder (default: this script's)")
    parser.add_argument("--without-isolation", action="store_true", help="send no isolation headers")
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.folder, "index.html")):
        sys.exit("serve.py: no index.html in " + args.folder)
    handler = functools.partial(Handler, directory=args.folder)
    Handler.isolation = not args.without_isolation
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    # The first line says where to look; tests read the port from it.
    print("Silo Buster: open http://127.0.0.1:%d/ in your browser (Ctrl+C stops)" % server.server_port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
