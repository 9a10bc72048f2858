// Entries given as script arrays: their elements have no property names until something asks.
function fromPairs() {
  return Object.fromEntries([
    ['made', 5],
    ['kept', 'yes'],
  ]);
}
const o = fromPairs();
show_debug_message(o.made);
show_debug_message(o.kept);
