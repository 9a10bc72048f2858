// The game that the debugger tests stop and step through. Line numbers matter to
// debugger_e2e.cjs: add's body is lines 4 and 5, the call in run is line 10.
function add(a, b) {
  const sum = a + b;
  return sum;
}
function run(count) {
  let total = 0;
  for (let i = 0; i < count; i++) {
    total = add(total, i);
    show_debug_message("step " + i);
  }
  return total;
}
const result = run(3);
show_debug_message("total " + result);
