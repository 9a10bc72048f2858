// Async functions: awaits of async calls and of plain values, async calls nested two deep, and an
// async generator walked by for await. Every promise is settled when it is awaited.
async function leaf(x) {
  return x + 1;
}

async function middle(x) {
  let t = await leaf(x);
  t += await x;
  return t;
}

async function* numbers(n) {
  for (let i = 0; i < n; i++) yield i;
}

async function run(n) {
  let total = 0;
  for (let i = 0; i < n; i++) total = (total + (await middle(i % 1000))) % 1000003;
  for await (const v of numbers(n / 4)) total = (total + v) % 1000003;
  return total;
}

run(200000).then((total) => show_debug_message(total));
