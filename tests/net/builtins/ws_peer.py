#!/usr/bin/env python3
"""A python3-websockets peer for the network built-ins' tests, on 127.0.0.1.

  ws_peer.py client PORT   connects to ws://127.0.0.1:PORT/chat, sends "hello" (text) and 00 01 02
                           (binary), prints each answer ("text ..." or "binary <hex>"), pings and
                           prints "pong" when answered, closes with 1000 and prints "closed <code>"
  ws_peer.py server        prints its port, echoes every message with its type and pings every
                           50 ms, printing "pong" for the first answered ping, until killed
"""
import asyncio
import sys

import websockets


def show(message):
    if isinstance(message, bytes):
        return "binary " + message.hex()
    return "text " + message


async def client(port):
    async with websockets.connect(f"ws://127.0.0.1:{port}/chat", ping_interval=None) as ws:
        await ws.send("hello")
        print(show(await ws.recv()), flush=True)
        await ws.send(b"\x00\x01\x02")
        print(show(await ws.recv()), flush=True)
        await asyncio.wait_for(await ws.ping(b"keep"), 10)
        print("pong", flush=True)
    print("closed", ws.close_code, flush=True)


async def server():
    ponged = False

    async def echo(ws, path=None):
        nonlocal ponged
        async def keepalive():
            nonlocal ponged
            while True:
                await asyncio.sleep(0.05)
                await asyncio.wait_for(await ws.ping(), 10)
                if not ponged:
                    ponged = True
                    print("pong", flush=True)
        pinger = asyncio.ensure_future(keepalive())
        try:
            async for message in ws:
                await ws.send(message)
        except websockets.ConnectionClosed:
            pass
        finally:
            pinger.cancel()
        print("closed", ws.close_code, flush=True)

    async with websockets.serve(echo, "127.0.0.1", 0, ping_interval=None) as running:
        print(running.sockets[0].getsockname()[1], flush=True)
        await asyncio.Future()


if sys.argv[1] == "client":
    asyncio.run(client(int(sys.argv[2])))
else:
    asyncio.run(server())
