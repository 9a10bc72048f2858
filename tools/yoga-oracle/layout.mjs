// Lays out the flex panel fixtures with yoga-layout 3 and writes their expected layouts.
// Each fixture is a flex panel description (the keys flexpanel_create_node reads) with the
// available size and direction; the answer lists every node's computed box in pre-order.
//
// Usage: node tools/yoga-oracle/layout.mjs tests/ui/flex_fixtures.json tests/ui/flex_expected.json
import fs from 'node:fs';
import { buildTree, freeTree } from './describe.mjs';
import Yoga from 'yoga-layout';

const [input, output] = process.argv.slice(2);
const fixtures = JSON.parse(fs.readFileSync(input, 'utf8'));
const result = {};
for (const fixture of fixtures) {
  const root = buildTree(Yoga, fixture.tree);
  root.calculateLayout(fixture.width ?? undefined, fixture.height ?? undefined, fixture.direction ?? 1);
  const boxes = [];
  const walk = (node) => {
    const l = node.getComputedLayout();
    boxes.push([l.left, l.top, l.width, l.height]);
    for (let i = 0; i < node.getChildCount(); i++) walk(node.getChild(i));
  };
  walk(root);
  result[fixture.name] = boxes;
  freeTree(root);
}
let text = '{\n';
text += Object.entries(result).map(([name, boxes]) => `  ${JSON.stringify(name)}: ${JSON.stringify(boxes)}`).join(',\n');
text += '\n}\n';
fs.writeFileSync(output, text);
console.log(`${Object.keys(result).length} layouts written to ${output}`);
