#!/usr/bin/env python3
"""Socket throughput of korvel's games beside their peers, side by side in one run.

1. WebSocket echo: COUNT binary messages of 1 KiB (at most WINDOW unanswered) echoed by the
   raw ws server of bench/net/ws_echo and by a node ws 8.11 echo server, both driven by the same
   node client (ws_client.mjs). Target: korvel within 1.5x of node's wall time.
2. Raw TCP in: 1 GiB sent by socat (from /dev/zero) into the raw TCP server of bench/net/tcp_sink
   and into socat receiving it (to /dev/null). The time runs from the sender's start until the
   receiver has everything: the game's "received" line, or socat's exit. Target: within 1.5x.

Each round times both sides in turn; the best round of each counts.

Usage: throughput.py <korvel> <ws_echo.wad> <tcp_sink.wad> [--rounds N] [--count N] [--window N] [--bytes N]
Exits 1 when a ratio is above its target.
"""
import argparse
import os
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def free_port():
    s = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
    s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
    s.bind(("::", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_line(proc, prefix, what):
    """Reads the process's lines until one starts with prefix; returns it."""
    while True:
        line = proc.stdout.readline()
        if not line:
            raise RuntimeError("%s ended before saying %r" % (what, prefix))
        if line.startswith(prefix):
            return line.strip()


def start_game(korvel, wad, *args):
    proc = subprocess.Popen([korvel, "--wad=" + wad, "--norendering", "--noaudio"] + [str(a) for a in args],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
    wait_line(proc, "listening", "the game")
    return proc


def stop(proc):
    proc.terminate()
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def time_ws_client(url, count, window):
    out = subprocess.run(["node", os.path.join(HERE, "ws_client.mjs"), url, str(count), str(window)],
                         stdout=subprocess.PIPE, text=True, timeout=600, check=True).stdout
    return float(out.split()[1]) / 1e3


def bench_ws(args):
    port = free_port()
    game = start_game(args.korvel, args.ws_wad, port)
    node = subprocess.Popen(["node", os.path.join(HERE, "ws_server.mjs")], stdout=subprocess.PIPE, text=True, bufsize=1)
    node_port = int(wait_line(node, "listening", "node's server").split()[1])
    best_game = best_node = float("inf")
    try:
        for _ in range(args.rounds):
            best_game = min(best_game, time_ws_client("ws://127.0.0.1:%d/" % port, args.count, args.window))
            best_node = min(best_node, time_ws_client("ws://127.0.0.1:%d/" % node_port, args.count, args.window))
    finally:
        stop(game)
        stop(node)
    return best_game, best_node


def sender(port, count):
    return subprocess.Popen(["socat", "-u", "OPEN:/dev/zero,readbytes=%d" % count, "TCP:127.0.0.1:%d" % port])


def wait_listening(port):
    """Until something listens on the port (seen in the kernel's table, without connecting)."""
    hex_port = ":%04X " % port
    for _ in range(500):
        for table in ("/proc/net/tcp", "/proc/net/tcp6"):
            with open(table) as f:
                if any(hex_port in line and line.split()[3] == "0A" for line in f):
                    return
        time.sleep(0.01)
    raise RuntimeError("nothing listens on port %d" % port)


def bench_tcp(args):
    port = free_port()
    game = start_game(args.korvel, args.tcp_wad, port, args.bytes)
    best_game = best_socat = float("inf")
    try:
        for _ in range(args.rounds):
            start = time.perf_counter()
            send = sender(port, args.bytes)
            wait_line(game, "received", "the game")
            best_game = min(best_game, time.perf_counter() - start)
            send.wait()

            socat_port = free_port()
            receiver = subprocess.Popen(["socat", "-u", "TCP-LISTEN:%d,bind=127.0.0.1" % socat_port, "OPEN:/dev/null"])
            wait_listening(socat_port)
            start = time.perf_counter()
            send = sender(socat_port, args.bytes)
            receiver.wait()
            best_socat = min(best_socat, time.perf_counter() - start)
            send.wait()
    finally:
        stop(game)
    return best_game, best_socat


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("korvel")
    parser.add_argument("ws_wad")
    parser.add_argument("tcp_wad")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--count", type=int, default=100000)
    parser.add_argument("--window", type=int, default=64)
    parser.add_argument("--bytes", type=int, default=1 << 30)
    args = parser.parse_args()

    rows = []
    game, node = bench_ws(args)
    rows.append(("ws echo, %d x 1 KiB (node ws 8.11)" % args.count, game, node, 1.5))
    game, socat = bench_tcp(args)
    rows.append(("raw TCP in, %d MiB (socat)" % (args.bytes >> 20), game, socat, 1.5))

    print("%-40s %11s %11s %8s %7s" % ("best of %d rounds" % args.rounds, "korvel ms", "peer ms", "ratio", "target"))
    ok = True
    for name, ours, theirs, target in rows:
        ratio = ours / theirs
        ok = ok and ratio <= target
        print("%-40s %11.1f %11.1f %7.2fx %6.1fx" % (name, ours * 1e3, theirs * 1e3, ratio, target))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
