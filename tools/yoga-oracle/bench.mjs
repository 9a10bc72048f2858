// The node side of bench/flexpanel: the tree of bench/flexpanel_korvel.cpp (10,001 nodes) built,
// laid out and every position read with yoga-layout 3. Prints "<phase> <best milliseconds>".
import Yoga, { Direction, Edge, FlexDirection, Wrap } from 'yoga-layout';

const runs = Number(process.argv[2] ?? 5);
const best = { build: Infinity, layout: Infinity, read: Infinity, total: Infinity };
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
  best.build = Math.min(best.build, t1 - t0);
  best.layout = Math.min(best.layout, t2 - t1);
  best.read = Math.min(best.read, t3 - t2);
  best.total = Math.min(best.total, t3 - t0);
}
console.log(`nodes 10001 checksum ${Math.round(checksum / runs)}`);
for (const [phase, ms] of Object.entries(best)) console.log(`${phase} ${ms.toFixed(2)}`);
