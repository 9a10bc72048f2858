// Math functions in a loop: 2*10^6 rounds of floor, sqrt, abs, max, min, round, sin, hypot, pow
// and random, about 13 calls a round.
function run() {
  let s = 0;
  for (let i = 0; i < 2000000; i++) {
    const x = i * 0.37 - 1000;
    s += Math.floor(Math.sqrt(Math.abs(x)) * 10);
    s += Math.max(i % 13, 6) - Math.min(i % 11, 4);
    s += Math.round(x / 7);
    s += Math.floor(Math.sin(x) * 1000);
    s += Math.floor(Math.hypot(i % 100, 0.5));
    s += Math.pow(i % 9, 2);
    s += Math.floor(Math.random());
    s = ((s % 1000003) + 1000003) % 1000003;
  }
  return s;
}

show_debug_message(run());
