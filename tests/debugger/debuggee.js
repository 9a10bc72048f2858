// The game that the debugger tests stop and step through. Line numbers matter to
// debugger_e2e.cjs: add's body is lines 4 to 6, the call in run is line 12, longValues' return line 24.
function add(a, b) {
  const sum = a + b;
  const twice = sum * 2;
  return twice / 2;
}
function run(count) {
  let total = 0;
  const info = { runs: count };
  for (let i = 0; i < count; i++) {
    total = add(total, i);
    show_debug_message(i);
  }
  return total;
}
const result = run(3);
show_debug_message(result);
// Values too long for one reply: debugger_e2e.cjs stops on line 24 and reads them in pieces.
function longValues(size) {
  const text = 'ab'.repeat(size);
  const parts = {};
  for (let i = 0; i < 400; i++) parts['p' + String(i)] = text.slice(0, 4000) + String(i);
  return text.length + Object.keys(parts).length;
}
show_debug_message(longValues(700000));
