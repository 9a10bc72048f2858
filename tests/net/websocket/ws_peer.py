"""A python3-websockets peer for the transport's interop tests, on 127.0.0.1.

server: echoes every message with its own type, pings every 0.2 s and drops a peer that does not
        answer within 1 s; the text "bye" makes it close with 1000. Prints "port N" once
        listening, then "closed CODE" for each connection that ends.
client PORT: connects to ws://127.0.0.1:PORT/echo, checks text and binary echoes, pings and waits
        for the pong, then closes with 1000; prints one line per step.
"""
import asyncio
import sys

import websockets


async def echo(ws, path=None):
    try:
        async for message in ws:
            if message == "bye":
                await ws.close(1000, "done")
                break
            await ws.send(message)
    except websockets.ConnectionClosed:
        pass
    await ws.wait_closed()
    print(f"closed {ws.close_code}", flush=True)


async def serve():
    async with websockets.serve(echo, "127.0.0.1", 0, ping_interval=0.2, ping_timeout=1.0) as server:
        port = server.sockets[0].getsockname()[1]
        print(f"port {port}", flush=True)
        # Runs until the test closes our standard input.
        await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)


async def client(port):
    async with websockets.connect(f"ws://127.0.0.1:{port}/echo", ping_interval=None) as ws:
        await ws.send("h\u00e9llo")
        reply = await asyncio.wait_for(ws.recv(), 5)
        print("text", "ok" if reply == "h\u00e9llo" else repr(reply), flush=True)
        payload = bytes(range(256)) * 300
        await ws.send(payload)
        reply = await asyncio.wait_for(ws.recv(), 5)
        print("binary", "ok" if reply == payload else repr(reply[:16]), flush=True)
        pong = await ws.ping(b"are you there")
        await asyncio.wait_for(pong, 5)
        print("pong ok", flush=True)
        await ws.close(1000)
        print(f"closed {ws.close_code}", flush=True)


if __name__ == "__main__":
    if sys.argv[1] == "server":
        asyncio.run(serve())
    else:
        asyncio.run(client(int(sys.argv[2])))
