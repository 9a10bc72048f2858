// The node side of bench/flexpanel: the tree of bench/flexpanel_korvel.cpp (10,001 nodes) built,
// laid out and every position read with yoga-layout 3. Prints "<phase> <median milliseconds>".
import Yoga, { Direction, Edge, FlexDirection, Wrap } from 'yoga-layout';

const runs = Number(process.argv[2] ?? 5);
const times = { build: [], layout: [], read: [], total: [] };
let checksum = 0;
for (let run = 0; run < runs; run++) {
  const nodes = [];
  const t0 = performance.now();
  const root = Yoga.Node.create();
  root.setWidth(1200);
  root.setFlexDirection(FlexDirection.Row);
  root.setFlexWrap(Wrap.Wrap);
  root.setPadding(Edge.All, 4);
  nodes.push(root);
  for (let c = 0; c < 100; c++) {
    const column = Yoga.Node.create();
    column.setWidth(110);
    column.setPadding(Edge.All, 2);
    column.setMargin(Edge.All, 1);
    root.insertChild(column, c);
    nodes.push(column);
    for (let i = 0; i < 99; i++) {
      const leaf = Yoga.Node.create();
      leaf.setHeight(8 + (i % 5));
      leaf.setMargin(Edge.All, 1);
      if (i % 3 === 0) leaf.setFlexGrow(1);
      column.insertChild(leaf, i);
      nodes.push(leaf);
    }
  }
  const t1 = performance.now();
  root.calculateLayout(1200, undefined, Direction.LTR);
  const t2 = performance.now();
  for (const node of nodes) {
    const box = node.getComputedLayout();
    checksum += box.left + box.top;
  }
  const t3 = performance.now();
  root.freeRecursive();
  times.build.push(t1 - t0);
  times.layout.push(t2 - t1);
  times.read.push(t3 - t2);
  times.total.push(t3 - t0);
}
const median = (values) => {
  const sorted = values.slice().sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
console.log(`nodes 10001 checksum ${Math.round(checksum / runs)}`);
for (const [phase, values] of Object.entries(times)) console.log(`${phase} ${median(values).toFixed(2)}`);
