#!/usr/bin/env python3
"""A local HTTP server for the HTTP client's tests: well-behaved paths and hostile ones.

Listens on 127.0.0.1 at a free port (over TLS with "--tls CERT KEY"), prints the port on the first line of standard output, and
serves until it is killed. Every path answers something a test looks for:

  /bytes?n=N[&cl=0][&ms=M]   N bytes (byte i is i % 251), with a Content-Length unless cl=0 (then
                             the connection's end marks the body); M ms between 8 KiB pieces
  /status?code=C             status C with no body
  /wait?ms=M                 "ok" after M ms
  /echo                      the request as text: method, the headers as received, a blank line, the body
  /redirect?to=URL           302 to URL
  /loop                      302 to /loop, for ever
  /drip                      headers, then one body byte every second (a slowloris answer)
  /bigheader                 a 1 MB header line
  /manyheaders               2,000 header lines of 50 bytes (100 KB of headers)
  /huge                      Content-Length 4294967296, then 10 bytes and the end
  /chunkzz                   a chunked body whose first size is "zz"
  /chunkmax                  a chunked body whose first size is 2^64 - 1
  /reset                     Content-Length 100000, 1000 bytes, then a reset
  /hang                      reads the request and never answers
"""
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def pattern(n):
    return bytes(i % 251 for i in range(n))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def raw(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def query(self):
        parts = urllib.parse.urlsplit(self.path)
        return parts.path, {k: v[0] for k, v in urllib.parse.parse_qs(parts.query).items()}

    def body_of_request(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length > 0 else b""

    def answer(self):
        path, q = self.query()
        if path == "/bytes":
            n = int(q.get("n", "0"))
            delay = int(q.get("ms", "0")) / 1000.0
            data = pattern(n)
            self.send_response(200)
            if q.get("cl", "1") == "1":
                self.send_header("Content-Length", str(n))
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.send_header("X-Test", "bytes")
            self.end_headers()
            for i in range(0, n, 8192):
                self.raw(data[i:i + 8192])
                if delay:
                    time.sleep(delay)
        elif path == "/status":
            self.send_response(int(q.get("code", "200")))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/wait":
            time.sleep(int(q.get("ms", "0")) / 1000.0)
            self.send_response(200)
            self.send_header("Content-Length", "2")
            self.end_headers()
            self.raw(b"ok")
        elif path == "/echo":
            body = self.body_of_request()
            text = (self.command + "\n" + str(self.headers)).encode("latin-1") + body
            self.send_response(200)
            self.send_header("Content-Length", str(len(text)))
            self.end_headers()
            self.raw(text)
        elif path == "/redirect":
            self.send_response(302)
            self.send_header("Location", q.get("to", "/"))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/loop":
            self.send_response(302)
            self.send_header("Location", "/loop")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/drip":
            self.raw(b"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n")
            for _ in range(600):
                self.raw(b"x")
                time.sleep(1)
        elif path == "/bigheader":
            self.raw(b"HTTP/1.1 200 OK\r\nX-Big: " + b"a" * (1 << 20) + b"\r\nContent-Length: 2\r\n\r\nok")
            self.close_connection = True
        elif path == "/manyheaders":
            lines = b"".join(b"X-Line-%04d: " % i + b"h" * 35 + b"\r\n" for i in range(2000))
            self.raw(b"HTTP/1.1 200 OK\r\n" + lines + b"Content-Length: 2\r\n\r\nok")
            self.close_connection = True
        elif path == "/huge":
            self.raw(b"HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\n\r\n0123456789")
            self.close_connection = True
        elif path == "/chunkzz":
            self.raw(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n")
            self.close_connection = True
        elif path == "/chunkmax":
            self.raw(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n" + b"y" * 4096)
            self.close_connection = True
        elif path == "/reset":
            self.raw(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + pattern(1000))
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
        elif path == "/hang":
            time.sleep(3600)
        else:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()

    do_GET = answer
    do_POST = answer
    do_PUT = answer
    do_DELETE = answer
    do_HEAD = answer


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64

    def handle_error(self, request, client_address):
        pass  # clients that hang up early are the point of several paths


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    # Ends when the test closes our standard input (or kills us).
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
