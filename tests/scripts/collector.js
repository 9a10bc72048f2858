// A long run that makes far more garbage than one collection step allows: what the program still
// holds (in locals, in a list, in closures and arrays) must come through the collections intact.
function makeCounter(start) {
  let n = start;
  return function () { n = n + 1; return n; };
}

function run(count) {
  let kept;
  const counters = [];
  let total = 0;
  for (let i = 0; i < count; i++) {
    const item = { id: i, payload: { square: i * i }, tags: [i, "t"] };
    if (i % 1000 === 0) {
      kept = { item: item, next: kept };
      counters[i / 1000] = makeCounter(i);
    }
    total = (total + item.payload.square % 7) % 1000003;
  }
  let sum = 0;
  let links = 0;
  for (let link = kept; link !== undefined; link = link.next) {
    sum = sum + link.item.id + link.item.tags[0];
    links++;
  }
  let ticks = 0;
  for (let k = 0; k < count / 1000; k++) ticks = ticks + counters[k]() + counters[k]();
  show_debug_message(links);
  show_debug_message(sum);
  show_debug_message(ticks);
  show_debug_message(total);
}

run(60000);
