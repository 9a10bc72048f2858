// A counted loop of 10^7 iterations with integer arithmetic on locals.
function run() {
  let s = 0;
  for (let i = 0; i < 10000000; i++) {
    s = (s + i * 3 + (i % 7)) % 1000003;
  }
  return s;
}

show_debug_message(run());
