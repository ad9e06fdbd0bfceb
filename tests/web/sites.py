"""Servers and sites of the scenarios' own: serve.py's Handler (or a
subclass) on a thread of this process, sending no headers, each answer's
status written down; and copies of the unpacked zip, changed.
"""
import functools
import http.server
import importlib.util
import os
import shutil
import sys
import tempfile
import threading

from session_core import check


def serve_module(site):
    """serve.py as the zip `site` has it, as a module."""
    found = importlib.util.spec_from_file_location("silo_serve", os.path.join(site, "serve.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


class Quiet(http.server.ThreadingHTTPServer):
    """A server that lets a browser go in the middle of an answer (as it does
    when it leaves a page still fetching) without a word."""

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


class Site:
    """A server for one folder on a free port of 127.0.0.1, on a thread of
    this process, with `handler` or the Handler of the folder's own
    serve.py; `answers` holds (path, status) for each request. `host` names
    it in its address ("localhost" is another site than 127.0.0.1)."""

    def __init__(self, folder, handler=None, host="127.0.0.1"):
        answers = self.answers = []

        class Logged(handler or serve_module(folder).Handler):
            def log_request(self, code="-", size="-"):
                answers.append((self.path, int(code)))

        self.httpd = Quiet(("127.0.0.1", 0), functools.partial(Logged, directory=folder))
        self.url = "http://%s:%d/" % (host, self.httpd.server_port)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()


def site_copy(site, work, name, change):
    """A copy of the unpacked zip `site` in the folder `work`, `change`d (a
    function of its folder)."""
    copy = os.path.join(tempfile.mkdtemp(prefix=name + "-", dir=work), "site")
    shutil.copytree(site, copy)
    change(copy)
    return copy


def first_script(code):
    """A change of a site copy: index.html runs `code` before the page's own script."""
    def change(site):
        path = os.path.join(site, "index.html")
        with open(path) as f:
            text = f.read()
        mark = '<script src="page.js"></script>'
        check(mark in text, "index.html has no %r" % mark)
        with open(path, "w") as f:
            f.write(text.replace(mark, "<script>%s</script>\n%s" % (code, mark), 1))
    return change
