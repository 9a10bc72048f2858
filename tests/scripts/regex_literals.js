// Regular expression literals: each evaluation constructs a RegExp with the literal's pattern and
// flags. Positions are compared rather than printed: korvel gives them as integers, which print
// without a fraction.
function main() {
  const re = /ab+c/gi;
  show_debug_message(re instanceof RegExp);
  show_debug_message(re.source);
  show_debug_message(re.flags);
  show_debug_message(re.global);
  show_debug_message(re.test("xxABBBC"));
  show_debug_message(re.lastIndex === 7);
  const m = /(\d+)-(\d+)/.exec("from 12-345 on");
  show_debug_message([m[0], m[1], m[2], m.index === 5]);
  show_debug_message(/a\/b[/]/.exec("x a/b/ y")[0]);
  show_debug_message(/^x$/m.test("a\nx\nb"));
  show_debug_message(/x/y.sticky);
  // A literal in a loop makes a new object each time: lastIndex starts again at 0.
  const found = [];
  for (let i = 0; i < 2; i++) {
    const g = /o/g;
    found.push(g.exec("foo").index === 1);
  }
  show_debug_message(found);
  const first = /a/;
  const again = [];
  for (let i = 0; i < 2; i++) again.push(/a/);
  show_debug_message(again[0] === again[1]);
  show_debug_message(first.toString());
}
main();
