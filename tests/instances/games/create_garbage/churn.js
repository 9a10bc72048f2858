// Makes `count` small objects that die at once (each an object holding an array) and counts them.
function churn(count) {
  let made = 0;
  for (let i = 0; i < count; i++) made = { i, s: [i] }.s[0] + 1;
  globalThis.made += made;
}
