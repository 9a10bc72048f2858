// Objects with many properties keep them in a layout of their own that changes in place. A read or
// write site that remembers where a property lives must notice when a deletion moves the slots,
// when a property turns into an accessor or read-only, and when another such object comes by.
function big(tag) {
  const o = {};
  for (let i = 0; i < 40; i++) o["p" + String(i)] = tag + String(i);
  return o;
}
function readP35(o) { return o.p35; }
function writeP35(o, v) { o.p35 = v; }

const a = big("a");
const b = big("b");
const seen = [];
for (let i = 0; i < 3; i++) seen.push(readP35(a));
seen.push(readP35(b));
delete a.p2;  // every later slot moves down one
seen.push(readP35(a));
a.extra = "x";  // an addition moves nothing
seen.push(readP35(a));
show_debug_message(seen.join(" "));

writeP35(a, "w1");
writeP35(a, "w2");
delete a.p0;
writeP35(a, "w3");
show_debug_message(a.p35 + " " + a.p36 + " " + a.p34);

Object.defineProperty(a, "p35", { get() { return "getter"; }, configurable: true });
show_debug_message(readP35(a));
Object.defineProperty(a, "p35", { value: "fixed", writable: false });
try {
  writeP35(a, "refused");
} catch (e) {
  // refused loudly or quietly: either way the value stays
}
show_debug_message(readP35(a));

// Globals live on the global object, which is past the same size: reads through a function's
// site follow a deletion that moves a global's slot.
globalThis.firstGlobal = 1;
globalThis.secondGlobal = 2;
function readSecond() { return secondGlobal; }
const globals = [readSecond(), readSecond()];
delete globalThis.firstGlobal;
globals.push(readSecond());
globalThis.secondGlobal = 3;
globals.push(readSecond());
show_debug_message(globals.join(" "));

// Math is one of those objects too.
function floorOf(x) { return Math.floor(x); }
const floors = [floorOf(2.5)];
const savedFloor = Math.floor;
Math.floor = function () { return "replaced"; };
floors.push(floorOf(2.5));
Math.floor = savedFloor;
delete Math.abs;
floors.push(floorOf(3.5));
show_debug_message(floors.join(" "));
