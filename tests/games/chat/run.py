#!/usr/bin/env python3
"""Runs the chat game with its peer and compares the transcript.

Usage: run.py <korvel> <game.wad> <work folder> [--update]  (--update rewrites expected.out)

The game's three ports (lobby, room, UDP) are picked free by the system and handed to the game
on its command line with the peer's UDP port. The peer waits for the game's "go" datagram,
answers with a framed datagram, waits for "welcome", then joins the room with a
python3-websockets client: text and binary echoed, a ping answered, a clean close. The transcript
is the game's standard output, then the peer's lines.
"""
import asyncio
import os
import shutil
import socket
import struct
import subprocess
import sys
import threading

try:
    import websockets
except ImportError:
    # The Debian package serves the system's interpreter; a version manager's may come first.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

HERE = os.path.dirname(os.path.abspath(__file__))
TIMEOUT = 60


def free_port(kind):
    """A port the system picks for a dual-stack socket of the kind; closed again at once."""
    s = socket.socket(socket.AF_INET6, kind)
    s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
    s.bind(("::", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def hexbytes(data):
    return " ".join("%02x" % b for b in data)


class Peer:
    def __init__(self, room_port, game_udp_port):
        self.room_port = room_port
        self.game_udp = ("127.0.0.1", game_udp_port)
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind(("127.0.0.1", 0))
        self.udp.settimeout(0.2)
        self.port = self.udp.getsockname()[1]
        self.lines = []
        self.stop = threading.Event()

    def receive(self):
        """The next datagram; stops when the game has ended."""
        while not self.stop.is_set():
            try:
                return self.udp.recvfrom(65536)[0]
            except socket.timeout:
                pass
        raise TimeoutError("the game ended first")

    def run(self):
        try:
            self.lines.append("udp %r" % self.receive())
            payload = b"hello from python"
            self.udp.sendto(struct.pack("<IIi", 0xDEADC0DE, 12, len(payload)) + payload, self.game_udp)
            self.lines.append("udp %r" % self.receive())
            asyncio.run(asyncio.wait_for(self.talk(), TIMEOUT))
        except Exception as e:  # the transcript shows what went wrong
            self.lines.append("failed: %s: %s" % (type(e).__name__, e))
        finally:
            self.udp.close()

    async def talk(self):
        async with websockets.connect("ws://127.0.0.1:%d/chat" % self.room_port, ping_interval=None) as ws:
            await ws.send("hello from python")
            echo = await ws.recv()
            self.lines.append("text echo %r (%s)" % (echo, type(echo).__name__))
            await ws.send(bytes([0, 1, 2, 0xFE, 0xFF]))
            echo = await ws.recv()
            self.lines.append("binary echo %s (%s)" % (hexbytes(echo) if isinstance(echo, bytes) else repr(echo),
                                                       type(echo).__name__))
            pong = await ws.ping(b"still there?")
            await pong
            self.lines.append("pong")
            await ws.close(1000)
            self.lines.append("closed %s" % ws.close_code)


def main():
    korvel, game, work = sys.argv[1:4]
    update = "--update" in sys.argv[4:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "data"))
    lobby, room, udp = free_port(socket.SOCK_STREAM), free_port(socket.SOCK_STREAM), free_port(socket.SOCK_DGRAM)
    peer = Peer(room, udp)
    thread = threading.Thread(target=peer.run, daemon=True)
    thread.start()
    env = dict(os.environ, LOCALAPPDATA=os.path.join(work, "data"))
    try:
        result = subprocess.run([korvel, "--wad=" + game, "--norendering", "--noaudio", str(lobby), str(room), str(udp),
                                 str(peer.port)], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=TIMEOUT + 30)
        out, err, code = result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace"), result.returncode
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"").decode("utf-8", "replace")
        err, code = (e.stderr or b"").decode("utf-8", "replace"), "timeout"
    peer.stop.set()
    thread.join(TIMEOUT)
    # What differs from run to run: the game's path and the ports.
    out = out.replace(os.path.abspath(game), "<game>")
    for port, name in ((lobby, "<lobby>"), (room, "<room>"), (udp, "<udp>"), (peer.port, "<peer>")):
        out = out.replace(str(port), name)
    out += "--- peer ---\n" + "".join(line + "\n" for line in peer.lines)
    expected_path = os.path.join(HERE, "expected.out")
    if update:
        with open(expected_path, "w") as f:
            f.write(out)
    with open(expected_path) as f:
        expected = f.read()
    if out != expected or code != 0:
        sys.stdout.write("--- transcript ---\n" + out + "--- stderr ---\n" + err)
        sys.stdout.write("exit code {}\n".format(code))
        import difflib
        sys.stdout.writelines(difflib.unified_diff(expected.splitlines(True), out.splitlines(True), "expected", "got"))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
