// BigInt literals in every base the language writes them in. The console prints no BigInt value,
// so each is printed through its toString.
function main() {
  const literals = [0n, 10n, 0xffn, 0o17n, 0b1011n, 1_000_000n, 123456789012345678901234567890n,
    0xFFFFFFFFFFFFFFFFFFFFn, -1n, -0n, -0x10n];
  const out = [];
  for (const v of literals) out.push(v.toString());
  show_debug_message(out);
  show_debug_message(typeof 10n);
  show_debug_message(typeof -10n);
  show_debug_message(BigInt.asIntN(8, 255n).toString());
  show_debug_message(BigInt.asUintN(64, -1n).toString(16));
  show_debug_message(123456789012345678901234567890n.toString(36));
  // Each evaluation gives the value again, also in a loop.
  const texts = [];
  for (let i = 0; i < 3; i++) texts.push((7n).toString());
  show_debug_message(texts);
}
main();
