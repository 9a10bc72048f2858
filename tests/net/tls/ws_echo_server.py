#!/usr/bin/env python3
"""A WebSocket echo server (python3-websockets) for the ws and wss client's tests.

Usage: ws_echo_server.py [CERT KEY]. Listens on 127.0.0.1 at a free port (over TLS when given a
certificate and key), prints the port on the first line of standard output and serves until its
standard input closes. It offers the subprotocol "chat". Every message comes back as it was
sent (text as text, binary as binary), except the text "whoami", which is answered with the
request path and the chosen subprotocol separated by a blank.
"""
import asyncio
import ssl
import sys

import websockets


async def echo(ws):
    async for message in ws:
        if message == "whoami":
            await ws.send("%s %s" % (ws.path, ws.subprotocol))
        else:
            await ws.send(message)


async def main():
    context = None
    if len(sys.argv) == 3:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[1], sys.argv[2])
    async with websockets.serve(echo, "127.0.0.1", 0, ssl=context, subprotocols=["chat"]) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)


if __name__ == "__main__":
    asyncio.run(main())
