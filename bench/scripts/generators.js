// A generator hands out a million numbers, one per next, and a loop sums them.
function* numbers(n) {
  for (let i = 0; i < n; i++) yield i;
}

function sum(n) {
  let total = 0;
  const it = numbers(n);
  for (let r = it.next(); !r.done; r = it.next()) total = total + r.value;
  return total;
}

show_debug_message(sum(1000000));
