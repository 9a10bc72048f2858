'use strict';
// Async functions. An async function's body runs on the generator scheme (see generators.js): it
// becomes a generator function of its own whose every await is a stop, and the async function
// itself an ordinary function that hands that generator function, its this value and its
// arguments to "@@AsyncFunctionStart@@". The runtime makes the generator, drives it from await to
// await and returns the function's promise. So
//
//   async function f(a, b = 1) { body }
//
// is compiled as
//
//   function f(%arg0%, ...%rest%) {
//     return @@AsyncFunctionStart@@(function* (a, b = 1) { body }, this, %rest%, %arg0%);
//   }
//
// The leading names keep the function's length; the parameters themselves are bound by the inner
// function, so an error in a default value rejects the promise instead of being thrown. For an
// arrow the inner function's this is the this the arrow sees. Async generators need none of
// this: they are generators with awaits in them.
//
// The inner function is no method and no arrow, so super, and the arguments of an async arrow
// (those of the function around it), would not reach what they name there: they are refused.

const START = '@@AsyncFunctionStart@@';
const REST = '%rest%';

function at(node, props) {
  return { ...props, start: node.start, end: node.end, loc: node.loc };
}

const id = (node, name) => at(node, { type: 'Identifier', name });

// The number of parameters before the first default value or rest element: the length.
function lengthOf(params) {
  let n = 0;
  for (const p of params) {
    if (p.type === 'AssignmentPattern' || p.type === 'RestElement') break;
    n++;
  }
  return n;
}

// The first node of the body that names something of the function around it, outside inner
// functions that have their own.
function firstOuterReference(node, isArrow) {
  if (!node || typeof node.type !== 'string') return null;
  if (node.type === 'Super') return { node, what: "'super' in an async function" };
  if (isArrow && node.type === 'Identifier' && node.name === 'arguments') {
    return { node, what: "'arguments' in an async arrow function" };
  }
  if (node.type === 'FunctionDeclaration' || node.type === 'FunctionExpression') return null;
  for (const key of Object.keys(node)) {
    if (key === 'loc') continue;
    const v = node[key];
    const list = Array.isArray(v) ? v : [v];
    for (const e of list) {
      const found = e && typeof e === 'object' ? firstOuterReference(e, isArrow) : null;
      if (found) return found;
    }
  }
  return null;
}

function lowerAsyncFunction(fn, fail) {
  const isArrow = fn.type === 'ArrowFunctionExpression';
  for (const part of [...fn.params, fn.body]) {
    const found = firstOuterReference(part, isArrow);
    if (found) fail(found.node, `${found.what} is not supported`);
  }
  const body = fn.body.type === 'BlockStatement'
    ? fn.body
    : at(fn.body, { type: 'BlockStatement', body: [at(fn.body, { type: 'ReturnStatement', argument: fn.body })] });
  const inner = at(fn, {
    type: 'FunctionExpression', id: null, params: fn.params, body, generator: true, async: false,
    expression: false, asyncBody: true,
  });
  // The new parameters sit where the old ones began, and what reads them where the body was: a
  // parameter counts as bound only after the parameter list.
  const from = fn.params.length ? fn.params[0].start : body.start;
  const first = { start: from, end: from, loc: fn.params.length ? fn.params[0].loc : body.loc };
  const leading = [];
  for (let i = 0; i < lengthOf(fn.params); i++) leading.push(id(first, `%arg${i}%`));
  const call = at(body, {
    type: 'CallExpression', optional: false, callee: id(body, START),
    arguments: [inner, at(body, { type: 'ThisExpression' }), id(body, REST), ...leading.map((p) => id(body, p.name))],
  });
  fn.params = [...leading, at(first, { type: 'RestElement', argument: id(first, REST) })];
  fn.body = at(body, { type: 'BlockStatement', body: [at(body, { type: 'ReturnStatement', argument: call })] });
  fn.expression = false;
  fn.async = false;
  fn.asyncWrapper = true;
}

const isFunction = (n) => n.type === 'FunctionDeclaration' || n.type === 'FunctionExpression' ||
  n.type === 'ArrowFunctionExpression';

// Rewrites every async function of the program (not async generators) in place; fail(node,
// message) reports what cannot be.
function lowerAsyncFunctions(node, fail) {
  if (!node || typeof node.type !== 'string') return;
  if (isFunction(node) && node.async && !node.generator) lowerAsyncFunction(node, fail);
  for (const key of Object.keys(node)) {
    if (key === 'loc') continue;
    const v = node[key];
    if (Array.isArray(v)) {
      for (const e of v) if (e && typeof e === 'object') lowerAsyncFunctions(e, fail);
    } else if (v && typeof v === 'object' && typeof v.type === 'string') {
      lowerAsyncFunctions(v, fail);
    }
  }
}

module.exports = { lowerAsyncFunctions };
