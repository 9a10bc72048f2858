// Method calls through a class: small bodies, so the call itself dominates.
class Counter {
  constructor(step) {
    this.n = 0;
    this.step = step;
  }
  add(k) {
    this.n = (this.n + k * this.step) % 1000003;
    return this;
  }
  value() {
    return this.n;
  }
}

class Accumulator {
  constructor() {
    this.total = 0;
  }
  take(counter) {
    this.total = (this.total + counter.value()) % 1000033;
  }
}

function run(n) {
  const c1 = new Counter(3);
  const c2 = new Counter(7);
  const acc = new Accumulator();
  for (let i = 0; i < n; i++) {
    c1.add(i);
    c2.add(i).add(1);
    acc.take(c1);
    acc.take(c2);
  }
  return acc.total + c1.value() + c2.value();
}

show_debug_message(run(1000000));
