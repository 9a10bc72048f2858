// Promises: then-chains on settled and on pending promises, a pending promise resolved with
// several handlers waiting, and Promise.all over a few values. Every result is added into one
// total; the checksum prints from the end of a chain longer than any other, so an engine that
// runs handlers from a queue has run them all by then.
const M = 1000003;

function step(v) { return (v * 31 + 7) % M; }
function fail() { return 0; }

function run(n) {
  let total = 0;
  const add = function (v) { total = (total + v) % M; };
  for (let r = 0; r < n; r++) {
    let p = Promise.resolve(r);
    for (let i = 0; i < 8; i++) p = p.then(step);
    p.then(add);

    let resolve;
    const q = new Promise(function (res) { resolve = res; });
    q.then(step).then(step).then(add);
    q.then(add, fail);
    resolve(r);

    if (r % 16 === 0) Promise.all([Promise.resolve(r), r + 1, q]).then(function (v) { add(v[0] + v[1] + v[2]); });
  }
  let last = Promise.resolve(0);
  for (let i = 0; i < 32; i++) last = last.then(step);
  last.then(function () { show_debug_message(total); });
}

run(100000);
