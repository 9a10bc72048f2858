// let, const and class bindings used before their declaration ran raise a ReferenceError, in the
// same function and through closures that run early; bindings used after it behave as before.
function main() {
  try { show_debug_message(early()); } catch (e) { show_debug_message(`${e.name}: ${e.message}`); }
  const K = 3;
  function early() { return K; }
  show_debug_message(early());
  try { x = 1; } catch (e) { show_debug_message(`${e.name}: ${e.message}`); }
  let x = 2;
  show_debug_message(x);
  try { let y = y + 1; } catch (e) { show_debug_message(`${e.name}: ${e.message}`); }
  let [a, b = a * 10] = [4];
  show_debug_message(b);
  try { let [c = d, d] = [undefined, 1]; } catch (e) { show_debug_message(`${e.name}: ${e.message}`); }
  const later = () => z;
  try { later(); } catch (e) { show_debug_message(`${e.name}: ${e.message}`); }
  let z = 9;
  show_debug_message(later());
  try { new C(); } catch (e) { show_debug_message(`${e.name}: ${e.message}`); }
  class C {}
  show_debug_message(typeof new C());
  let fs = [];
  for (let i = 0; i < 3; i++) fs.push(() => i);
  show_debug_message(fs.map((f) => f()).join(","));
  let u;
  show_debug_message(u === undefined);
}
main();
try { show_debug_message(f()); } catch (e) { show_debug_message(`${e.name}: ${e.message}`); }
const TOP = compute();
function f() { return TOP; }
function compute() { return 5; }
show_debug_message(f());
