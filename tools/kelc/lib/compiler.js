'use strict';

const acorn = require('acorn');
const { lowerAsyncFunctions } = require('./async');
const { Analysis } = require('./scopes');
const { CodeGen } = require('./codegen');
const { CompileError } = require('./errors');

// `with` visits one object after another, so break and continue in its body end the statement or
// go to the next object, as in a loop; it is allowed in strict code too, since it makes no scope.
const Parser = acorn.Parser.extend((Base) => class extends Base {
  parseWithStatement(node) {
    this.next();
    node.object = this.parseParenExpression();
    this.labels.push({ kind: 'loop' });
    node.body = this.parseStatement('with');
    this.labels.pop();
    return this.finishNode(node, 'WithStatement');
  }
});

// Compiles source text; file names the source in locations and messages. Returns the program in
// the JSON shape of the TWIR schema. options.kelTopLevel false compiles the top level as plain
// ECMAScript code rather than as a Kel script.
function compile(source, file, options = {}) {
  const where = (node) => {
    const loc = node && node.loc ? node.loc.start : { line: 1, column: 0 };
    return `${file}:${loc.line}:${loc.column + 1}`;
  };
  let ast;
  try {
    ast = Parser.parse(source, { ecmaVersion: 'latest', sourceType: 'script', locations: true });
  } catch (e) {
    if (e instanceof SyntaxError && e.loc) {
      throw new CompileError(`${file}:${e.loc.line}:${e.loc.column + 1}`, e.message.replace(/ \(\d+:\d+\)$/, ''));
    }
    throw e;
  }
  lowerAsyncFunctions(ast, (node, message) => { throw new CompileError(where(node), message); });
  const analysis = new Analysis({ where });
  analysis.run(ast);
  const gen = new CodeGen(analysis, file, where);
  gen.kelTopLevel = options.kelTopLevel !== false;
  const stem = file.replace(/\.[^./]*$/, '');
  return gen.compileProgram(ast, `${stem}_top_level`);
}

module.exports = { compile };
