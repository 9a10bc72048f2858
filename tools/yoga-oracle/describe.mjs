// Builds a yoga-layout 3 tree from a flex panel description: the same keys, strings and numbers
// as flexpanel_create_node reads them (lengths as numbers, "N%" or "auto").
const align = { auto: 0, 'flex-start': 1, center: 2, 'flex-end': 3, stretch: 4, baseline: 5, 'space-between': 6,
  'space-around': 7, 'space-evenly': 8, initial: 4 };
const justify = { 'flex-start': 0, center: 1, 'flex-end': 2, 'space-between': 3, 'space-around': 4, 'space-evenly': 5 };
const flexDirection = { column: 0, 'column-reverse': 1, row: 2, 'row-reverse': 3 };
const wrap = { initial: 0, 'no-wrap': 0, wrap: 1, 'wrap-reverse': 2 };
const display = { flex: 0, none: 1 };
const direction = { inherit: 0, ltr: 1, rtl: 2 };
const positionType = { static: 0, relative: 1, absolute: 2 };
const edges = { Left: 0, Top: 1, Right: 2, Bottom: 3, Start: 4, End: 5, Horizontal: 6, Vertical: 7, '': 8 };
const positions = { left: 0, top: 1, right: 2, bottom: 3, start: 4, end: 5, horizontal: 6, vertical: 7 };

// A length as the C library reads it: the leading decimal number (0 without one), percent when
// "%" follows it right away.
function length(value, allowAuto) {
  if (typeof value !== 'string') return Number(value);
  if (allowAuto && value.startsWith('auto')) return 'auto';
  const match = /^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?/.exec(value);
  const number = match ? parseFloat(match[0]) : 0;
  const rest = value.slice(match ? match[0].length : 0);
  return rest.startsWith('%') ? `${number}%` : number;
}

function applyStyle(node, key, value) {
  const enumOf = (table) => (typeof value === 'string' && value in table ? table[value] : undefined);
  const set = (fn, table) => { const v = enumOf(table); if (v !== undefined) fn.call(node, v); };
  switch (key) {
    case 'width': return node.setWidth(length(value, true));
    case 'height': return node.setHeight(length(value, true));
    case 'minWidth': return node.setMinWidth(length(value, false));
    case 'maxWidth': return node.setMaxWidth(length(value, false));
    case 'minHeight': return node.setMinHeight(length(value, false));
    case 'maxHeight': return node.setMaxHeight(length(value, false));
    case 'flexBasis': return node.setFlexBasis(length(value, true));
    case 'flex': return node.setFlex(Number(value));
    case 'flexGrow': return node.setFlexGrow(Number(value));
    case 'flexShrink': return node.setFlexShrink(Number(value));
    case 'aspectRatio': return node.setAspectRatio(Number(value));
    case 'alignContent': return set(node.setAlignContent, align);
    case 'alignItems': return set(node.setAlignItems, align);
    case 'alignSelf': return set(node.setAlignSelf, align);
    case 'justifyContent': return set(node.setJustifyContent, justify);
    case 'flexDirection': return set(node.setFlexDirection, flexDirection);
    case 'flexWrap': return set(node.setFlexWrap, wrap);
    case 'display': return set(node.setDisplay, display);
    case 'direction': return set(node.setDirection, direction);
    case 'position': case 'positionType': return set(node.setPositionType, positionType);
    case 'gap': return node.setGap(2, Number(value));
    case 'gapRow': case 'rowGap': return node.setGap(1, Number(value));
    case 'gapColumn': return node.setGap(0, Number(value));
    case 'marginInline': node.setMargin(0, length(value, false)); return node.setMargin(2, length(value, false));
    case 'border': case 'borderWidth': return node.setBorder(8, Number(value));
  }
  for (const [prefix, setter] of [['margin', 'setMargin'], ['padding', 'setPadding'], ['border', 'setBorder']]) {
    if (key.startsWith(prefix) && key.slice(prefix.length) in edges) {
      const edge = edges[key.slice(prefix.length)];
      return node[setter](edge, prefix === 'border' ? Number(value) : length(value, false));
    }
  }
  if (key in positions) return node.setPosition(positions[key], length(value, false));
  throw new Error(`unknown flexpanel style key ${key}`);
}

export function buildTree(Yoga, description) {
  const node = Yoga.Node.create();
  for (const [key, value] of Object.entries(description)) {
    if (key === 'nodes') {
      let index = 0;
      for (const child of value) {
        if (child === null || typeof child !== 'object') continue;
        node.insertChild(buildTree(Yoga, child), index++);
      }
    } else if (key !== 'name' && key !== 'data') {
      applyStyle(node, key, value);
    }
  }
  return node;
}

export function freeTree(root) {
  root.freeRecursive();
}
