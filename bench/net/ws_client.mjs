// Drives a WebSocket echo server: COUNT binary messages of 1 KiB, at most WINDOW unanswered at a
// time, each echo checked for its length and kind. Prints "ms <wall time from open to the last
// echo>". The same client times korvel's room and node's echo server.
// Usage: node ws_client.mjs <url> [count] [window]
import WebSocket from "ws";

const [url, countArg, windowArg] = process.argv.slice(2);
const count = Number(countArg ?? 100000);
const window = Number(windowArg ?? 64);
const payload = Buffer.alloc(1024);
for (let i = 0; i < payload.length; i++) payload[i] = (i * 31) & 0xff;

let sent = 0;
let received = 0;
let start = 0n;
const ws = new WebSocket(url, { perMessageDeflate: false });
const send = () => {
  ws.send(payload, { binary: true });
  sent++;
};
ws.on("open", () => {
  start = process.hrtime.bigint();
  while (sent < window && sent < count) send();
});
ws.on("message", (data, isBinary) => {
  if (!isBinary || data.length !== payload.length) {
    console.error(`bad echo ${received}: ${data.length} bytes, binary ${isBinary}`);
    process.exit(1);
  }
  received++;
  if (sent < count) send();
  if (received === count) {
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    console.log(`ms ${ms.toFixed(1)}`);
    ws.close(1000);
  }
});
ws.on("error", (e) => {
  console.error(e.message);
  process.exit(1);
});
