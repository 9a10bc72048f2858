#!/usr/bin/env python3
"""A TLS echo server for the TLS stream's tests.

Usage: tls_echo_server.py CERT KEY. Listens on 127.0.0.1 at a free port, prints the port on the
first line of standard output and serves until its standard input closes. Each connection gets
back every byte it sends; after echoing bytes that end in "BYE\\n" the server closes the TLS
session cleanly (close_notify) and then the connection.
"""
import socket
import ssl
import sys
import threading


def serve(conn):
    tail = b""
    try:
        conn.do_handshake()
        while True:
            data = conn.recv(65536)
            if not data:
                break
            conn.sendall(data)
            tail = (tail + data)[-4:]
            if tail == b"BYE\n":
                conn.unwrap()
                break
    except (OSError, ssl.SSLError):
        pass
    finally:
        conn.close()


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)

    def accept_loop():
        while True:
            conn, _ = listener.accept()
            tls = context.wrap_socket(conn, server_side=True, do_handshake_on_connect=False)
            threading.Thread(target=serve, args=(tls,), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
