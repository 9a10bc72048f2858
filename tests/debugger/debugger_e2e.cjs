'use strict';
// End-to-end test of the script debugger: runs `korvel --debugger` on debuggee.twir with port 0
// and drives it as a client would. Exits 0 when every check passes and 1 on the first failure.
// Usage: node debugger_e2e.cjs --korvel <korvel> --program <debuggee.twir>

const net = require('net');
const { spawn } = require('child_process');

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];

const HANDSHAKE = Buffer.from([0x4b, 0x52, 0x56, 0x4c, 0x4b, 0x44, 0x42, 0x47, 1, 0, 0, 0, 0xde, 0xc0, 0xad, 0xde]);
const TIMEOUT_MS = 15000;
const MAX_PAYLOAD = 1048576;

function fail(message) {
  throw new Error(message);
}

function check(condition, message) {
  if (!condition) fail(message);
}

function frame(json) {
  const payload = Buffer.from(JSON.stringify(json), 'utf8');
  const header = Buffer.alloc(12);
  header.writeUInt32LE(0xdeadc0de, 0);
  header.writeUInt32LE(12, 4);
  header.writeInt32LE(payload.length, 8);
  return Buffer.concat([header, payload]);
}

// korvel with --debugger; collects its output and reports the port it listens on.
const games = [];

class Game {
  constructor() {
    games.push(this);
    this.output = '';
    this.exited = new Promise((resolve) => {
      this.child = spawn(args.korvel, ['--debugger', '--nowad', '--noloop', '--norendering', '--noaudio',
                                       `--interpret=${args.program}`],
                         { env: { ...process.env, KORVEL_DEBUGGER_PORT: '0' } });
      this.child.stdout.on('data', (d) => { this.output += d.toString(); });
      this.child.stderr.on('data', (d) => { this.output += d.toString(); });
      this.child.on('exit', (code) => resolve(code));
    });
  }

  async port() {
    const found = await Promise.race([
      this.waitFor(/Korvel Debugger listening on 127\.0\.0\.1:(\d+)\n/),
      this.exited.then(() => null),
    ]);
    if (!found) {
      console.log(`korvel --debugger never reported its listener.\n${this.output}`);
      process.exit(1);
    }
    return Number(found[1]);
  }

  async waitFor(pattern) {
    const deadline = Date.now() + TIMEOUT_MS;
    while (Date.now() < deadline) {
      const m = this.output.match(pattern);
      if (m) return m;
      await new Promise((r) => setTimeout(r, 10));
    }
    fail(`korvel never wrote ${pattern}; its output:\n${this.output}`);
  }

  async exitCode() {
    const timer = setTimeout(() => this.child.kill('SIGKILL'), TIMEOUT_MS);
    const code = await this.exited;
    clearTimeout(timer);
    return code;
  }
}

class Client {
  static async connect(port) {
    const c = new Client();
    await new Promise((resolve, reject) => {
      c.socket = net.connect(port, '127.0.0.1', resolve);
      c.socket.on('error', reject);
    });
    c.socket.on('data', (d) => {
      c.buffer = Buffer.concat([c.buffer, d]);
      c.pump();
    });
    c.socket.on('close', () => {
      c.closed = true;
      c.pump();
    });
    return c;
  }

  constructor() {
    this.buffer = Buffer.alloc(0);
    this.messages = [];
    this.waiters = [];
    this.closed = false;
    this.nextId = 1;
  }

  pump() {
    while (this.buffer.length >= 12) {
      check(this.buffer.readUInt32LE(0) === 0xdeadc0de && this.buffer.readUInt32LE(4) === 12, 'bad packet header from korvel');
      const length = this.buffer.readInt32LE(8);
      check(length >= 0 && length <= MAX_PAYLOAD, `a packet of ${length} bytes from korvel`);
      if (this.buffer.length < 12 + length) break;
      this.messages.push(JSON.parse(this.buffer.subarray(12, 12 + length).toString('utf8')));
      this.buffer = this.buffer.subarray(12 + length);
    }
    for (const w of this.waiters.splice(0)) w();
  }

  async next(what) {
    const deadline = Date.now() + TIMEOUT_MS;
    while (this.messages.length === 0) {
      if (this.closed) fail(`connection closed while waiting for ${what}`);
      if (Date.now() > deadline) fail(`no message while waiting for ${what}`);
      await new Promise((r) => { this.waiters.push(r); setTimeout(r, 50); });
    }
    return this.messages.shift();
  }

  async request(name, members = {}) {
    const id = this.nextId++;
    this.socket.write(frame({ id, request: name, ...members }));
    const reply = await this.next(`the reply to ${name}`);
    check(reply.reply === name && reply.id === id, `reply out of order: ${JSON.stringify(reply)}`);
    return reply;
  }

  async ok(name, members = {}) {
    const reply = await this.request(name, members);
    check(reply.ok === true, `${name} failed: ${JSON.stringify(reply)}`);
    return reply;
  }

  async stopped(what) {
    const event = await this.next(what);
    check(event.event === 'stopped', `expected a stopped event for ${what}, got ${JSON.stringify(event)}`);
    return event;
  }

  async waitClosed() {
    const deadline = Date.now() + TIMEOUT_MS;
    while (!this.closed) {
      if (Date.now() > deadline) fail('korvel kept a connection it should have closed');
      await new Promise((r) => setTimeout(r, 10));
    }
  }

  close() {
    this.socket.destroy();
  }
}

function variable(list, name) {
  const v = list.find((x) => x.name === name);
  check(v, `no variable ${name} in ${JSON.stringify(list)}`);
  return v.value;
}

// Breakpoint, stop with locals, step over and out, a refused second client, a client with a bad
// handshake whose breakpoint never takes, and a clean run to the end.
async function stepping() {
  const game = new Game();
  const port = await game.port();

  const bad = await Client.connect(port);
  const wrong = Buffer.from(HANDSHAKE);
  wrong[5] ^= 0x20;
  bad.socket.write(Buffer.concat([wrong, frame({ id: 1, request: 'setBreakpoint', file: 'debuggee.js', line: 11 })]));
  await bad.waitClosed();
  await game.waitFor(/Korvel Debugger disconnected: Malformed handshake packet\n/);

  const client = await Client.connect(port);
  client.socket.write(HANDSHAKE);
  check((await client.stopped('the start')).reason === 'start', 'the first stop is not the start');

  const second = await Client.connect(port);
  second.socket.write(HANDSHAKE);
  await second.waitClosed();
  await game.waitFor(/Korvel Debugger: already have client; discarding incoming connection\n/);

  const missing = await client.request('setBreakpoint', { file: 'nowhere.js', line: 4 });
  check(missing.ok === false, 'a breakpoint in a file that is not loaded was set');
  const blank = await client.request('setBreakpoint', { file: 'debuggee.js', line: 2 });
  check(blank.ok === false, 'a breakpoint on a line without code was set');

  const bp = (await client.ok('setBreakpoint', { file: 'debuggee.js', line: 4 })).breakpoint;
  await client.ok('continue');
  let stop = await client.stopped('the breakpoint');
  check(stop.reason === 'breakpoint' && stop.breakpoint === bp, `wrong stop ${JSON.stringify(stop)}`);
  check(stop.function === 'add' && stop.file === 'debuggee.js' && stop.line === 4, `wrong place ${JSON.stringify(stop)}`);

  const frames = (await client.ok('stack')).frames;
  check(frames.length >= 3 && frames[0].function === 'add' && frames[1].function === 'run' && frames[1].line === 12,
        `wrong stack ${JSON.stringify(frames)}`);
  const locals = (await client.ok('variables', { frame: 0 })).variables;
  check(/^0(\.0)?$/.test(variable(locals, 'a')) && /^0(\.0)?$/.test(variable(locals, 'b')), `wrong locals ${JSON.stringify(locals)}`);
  const outer = (await client.ok('variables', { frame: 1 })).variables;
  check(/^3(\.0)?$/.test(variable(outer, 'count')), `wrong caller locals ${JSON.stringify(outer)}`);
  const info = outer.find((x) => x.name === 'info');
  check(info && info.handle > 0, `the object in the caller has no handle: ${JSON.stringify(outer)}`);
  const props = (await client.ok('properties', { handle: info.handle })).properties;
  check(/^3(\.0)?$/.test(variable(props, 'runs')), `wrong properties ${JSON.stringify(props)}`);
  check((await client.request('variables', { frame: 99 })).ok === false, 'a frame that does not exist was read');
  check((await client.request('properties', { handle: 424242 })).ok === false, 'an unknown handle was read');

  await client.ok('stepOver');
  stop = await client.stopped('step over');
  check(stop.reason === 'step' && stop.function === 'add' && stop.line === 5, `step over stopped at ${JSON.stringify(stop)}`);

  await client.ok('stepOut');
  stop = await client.stopped('step out');
  check(stop.reason === 'step' && stop.function === 'run', `step out stopped at ${JSON.stringify(stop)}`);

  // Into: from run's next lines into add (its entry, on the declaration's line, or its first
  // statement), never into the native call of line 13.
  for (let i = 0; i < 8 && stop.function !== 'add'; i++) {
    await client.ok('stepInto');
    stop = await client.stopped('step into');
    check(stop.reason === 'step' && (stop.function === 'run' || stop.function === 'add'), `step into stopped at ${JSON.stringify(stop)}`);
  }
  check(stop.function === 'add' && stop.line <= 4, `step into never reached add: ${JSON.stringify(stop)}`);

  await client.ok('clearBreakpoint', { breakpoint: bp });
  check((await client.request('clearBreakpoint', { breakpoint: bp })).ok === false, 'a breakpoint was cleared twice');
  await client.ok('continue');
  const code = await game.exitCode();
  check(code === 0, `korvel exited with ${code}:\n${game.output}`);
  check(/\n2(\.0)?\n3(\.0)?\n/.test(game.output), `the game did not run to its end:\n${game.output}`);
  client.close();
}

// A client that disconnects while stopped: the game resumes with its code restored and ends.
async function disconnectWhileStopped() {
  const game = new Game();
  const port = await game.port();
  const client = await Client.connect(port);
  client.socket.write(HANDSHAKE);
  await client.stopped('the start');
  await client.ok('setBreakpoint', { file: 'debuggee.js', line: 4 });
  await client.ok('continue');
  await client.stopped('the breakpoint');
  client.close();
  const code = await game.exitCode();
  check(code === 0, `korvel exited with ${code}:\n${game.output}`);
  check(/Korvel Debugger disconnected: .+\n/.test(game.output), `no disconnect line:\n${game.output}`);
  check(/\n0(\.0)?\n1(\.0)?\n2(\.0)?\n3(\.0)?\n/.test(game.output), `the game did not resume:\n${game.output}`);
}

// A list that goes on over several replies: every entry, in order.
async function allPages(client, name, members, key) {
  const entries = [];
  let pages = 0;
  for (let start = 0; start !== undefined; pages++) {
    const reply = await client.ok(name, { ...members, start });
    entries.push(...reply[key]);
    check(reply.next === undefined || reply.next > start, `${name} went back: ${reply.next} after ${start}`);
    start = reply.next;
  }
  return { entries, pages };
}

// A text read piece by piece through its handle.
async function wholeText(client, handle) {
  const pieces = [];
  for (let offset = 0; offset !== undefined;) {
    const reply = await client.ok('text', { handle, offset });
    pieces.push(Buffer.from(reply.text, 'utf8'));
    check(reply.next === undefined || reply.next === offset + pieces[pieces.length - 1].length,
          `text piece at ${offset} ends at ${reply.next}`);
    offset = reply.next;
  }
  return { text: Buffer.concat(pieces).toString('utf8'), pieces: pieces.length };
}

// Connections that send no handshake, or part of one, are given up after their time; a string
// and an object too long for one reply are read in pieces and pages, no packet above 1 MiB.
async function silentClientsAndLongValues() {
  const game = new Game();
  const port = await game.port();
  const silent = await Client.connect(port);
  await silent.waitClosed();
  await game.waitFor(/Korvel Debugger disconnected: Handshake timed out\n/);
  const partial = await Client.connect(port);
  partial.socket.write(HANDSHAKE.subarray(0, 7));
  await partial.waitClosed();
  // The game's line may reach us after the socket's close does.
  await game.waitFor(/Handshake timed out\n[^]*Handshake timed out\n/);
  check(game.output.split('Handshake timed out').length === 3, `two time-outs expected:\n${game.output}`);

  const client = await Client.connect(port);
  client.socket.write(HANDSHAKE);
  await client.stopped('the start');
  await client.ok('setBreakpoint', { file: 'debuggee.js', line: 24 });
  await client.ok('continue');
  const stop = await client.stopped('the breakpoint in longValues');
  check(stop.function === 'longValues' && stop.line === 24, `wrong stop ${JSON.stringify(stop)}`);

  const locals = (await client.ok('variables', { frame: 0 })).variables;
  const text = locals.find((x) => x.name === 'text');
  const expected = `"${'ab'.repeat(700000)}"`;
  check(text && text.length === expected.length && text.text > 0 && expected.startsWith(text.value) &&
        text.value.length <= 4096, `the long string is not listed as cut: ${JSON.stringify(text).slice(0, 300)}`);
  const whole = await wholeText(client, text.text);
  check(whole.pieces >= 2 && whole.text === expected, `the long string read back in ${whole.pieces} pieces is wrong`);

  const parts = locals.find((x) => x.name === 'parts');
  check(parts && parts.handle > 0, `no handle for parts: ${JSON.stringify(parts)}`);
  const props = await allPages(client, 'properties', { handle: parts.handle }, 'properties');
  check(props.pages >= 2, `400 properties of 4 KB came in ${props.pages} page(s)`);
  check(props.entries.length === 400 && props.entries.every((p, i) => p.name === `p${i}`),
        `wrong properties: ${props.entries.length} entries`);
  check((await client.request('text', { handle: text.text, offset: 2 * expected.length })).ok === false,
        'a text was read past its end');

  await client.ok('continue');
  const code = await game.exitCode();
  check(code === 0, `korvel exited with ${code}:\n${game.output}`);
  check(/\n1400400(\.0)?\n/.test(game.output), `the game did not run to its end:\n${game.output}`);
  client.close();
}

(async () => {
  try {
    await stepping();
    await disconnectWhileStopped();
    await silentClientsAndLongValues();
    console.log('debugger end to end: all checks passed');
  } catch (e) {
    console.log(`FAILED: ${e.message}`);
    for (const g of games) g.child.kill('SIGKILL');
    process.exit(1);
  }
})();
