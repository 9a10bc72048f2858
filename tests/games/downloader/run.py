#!/usr/bin/env python3
"""Runs the downloader game against a local HTTP server and compares its transcript.

Usage: run.py <korvel> <game.wad> <work folder> [--update]  (--update rewrites expected.out)

The server listens on 127.0.0.1 on a port the system picks, which reaches the game as its last
command-line argument. The game's save area (LOCALAPPDATA) and its bundle (an assets folder beside
a hard link of korvel) are made fresh in the work folder; the bundle holds pack.zip.
"""
import http.server
import os
import shutil
import subprocess
import sys
import threading
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, body, content_type="application/octet-stream"):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/hello.txt":
            self.send_body(b"hello from the server\n", "text/plain")
        elif self.path == "/blob.bin":
            # 100 KB in pieces, so that the game sees progress before the end.
            body = bytes((i * 7) & 0xFF for i in range(100 * 1024))
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            for start in range(0, len(body), 25 * 1024):
                self.wfile.write(body[start:start + 25 * 1024])
                self.wfile.flush()
                time.sleep(0.1)
        else:
            self.send_error(404)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        reply = "{} {} {} {}".format(self.path, self.headers.get("X-Game"), self.headers.get("Content-Type"),
                                     body.decode("utf-8", "replace"))
        self.send_body(reply.encode(), "text/plain")


def main():
    korvel, game, work = sys.argv[1:4]
    update = "--update" in sys.argv[4:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "data"))
    run = os.path.join(work, "run")
    os.makedirs(os.path.join(run, "assets"))
    with zipfile.ZipFile(os.path.join(run, "assets", "pack.zip"), "w") as z:
        z.writestr("docs/", "")
        z.writestr("readme.txt", "packed by the test\n")
        z.writestr("docs/guide.txt", "a guide\n")
    link = os.path.join(run, "korvel")
    try:
        os.link(korvel, link)
    except OSError:
        shutil.copy2(korvel, link)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    env = dict(os.environ, LOCALAPPDATA=os.path.join(work, "data"))
    result = subprocess.run([link, "--wad=" + game, "--norendering", "--noaudio", str(port)], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    server.shutdown()
    # What differs from run to run: the game's path, the port and the work folder.
    out = result.stdout.decode("utf-8", "replace")
    out = out.replace(os.path.abspath(game), "<game>").replace(os.path.abspath(work), "<work>")
    out = out.replace(str(port), "<port>")
    expected_path = os.path.join(HERE, "expected.out")
    if update:
        with open(expected_path, "w") as f:
            f.write(out)
    with open(expected_path) as f:
        expected = f.read()
    if out != expected or result.returncode != 0:
        sys.stdout.write("--- transcript ---\n" + out + "--- stderr ---\n" + result.stderr.decode("utf-8", "replace"))
        sys.stdout.write("exit code {}\n".format(result.returncode))
        import difflib
        sys.stdout.writelines(difflib.unified_diff(expected.splitlines(True), out.splitlines(True), "expected", "got"))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
