'use strict';
// Scope analysis: which names are locals, which are captured by inner functions (and so live in an
// environment object), which are globals, and which functions need their closure environment.

const { CompileError } = require('./errors');
const { keyKind } = require('./members');
const { placeGeneratorVariables } = require('./generators');

class FuncInfo {
  constructor(node, parent, kind) {
    this.node = node;
    this.parent = parent;
    this.kind = kind; // 'top', 'function', 'arrow', 'method', 'ctor', 'fieldinit'
    this.isArrow = kind === 'arrow';
    this.needsClosure = false;
    this.scope = null; // its outermost scope
    this.thisVar = null;
    this.classInfo = null; // for constructors and methods: the class they belong to
    this.derived = false; // constructor of a class with extends
    this.compiledName = null;
    this.usesThis = false;
    this.isGenerator = !!node.generator;
    // Its awaits stop the body: an async generator, or the generator an async function runs on.
    this.isAsync = this.isGenerator && (!!node.async || !!node.asyncBody);
    this.argumentsVar = null; // the implicit `arguments` variable, once the function uses it
  }
}

class Var {
  constructor(name, kind, scope, node) {
    this.name = name;
    this.kind = kind; // 'var', 'let', 'const', 'param', 'function', 'class', 'this', 'callee', 'catch', 'hidden'
    this.scope = scope;
    this.node = node;
    this.captured = false;
    this.assigned = false;
    this.fnNode = null; // for function declarations: the function it names
    this.literal = undefined; // for constants used as their value: { type, value }
    // A generator's variable kept in its closure object although its own scope has no
    // environment: home is the generator's function scope, slot its property name there.
    this.home = null;
    this.slot = null;
    // let, const and class: where the binding becomes initialised (the declarator or class
    // declaration and, in a pattern, the identifier); null for bindings that are never
    // uninitialised. needsHole: some closure may read it first, so it starts as the hole.
    this.declarator = null;
    this.needsHole = false;
    // A parameter: the source position after which the parameter list has bound it.
    this.boundAt = undefined;
    // What the values stored in it tell by their syntax (a hint for element access): numbers
    // only, or, for a for-in key never otherwise assigned, strings.
    this.numericWrite = false;
    this.nonNumeric = false;
    this.forInKey = false;
  }
  get numeric() {
    return this.numericWrite && !this.nonNumeric && (this.kind === 'let' || this.kind === 'var' || this.kind === 'const');
  }
}

// The constant of a literal initialiser (a negated number included), or undefined.
function literalValue(e) {
  if (e.type === 'UnaryExpression' && e.operator === '-' && e.argument.type === 'Literal' &&
      typeof e.argument.value === 'number') {
    return { type: 'NumberConstant', value: -e.argument.value };
  }
  if (e.type !== 'Literal' || e.regex || e.bigint !== undefined) return undefined;
  if (e.value === null) return { type: 'SpecialConstant', value: 0 };
  switch (typeof e.value) {
    case 'number': return { type: 'NumberConstant', value: e.value };
    case 'string': return { type: 'StringConstant', value: e.value };
    case 'boolean': return { type: 'BoolConstant', value: e.value };
    default: return undefined;
  }
}

// The identifiers that a binding pattern (or a plain identifier) declares, in source order.
function patternIds(p, out = []) {
  switch (p.type) {
    case 'Identifier': out.push(p); break;
    case 'ObjectPattern':
      for (const q of p.properties) patternIds(q.type === 'RestElement' ? q.argument : q.value, out);
      break;
    case 'ArrayPattern': for (const e of p.elements) if (e) patternIds(e, out); break;
    case 'AssignmentPattern': patternIds(p.left, out); break;
    case 'RestElement': patternIds(p.argument, out); break;
  }
  return out;
}

// Marks the names that parameter p binds with where the binding happens: after the identifier
// itself, or after the default values of the patterns around it, which run before it is bound
// (`{a = a}` reads a too early). `after` is the end of the outermost such default so far.
function markParamBindings(p, scope, after) {
  switch (p.type) {
    case 'Identifier': {
      const v = scope.vars.get(p.name);
      if (v && v.kind === 'param') v.boundAt = Math.max(after, p.end);
      p.paramBinding = true;
      break;
    }
    case 'ObjectPattern':
      for (const q of p.properties) markParamBindings(q.type === 'RestElement' ? q.argument : q.value, scope, after);
      break;
    case 'ArrayPattern': for (const e of p.elements) if (e) markParamBindings(e, scope, after); break;
    case 'AssignmentPattern': markParamBindings(p.left, scope, Math.max(after, p.end)); break;
    case 'RestElement': markParamBindings(p.argument, scope, after); break;
  }
}

class Scope {
  constructor(kind, parent, func, node) {
    this.kind = kind;
    this.parent = parent;
    this.func = func;
    this.node = node;
    this.vars = new Map();
    this.functions = []; // function declarations hoisted to the start of this scope
    this.alwaysEnv = false; // a generator's function scope: its environment is the closure object
  }
  get hasEnv() {
    if (this.alwaysEnv) return true;
    for (const v of this.vars.values()) if (v.captured && !v.home) return true;
    return false;
  }
  capturedVars() {
    return [...this.vars.values()].filter((v) => v.captured && !v.home);
  }
}

class Analysis {
  constructor(ctx) {
    this.ctx = ctx; // for error positions
    this.globalsAssigned = new Set();
    this.funcs = new Map(); // function node -> FuncInfo
    this.scopes = new Map(); // node -> Scope
    this.refs = new Map(); // Identifier / ThisExpression node -> Var or null (global)
    this.captures = []; // [Var, FuncInfo] for every reference across functions, settled at the end
    // References that may meet a let, const or class binding before its initialisation: 'always'
    // (the same function reaches it first) or 'check' (a closure that may run first).
    this.tdz = new Map();
    this.privateScopes = []; // the private names of the classes around the code analysed, innermost last
    this.homeLiterals = new Map(); // an object literal's method -> the literal, its home object
  }

  fail(node, what) {
    throw new CompileError(this.ctx.where(node), what);
  }

  declare(scope, name, kind, node) {
    const existing = scope.vars.get(name);
    // A function expression's own name sits outside its body: any parameter or declaration of the
    // name in the function hides it.
    if (existing && existing.kind !== 'callee') {
      const lexical = (k) => k === 'let' || k === 'const' || k === 'class';
      if (lexical(kind) || lexical(existing.kind)) this.fail(node, `'${name}' is declared twice`);
      if (kind === 'function') existing.kind = 'function';
      return existing;
    }
    const v = new Var(name, kind, scope, node);
    scope.vars.set(name, v);
    return v;
  }

  // The var-scoped names of a function body, not descending into inner functions.
  hoistVars(node, scope) {
    const visit = (n) => {
      if (!n || typeof n.type !== 'string') return;
      switch (n.type) {
        case 'FunctionDeclaration':
        case 'FunctionExpression':
        case 'ArrowFunctionExpression':
        case 'ClassDeclaration':
        case 'ClassExpression':
          return;
        case 'VariableDeclaration':
          if (n.kind === 'var') {
            for (const d of n.declarations) {
              for (const id of patternIds(d.id)) this.declare(scope, id.name, 'var', id);
            }
          }
          for (const d of n.declarations) visit(d.init);
          return;
      }
      for (const key of Object.keys(n)) {
        if (key === 'type' || key === 'loc' || key === 'start' || key === 'end') continue;
        const c = n[key];
        if (Array.isArray(c)) c.forEach(visit);
        else if (c && typeof c.type === 'string') visit(c);
      }
    };
    visit(node);
  }

  // let, const, class and function declarations directly in a statement list. In a list that runs
  // from its start (`ordered`: not a switch's cases), a binding that the list initialises before
  // any code runs (only function declarations and bindings set to literals come first) is
  // `settled`: a function declared in the same list cannot run before it is set.
  hoistLexical(statements, scope, ordered = true) {
    let quiet = ordered;
    for (const s of statements) {
      const decl = s.type === 'ExportNamedDeclaration' ? s.declaration : s;
      if (!decl) continue;
      if (decl.type === 'VariableDeclaration' && decl.kind !== 'var') {
        for (const d of decl.declarations) {
          quiet = quiet && (!d.init || (d.init.type === 'Literal' && !d.init.regex));
          for (const id of patternIds(d.id)) {
            const v = this.declare(scope, id.name, decl.kind, id);
            v.declarator = { node: d, id, settled: quiet && d.id.type === 'Identifier' };
          }
        }
        continue;
      }
      if (decl.type !== 'FunctionDeclaration' && decl.type !== 'EmptyStatement') quiet = false;
      if (decl.type === 'ClassDeclaration') {
        const v = this.declare(scope, decl.id.name, 'class', decl.id);
        v.declarator = { node: decl, id: decl.id };
      } else if (decl.type === 'FunctionDeclaration') {
        const v = this.declare(scope, decl.id.name, 'function', decl.id);
        v.fnNode = decl;
        decl.hoistedAt = scope.node.start;
        decl.hoistScope = scope;
        scope.functions.push(decl);
      }
    }
  }

  run(program) {
    const top = new FuncInfo(program, null, 'top');
    this.funcs.set(program, top);
    const scope = new Scope('function', null, top, program);
    top.scope = scope;
    this.scopes.set(program, scope);
    top.thisVar = this.declare(scope, 'this', 'this', program);
    this.hoistVars(program, scope);
    this.hoistLexical(program.body, scope);
    for (const s of program.body) this.stmt(s, scope);
    this.markLiteralConstants(program, scope);
    this.settleCaptures();
    placeGeneratorVariables(this);
    return top;
  }

  // Top-level constants with a literal value, declared before any code can run (only function
  // declarations and literal-valued declarations come first), are used as that value everywhere.
  markLiteralConstants(program, scope) {
    for (const s of program.body) {
      if (s.type === 'FunctionDeclaration' || s.type === 'EmptyStatement') continue;
      if (s.type !== 'VariableDeclaration') return;
      for (const d of s.declarations) {
        if (d.id.type !== 'Identifier' || (d.init && literalValue(d.init) === undefined)) return;
        if (s.kind !== 'const') continue;
        const v = scope.vars.get(d.id.name);
        if (v && v.kind === 'const') v.literal = literalValue(d.init);
      }
    }
  }

  // Decides what is captured. A variable that is a fixed value (a literal constant, or a function
  // declaration that is never reassigned and needs no closure) is reached without an environment,
  // so references to it capture nothing; a function referring only to such names (itself, say)
  // needs no closure, which can in turn make it such a name. Starts from every candidate and drops
  // the ones that turn out to need a closure until nothing changes.
  settleCaptures() {
    const fixed = new Set();
    for (const [v] of this.captures) {
      if (v.literal !== undefined || (v.kind === 'function' && !v.assigned && v.fnNode)) fixed.add(v);
    }
    for (;;) {
      for (const f of this.funcs.values()) f.needsClosure = false;
      for (const [v] of this.captures) v.captured = false;
      for (const [v, from] of this.captures) {
        if (fixed.has(v)) continue;
        v.captured = true;
        for (let f = from; f && f !== v.scope.func; f = f.parent) f.needsClosure = true;
      }
      // A generator keeps its state in its closure object, so it always has one.
      for (const f of this.funcs.values()) if (f.isGenerator) f.needsClosure = true;
      let changed = false;
      for (const v of fixed) {
        if (v.fnNode && this.funcs.get(v.fnNode).needsClosure) {
          fixed.delete(v);
          changed = true;
        }
      }
      if (!changed) return;
    }
  }

  reference(node, name, scope, assign) {
    let s = scope;
    while (s) {
      const v = s.vars.get(name);
      if (v) {
        if (assign) {
          if (v.kind === 'const') this.fail(node, `assignment to constant '${name}'`);
          v.assigned = true;
        }
        this.capture(v, scope.func);
        this.refs.set(node, v);
        this.noteTdz(v, node, scope.func);
        return v;
      }
      s = s.parent;
    }
    if (assign) this.globalsAssigned.add(name);
    this.refs.set(node, null);
    return null;
  }

  // Whether the reference `node` from function `from` can find v uninitialised. In v's own function
  // the text decides: a reference before the declaration, or inside its initialiser, or to a later
  // name of the same pattern, always does. A closure does unless it is made after the declaration:
  // a function expression after it, or a function declaration hoisted to a block that starts after it.
  noteTdz(v, node, from) {
    if (v.boundAt !== undefined) {
      this.noteParamTdz(v, node, from);
      return;
    }
    const decl = v.declarator;
    if (!decl || node === decl.id) return;
    const d = decl.node;
    const inside = (outer) => outer && node.start >= outer.start && node.end <= outer.end;
    const before = (pos) => pos < d.start || (d.type === 'ClassDeclaration' ? pos < d.end
      : inside(d.init) || (pos >= d.id.start && pos < decl.id.end));
    if (from === v.scope.func) {
      if (node.start < d.start || before(node.start) || (d.type === 'VariableDeclarator' && inside(d.init))) {
        this.tdz.set(node, 'always');
      }
      return;
    }
    let f = from;
    while (f.parent && f.parent !== v.scope.func) f = f.parent;
    const fn = f.node;
    const made = fn.type === 'FunctionDeclaration' ? fn.hoistedAt : fn.start;
    if (decl.settled && fn.type === 'FunctionDeclaration' && fn.hoistScope === v.scope) return;
    if (typeof made !== 'number' || made < d.end) {
      this.tdz.set(node, 'check');
      v.needsHole = true;
    }
  }

  // A parameter is uninitialised until the list binds it, left to right: a default value may
  // read only the parameters bound before it. Closures made in the list may run before that;
  // the body's functions are made after every parameter is bound.
  noteParamTdz(v, node, from) {
    if (node.paramBinding) return;
    if (from === v.scope.func) {
      if (node.start < v.boundAt) this.tdz.set(node, 'always');
      return;
    }
    let f = from;
    while (f.parent && f.parent !== v.scope.func) f = f.parent;
    if (f.node.type !== 'FunctionDeclaration' && f.node.start < v.boundAt) {
      this.tdz.set(node, 'check');
      v.needsHole = true;
    }
  }

  capture(v, fromFunc) {
    if (v.scope.func === fromFunc) return;
    this.captures.push([v, fromFunc]);
  }

  thisRef(node, scope) {
    let f = scope.func;
    while (f.isArrow) f = f.parent;
    if (f.kind === 'fieldinit' && f.staticField) this.fail(node, "'this' in a static field is not supported");
    f.usesThis = true;
    this.capture(f.thisVar, scope.func);
    this.refs.set(node, f.thisVar);
    return f.thisVar;
  }

  func(node, scope, kind, classInfo) {
    const f = new FuncInfo(node, scope.func, kind);
    f.classInfo = classInfo || null;
    f.derived = kind === 'ctor' && !!(classInfo && classInfo.node.superClass);
    this.funcs.set(node, f);
    const fs = new Scope('function', scope, f, node);
    f.scope = fs;
    this.scopes.set(node, fs);
    if (!f.isArrow) f.thisVar = this.declare(fs, 'this', 'this', node);
    if (node.type === 'FunctionExpression' && node.id) this.declare(fs, node.id.name, 'callee', node.id);
    // All parameters exist before any default value or pattern is looked at.
    for (const p of node.params) for (const id of patternIds(p)) this.declare(fs, id.name, 'param', id);
    for (const p of node.params) markParamBindings(p, fs, 0);
    for (const p of node.params) if (p.type !== 'Identifier') this.binding(p, fs);
    if (node.body.type === 'BlockStatement') {
      this.hoistVars(node.body, fs);
      this.hoistLexical(node.body.body, fs);
      for (const s of node.body.body) this.stmt(s, fs);
    } else {
      this.expr(node.body, fs);
    }
    return f;
  }

  block(node, statements, scope, kind) {
    const s = new Scope(kind || 'block', scope, scope.func, node);
    this.scopes.set(node, s);
    this.hoistLexical(statements, s);
    for (const st of statements) this.stmt(st, s);
    return s;
  }

  stmt(n, scope) {
    switch (n.type) {
      case 'ExpressionStatement': return this.expr(n.expression, scope);
      case 'BlockStatement': return this.block(n, n.body, scope);
      case 'EmptyStatement': case 'DebuggerStatement': return;
      case 'VariableDeclaration':
        for (const d of n.declarations) {
          if (d.init) this.expr(d.init, scope);
          if (d.id.type !== 'Identifier') {
            this.binding(d.id, scope);
            for (const id of patternIds(d.id)) {
              const v = this.refs.get(id);
              if (v && v.kind === 'function') v.assigned = true;
            }
            continue;
          }
          const v = this.reference(d.id, d.id.name, scope, false);
          if (d.init || n.kind !== 'var') v && (v.initialised = true);
          if (v && (d.init || n.kind !== 'var')) this.noteWrite(v, d.init && keyKind(d.init, this.refs) === 'number');
          // `var f = x` alongside `function f` replaces the function.
          if (d.init && v && v.kind === 'function') v.assigned = true;
        }
        return;
      case 'FunctionDeclaration':
        this.reference(n.id, n.id.name, scope, false);
        this.func(n, scope, 'function');
        return;
      case 'ClassDeclaration':
        this.reference(n.id, n.id.name, scope, false);
        return this.classNode(n, scope);
      case 'ReturnStatement':
        if (scope.func.kind === 'top') this.fail(n, "'return' outside a function");
        if (n.argument) this.expr(n.argument, scope);
        return;
      case 'IfStatement':
        this.expr(n.test, scope);
        this.stmt(n.consequent, scope);
        if (n.alternate) this.stmt(n.alternate, scope);
        return;
      case 'WhileStatement': case 'DoWhileStatement':
        this.expr(n.test, scope);
        return this.stmt(n.body, scope);
      case 'ForStatement': {
        const s = new Scope('for', scope, scope.func, n);
        this.scopes.set(n, s);
        if (n.init) {
          if (n.init.type === 'VariableDeclaration') {
            if (n.init.kind !== 'var') this.hoistLexical([n.init], s);
            this.stmt(n.init, s);
          } else {
            this.expr(n.init, s);
          }
        }
        if (n.test) this.expr(n.test, s);
        if (n.update) this.expr(n.update, s);
        return this.stmt(n.body, s);
      }
      case 'ForInStatement': case 'ForOfStatement': {
        // The iterated value is evaluated outside the loop's own bindings.
        this.expr(n.right, scope);
        const s = new Scope('for', scope, scope.func, n);
        this.scopes.set(n, s);
        if (n.left.type === 'VariableDeclaration') {
          if (n.left.kind !== 'var') this.hoistLexical([n.left], s);
          for (const d of n.left.declarations) {
            if (d.init) this.fail(d.init, 'an initialiser in a for-in or for-of head is not supported');
            this.binding(d.id, s);
            const v = this.refs.get(d.id);
            if (v && n.type === 'ForInStatement') v.forInKey = true;
          }
        } else {
          this.target(n.left, s);
        }
        return this.stmt(n.body, s);
      }
      case 'BreakStatement': case 'ContinueStatement': return;
      case 'LabeledStatement': return this.stmt(n.body, scope);
      case 'ThrowStatement': return this.expr(n.argument, scope);
      case 'TryStatement':
        this.stmt(n.block, scope);
        if (n.handler) {
          const s = new Scope('catch', scope, scope.func, n.handler);
          this.scopes.set(n.handler, s);
          if (n.handler.param) {
            for (const id of patternIds(n.handler.param)) this.declare(s, id.name, 'catch', id);
            if (n.handler.param.type !== 'Identifier') this.binding(n.handler.param, s);
          }
          this.block(n.handler.body, n.handler.body.body, s);
        }
        if (n.finalizer) this.stmt(n.finalizer, scope);
        return;
      case 'SwitchStatement': {
        this.expr(n.discriminant, scope);
        const s = new Scope('block', scope, scope.func, n);
        this.scopes.set(n, s);
        const all = [];
        for (const c of n.cases) all.push(...c.consequent);
        this.hoistLexical(all, s, false);
        for (const c of n.cases) {
          if (c.test) this.expr(c.test, s);
          for (const st of c.consequent) this.stmt(st, s);
        }
        return;
      }
      case 'WithStatement':
        this.expr(n.object, scope);
        // The body runs with each visited object as this.
        n.thisVar = this.thisRef(n, scope);
        this.refuseYield(n.body);
        return this.stmt(n.body, scope);
      case 'ImportDeclaration': case 'ExportNamedDeclaration': case 'ExportDefaultDeclaration':
      case 'ExportAllDeclaration':
        return this.fail(n, 'modules are not supported');
      default:
        return this.fail(n, `${n.type} is not supported`);
    }
  }

  // A generator suspended inside a with body would leave its iteration open under other code.
  refuseYield(body) {
    const visit = (n) => {
      if (!n || typeof n.type !== 'string') return;
      if (/Function|Class/.test(n.type)) return;
      if (n.type === 'YieldExpression') this.fail(n, "'yield' inside 'with' is not supported");
      for (const key of Object.keys(n)) {
        if (key === 'type' || key === 'loc' || key === 'start' || key === 'end') continue;
        const c = n[key];
        if (Array.isArray(c)) c.forEach(visit);
        else if (c && typeof c.type === 'string') visit(c);
      }
    };
    visit(body);
  }

  classNode(n, scope) {
    // The class scope holds the class's inner name binding, the class itself and its superclass.
    const s = new Scope('class', scope, scope.func, n);
    this.scopes.set(n, s);
    if (n.superClass) this.expr(n.superClass, scope);
    const info = { node: n, scope: s };
    n.classInfo = info;
    if (n.id) this.declare(s, n.id.name, 'const', n.id);
    info.classVar = this.declare(s, '%class', 'hidden', n);
    if (n.superClass) info.superVar = this.declare(s, '%super', 'hidden', n);
    let ctor = null;
    info.privateNames = this.privateNames(n, s);
    this.privateScopes.push(info.privateNames);
    for (const m of n.body.body) {
      if (m.type === 'StaticBlock') this.fail(m, 'static blocks are not supported');
      if (m.computed) this.expr(m.key, s);
      if (m.type === 'MethodDefinition') {
        if (m.kind === 'constructor') {
          ctor = m;
          const f = this.func(m.value, s, 'ctor', info);
          f.derived = !!n.superClass;
          // Constructors reach their class (for field initialisation) and superclass.
          this.capture(info.classVar, f);
          if (info.superVar) this.capture(info.superVar, f);
        } else {
          m.value.isStaticMethod = !!m.static;
          this.func(m.value, s, 'method', info);
        }
      }
    }
    info.ctor = ctor;
    // Instance fields run in an initialiser function of their own, with the instance as this.
    const init = { type: 'FunctionExpression', params: [], body: { type: 'BlockStatement', body: [] },
      start: n.start, end: n.end, loc: n.loc, synthetic: 'fieldinit' };
    info.initNode = init;
    const fi = new FuncInfo(init, scope.func, 'fieldinit');
    fi.classInfo = info;
    this.funcs.set(init, fi);
    const fs = new Scope('function', s, fi, init);
    fi.scope = fs;
    this.scopes.set(init, fs);
    fi.thisVar = this.declare(fs, 'this', 'this', init);
    for (const m of n.body.body) {
      if (m.type !== 'PropertyDefinition' || m.static) continue;
      if (m.value) this.expr(m.value, fs);
    }
    // The initialiser puts the instance's private members on it.
    for (const p of info.privateNames.values()) {
      if (p.isStatic) continue;
      for (const v of [p.name, p.fn, p.getter, p.setter]) if (v) this.capture(v, fi);
    }
    for (const m of n.body.body) {
      if (m.type === 'PropertyDefinition' && m.static && m.value) {
        const saved = s.func;
        this.staticExpr(m.value, s);
        s.func = saved;
      }
    }
    if (!ctor) {
      // A class without a constructor gets one that initialises the fields (and passes its
      // arguments on to the superclass).
      const body = { type: 'BlockStatement', body: [] };
      const fn = { type: 'FunctionExpression', params: [], body, start: n.start, end: n.end, loc: n.loc,
        synthetic: 'defaultctor' };
      info.defaultCtor = fn;
      const f = this.func(fn, s, 'ctor', info);
      f.derived = !!n.superClass;
      this.capture(info.classVar, f);
      if (info.superVar) this.capture(info.superVar, f);
    }
    this.privateScopes.pop();
    return info;
  }

  // The private names a class declares, by name without '#': each has a hidden variable for its
  // name, and a method or accessor those for its functions.
  privateNames(n, s) {
    const names = new Map();
    for (const m of n.body.body) {
      if (!m.key || m.key.type !== 'PrivateIdentifier') continue;
      const id = m.key.name;
      let p = names.get(id);
      if (!p) {
        p = { id, isStatic: !!m.static, kind: null, name: this.declare(s, `%#${id}`, 'hidden', m) };
        names.set(id, p);
      }
      if (m.type === 'PropertyDefinition') p.kind = 'field';
      else if (m.kind === 'get' || m.kind === 'set') {
        p.kind = 'accessor';
        const slot = m.kind === 'get' ? 'getter' : 'setter';
        p[slot] = this.declare(s, `%#${id} ${m.kind}`, 'hidden', m);
      } else {
        p.kind = 'method';
        p.fn = this.declare(s, `%#${id} method`, 'hidden', m);
      }
      m.privateEntry = p;
    }
    return names;
  }

  // A use of private name node id (a PrivateIdentifier) from scope: the innermost class that
  // declares it. The parser has already refused names no class around declares.
  privateRef(id, scope) {
    for (let i = this.privateScopes.length - 1; i >= 0; i--) {
      const p = this.privateScopes[i].get(id.name);
      if (!p) continue;
      for (const v of [p.name, p.fn, p.getter, p.setter]) if (v) this.capture(v, scope.func);
      id.privateEntry = p;
      return p;
    }
    return this.fail(id, `private name '#${id.name}' is not declared in an enclosing class`);
  }

  // super.x in a method: its home object is the class's prototype (the class itself for a static
  // method) or the object literal that defines the method.
  superHome(n, scope) {
    const f = this.enclosingNonArrow(scope);
    if (f.classInfo) {
      this.capture(f.classInfo.classVar, scope.func);
      return { classVar: f.classInfo.classVar, isStatic: f.node.isStaticMethod === true };
    }
    const literal = this.homeLiterals.get(f.node);
    if (!literal) return this.fail(n, "'super' outside a method");
    if (!literal.homeVar) literal.homeVar = this.declare(literal.homeScope, `%home ${literal.start}`, 'hidden', literal);
    this.capture(literal.homeVar, scope.func);
    return { homeVar: literal.homeVar };
  }

  staticExpr(e, s) {
    const visitThis = (n) => {
      if (!n || typeof n.type !== 'string') return;
      if (n.type === 'ThisExpression') this.fail(n, "'this' in a static field is not supported");
      if (n.type === 'FunctionExpression' || n.type === 'ClassExpression') return;
      for (const key of Object.keys(n)) {
        const c = n[key];
        if (Array.isArray(c)) c.forEach(visitThis);
        else if (c && typeof c.type === 'string') visitThis(c);
      }
    };
    visitThis(e);
    this.expr(e, s);
  }

  expr(n, scope) {
    if (!n) return;
    switch (n.type) {
      case 'Identifier':
        if (n.name === 'arguments') this.argumentsUse(n, scope, false);
        this.reference(n, n.name, scope, false);
        return;
      case 'Literal':
        return;
      case 'ThisExpression': this.thisRef(n, scope); return;
      case 'TemplateLiteral': n.expressions.forEach((e) => this.expr(e, scope)); return;
      case 'TaggedTemplateExpression':
        if (n.tag.type === 'MemberExpression') n.tag.isCallee = true;
        this.expr(n.tag, scope);
        n.quasi.expressions.forEach((e) => this.expr(e, scope));
        return;
      case 'ArrayExpression':
        for (const e of n.elements) {
          if (e) this.expr(e.type === 'SpreadElement' ? e.argument : e, scope);
        }
        return;
      case 'ObjectExpression':
        n.homeScope = scope;
        for (const p of n.properties) {
          if (p.type === 'SpreadElement') {
            this.expr(p.argument, scope);
            continue;
          }
          if (p.computed) this.expr(p.key, scope);
          if (p.kind === 'get' || p.kind === 'set' || p.method) {
            this.homeLiterals.set(p.value, n);
            this.func(p.value, scope, 'method');
          }
          else this.expr(p.value, scope);
        }
        return;
      case 'FunctionExpression': this.func(n, scope, 'function'); return;
      case 'ArrowFunctionExpression': this.func(n, scope, 'arrow'); return;
      case 'ClassExpression': this.classNode(n, scope); return;
      case 'UnaryExpression':
        if (n.operator === 'delete' && n.argument.type !== 'MemberExpression')
          this.fail(n, 'delete of anything but a property is not supported');
        if (n.operator === 'delete') n.argument.isWriteTarget = true;
        return this.expr(n.argument, scope);
      case 'UpdateExpression':
        return this.target(n.argument, scope, true);
      case 'BinaryExpression':
        if (n.left.type === 'PrivateIdentifier') this.privateRef(n.left, scope);
        else this.expr(n.left, scope);
        return this.expr(n.right, scope);
      case 'LogicalExpression':
        this.expr(n.left, scope);
        return this.expr(n.right, scope);
      case 'AssignmentExpression':
        this.expr(n.right, scope);
        if (['??=', '&&=', '||='].includes(n.operator) && n.left.type !== 'Identifier' && n.left.type !== 'MemberExpression')
          this.fail(n.left, `invalid target of '${n.operator}'`);
        return this.target(n.left, scope, (n.operator !== '=' && n.operator !== '+=' && !['??=', '&&=', '||='].includes(n.operator)) ||
          keyKind(n.right, this.refs) === 'number');
      case 'ConditionalExpression':
        this.expr(n.test, scope);
        this.expr(n.consequent, scope);
        return this.expr(n.alternate, scope);
      case 'CallExpression':
      case 'NewExpression':
        if (n.callee.type === 'Super') {
          const f = this.enclosingNonArrow(scope);
          if (f.kind !== 'ctor' || !f.derived) this.fail(n, "'super' call outside a derived constructor");
          if (f !== scope.func) this.fail(n, "'super' call inside an arrow function is not supported");
          this.thisRef(n.callee, scope);
        } else {
          const callee = n.callee.type === 'ChainExpression' ? n.callee.expression : n.callee;
          if (n.type === 'CallExpression' && callee.type === 'MemberExpression') callee.isCallee = true;
          this.expr(n.callee, scope);
        }
        for (const a of n.arguments) this.expr(a.type === 'SpreadElement' ? a.argument : a, scope);
        return;
      case 'MemberExpression':
        if (n.property.type === 'PrivateIdentifier') this.privateRef(n.property, scope);
        if (n.object.type === 'Super') {
          n.superHome = this.superHome(n, scope);
          this.thisRef(n.object, scope);
        } else if (n.object.type === 'Identifier' && n.object.name === 'arguments') {
          this.argumentsUse(n.object, scope, this.readsArgumentsDirectly(n));
          this.reference(n.object, 'arguments', scope, false);
        } else {
          this.expr(n.object, scope);
        }
        if (n.computed) this.expr(n.property, scope);
        return;
      case 'ChainExpression': return this.expr(n.expression, scope);
      case 'SequenceExpression': n.expressions.forEach((e) => this.expr(e, scope)); return;
      case 'MetaProperty': return this.fail(n, `'${n.meta.name}.${n.property.name}' is not supported`);
      case 'YieldExpression': return this.expr(n.argument, scope);
      case 'AwaitExpression': return this.expr(n.argument, scope);
      case 'ImportExpression': return this.fail(n, 'modules are not supported');
      case 'ParenthesizedExpression': return this.expr(n.expression, scope);
      default: return this.fail(n, `${n.type} is not supported`);
    }
  }

  enclosingNonArrow(scope) {
    let f = scope.func;
    while (f.isArrow) f = f.parent;
    return f;
  }

  // An assignment target: a name, a property, or a pattern of them. numeric: the value stored is
  // a number by its syntax.
  target(n, scope, numeric = false) {
    switch (n.type) {
      case 'Identifier': {
        if (n.name === 'arguments') this.argumentsUse(n, scope, false);
        const v = this.reference(n, n.name, scope, true);
        if (v) this.noteWrite(v, numeric);
        return;
      }
      case 'MemberExpression':
        n.isWriteTarget = true;
        return this.expr(n, scope);
      case 'ObjectPattern':
        for (const q of n.properties) {
          if (q.type === 'RestElement') this.target(q.argument, scope);
          else {
            if (q.computed) this.expr(q.key, scope);
            this.target(q.value, scope);
          }
        }
        return;
      case 'ArrayPattern': for (const e of n.elements) if (e) this.target(e, scope); return;
      case 'AssignmentPattern':
        this.target(n.left, scope);
        return this.expr(n.right, scope);
      case 'RestElement': return this.target(n.argument, scope);
      default: return this.fail(n, `assignment to ${n.type} is not supported`);
    }
  }

  noteWrite(v, numeric) {
    if (numeric) v.numericWrite = true;
    else v.nonNumeric = true;
  }

  // The names and expressions of a binding pattern, whose names are declared already.
  binding(p, scope) {
    switch (p.type) {
      case 'Identifier': {
        if (p.name === 'arguments') this.argumentsUse(p, scope, false);
        const v = this.reference(p, p.name, scope, false);
        if (v) this.noteWrite(v, false);
        return;
      }
      case 'ObjectPattern':
        for (const q of p.properties) {
          if (q.type === 'RestElement') this.binding(q.argument, scope);
          else {
            if (q.computed) this.expr(q.key, scope);
            this.binding(q.value, scope);
          }
        }
        return;
      case 'ArrayPattern': for (const e of p.elements) if (e) this.binding(e, scope); return;
      case 'AssignmentPattern':
        this.binding(p.left, scope);
        return this.expr(p.right, scope);
      case 'RestElement': return this.binding(p.argument, scope);
      default: return this.fail(p, `${p.type} is not supported`);
    }
  }

  // A use of the name `arguments`. Unless a variable of that name is in sight, it names the
  // enclosing function's arguments, a variable of its own that the function fills at entry. A
  // function whose arguments are only read by count and index, never by an inner function, reads
  // its incoming arguments directly instead (direct: this use is such a read).
  argumentsUse(node, scope, direct) {
    const f = this.enclosingNonArrow(scope);
    if (f.kind === 'top' || f.kind === 'fieldinit') return;
    let v = null;
    for (let s = scope; s; s = s.parent) {
      const found = s.vars.get('arguments');
      if (found) {
        if (found.kind !== 'arguments') return;
        v = found;
        break;
      }
      if (s === f.scope) break;
    }
    if (!v) {
      v = this.declare(f.scope, 'arguments', 'arguments', f.node);
      v.direct = true;
      f.argumentsVar = v;
    }
    // A generator's body runs again for every next, whose arguments are not the call's: it keeps
    // the call's arguments instead.
    if (!direct || scope.func !== f || f.isGenerator) v.direct = false;
    else node.readsArgument = true;
  }

  // Whether member expression n only reads the count or an element of the arguments.
  readsArgumentsDirectly(n) {
    if (n.isCallee || n.isWriteTarget) return false;
    if (!n.computed) return n.property.name === 'length';
    const k = n.property;
    return !(k.type === 'Literal' && typeof k.value === 'string' && k.value !== 'length' && !/^\d+$/.test(k.value));
  }
}

module.exports = { Analysis, FuncInfo, Scope, Var, literalValue, patternIds };
