// Maps an array past the dense limit again and again: every mapping makes an object holding an
// array per element. The array being walked came with the creation's variables.
function mapper_create() {
  const numbers = this.numbers;
  for (let i = 0; i < 5000; i++) numbers.push(i);
  let made = 0;
  let sum = 0;
  for (let k = 0; k < 40; k++) {
    const mapped = numbers.map(x => ({ x, s: [x] }));
    made += mapped.length;
    sum += mapped[k * 100].s[0];
  }
  const sorted = numbers.slice(0, 2000).sort((a, b) => ({ a, s: [b] }).s[0] - a);
  show_debug_message(`map: ${made} made, sum ${sum}, numbers ${numbers.length} from ${numbers[0]} to ${numbers[4999]}`);
  show_debug_message(`sort with a comparator: first ${sorted[0]}, last ${sorted[1999]}`);
  instance_destroy();
}
