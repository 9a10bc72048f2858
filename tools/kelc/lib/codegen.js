'use strict';
// Code generation: one TWIR function per source function, registers for locals and temporaries,
// environment objects for captured variables, intrinsics for what the instruction set lacks.

const { Op, Flags } = require('./twir');
const { CompileError } = require('./errors');
const { literalValue } = require('./scopes');
const { expectedArgCount } = require('./patterns');
const { isSpread, isAccessor, isProtoSetter, MAX_LITERAL_ARGS } = require('./iteration');
const { GeneratorLowering } = require('./generators');

const R_THIS = 0;
const R_OTHER = 1;
const R_GLOBAL = 2;
const R_UNDEF = 3; // never written: every register starts undefined
const FIRST_FREE = 4;
const MAX_REGISTERS = 256; // every operand but a move's is one byte
const MAX_ARGS = 255;
const PARENT = '@@parent@@'; // an environment object's link to the enclosing one
const RAW_CTOR = '[[Constructor]]'; // a class's callable constructor body, for subclasses' super()
const ONE = Object.freeze({ type: 'NumberConstant', value: 1 });
const MAX_CONST_REGISTERS = 16; // constants of one function kept in registers

// Calls fn on each child node of syntax node n.
function forEachChild(n, fn) {
  for (const key of Object.keys(n)) {
    if (key === 'type' || key === 'loc' || key === 'start' || key === 'end') continue;
    const c = n[key];
    if (Array.isArray(c)) c.forEach((x) => x && typeof x.type === 'string' && fn(x));
    else if (c && typeof c.type === 'string') fn(c);
  }
}

const COMPARE = { '<': Op.CmpLt, '<=': Op.CmpLe, '>': Op.CmpGt, '>=': Op.CmpGe,
  '==': Op.CmpEq, '===': Op.CmpEq, '!=': Op.CmpNe, '!==': Op.CmpNe };
const LOGICAL_ASSIGN = ['&&=', '||=', '??='];
const ARITH = { '+': Op.Add, '-': Op.Sub, '*': Op.Mul, '/': Op.Div, '%': Op.Mod, '&': Op.BitAnd, '|': Op.BitOr,
  '^': Op.BitXor, '<<': Op.ShiftLeft, '>>': Op.ShiftRight, '>>>': Op.ShiftRightUnsigned };

class Block {
  constructor() {
    this.instructions = [];
    this.handler = null;
    this.catchReg = null;
    this.index = -1;
  }
}

class FunctionBuilder {
  constructor(cg, info, name, displayName, flags, argCount, node) {
    this.cg = cg;
    this.info = info;
    this.name = name;
    this.displayName = displayName;
    this.flags = flags;
    this.argCount = argCount;
    this.line = node.loc ? node.loc.start.line : 1;
    this.startLine = this.line;
    this.node = node;
    this.regNames = ['this', 'other', 'global', null];
    this.top = FIRST_FREE;
    this.constants = [];
    this.constMap = new Map();
    this.blocks = [];
    this.handler = null;
    this.scope = null;
    this.envRegs = new Map(); // scope -> register holding its environment object
    this.varRegs = new Map(); // Var -> register
    this.closureReg = null;
    this.thisReg = R_THIS;
    this.selfReg = null; // a derived constructor: the object `new` made, before super() binds this
    this.jumps = []; // break/continue/finally contexts, innermost last
    this.constRegs = new Map(); // constant key -> register loaded once at entry
    this.useConstRegs = true;
    this.outOfRegisters = false;
    this.deferred = []; // code kept out of the way of the common path, placed at the end
    this.place(new Block());
  }

  fail(node, what) {
    throw new CompileError(this.cg.where(node), what);
  }

  reg(name) {
    if (this.top >= MAX_REGISTERS) {
      this.outOfRegisters = true;
      this.fail(this.node, 'the function needs more than 256 registers');
    }
    const r = this.top++;
    if (this.regNames.length <= r) this.regNames.push(name || null);
    else if (name && !this.regNames[r]) this.regNames[r] = name;
    return r;
  }
  mark() { return this.top; }
  release(m) { this.top = m; }

  static constKey(type, value) {
    return type + ':' + (typeof value === 'number' && Object.is(value, -0) ? '-0' : String(value));
  }

  constant(type, value) {
    const key = FunctionBuilder.constKey(type, value);
    let k = this.constMap.get(key);
    if (k === undefined) {
      k = this.constants.length;
      this.constants.push({ type, value });
      this.constMap.set(key, k);
    }
    return k;
  }
  num(v) { return this.constant('NumberConstant', v); }
  str(v) { return this.constant('StringConstant', v); }
  nameK(v) { return this.constant('NameConstant', v); }
  glob(v) { return this.constant('GlobalRefConstant', v); }
  bool(v) { return this.constant('BoolConstant', v); }
  nullK() { return this.constant('SpecialConstant', 0); }

  // The register that holds a constant for the whole function, or null.
  constRegister(c) {
    const r = this.constRegs.get(FunctionBuilder.constKey(c.type, c.value));
    return r === undefined ? null : r;
  }

  // Loads constant c into dst, or just names its register when dst is null.
  loadConstant(c, dst) {
    const r = this.constRegister(c);
    if (dst === null) {
      if (r !== null) return r;
      dst = this.reg();
    }
    this.emit(Op.LoadConst, dst, this.constant(c.type, c.value));
    return dst;
  }

  place(b) {
    b.index = this.blocks.length;
    b.handler = this.handler;
    this.blocks.push(b);
    this.cur = b;
    return b;
  }
  emit(op, ...operands) {
    this.cur.instructions.push({ op, operands, line: this.line });
  }
  // Names the callee of the call just emitted, for the error raised when it holds no function.
  nameCallee(text) {
    const ins = this.cur.instructions;
    if (text !== null) ins[ins.length - 1].callee = text;
  }
  // A block for code that runs rarely (it must end in a jump); emit makes its code when the
  // function is finished, under the handler and line of now.
  defer(emit) {
    const block = new Block();
    this.deferred.push({ block, emit, handler: this.handler, line: this.line });
    return block;
  }

  // After an instruction that never falls through: what follows is unreachable.
  deadEnd() { this.place(new Block()); }
  jump(b) { this.emit(Op.Jump, b); this.deadEnd(); }

  finish() {
    const file = this.cg.file;
    const blockIndex = (b) => {
      if (b.index < 0) this.place(b);
      return b.index;
    };
    for (let i = 0; i < this.deferred.length; i++) {
      const d = this.deferred[i];
      this.handler = d.handler;
      this.line = d.line;
      this.place(d.block);
      d.emit();
    }
    // Blocks that were made but never placed go at the end (they are only ever jump targets).
    const out = [];
    for (let i = 0; i < this.blocks.length; i++) {
      const b = this.blocks[i];
      const instructions = b.instructions.map((ins) => ({
        opcode: ins.op,
        operands: ins.operands.map((o) => (o instanceof Block ? blockIndex(o) : o)),
        location: { line: ins.line, file },
        ...(ins.callee ? { callee: ins.callee } : {}),
      }));
      const jb = { instructions };
      if (b.handler) jb.handler = { block: blockIndex(b.handler) };
      if (b.catchReg !== null) jb.catchInfo = { register: b.catchReg };
      out.push(jb);
    }
    const fn = {
      name: this.name,
      flags: this.flags,
      argCount: this.argCount,
      registers: this.regNames.map((n) => (n ? { name: n } : {})),
      constants_type: this.constants.map((c) => c.type),
      constants: this.constants.map((c) =>
        c.type === 'GlobalRefConstant' ? { name: c.value } : { value: c.value }),
      blocks: out,
      location: { line: this.startLine, file },
    };
    if (this.displayName !== null) fn.displayName = this.displayName;
    return fn;
  }
}

class CodeGen {
  constructor(analysis, file, where) {
    this.analysis = analysis;
    this.file = file;
    this.where = where;
    this.functions = [];
    this.usedNames = new Set();
    this.fb = null;
    this.generators = new GeneratorLowering(this, () => new Block());
  }

  uniqueName(base) {
    let name = base;
    for (let i = 2; this.usedNames.has(name); i++) name = `${base}#${i}`;
    this.usedNames.add(name);
    return name;
  }

  // ---- functions ----

  compileProgram(program, topName) {
    const info = this.analysis.funcs.get(program);
    info.compiledName = this.uniqueName(topName);
    // Function declarations at the top level keep their source name as their global name.
    for (const f of this.analysis.scopes.get(program).functions) {
      const fi = this.analysis.funcs.get(f);
      if (!this.usedNames.has(f.id.name)) {
        fi.compiledName = f.id.name;
        this.usedNames.add(f.id.name);
      }
    }
    const index = this.compileFunction(info, this.kelTopLevel === false ? 0 : Flags.Kel, '');
    // A declared function that nothing in the file calls is still the file's to offer: a game's
    // script is a function the game file binds by name, so it must exist once the program loads.
    for (const f of this.analysis.scopes.get(program).functions) {
      const fi = this.analysis.funcs.get(f);
      if (fi.compiledName === f.id.name && !fi.needsClosure) this.ensureCompiled(f, f.id.name);
    }
    this.compileHelpers();
    return { functions: this.functions, entryPoints: [index] };
  }

  nameFor(info, hint) {
    if (!info.compiledName) {
      const parent = info.parent ? info.parent.compiledName : '';
      info.compiledName = this.uniqueName(parent ? `${parent}/${hint || 'anonymous'}` : hint || 'anonymous');
    }
    return info.compiledName;
  }

  // Compiles a function (once) and returns its index.
  compileFunction(info, flags, displayName) {
    if (info.index !== undefined) return info.index;
    const node = info.node;
    info.index = this.functions.length;
    this.functions.push(null);
    const saved = this.fb;
    const argCount = expectedArgCount(node.params);
    let fb = new FunctionBuilder(this, info, info.compiledName, displayName, flags, argCount, node);
    this.fb = fb;
    try {
      this.functionBody(info);
    } catch (e) {
      // Constant registers are an optimisation: without them the function may still fit.
      if (!(e instanceof CompileError) || !fb.outOfRegisters || fb.constRegs.size === 0) throw e;
      fb = new FunctionBuilder(this, info, info.compiledName, displayName, flags, argCount, node);
      fb.useConstRegs = false;
      this.fb = fb;
      this.functionBody(info);
    }
    this.functions[info.index] = fb.finish();
    this.fb = saved;
    return info.index;
  }

  functionBody(info) {
    const fb = this.fb;
    const node = info.node;
    const scope = this.analysis.scopes.get(node);
    if (info.needsClosure) {
      fb.closureReg = fb.reg('closure');
      fb.emit(Op.LoadClosure, fb.closureReg);
    }
    if (info.kind === 'ctor' && info.derived) {
      // `this` is bound by super(), holding the hole until then; the object that `new` made is
      // kept for a superclass body compiled here to initialise.
      fb.selfReg = fb.reg('self');
      fb.emit(Op.Move, fb.selfReg, R_THIS);
      fb.thisReg = fb.reg('this');
      this.loadHole(fb.thisReg);
    }
    if (fb.useConstRegs) {
      for (const c of this.loopConstants(node)) {
        const r = fb.reg();
        fb.emit(Op.LoadConst, r, fb.constant(c.type, c.value));
        fb.constRegs.set(FunctionBuilder.constKey(c.type, c.value), r);
      }
    }
    if (info.isGenerator) this.generators.begin(node);
    this.enterScope(scope, () => {
      if (info.thisVar && info.thisVar.captured) this.storeVar(info.thisVar, fb.thisReg, node);
      for (const v of scope.vars.values()) {
        // A generator finds its own name in its closure object already (see functionValue).
        if (v.kind === 'callee' && !info.isGenerator) {
          const m = fb.mark();
          const t = fb.reg();
          fb.emit(Op.LoadCallee, t);
          this.storeVar(v, t, node);
          fb.release(m);
        }
      }
      this.bindParameters(info, scope);
    });
    if (info.isGenerator) this.generators.afterPrologue();
    if (info.kind === 'ctor' && !info.derived) this.initFields(info.classInfo, node);
    if (node.synthetic === 'fieldinit') this.fieldInitBody(info.classInfo);
    else if (node.synthetic === 'defaultctor') {
      if (info.derived) this.superCall(node, null);
    } else if (node.type === 'Program') {
      for (const s of node.body) this.stmt(s);
    } else if (node.body.type === 'BlockStatement') {
      for (const s of node.body.body) this.stmt(s);
    } else {
      const m = fb.mark();
      const r = this.exprAny(node.body);
      fb.emit(Op.Return, r);
      fb.release(m);
    }
    this.exitScope();
    this.returnDefault();
    if (info.isGenerator) this.generators.finish();
  }

  // The constants a function uses inside its own loops, most used first: these get a register
  // each, loaded once at entry, instead of a load on every use.
  loopConstants(fnNode) {
    const counts = new Map();
    const add = (c, n) => {
      if (!c) return;
      const key = FunctionBuilder.constKey(c.type, c.value);
      const e = counts.get(key);
      if (e) e.n += n;
      else counts.set(key, { c, n });
    };
    const loops = ['WhileStatement', 'DoWhileStatement', 'ForStatement', 'ForOfStatement', 'ForInStatement'];
    const visit = (n, depth) => {
      if (!n || typeof n.type !== 'string') return;
      switch (n.type) {
        case 'FunctionDeclaration': case 'FunctionExpression': case 'ArrowFunctionExpression':
        case 'ClassDeclaration': case 'ClassExpression':
          return;
        case 'Literal':
          if (depth > 0) add(literalValue(n), 1);
          return;
        case 'Identifier': {
          const v = this.analysis.refs.get(n);
          if (depth > 0 && v && v.literal !== undefined) add(v.literal, 1);
          return;
        }
        case 'UpdateExpression':
          if (depth > 0) add({ type: 'NumberConstant', value: 1 }, 1);
          break;
        case 'Property':
          if (!n.computed) {
            if (depth > 0 && n.kind === 'init') add({ type: 'StringConstant', value: this.propertyKey(n) }, 1);
            return visit(n.value, depth);
          }
          break;
        case 'MethodDefinition': case 'PropertyDefinition':
          if (!n.computed) return visit(n.value, depth);
          break;
        case 'MemberExpression':
          if (!n.computed || (n.property.type === 'Literal' && typeof n.property.value === 'string')) {
            return visit(n.object, depth);
          }
          break;
      }
      if (n.type === 'ForStatement') visit(n.init, depth); // runs once
      const inner = loops.includes(n.type) ? depth + 1 : depth;
      forEachChild(n, (c) => (n.type !== 'ForStatement' || c !== n.init) && visit(c, inner));
    };
    if (fnNode.type === 'Program') fnNode.body.forEach((s) => visit(s, 0));
    else if (fnNode.body && fnNode.body.type === 'BlockStatement') visit(fnNode.body, 0);
    return [...counts.values()].sort((a, b) => b.n - a.n).slice(0, MAX_CONST_REGISTERS).map((e) => e.c);
  }

  returnDefault() {
    const fb = this.fb;
    if (fb.info.isGenerator) this.generators.complete(R_UNDEF);
    else if (fb.info.kind === 'ctor' && fb.info.derived) {
      this.checkThisBound(fb.thisReg);
      fb.emit(Op.Return, fb.thisReg);
    } else fb.emit(Op.ReturnUndefined);
  }

  // A derived constructor's `this` before super() has run: a ReferenceError.
  isDerivedThis(v) {
    return v.kind === 'this' && v.scope.func.kind === 'ctor' && v.scope.func.derived;
  }

  checkThisBound(value) {
    const fb = this.fb;
    const m = fb.mark();
    const hole = fb.reg();
    this.loadHole(hole);
    const ok = new Block();
    fb.emit(Op.CmpEq, value, hole);
    fb.emit(Op.JumpIfFalse, ok);
    const t = fb.reg();
    fb.emit(Op.CallConst, t, fb.glob(this.helper('thisBeforeSuper')), R_UNDEF);
    fb.place(ok);
    fb.release(m);
  }

  // ---- scopes and variables ----

  // The register of the innermost environment object visible here, or null.
  currentEnv() {
    const fb = this.fb;
    for (let s = fb.scope; s && s.func === fb.info; s = s.parent) {
      if (fb.envRegs.has(s)) return fb.envRegs.get(s);
    }
    return fb.closureReg;
  }

  // init: run after the scope's registers and environment exist, before its functions are made.
  enterScope(scope, init) {
    const fb = this.fb;
    const outer = this.currentEnv();
    scope.savedMark = fb.mark();
    fb.scope = scope;
    for (const v of scope.vars.values()) {
      if (v.captured || v.literal !== undefined || this.isConstFunction(v)) continue;
      if (v.kind === 'arguments' && v.direct) continue; // read from the incoming arguments
      if (v.kind === 'this') fb.varRegs.set(v, fb.thisReg);
      else fb.varRegs.set(v, fb.reg(v.name.startsWith('%') ? null : v.name));
    }
    if (scope.alwaysEnv) {
      fb.envRegs.set(scope, fb.closureReg);
    } else if (scope.hasEnv) {
      const env = fb.reg('env');
      this.makeEnv(scope, env, outer, null);
      fb.envRegs.set(scope, env);
    }
    // Bindings a closure may read before their declaration start as the hole.
    const holes = [...scope.vars.values()].filter((v) => v.needsHole && v.literal === undefined &&
      !this.isConstFunction(v));
    if (holes.length > 0) {
      const m = fb.mark();
      const hole = fb.reg();
      this.loadHole(hole);
      for (const v of holes) this.storeVar(v, hole, null);
      fb.release(m);
    }
    if (init) init();
    for (const f of scope.functions) {
      const v = scope.vars.get(f.id.name);
      if (this.isConstFunction(v)) continue;
      const m = fb.mark();
      const t = fb.reg();
      this.funcValue(f, t, f.id.name);
      this.storeVar(v, t, f);
      fb.release(m);
    }
  }

  exitScope() {
    const fb = this.fb;
    const s = fb.scope;
    fb.release(s.savedMark);
    fb.envRegs.delete(s);
    fb.scope = s.parent;
  }

  // A new environment object for scope in env; its variables start undefined, or copied from
  // another environment (a loop's next iteration).
  makeEnv(scope, env, outer, copyFrom) {
    const fb = this.fb;
    const m = fb.mark();
    const args = [];
    const pair = (key, valueReg) => {
      const k = fb.reg();
      fb.emit(Op.LoadConst, k, fb.str(key));
      args.push(k, valueReg);
    };
    if (outer !== null) pair(PARENT, outer);
    for (const v of scope.capturedVars()) {
      let value = R_UNDEF;
      if (copyFrom !== null) {
        value = fb.reg();
        fb.emit(Op.GetProp, value, copyFrom, fb.nameK(v.name));
      }
      pair(v.name, value);
    }
    if (args.length > MAX_ARGS) fb.fail(scope.node, 'too many captured variables in one scope');
    fb.emit(Op.CallConst, env, fb.glob('@@NewObject@@'), R_UNDEF, ...args);
    fb.release(m);
  }

  // The register of the environment object that holds captured variable v; may emit loads.
  envOf(v, node) {
    const fb = this.fb;
    const target = v.home || v.scope;
    if (target.func === fb.info) {
      const r = fb.envRegs.get(target);
      if (r === undefined) fb.fail(node, `'${v.name}' is used outside its scope`);
      return r;
    }
    // The closure is the first environment above this function; each further environment on the
    // way out is one parent link.
    const up = (s) => {
      while (s && !s.hasEnv) s = s.parent;
      return s;
    };
    // A generator's closure object is the environment of its own function scope.
    let s = fb.info.isGenerator ? fb.info.scope : up(fb.info.scope.parent);
    let r = fb.closureReg;
    if (r === null || s === null) fb.fail(node, `internal: no closure for '${v.name}'`);
    while (s !== target) {
      s = up(s.parent);
      if (!s) fb.fail(node, `internal: '${v.name}' not found in the closure`);
      const t = fb.reg();
      fb.emit(Op.GetProp, t, r, fb.nameK(PARENT));
      r = t;
    }
    return r;
  }

  // A function declaration that is never reassigned and needs no closure is reached through its
  // global name directly.
  isConstFunction(v) {
    if (!v || v.kind !== 'function' || v.assigned || !v.fnNode) return false;
    const fi = this.analysis.funcs.get(v.fnNode);
    return !fi.needsClosure;
  }

  loadVar(v, dst, node) {
    const fb = this.fb;
    if (v.literal !== undefined) {
      fb.loadConstant(v.literal, dst);
      return;
    }
    if (this.isConstFunction(v)) {
      this.ensureCompiled(v.fnNode, v.name);
      fb.emit(Op.LoadConst, dst, fb.glob(this.analysis.funcs.get(v.fnNode).compiledName));
      return;
    }
    const tdz = node ? this.analysis.tdz.get(node) : undefined;
    if (tdz === 'always') this.raiseUninitialized(v);
    if (v.captured) {
      const m = fb.mark();
      const env = this.envOf(v, node);
      fb.emit(Op.GetProp, dst, env, fb.nameK(v.slot || v.name));
      fb.release(m);
    } else {
      const r = v.kind === 'this' && v.scope.func === fb.info ? fb.thisReg : fb.varRegs.get(v);
      if (r === undefined) fb.fail(node, `internal: '${v.name}' has no register`);
      if (r !== dst) fb.emit(Op.Move, dst, r);
    }
    if (tdz === 'check') this.checkInitialized(v, dst);
    if (this.isDerivedThis(v)) this.checkThisBound(dst);
  }

  // The hole a let, const or class binding holds until its declaration runs (see needsHole).
  loadHole(dst) {
    this.fb.emit(Op.LoadConst, dst, this.fb.glob(this.helper('uninitialized')));
  }

  raiseUninitialized(v) {
    const fb = this.fb;
    const m = fb.mark();
    const name = fb.loadConstant({ type: 'StringConstant', value: v.name }, null);
    const t = fb.reg();
    fb.emit(Op.CallConst, t, fb.glob(this.helper('uninitialized')), R_UNDEF, name);
    fb.release(m);
  }

  // Raises the ReferenceError when `value` holds the hole.
  checkInitialized(v, value) {
    const fb = this.fb;
    const m = fb.mark();
    const hole = fb.reg();
    this.loadHole(hole);
    const ok = new Block();
    fb.emit(Op.CmpEq, value, hole);
    fb.emit(Op.JumpIfFalse, ok);
    this.raiseUninitialized(v);
    fb.place(ok);
    fb.release(m);
  }

  // The register holding v when it is a plain local, else null. A reference (node) that may meet
  // v uninitialised gets null too, so that it goes through loadVar's check.
  varRegister(v, node) {
    if (v.captured || v.literal !== undefined || this.isConstFunction(v)) return null;
    if (node && this.analysis.tdz.has(node)) return null;
    if (v.kind === 'this' && v.scope.func === this.fb.info) return this.isDerivedThis(v) ? null : this.fb.thisReg;
    const r = this.fb.varRegs.get(v);
    return r === undefined ? null : r;
  }

  storeVar(v, src, node) {
    const fb = this.fb;
    const tdz = node && v.literal === undefined ? this.analysis.tdz.get(node) : undefined;
    if (tdz === 'always') this.raiseUninitialized(v);
    if (tdz === 'check') {
      const m = fb.mark();
      const current = fb.reg();
      this.loadVar(v, current, null);
      this.checkInitialized(v, current);
      fb.release(m);
    }
    if (v.captured) {
      const m = fb.mark();
      const env = this.envOf(v, node);
      fb.emit(Op.SetProp, src, env, fb.nameK(v.slot || v.name));
      fb.release(m);
      return;
    }
    const r = v.kind === 'this' ? fb.thisReg : fb.varRegs.get(v);
    if (r === undefined) fb.fail(node, `internal: '${v.name}' has no register`);
    if (r !== src) fb.emit(Op.Move, r, src);
  }

  ensureCompiled(fnNode, hint) {
    const info = this.analysis.funcs.get(fnNode);
    this.nameFor(info, hint);
    const flags = info.isGenerator ? Flags.Generator | (fnNode.async ? Flags.Async : 0)
      : fnNode.asyncWrapper ? Flags.Async
        : info.kind === 'function' ? 0 : info.kind === 'ctor' ? 0 : Flags.NoPrototype;
    const display = fnNode.id ? fnNode.id.name : hint || '';
    this.compileFunction(info, flags, display);
    return info;
  }

  funcValue(fnNode, dst, hint) {
    const fb = this.fb;
    const info = this.ensureCompiled(fnNode, hint);
    fb.emit(Op.LoadConst, dst, fb.glob(info.compiledName));
    if (info.isGenerator) {
      this.generators.functionValue(dst, this.currentEnv(), info);
    } else if (info.needsClosure) {
      const env = this.currentEnv();
      if (env === null) fb.fail(fnNode, 'internal: no environment for a closure');
      fb.emit(Op.MakeClosure, dst, dst, env);
    }
  }

  // ---- statements ----

  setLine(node) {
    if (node && node.loc) this.fb.line = node.loc.start.line;
  }

  stmt(n) {
    const fb = this.fb;
    this.setLine(n);
    const m = fb.mark();
    switch (n.type) {
      case 'ExpressionStatement': this.exprEffect(n.expression); break;
      case 'EmptyStatement': case 'DebuggerStatement': case 'FunctionDeclaration': break;
      case 'BlockStatement': {
        const s = this.analysis.scopes.get(n);
        this.enterScope(s);
        for (const st of n.body) this.stmt(st);
        this.exitScope();
        break;
      }
      case 'VariableDeclaration':
        for (const d of n.declarations) {
          if (d.id.type !== 'Identifier') {
            this.destructure(d.id, d.init);
            continue;
          }
          const v = this.analysis.refs.get(d.id);
          if (v && v.literal !== undefined) continue; // used as its value wherever it is read
          if (d.init) this.assignVar(v, d.init, d.id, d.id.name);
          else if (n.kind !== 'var') this.storeVar(v, R_UNDEF, d.id);
        }
        break;
      case 'ClassDeclaration': {
        const v = this.analysis.refs.get(n.id);
        const t = fb.reg();
        this.classExpr(n, t);
        this.storeVar(v, t, n);
        break;
      }
      case 'ReturnStatement': {
        let r = null;
        if (n.argument) r = this.exprAny(n.argument);
        if (r === fb.thisReg && this.insideWith()) {
          // Leaving a with statement gives this back to the code around it.
          const t = fb.reg();
          fb.emit(Op.Move, t, r);
          r = t;
        }
        this.unwindTo(null);
        if (fb.info.isGenerator) this.generators.complete(r === null ? R_UNDEF : r);
        else if (r !== null && fb.info.kind === 'ctor' && fb.info.derived) {
          // return undefined gives this, as a return without a value does.
          const useThis = new Block();
          fb.emit(Op.CmpEq, r, R_UNDEF);
          fb.emit(Op.JumpIfTrue, useThis);
          fb.emit(Op.Return, r);
          fb.place(useThis);
          this.returnDefault();
        } else if (r !== null) fb.emit(Op.Return, r);
        else this.returnDefault();
        fb.deadEnd();
        break;
      }
      case 'IfStatement': {
        const elseB = new Block();
        const end = new Block();
        this.jumpIfFalse(n.test, elseB);
        this.stmt(n.consequent);
        if (n.alternate) {
          fb.jump(end);
          fb.place(elseB);
          this.stmt(n.alternate);
          fb.place(end);
        } else {
          fb.place(elseB);
        }
        break;
      }
      case 'WhileStatement': {
        const end = new Block();
        if (this.repeatable(n.test)) {
          // Tested at the bottom too, so an iteration costs no extra jump.
          const top = new Block();
          const cont = new Block();
          this.jumpIfFalse(n.test, end);
          fb.place(top);
          this.loopBody(n, cont, end);
          fb.place(cont);
          this.setLine(n.test);
          this.jumpIfTrue(n.test, top);
        } else {
          const top = fb.place(new Block());
          this.jumpIfFalse(n.test, end);
          this.loopBody(n, top, end);
          fb.jump(top);
        }
        fb.place(end);
        break;
      }
      case 'DoWhileStatement': {
        const top = fb.place(new Block());
        const cont = new Block();
        const end = new Block();
        this.loopBody(n, cont, end);
        fb.place(cont);
        this.setLine(n.test);
        this.jumpIfTrue(n.test, top);
        fb.place(end);
        break;
      }
      case 'ForStatement': this.forStmt(n); break;
      case 'ForOfStatement': this.forOf(n); break;
      case 'ForInStatement': this.forIn(n); break;
      case 'BreakStatement': case 'ContinueStatement': this.breakOrContinue(n); break;
      case 'LabeledStatement': this.labeled(n); break;
      case 'ThrowStatement': {
        fb.emit(Op.Throw, this.exprAny(n.argument));
        fb.deadEnd();
        break;
      }
      case 'TryStatement': this.tryStmt(n); break;
      case 'SwitchStatement': this.switchStmt(n); break;
      case 'WithStatement': this.withStmt(n); break;
      default: fb.fail(n, `${n.type} is not supported`);
    }
    fb.release(m);
  }

  loopBody(n, cont, end) {
    const fb = this.fb;
    fb.jumps.push({ kind: 'loop', labels: n.labels || [], breakB: end, continueB: cont, scope: fb.scope });
    this.stmt(n.body);
    fb.jumps.pop();
  }

  forStmt(n) {
    const fb = this.fb;
    const s = this.analysis.scopes.get(n);
    this.enterScope(s);
    if (n.init) {
      if (n.init.type === 'VariableDeclaration') this.stmt(n.init);
      else this.exprAny(n.init);
    }
    const bottomTest = n.test && this.repeatable(n.test);
    const cont = new Block();
    const end = new Block();
    let top;
    if (bottomTest) {
      // Tested at the bottom too, so an iteration costs no extra jump.
      this.jumpIfFalse(n.test, end);
      top = fb.place(new Block());
    } else {
      top = fb.place(new Block());
      if (n.test) this.jumpIfFalse(n.test, end);
    }
    this.loopBody(n, cont, end);
    fb.place(cont);
    if (s.hasEnv) {
      // Each iteration has its own bindings, starting from the values the last one left.
      const env = fb.envRegs.get(s);
      const m = fb.mark();
      const fresh = fb.reg();
      let outer = null;
      for (let p = s.parent; p && p.func === fb.info; p = p.parent) {
        if (fb.envRegs.has(p)) { outer = fb.envRegs.get(p); break; }
      }
      if (outer === null) outer = fb.closureReg;
      this.makeEnv(s, fresh, outer, env);
      fb.emit(Op.Move, env, fresh);
      fb.release(m);
    }
    if (n.update) {
      this.setLine(n.update);
      const m = fb.mark();
      this.exprEffect(n.update);
      fb.release(m);
    }
    if (bottomTest) {
      this.setLine(n.test);
      this.jumpIfTrue(n.test, top);
    } else {
      fb.jump(top);
    }
    fb.place(end);
    this.exitScope();
  }

  // Whether a loop test can be compiled twice: it makes no functions or classes.
  repeatable(e) {
    let ok = true;
    const visit = (n) => {
      if (!ok || !n || typeof n.type !== 'string') return;
      if (/Function|Class/.test(n.type)) ok = false;
      else forEachChild(n, visit);
    };
    visit(e);
    return ok;
  }

  labeled(n) {
    const fb = this.fb;
    const labels = [n.label.name];
    let body = n.body;
    while (body.type === 'LabeledStatement') {
      labels.push(body.label.name);
      body = body.body;
    }
    if (['WhileStatement', 'DoWhileStatement', 'ForStatement', 'ForOfStatement', 'ForInStatement',
      'WithStatement'].includes(body.type)) {
      body.labels = labels;
      this.stmt(body);
      return;
    }
    const end = new Block();
    fb.jumps.push({ kind: 'label', labels, breakB: end, continueB: null, scope: fb.scope });
    this.stmt(body);
    fb.jumps.pop();
    fb.place(end);
  }

  breakOrContinue(n) {
    const fb = this.fb;
    const isBreak = n.type === 'BreakStatement';
    const name = n.label ? n.label.name : null;
    for (let i = fb.jumps.length - 1; i >= 0; i--) {
      const j = fb.jumps[i];
      if (j.kind === 'finally') continue;
      let match;
      if (name) match = j.labels && j.labels.includes(name) && (isBreak || j.kind === 'loop');
      else match = isBreak ? j.kind === 'loop' || j.kind === 'switch' : j.kind === 'loop';
      if (!match) continue;
      this.unwindTo(j);
      fb.jump(isBreak ? j.breakB : j.continueB);
      return;
    }
    fb.fail(n, name ? `label '${name}' not found` : `'${isBreak ? 'break' : 'continue'}' outside a loop`);
  }

  // Runs the finally blocks between here and the jump context target (null: the function).
  unwindTo(target) {
    const fb = this.fb;
    const saved = fb.jumps.slice();
    const savedHandler = fb.handler;
    const savedScope = fb.scope;
    for (let i = fb.jumps.length - 1; i >= 0; i--) {
      const j = fb.jumps[i];
      if (j === target) break;
      if (j.kind !== 'finally' && j.kind !== 'iterclose' && j.kind !== 'withend') continue;
      fb.jumps = saved.slice(0, i);
      fb.handler = j.outerHandler;
      fb.place(new Block());
      if (j.kind === 'iterclose') {
        this.closeIterator(j.record, j.node);
        continue;
      }
      if (j.kind === 'withend') {
        this.endWith(j);
        continue;
      }
      const prevScope = fb.scope;
      fb.scope = j.scope;
      this.stmt(j.node);
      fb.scope = prevScope;
    }
    fb.jumps = saved;
    if (fb.handler !== savedHandler) {
      fb.handler = savedHandler;
    }
    fb.scope = savedScope;
  }

  tryStmt(n) {
    const fb = this.fb;
    const outer = fb.handler;
    const end = new Block();
    let finEx = null;
    let finReg = null;
    if (n.finalizer) {
      finEx = new Block();
      finReg = fb.reg('exception');
      finEx.catchReg = finReg;
    }
    let catchB = null;
    let catchReg = null;
    if (n.handler) {
      catchB = new Block();
      catchReg = fb.reg('exception');
      catchB.catchReg = catchReg;
    }
    const finCtx = n.finalizer ? { kind: 'finally', node: n.finalizer, outerHandler: outer, scope: fb.scope } : null;
    if (finCtx) fb.jumps.push(finCtx);
    fb.handler = catchB || finEx;
    fb.place(new Block());
    this.stmt(n.block);
    fb.handler = finEx || outer;
    fb.jump(end);
    if (catchB) {
      fb.handler = finEx || outer;
      fb.place(catchB);
      const cs = this.analysis.scopes.get(n.handler);
      this.enterScope(cs, () => {
        const param = n.handler.param;
        if (param && param.type === 'Identifier') this.storeVar(cs.vars.get(param.name), catchReg, param);
        else if (param) this.assignTo(param, catchReg);
      });
      this.stmt(n.handler.body);
      this.exitScope();
      fb.jump(end);
    }
    if (finCtx) fb.jumps.pop();
    fb.handler = outer;
    if (finEx) {
      fb.place(finEx);
      this.stmt(n.finalizer);
      fb.emit(Op.Throw, finReg);
      fb.deadEnd();
    }
    fb.place(end);
    if (n.finalizer) this.stmt(n.finalizer);
  }

  // with (target) body: "@@WithIterator@@" collects the objects the target names (the self around
  // the statement becomes other while the body runs), "@@WithIteratorGetNext@@" gives them one at a
  // time as the body's this until it returns undefined, and "@@WithIteratorDelete@@" ends the
  // statement however the body is left: at the end, by break, by a jump or return out of it
  // (see unwindTo), or by a throw, which the statement's handler passes on after it.
  withStmt(n) {
    const fb = this.fb;
    const outer = fb.handler;
    const target = this.exprAny(n.object);
    const saved = fb.reg('with.this');
    this.loadVar(n.thisVar, saved, null);
    const t = fb.reg();
    this.setLine(n);
    fb.emit(Op.CallConst, t, fb.glob('@@WithIterator@@'), saved, target);
    const next = fb.reg();
    const top = new Block();
    const end = new Block();
    const cleanup = new Block();
    cleanup.catchReg = fb.reg('exception');
    const ctx = { kind: 'withend', labels: [], saved, thisVar: n.thisVar, outerHandler: outer, scope: fb.scope, node: n };
    fb.jumps.push(ctx);
    fb.handler = cleanup;
    fb.place(top);
    this.setLine(n);
    fb.emit(Op.CallConst, next, fb.glob('@@WithIteratorGetNext@@'), R_UNDEF);
    fb.emit(Op.CmpEq, next, R_UNDEF);
    fb.emit(Op.JumpIfTrue, end);
    this.storeVar(n.thisVar, next, null);
    this.loopBody(n, top, end);
    fb.jump(top);
    fb.jumps.pop();
    fb.handler = outer;
    fb.place(cleanup);
    this.endWith(ctx);
    fb.emit(Op.Throw, cleanup.catchReg);
    fb.deadEnd();
    fb.place(end);
    this.endWith(ctx);
  }

  endWith(ctx) {
    const fb = this.fb;
    const m = fb.mark();
    this.setLine(ctx.node);
    this.storeVar(ctx.thisVar, ctx.saved, null);
    const t = fb.reg();
    fb.emit(Op.CallConst, t, fb.glob('@@WithIteratorDelete@@'), R_UNDEF);
    fb.release(m);
  }

  // Whether code here runs in the body of a with statement of this function.
  insideWith() {
    return this.fb.jumps.some((j) => j.kind === 'withend');
  }

  switchStmt(n) {
    const fb = this.fb;
    const d = fb.reg();
    this.exprInto(n.discriminant, d);
    const s = this.analysis.scopes.get(n);
    this.enterScope(s);
    const end = new Block();
    const caseBlocks = n.cases.map(() => new Block());
    let defaultB = end;
    n.cases.forEach((c, i) => {
      if (!c.test) {
        defaultB = caseBlocks[i];
        return;
      }
      this.setLine(c.test);
      const m = fb.mark();
      const t = this.exprAny(c.test);
      fb.emit(Op.CmpEq, d, t);
      fb.emit(Op.JumpIfTrue, caseBlocks[i]);
      fb.release(m);
    });
    fb.jump(defaultB);
    fb.jumps.push({ kind: 'switch', labels: n.labels || [], breakB: end, continueB: null, scope: fb.scope });
    n.cases.forEach((c, i) => {
      fb.place(caseBlocks[i]);
      for (const st of c.consequent) this.stmt(st);
    });
    fb.jumps.pop();
    fb.place(end);
    this.exitScope();
  }

  // ---- conditions ----

  jumpIfFalse(n, target) { this.branch(n, target, false); }
  jumpIfTrue(n, target) { this.branch(n, target, true); }

  // Jumps to target when the condition's truth equals when.
  branch(n, target, when) {
    const fb = this.fb;
    const m = fb.mark();
    if (n.type === 'UnaryExpression' && n.operator === '!') {
      this.branch(n.argument, target, !when);
    } else if (n.type === 'LogicalExpression' && n.operator !== '??' && (n.operator === '&&') === !when) {
      // (a && b) false / (a || b) true: either side decides.
      this.branch(n.left, target, when);
      this.branch(n.right, target, when);
    } else if (n.type === 'LogicalExpression' && n.operator !== '??') {
      const skip = new Block();
      this.branch(n.left, skip, !when);
      this.branch(n.right, target, when);
      fb.place(skip);
    } else if (n.type === 'BinaryExpression' && COMPARE[n.operator] !== undefined) {
      const a = this.leftOperand(n.left, n.right);
      const b = this.exprAny(n.right);
      this.setLine(n);
      fb.emit(COMPARE[n.operator], a, b);
      fb.emit(when ? Op.JumpIfTrue : Op.JumpIfFalse, target);
    } else {
      const r = this.exprAny(n);
      this.setLine(n);
      this.test(r);
      fb.emit(when ? Op.JumpIfTrue : Op.JumpIfFalse, target);
    }
    fb.release(m);
  }

  // Jumps to target when register r holds a value that ?? and ?. pass over: null, undefined, or a
  // null pointer from the engine's own functions.
  jumpIfNullish(r, target, n) {
    const fb = this.fb;
    const m = fb.mark();
    const t = fb.reg();
    this.callIntrinsic('@@KelIsNullish@@', t, [r], n);
    fb.emit(Op.Test, t);
    fb.emit(Op.JumpIfTrue, target);
    fb.release(m);
  }

  // Sets the flag from register r; a comparison that just made r has set it already.
  test(r) {
    const fb = this.fb;
    const ins = fb.cur.instructions;
    const last = ins[ins.length - 1];
    if (last && last.op === Op.FlagToBool && last.operands[0] === r) return;
    fb.emit(Op.Test, r);
  }

  // ---- expressions ----

  // The register that holds the value: a local's own register, or a new temporary.
  exprAny(n) {
    if (n.type === 'Literal') {
      const c = literalValue(n);
      const r = c ? this.fb.constRegister(c) : null;
      if (r !== null) return r;
    }
    if (n.type === 'Identifier') {
      const v = this.analysis.refs.get(n);
      if (v && v.literal !== undefined) {
        this.setLine(n);
        return this.fb.loadConstant(v.literal, null);
      }
      if (v) {
        const r = this.varRegister(v, n);
        if (r !== null) return r;
      } else if (n.name === 'undefined') {
        return R_UNDEF;
      }
    }
    if (n.type === 'ThisExpression') {
      const v = this.analysis.refs.get(n);
      if (!v.captured && v.scope.func === this.fb.info && !this.isDerivedThis(v)) return this.fb.thisReg;
    }
    const t = this.fb.reg();
    this.exprInto(n, t);
    return t;
  }

  // Evaluates n for its effects only: assignments and updates then need no copy of their value.
  exprEffect(n) {
    const fb = this.fb;
    const savedLine = fb.line;
    this.setLine(n);
    const m = fb.mark();
    if (n.type === 'UpdateExpression') this.updateEffect(n);
    else if (n.type === 'AssignmentExpression') this.assignmentEffect(n);
    else if (n.type === 'SequenceExpression') n.expressions.forEach((e) => this.exprEffect(e));
    else if (n.type === 'ParenthesizedExpression') this.exprEffect(n.expression);
    else this.exprAny(n);
    fb.release(m);
    fb.line = savedLine;
  }

  // The register of the plain local that identifier node n names, or null.
  localRegister(n) {
    if (n.type !== 'Identifier') return null;
    const v = this.analysis.refs.get(n);
    return v ? this.varRegister(v, n) : null;
  }

  // Whether expression e may assign the variable of identifier node id (and so must not be
  // evaluated after the variable's register was read in place).
  writesVar(e, id) {
    const v = this.analysis.refs.get(id);
    let found = false;
    const visit = (n) => {
      if (found || !n || typeof n.type !== 'string') return;
      if ((n.type === 'AssignmentExpression' && n.left.type === 'Identifier' && this.analysis.refs.get(n.left) === v) ||
          (n.type === 'UpdateExpression' && n.argument.type === 'Identifier' && this.analysis.refs.get(n.argument) === v)) {
        found = true;
        return;
      }
      forEachChild(n, visit);
    };
    visit(e);
    return found;
  }

  // The register of operand e, whose value is still needed after the expressions in later run: a
  // local is read in place unless one of them assigns it, which must not change the value taken.
  operand(e, later) {
    if (this.localRegister(e) !== null && later.some((l) => this.writesVar(l, e))) {
      const t = this.fb.reg();
      this.exprInto(e, t);
      return t;
    }
    return this.exprAny(e);
  }

  // The register of a binary operation's left operand.
  leftOperand(left, right) {
    return this.operand(left, [right]);
  }

  // Registers of a list of operands (arguments, elements), evaluated in order.
  operands(nodes) {
    return nodes.map((e, i) => this.operand(e, nodes.slice(i + 1)));
  }

  updateEffect(n) {
    const fb = this.fb;
    const op = n.operator === '++' ? Op.Add : Op.Sub;
    const arg = n.argument;
    const one = fb.loadConstant(ONE, null);
    const r = this.localRegister(arg);
    if (r !== null) {
      this.setLine(n);
      fb.emit(op, r, r, one);
      return;
    }
    const t = fb.reg();
    if (arg.type === 'Identifier') {
      this.exprInto(arg, t);
      this.setLine(n);
      fb.emit(op, t, t, one);
      this.storeName(this.analysis.refs.get(arg), t, arg);
      return;
    }
    const { obj, key } = this.memberParts(arg);
    this.getMember(t, obj, key, arg);
    this.setLine(n);
    fb.emit(op, t, t, one);
    this.setMember(t, obj, key, n);
  }

  assignmentEffect(n) {
    const fb = this.fb;
    const left = n.left;
    if (n.operator === '=') {
      if (left.type === 'Identifier') {
        this.assignVar(this.analysis.refs.get(left), n.right, left, left.name);
        return;
      }
      if (left.type === 'ObjectPattern' || left.type === 'ArrayPattern') {
        this.destructure(left, n.right);
        return;
      }
      const { obj, key } = this.memberParts(left, [n.right]);
      const v = this.exprAny(n.right);
      this.setMember(v, obj, key, n);
      return;
    }
    if (LOGICAL_ASSIGN.includes(n.operator)) return this.logicalAssignment(n, null);
    const r = this.localRegister(left);
    if (r !== null && !this.writesVar(n.right, left)) {
      const rhs = this.exprAny(n.right);
      this.arithmetic(n.operator.slice(0, -1), r, r, rhs, n);
      return;
    }
    const t = fb.reg();
    this.assignment(n, t);
  }

  exprInto(n, dst) {
    const fb = this.fb;
    const savedLine = fb.line;
    this.setLine(n);
    const m = fb.mark();
    this.exprBody(n, dst);
    fb.release(m);
    fb.line = savedLine;
  }

  // Where an expression that writes its result before it is done may work: dst itself when dst is
  // a temporary nothing else reads, else a new temporary.
  scratch(dst) {
    const fb = this.fb;
    const named = dst < FIRST_FREE || dst === fb.thisReg || dst === fb.closureReg ||
      [...fb.varRegs.values()].includes(dst) || [...fb.envRegs.values()].includes(dst) ||
      [...fb.constRegs.values()].includes(dst);
    return named ? fb.reg() : dst;
  }

  exprBody(n, dst) {
    const fb = this.fb;
    switch (n.type) {
      case 'Literal':
        if (n.regex) return this.regexLiteral(n, dst);
        if (n.bigint !== undefined) return this.bigIntLiteral(BigInt(n.bigint), dst, n);
        if (n.value === null) fb.emit(Op.LoadConst, dst, fb.nullK());
        else if (typeof n.value === 'number') fb.emit(Op.LoadConst, dst, fb.num(n.value));
        else if (typeof n.value === 'string') fb.emit(Op.LoadConst, dst, fb.str(n.value));
        else if (typeof n.value === 'boolean') fb.emit(Op.LoadConst, dst, fb.bool(n.value));
        else fb.fail(n, 'this literal is not supported');
        return;
      case 'Identifier': {
        const v = this.analysis.refs.get(n);
        if (v) return this.loadVar(v, dst, n);
        if (n.name === 'undefined') return fb.emit(Op.Move, dst, R_UNDEF);
        // `other` names the instance an event runs against (a collision's other instance, the
        // instance a with statement visits): the runtime keeps it in a register of every frame.
        // Inside a with statement other is the self around it, which the thread holds meanwhile.
        if (n.name === 'other') return fb.emit(this.insideWith() ? Op.LoadOther : Op.Move, dst, R_OTHER);
        const special = this.specialTarget(n.name);
        if (special !== null) return fb.emit(Op.LoadConst, dst, fb.constant('Int32Constant', special));
        // A global read goes through the global object each time: engine variables such as `room`
        // or `mouse_x` are accessors whose value changes, which a constant resolved once would miss.
        return fb.emit(Op.GetDeclared, dst, R_GLOBAL, fb.nameK(n.name));
      }
      case 'ThisExpression': return this.loadVar(this.analysis.refs.get(n), dst, n);
      case 'TemplateLiteral': return this.template(n, dst);
      case 'ArrayExpression': return this.arrayLiteral(n, dst);
      case 'ObjectExpression': return this.objectLiteral(n, dst);
      case 'FunctionExpression': case 'ArrowFunctionExpression':
        return this.funcValue(n, dst, n.id ? n.id.name : n.nameHint);
      case 'ClassExpression': return this.classExpr(n, dst);
      case 'UnaryExpression': return this.unary(n, dst);
      case 'UpdateExpression': return this.update(n, dst);
      case 'BinaryExpression': {
        if (n.operator === 'in' && n.left.type === 'PrivateIdentifier') {
          const o = this.exprAny(n.right);
          const name = this.fb.reg();
          this.loadVar(n.left.privateEntry.name, name, n);
          return this.callIntrinsic('@@PrivateHas@@', dst, [o, name], n);
        }
        if (n.operator === 'in') return this.inOperator(n, dst);
        if (n.operator === 'instanceof') {
          const a = this.leftOperand(n.left, n.right);
          const b = this.exprAny(n.right);
          return this.callIntrinsic('@@instanceof@@', dst, [a, b], n);
        }
        const a = this.leftOperand(n.left, n.right);
        const b = this.exprAny(n.right);
        this.setLine(n);
        if (COMPARE[n.operator] !== undefined) {
          fb.emit(COMPARE[n.operator], a, b);
          fb.emit(Op.FlagToBool, dst);
          return;
        }
        return this.arithmetic(n.operator, dst, a, b, n);
      }
      case 'LogicalExpression': {
        const end = new Block();
        const t = this.scratch(dst);
        this.exprInto(n.left, t);
        if (n.operator === '??') {
          const right = new Block();
          this.jumpIfNullish(t, right, n);
          fb.jump(end);
          fb.place(right);
          this.exprInto(n.right, t);
          fb.place(end);
          if (t !== dst) fb.emit(Op.Move, dst, t);
          return;
        }
        this.test(t);
        fb.emit(n.operator === '&&' ? Op.JumpIfFalse : Op.JumpIfTrue, end);
        this.exprInto(n.right, t);
        fb.place(end);
        if (t !== dst) fb.emit(Op.Move, dst, t);
        return;
      }
      case 'ConditionalExpression': {
        const elseB = new Block();
        const end = new Block();
        const t = this.scratch(dst);
        this.jumpIfFalse(n.test, elseB);
        this.exprInto(n.consequent, t);
        fb.jump(end);
        fb.place(elseB);
        this.exprInto(n.alternate, t);
        fb.place(end);
        if (t !== dst) fb.emit(Op.Move, dst, t);
        return;
      }
      case 'AssignmentExpression': return this.assignment(n, dst);
      case 'SequenceExpression':
        n.expressions.forEach((e, i) => {
          if (i === n.expressions.length - 1) this.exprInto(e, dst);
          else this.exprEffect(e);
        });
        return;
      case 'CallExpression': return this.call(n, dst);
      case 'NewExpression': {
        if (n.arguments.some(isSpread)) return this.applyNew(n, dst);
        const c = this.operand(n.callee, n.arguments);
        const args = this.operands(n.arguments);
        return this.callIntrinsic('@@new@@', dst, [c, ...args], n);
      }
      case 'MemberExpression': {
        if (n.object.type === 'Identifier' && this.directArgumentsRead(n, dst)) return;
        const { obj, key } = this.memberParts(n);
        this.getMember(dst, obj, key, n);
        return;
      }
      case 'ChainExpression': return this.chain(n, dst);
      case 'TaggedTemplateExpression': return this.taggedTemplate(n, dst);
      case 'ParenthesizedExpression': return this.exprInto(n.expression, dst);
      case 'YieldExpression': return this.generators.yieldExpr(n, dst);
      case 'AwaitExpression': return this.generators.awaitExpr(n, dst);
      default: fb.fail(n, `${n.type} is not supported`);
    }
  }

  // The instance targets noone (-4) and all (-3), unless the program makes the name its own.
  specialTarget(name) {
    const value = name === 'noone' ? -4 : name === 'all' ? -3 : null;
    return value !== null && !this.analysis.globalsAssigned.has(name) ? value : null;
  }

  // The callee as the source names it (x, o.m, this.a.b), or null.
  calleeText(e) {
    if (e.type === 'Identifier') return e.name;
    if (e.type === 'ThisExpression') return 'this';
    if (e.type !== 'MemberExpression' || e.computed || e.optional || e.property.type !== 'Identifier') return null;
    const o = this.calleeText(e.object);
    return o === null ? null : `${o}.${e.property.name}`;
  }

  callIntrinsic(name, dst, args, n) {
    const fb = this.fb;
    if (args.length > MAX_ARGS) fb.fail(n, `more than ${MAX_ARGS} arguments in one call`);
    this.setLine(n);
    fb.emit(Op.CallConst, dst, fb.glob(name), R_UNDEF, ...args);
  }

  // A BigInt literal calls BigInt on the decimal text of its value, whatever base the source
  // wrote it in.
  bigIntLiteral(value, dst, n) {
    const fb = this.fb;
    const k = fb.reg();
    fb.emit(Op.LoadConst, k, fb.str(value.toString()));
    this.callIntrinsic('BigInt', dst, [k], n);
  }

  // A regular expression literal makes a new RegExp object every time it is evaluated.
  regexLiteral(n, dst) {
    const fb = this.fb;
    const args = [fb.reg(), fb.reg()];
    fb.emit(Op.LoadConst, args[0], fb.glob('RegExp'));
    fb.emit(Op.LoadConst, args[1], fb.str(n.regex.pattern));
    if (n.regex.flags !== '') {
      args.push(fb.reg());
      fb.emit(Op.LoadConst, args[2], fb.str(n.regex.flags));
    }
    this.callIntrinsic('@@new@@', dst, args, n);
  }

  // An optional chain: a?.b, a?.[k], f?.() and what follows them. Where the value before a ?.
  // is nullish, the rest of the chain (keys and arguments included) is skipped and the whole
  // chain is undefined.
  chain(n, dst) {
    const fb = this.fb;
    const skip = this.chainStart(n);
    const end = new Block();
    const t = this.scratch(dst);
    this.exprInto(n.expression, t);
    fb.jump(end);
    fb.place(skip);
    fb.emit(Op.Move, t, R_UNDEF);
    fb.place(end);
    if (t !== dst) fb.emit(Op.Move, dst, t);
  }

  // The block that chain n skips to, known to each link of the chain.
  chainStart(n) {
    const skip = new Block();
    for (let e = n.expression; e.type === 'MemberExpression' || e.type === 'CallExpression';
      e = e.type === 'MemberExpression' ? e.object : e.callee) {
      e.chainSkip = skip;
    }
    return skip;
  }

  template(n, dst) {
    const fb = this.fb;
    // Every part goes through String, so that any value joins the text.
    let acc = null;
    const add = (r) => {
      if (acc === null) {
        acc = fb.reg();
        fb.emit(Op.Move, acc, r);
      } else {
        fb.emit(Op.Add, acc, acc, r);
      }
    };
    n.quasis.forEach((q, i) => {
      const text = q.value.cooked;
      if (text === null || text === undefined) fb.fail(q, 'an invalid escape in a template');
      if (text !== '' || (i === 0 && n.expressions.length === 0)) {
        const k = fb.reg();
        fb.emit(Op.LoadConst, k, fb.str(text));
        add(k);
      }
      if (i < n.expressions.length) {
        const v = this.exprAny(n.expressions[i]);
        const s = fb.reg();
        this.setLine(n.expressions[i]);
        fb.emit(Op.CallConst, s, fb.glob('String'), R_UNDEF, v);
        add(s);
      }
    });
    if (acc === null) fb.emit(Op.LoadConst, dst, fb.str(''));
    else fb.emit(Op.Move, dst, acc);
  }

  propertyKey(p) {
    if (p.computed) return null;
    if (p.key.type === 'Identifier') return p.key.name;
    if (p.key.type === 'Literal') return String(p.key.value);
    this.fb.fail(p.key, 'this property key is not supported');
  }

  objectLiteral(n, dst) {
    // Accessors and {__proto__: v} take effect in source order, among the other properties.
    if (n.properties.some((p) => isSpread(p) || isAccessor(p) || isProtoSetter(p)) ||
        n.properties.length > MAX_LITERAL_ARGS / 2) {
      return this.objectWithSpread(n, dst);
    }
    const fb = this.fb;
    const args = [];
    // Keys and values in source order, all kept until the object is built.
    const parts = n.properties.flatMap((p) => (p.computed ? [p.key, p.value] : [p.value]));
    const later = (node) => parts.slice(parts.indexOf(node) + 1);
    for (const p of n.properties) {
      const key = this.propertyKey(p);
      const k = key === null ? this.operand(p.key, later(p.key))
        : fb.loadConstant({ type: 'StringConstant', value: key }, null);
      let v;
      if (p.value.type === 'FunctionExpression' || p.value.type === 'ArrowFunctionExpression') {
        v = fb.reg();
        this.setLine(p.value);
        this.funcValue(p.value, v, p.value.id ? p.value.id.name : key || 'anonymous');
      } else {
        v = this.operand(p.value, later(p.value));
      }
      args.push(k, v);
    }
    this.callIntrinsic('@@NewObject@@', dst, args, n);
    if (n.homeVar) this.storeVar(n.homeVar, dst, n);
  }

  unary(n, dst) {
    const fb = this.fb;
    if (n.operator === 'typeof') {
      // typeof of a name that no scope declares reads the global without the not-defined error.
      if (n.argument.type === 'Identifier' && !this.analysis.refs.get(n.argument) && n.argument.name !== 'undefined' &&
          this.specialTarget(n.argument.name) === null) {
        const g = fb.reg();
        fb.emit(Op.GetProp, g, R_GLOBAL, fb.nameK(n.argument.name));
        return this.callIntrinsic('@@typeof@@', dst, [g], n);
      }
      const v = this.exprAny(n.argument);
      return this.callIntrinsic('@@typeof@@', dst, [v], n);
    }
    if (n.operator === 'delete') {
      const { obj, key } = this.memberParts(n.argument);
      let k = key.reg;
      if (k === undefined) {
        k = fb.reg();
        fb.emit(Op.LoadConst, k, fb.str(key.name));
      }
      return this.callIntrinsic('@@delete@@', dst, [obj, k], n);
    }
    // -5n is the literal's own negative value: no negation at run time.
    if (n.operator === '-' && n.argument.type === 'Literal' && n.argument.bigint !== undefined)
      return this.bigIntLiteral(-BigInt(n.argument.bigint), dst, n);
    if (n.operator === 'void') {
      this.exprAny(n.argument);
      return fb.emit(Op.Move, dst, R_UNDEF);
    }
    const v = this.exprAny(n.argument);
    this.setLine(n);
    const op = { '-': Op.Negate, '+': Op.Plus, '!': Op.Not, '~': Op.BitNot }[n.operator];
    if (op === undefined) fb.fail(n, `the '${n.operator}' operator is not supported`);
    fb.emit(op, dst, v);
  }

  // obj register and key {name} or {reg} of a member expression. The object must keep its value
  // through the key and the expressions in objLater, the key through those in keyLater.
  memberParts(n, objLater = [], keyLater = objLater) {
    const fb = this.fb;
    let obj;
    if (n.object.type === 'Super') return this.superParts(n, objLater);
    {
      const named = !n.computed || (n.property.type === 'Literal' && typeof n.property.value === 'string');
      obj = this.operand(n.object, named ? objLater : [n.property, ...objLater]);
      if (n.optional) this.jumpIfNullish(obj, n.chainSkip, n);
    }
    if (n.property.type === 'PrivateIdentifier') return { obj, key: { priv: n.property.privateEntry } };
    if (!n.computed) return { obj, key: { name: n.property.name } };
    if (n.property.type === 'Literal' && typeof n.property.value === 'string')
      return { obj, key: { name: n.property.value } };
    return { obj, key: { reg: this.operand(n.property, keyLater) } };
  }

  getMember(dst, obj, key, n) {
    const fb = this.fb;
    this.setLine(n);
    if (key.priv) this.privateRead(dst, obj, key.priv, n);
    else if (key.superThis !== undefined) this.callIntrinsic('@@SuperGet@@', dst, [obj, key.reg, key.superThis], n);
    else if (key.name !== undefined) fb.emit(Op.GetProp, dst, obj, fb.nameK(key.name));
    else this.elementRead(dst, obj, key.reg);
  }

  setMember(src, obj, key, n) {
    const fb = this.fb;
    this.setLine(n);
    if (key.priv) this.privateWrite(src, obj, key.priv, n);
    else if (key.superThis !== undefined) {
      const m = fb.mark();
      this.callIntrinsic('@@SuperSet@@', fb.reg(), [obj, key.reg, src, key.superThis], n);
      fb.release(m);
    } else if (key.name !== undefined) fb.emit(Op.SetProp, src, obj, fb.nameK(key.name));
    else this.elementWrite(src, obj, key.reg);
  }

  // super.x and super[k]: the home object of the method, the key in a register (converted to a
  // property key when the reference is used) and this, the receiver.
  superParts(n, later) {
    const fb = this.fb;
    const home = n.superHome;
    const obj = fb.reg();
    if (home.homeVar) this.loadVar(home.homeVar, obj, n);
    else {
      this.loadVar(home.classVar, obj, n);
      if (!home.isStatic) fb.emit(Op.GetProp, obj, obj, fb.nameK('prototype'));
    }
    const self = fb.reg();
    this.loadVar(this.analysis.refs.get(n.object), self, n);
    let reg;
    if (!n.computed) reg = fb.loadConstant({ type: 'StringConstant', value: n.property.name }, null);
    else reg = this.operand(n.property, later);
    return { obj, key: { reg, superThis: self } };
  }

  // o.#x: a field's value, a method, or what an accessor's getter gives; the object must carry
  // the name (a TypeError otherwise).
  privateRead(dst, obj, p, n) {
    const fb = this.fb;
    const m = fb.mark();
    const name = fb.reg();
    this.loadVar(p.name, name, n);
    if (p.kind === 'accessor') {
      // The check's result goes to a register of its own: dst may be the object's.
      const g = fb.reg();
      this.callIntrinsic('@@PrivateGet@@', g, [obj, name], n);
      if (!p.getter) this.throwTypeError(`'#${p.id}' was defined without a getter`, n);
      else {
        this.loadVar(p.getter, g, n);
        this.setLine(n);
        fb.emit(Op.Call, dst, g, obj);
      }
    } else {
      this.callIntrinsic('@@PrivateGet@@', dst, [obj, name], n);
    }
    fb.release(m);
  }

  privateWrite(src, obj, p, n) {
    const fb = this.fb;
    const m = fb.mark();
    const name = fb.reg();
    this.loadVar(p.name, name, n);
    const t = fb.reg();
    if (p.kind === 'field') {
      this.callIntrinsic('@@PrivateSet@@', t, [obj, name, src], n);
    } else {
      this.callIntrinsic('@@PrivateGet@@', t, [obj, name], n);
      if (p.kind === 'method') this.throwTypeError(`Private method '#${p.id}' is not writable`, n);
      else if (!p.setter) this.throwTypeError(`'#${p.id}' was defined without a setter`, n);
      else {
        this.loadVar(p.setter, t, n);
        this.setLine(n);
        fb.emit(Op.Call, name, t, obj, src);
      }
    }
    fb.release(m);
  }

  throwTypeError(message, n) {
    const fb = this.fb;
    const m = fb.mark();
    const e = fb.reg();
    fb.emit(Op.LoadConst, e, fb.str(message));
    this.callIntrinsic('@@TypeError@@', e, [e], n);
    fb.emit(Op.Throw, e);
    fb.deadEnd();
    fb.release(m);
  }

  // tag`...`: the tag is called with the site's strings array and the substitutions; a tag read
  // from an object gets the object as this.
  taggedTemplate(n, dst) {
    const fb = this.fb;
    const tag = n.tag;
    const subs = n.quasi.expressions;
    if (subs.length + 1 > MAX_ARGS) fb.fail(n, `more than ${MAX_ARGS} arguments in one call`);
    let f;
    let self = R_UNDEF;
    if (tag.type === 'MemberExpression') {
      const { obj, key } = this.memberParts(tag, subs, []);
      f = fb.reg();
      this.getMember(f, obj, key, tag);
      self = key.superThis !== undefined ? key.superThis : obj;
    } else {
      f = this.operand(tag, subs);
    }
    const strings = fb.reg();
    this.templateObject(n, strings);
    const args = this.operands(subs);
    this.setLine(n);
    fb.emit(Op.Call, dst, f, self, strings, ...args);
    fb.nameCallee(this.calleeText(tag));
  }

  // The strings array of a tagged template's site: made once, frozen with its frozen raw array,
  // and the same object every time the site runs (kept on the global object under a name no
  // key walk shows).
  templateObject(n, dst) {
    const fb = this.fb;
    const slot = fb.nameK(`[[template ${this.file}:${n.start}]]`);
    const done = new Block();
    const make = new Block();
    fb.emit(Op.GetProp, dst, R_GLOBAL, slot);
    this.jumpIfNullish(dst, make, n);
    fb.jump(done);
    fb.place(make);
    const m = fb.mark();
    const cooked = fb.reg();
    const raw = fb.reg();
    const quasis = n.quasi.quasis;
    const items = (texts) => texts.map((text) => {
      const r = fb.reg();
      if (text === null || text === undefined) fb.emit(Op.Move, r, R_UNDEF);
      else fb.emit(Op.LoadConst, r, fb.str(text));
      return r;
    });
    this.callIntrinsic('@@NewArray@@', cooked, items(quasis.map((q) => q.value.cooked)), n);
    this.callIntrinsic('@@NewArray@@', raw, items(quasis.map((q) => q.value.raw)), n);
    this.callIntrinsic(this.helper('templateObject'), dst, [cooked, raw], n);
    fb.emit(Op.SetProp, dst, R_GLOBAL, slot);
    fb.release(m);
    fb.place(done);
  }

  // Assigns the value of expression e to variable v (null: global name).
  assignVar(v, e, node, hint) {
    const fb = this.fb;
    if (e && (e.type === 'FunctionExpression' || e.type === 'ArrowFunctionExpression') && !e.id) e.nameHint = hint;
    const r = v ? this.varRegister(v, node) : null;
    const direct = ['Literal', 'Identifier', 'BinaryExpression', 'CallExpression', 'NewExpression', 'MemberExpression',
      'ObjectExpression', 'ArrayExpression', 'FunctionExpression', 'ArrowFunctionExpression', 'TemplateLiteral',
      'UnaryExpression', 'ThisExpression'];
    if (r !== null && direct.includes(e.type)) {
      this.exprInto(e, r);
      return r;
    }
    const t = this.exprAny(e);
    this.storeName(v, t, node);
    return t;
  }

  storeName(v, src, node) {
    if (v) return this.storeVar(v, src, node);
    const fb = this.fb;
    fb.emit(Op.SetProp, src, R_GLOBAL, fb.nameK(node.name));
  }

  assignment(n, dst) {
    const fb = this.fb;
    const left = n.left;
    if (n.operator === '=') {
      if (left.type === 'Identifier') {
        const r = this.assignVar(this.analysis.refs.get(left), n.right, left, left.name);
        if (r !== dst) fb.emit(Op.Move, dst, r);
        return;
      }
      if (left.type === 'ObjectPattern' || left.type === 'ArrayPattern') {
        // The value of the whole is the right side's.
        const t = fb.reg();
        this.exprInto(n.right, t);
        this.assignTo(left, t);
        fb.emit(Op.Move, dst, t);
        return;
      }
      const { obj, key } = this.memberParts(left, [n.right]);
      const v = this.exprAny(n.right);
      this.setMember(v, obj, key, n);
      if (v !== dst) fb.emit(Op.Move, dst, v);
      return;
    }
    if (LOGICAL_ASSIGN.includes(n.operator)) return this.logicalAssignment(n, dst);
    const operator = n.operator.slice(0, -1);
    if (left.type === 'Identifier') {
      const v = this.analysis.refs.get(left);
      const cur = this.leftOperand(left, n.right);
      const rhs = this.exprAny(n.right);
      const t = fb.reg();
      this.arithmetic(operator, t, cur, rhs, n);
      this.storeName(v, t, left);
      fb.emit(Op.Move, dst, t);
      return;
    }
    const { obj, key } = this.memberParts(left, [n.right]);
    const cur = fb.reg();
    this.getMember(cur, obj, key, left);
    const rhs = this.exprAny(n.right);
    this.arithmetic(operator, cur, cur, rhs, n);
    this.setMember(cur, obj, key, n);
    fb.emit(Op.Move, dst, cur);
  }

  // dst = a <operator> b for an arithmetic or bitwise operator; ** goes to the runtime, which
  // knows BigInts and the special cases of powers.
  arithmetic(operator, dst, a, b, n) {
    const fb = this.fb;
    if (operator === '**') return this.callIntrinsic('@@Exponentiate@@', dst, [a, b], n);
    const op = ARITH[operator];
    if (op === undefined) fb.fail(n, `the '${operator}' operator is not supported`);
    this.setLine(n);
    fb.emit(op, dst, a, b);
  }

  // a &&= b, a ||= b, a ??= b: the target is evaluated once, and when its value decides the
  // result nothing is stored (a setter does not run). dst null: for the effect only.
  logicalAssignment(n, dst) {
    const fb = this.fb;
    const left = n.left;
    const end = new Block();
    const t = dst === null ? fb.reg() : this.scratch(dst);
    let obj;
    let key;
    if (left.type === 'Identifier') {
      this.exprInto(left, t);
      const r = n.right;
      if ((r.type === 'FunctionExpression' || r.type === 'ArrowFunctionExpression' || r.type === 'ClassExpression') && !r.id)
        r.nameHint = left.name;
    } else {
      ({ obj, key } = this.memberParts(left, [n.right]));
      this.getMember(t, obj, key, left);
    }
    if (n.operator === '??=') {
      const right = new Block();
      this.jumpIfNullish(t, right, n);
      fb.jump(end);
      fb.place(right);
    } else {
      this.test(t);
      fb.emit(n.operator === '&&=' ? Op.JumpIfFalse : Op.JumpIfTrue, end);
    }
    this.exprInto(n.right, t);
    if (left.type === 'Identifier') this.storeName(this.analysis.refs.get(left), t, left);
    else this.setMember(t, obj, key, n);
    fb.place(end);
    if (dst !== null && t !== dst) fb.emit(Op.Move, dst, t);
  }

  update(n, dst) {
    const fb = this.fb;
    const one = fb.loadConstant(ONE, null);
    const op = n.operator === '++' ? Op.Add : Op.Sub;
    const arg = n.argument;
    const old = fb.reg();
    const nu = fb.reg();
    let obj;
    let key;
    if (arg.type === 'Identifier') this.exprInto(arg, old);
    else {
      ({ obj, key } = this.memberParts(arg));
      this.getMember(old, obj, key, arg);
    }
    this.setLine(n);
    fb.emit(op, nu, old, one);
    if (arg.type === 'Identifier') this.storeName(this.analysis.refs.get(arg), nu, arg);
    else this.setMember(nu, obj, key, n);
    fb.emit(Op.Move, dst, n.prefix ? nu : old);
  }

  call(n, dst) {
    const fb = this.fb;
    const callee = n.callee;
    if (callee.type === 'Super') return this.superCall(n, n.arguments);
    if (n.arguments.length > MAX_ARGS) fb.fail(n, `more than ${MAX_ARGS} arguments in one call`);
    if (callee.type === 'Identifier' && !n.optional) {
      const v = this.analysis.refs.get(callee);
      const global = !v && !this.analysis.globalsAssigned.has(callee.name);
      if (global || (v && this.isConstFunction(v))) {
        const name = global ? callee.name : this.ensureCompiled(v.fnNode, v.name).compiledName;
        if (n.arguments.some(isSpread)) {
          const f = fb.reg();
          fb.emit(Op.LoadConst, f, fb.glob(name));
          return this.applyCall(dst, f, R_UNDEF, n.arguments, n);
        }
        const args = this.operands(n.arguments);
        this.setLine(n);
        fb.emit(Op.CallConst, dst, fb.glob(name), R_UNDEF, ...args);
        return;
      }
    }
    // (o?.m)() calls m on o, as o.m() does; a skipped chain leaves nothing to call.
    const chained = callee.type === 'ChainExpression' && callee.expression.type === 'MemberExpression';
    if (callee.type === 'MemberExpression' || chained) {
      const member = chained ? callee.expression : callee;
      const skip = chained ? this.chainStart(callee) : null;
      const { obj, key } = this.memberParts(member, n.arguments, []);
      const f = fb.reg();
      this.getMember(f, obj, key, member);
      if (skip) {
        const end = new Block();
        fb.jump(end);
        fb.place(skip);
        fb.emit(Op.Move, f, R_UNDEF);
        fb.place(end);
      }
      if (n.optional) this.jumpIfNullish(f, n.chainSkip, n);
      const self = key.superThis !== undefined ? key.superThis : obj;
      if (n.arguments.some(isSpread)) return this.applyCall(dst, f, self, n.arguments, n);
      const args = this.operands(n.arguments);
      this.setLine(n);
      fb.emit(Op.Call, dst, f, self, ...args);
      fb.nameCallee(chained ? null : this.calleeText(member));
      return;
    }
    const f = this.operand(callee, n.arguments);
    if (n.optional) this.jumpIfNullish(f, n.chainSkip, n);
    if (n.arguments.some(isSpread)) return this.applyCall(dst, f, R_UNDEF, n.arguments, n);
    const args = this.operands(n.arguments);
    this.setLine(n);
    fb.emit(Op.Call, dst, f, R_UNDEF, ...args);
    fb.nameCallee(callee.type === 'Identifier' ? callee.name : null);
  }

  // super(args) in a derived constructor: a superclass compiled here runs its constructor body on
  // this object; any other constructor builds the object, which then takes this class's prototype.
  superCall(n, argNodes) {
    const fb = this.fb;
    const info = fb.info.classInfo;
    const m = fb.mark();
    let args;
    let spread = null; // the arguments as an array, when they spread
    if (argNodes === null) {
      // An implicit constructor passes on the arguments it was given, as many as they are.
      spread = fb.reg();
      this.argumentsArray(spread, 0, 1);
    } else if (argNodes.some(isSpread)) {
      spread = fb.reg();
      this.buildArray(spread, [R_UNDEF], argNodes, n);
    } else {
      args = this.operands(argNodes);
    }
    this.setLine(n);
    const sup = fb.reg();
    this.loadVar(info.superVar, sup, n);
    const raw = fb.reg();
    fb.emit(Op.GetProp, raw, sup, fb.nameK(RAW_CTOR));
    const type = fb.reg();
    fb.emit(Op.CallConst, type, fb.glob('@@typeof@@'), R_UNDEF, raw);
    const fn = fb.reg();
    fb.emit(Op.LoadConst, fn, fb.str('function'));
    const other = new Block();
    const done = new Block();
    fb.emit(Op.CmpEq, type, fn);
    fb.emit(Op.JumpIfFalse, other);
    const t = fb.reg();
    if (spread !== null) this.superBodyApply(spread, raw, t);
    else fb.emit(Op.Call, t, raw, fb.selfReg, ...args);
    fb.emit(Op.CallConst, t, fb.glob(this.helper('superResult')), R_UNDEF, t, fb.selfReg);
    fb.jump(done);
    fb.place(other);
    if (spread !== null) this.superNewApply(spread, sup, t);
    else fb.emit(Op.CallConst, t, fb.glob('@@new@@'), R_UNDEF, sup, ...args);
    fb.emit(Op.CallConst, t, fb.glob(this.helper('adoptPrototype')), R_UNDEF, t, fb.selfReg);
    fb.place(done);
    // this is bound once: a second super() raises after its constructor ran.
    const hole = fb.reg();
    this.loadHole(hole);
    const first = new Block();
    fb.emit(Op.CmpEq, fb.thisReg, hole);
    fb.emit(Op.JumpIfTrue, first);
    fb.emit(Op.CallConst, hole, fb.glob(this.helper('superCalledTwice')), R_UNDEF);
    fb.place(first);
    fb.emit(Op.Move, fb.thisReg, t);
    const tv = fb.info.thisVar;
    if (tv && tv.captured) this.storeVar(tv, fb.thisReg, n);
    fb.release(m);
    this.initFields(info, n);
  }

  // Runs the class's instance-field initialiser on this.
  initFields(info, n) {
    const fb = this.fb;
    if (!info || !info.node.body.body.some((m) => !m.static && (m.type === 'PropertyDefinition' || m.privateEntry))) return;
    const m = fb.mark();
    const cls = fb.reg();
    this.loadVar(info.classVar, cls, n);
    const init = fb.reg();
    fb.emit(Op.GetProp, init, cls, fb.nameK('[[InitInstVars]]'));
    fb.emit(Op.Call, init, init, fb.thisReg);
    fb.release(m);
  }

  fieldInitBody(info) {
    const fb = this.fb;
    // Private methods and accessors first, then the fields in order.
    for (const p of info.privateNames.values()) {
      if (!p.isStatic && p.kind !== 'field') this.definePrivateMember(fb.thisReg, p, info.node);
    }
    for (const m of info.node.body.body) {
      if (m.type !== 'PropertyDefinition' || m.static) continue;
      if (m.computed) fb.fail(m.key, 'computed field names are not supported');
      const mk = fb.mark();
      this.setLine(m);
      const v = m.value ? this.exprAny(m.value) : R_UNDEF;
      if (m.privateEntry) this.definePrivate(fb.thisReg, m.privateEntry, v, m);
      else fb.emit(Op.SetProp, v, fb.thisReg, fb.nameK(this.propertyKey(m)));
      fb.release(mk);
    }
  }

  // Puts private name p on object o with the given value.
  definePrivate(o, p, value, n) {
    const fb = this.fb;
    const m = fb.mark();
    const name = fb.reg();
    this.loadVar(p.name, name, n);
    this.callIntrinsic('@@PrivateDefine@@', fb.reg(), [o, name, value], n);
    fb.release(m);
  }

  // A private method's name holds the method itself; an accessor's holds true, marking the
  // object as one its functions serve.
  definePrivateMember(o, p, n) {
    const fb = this.fb;
    const m = fb.mark();
    let v;
    if (p.kind === 'method') {
      v = fb.reg();
      this.loadVar(p.fn, v, n);
    } else {
      v = fb.loadConstant({ type: 'BoolConstant', value: true }, null);
    }
    this.definePrivate(o, p, v, n);
    fb.release(m);
  }

  // Each evaluation of a class makes its private names anew; its private methods and accessors
  // are made once, and the static ones put on the class.
  privateMembers(info, c) {
    const fb = this.fb;
    if (info.privateNames.size === 0) return;
    const m = fb.mark();
    const t = fb.reg();
    for (const p of info.privateNames.values()) {
      const text = fb.reg();
      fb.emit(Op.LoadConst, text, fb.str(p.id));
      this.callIntrinsic('@@PrivateName@@', t, [text], info.node);
      this.storeVar(p.name, t, info.node);
    }
    for (const mdef of info.node.body.body) {
      const p = mdef.privateEntry;
      if (!p || mdef.type !== 'MethodDefinition') continue;
      this.setLine(mdef);
      const prefix = mdef.kind === 'get' ? 'get ' : mdef.kind === 'set' ? 'set ' : '';
      this.funcValue(mdef.value, t, `${prefix}#${p.id}`);
      this.storeVar(p.kind === 'method' ? p.fn : mdef.kind === 'get' ? p.getter : p.setter, t, mdef);
    }
    for (const p of info.privateNames.values()) {
      if (p.isStatic && p.kind !== 'field') this.definePrivateMember(c, p, info.node);
    }
    fb.release(m);
  }

  classExpr(n, dst) {
    const fb = this.fb;
    const info = n.classInfo;
    const m = fb.mark();
    let sup = null;
    if (n.superClass) sup = this.exprAny(n.superClass);
    const s = info.scope;
    const name = n.id ? n.id.name : n.nameHint || 'anonymous class';
    this.enterScope(s);
    if (sup !== null) this.storeVar(info.superVar, sup, n);
    const ctorNode = info.ctor ? info.ctor.value : info.defaultCtor;
    const k = fb.reg();
    this.funcValue(ctorNode, k, name);
    const init = fb.reg();
    this.funcValue(info.initNode, init, `${name} fields`);
    const c = fb.reg();
    this.callIntrinsic('@@ClassConstructorCreate@@', c, [k, init], n);
    this.storeVar(info.classVar, c, n);
    if (n.id) this.storeVar(s.vars.get(n.id.name), c, n);
    const t = fb.reg();
    if (sup !== null) this.callIntrinsic('@@ClassExtends@@', t, [c, sup], n);
    fb.emit(Op.SetProp, k, c, fb.nameK(RAW_CTOR));
    this.privateMembers(info, c);
    for (const mdef of n.body.body) {
      const mm = fb.mark();
      this.setLine(mdef);
      if (mdef.privateEntry) {
        // Private methods are made already; a static field takes its place among the others.
        if (mdef.type === 'PropertyDefinition' && mdef.static) {
          const v = mdef.value ? this.exprAny(mdef.value) : R_UNDEF;
          this.definePrivate(c, mdef.privateEntry, v, mdef);
        }
      } else if (mdef.type === 'MethodDefinition' && mdef.kind !== 'constructor') {
        const key = this.propertyKey(mdef);
        let kr;
        if (key === null) kr = this.exprAny(mdef.key);
        else {
          kr = fb.reg();
          fb.emit(Op.LoadConst, kr, fb.str(key));
        }
        const st = fb.reg();
        fb.emit(Op.LoadConst, st, fb.bool(!!mdef.static));
        const f = fb.reg();
        this.funcValue(mdef.value, f, `${name}.${key || 'computed'}`);
        const which = { method: '@@ClassMethod@@', get: '@@ClassGetterMethod@@', set: '@@ClassSetterMethod@@' }[mdef.kind];
        this.callIntrinsic(which, t, [c, st, kr, f], mdef);
      } else if (mdef.type === 'PropertyDefinition' && mdef.static) {
        const key = this.propertyKey(mdef);
        let kr;
        if (key === null) kr = this.exprAny(mdef.key);
        else {
          kr = fb.reg();
          fb.emit(Op.LoadConst, kr, fb.str(key));
        }
        const v = mdef.value ? this.exprAny(mdef.value) : R_UNDEF;
        this.callIntrinsic('@@ClassStaticField@@', t, [c, kr, v], mdef);
      }
      fb.release(mm);
    }
    fb.emit(Op.Move, dst, c);
    this.exitScope();
    fb.release(m);
  }
}

const shared = { Block, R_UNDEF, ONE };
Object.assign(CodeGen.prototype, require('./patterns')(shared), require('./iteration')(shared),
  require('./members')(shared), require('./helpers'));

module.exports = { CodeGen };
