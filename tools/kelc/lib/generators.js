'use strict';
// Generators. The runtime has no suspendable frames: a generator's body is an ordinary function
// that runs anew for every next, throw and return, and finds where to continue from the yield
// index kept in the generator's state. So the body:
//
//   - starts by switching on the yield index. Index 0 is the call itself: it binds the parameters
//     in the generator's closure object and yields to index 1, the start of the body; index 2 is
//     the completed generator; every yield point gets an index of its own from 3 on. The state
//     record is open to scripts, so the body also notes in its closure object where it stopped,
//     and resumes only when the index is that place: any other value (a script that rewrote the
//     index) raises instead. While the body runs, that note says so, and a next that reaches the
//     body from inside it raises a TypeError, leaving the generator as it is;
//   - keeps everything that must outlive a yield in its closure object: the generator's own
//     variables (under their names, or a numbered name for those of inner blocks) and, at each
//     yield, the registers still in use (a pending operand, an iterator, an environment);
//   - acts, on resuming, on a pending throw (thrown at the yield, so a surrounding catch sees it)
//     or return (the generator returns, running the finally blocks around the yield);
//   - marks the generator completed, and sets the index to the completed one, on every way out.
//
// The closure object is each generator's own copy of the function's closure, which holds only the
// link to the enclosing environment; so outer variables are shared and the generator's are not.

const { Op } = require('./twir');

const R_UNDEF = 3; // never written: every register starts undefined (as in codegen)
const FIRST_FREE = 4;
const PARENT = '@@parent@@';

const INDEX_CALL = 0;
const INDEX_START = 1;
const INDEX_DONE = 2;
const FIRST_YIELD_INDEX = 3;
const RUNNING = -1; // the note of a body that is running

const BAD_INDEX_MESSAGE = 'generator resumed at an unknown yield index';
const RUNNING_MESSAGE = 'generator is already running';
const RESUME_AT = '%resumeAt%'; // where the body last stopped, in the closure object

// Decides where a generator's variables live, once the captures are settled: those of its
// function scope in its closure object under their own names (that object is the scope's
// environment), those of inner scopes that no inner function captures there too under numbered
// names, so a generator makes no environment objects of its own unless a closure needs one.
function placeGeneratorVariables(analysis) {
  const numbered = new Map(); // generator FuncInfo -> count of numbered names given
  for (const f of analysis.funcs.values()) if (f.isGenerator) f.scope.alwaysEnv = true;
  for (const scope of analysis.scopes.values()) {
    const f = scope.func;
    if (!f.isGenerator) continue;
    for (const v of scope.vars.values()) {
      if (v.kind === 'this' || v.literal !== undefined) continue;
      if (scope === f.scope) {
        v.captured = true;
      } else if (!v.captured) {
        const n = (numbered.get(f) || 0) + 1;
        numbered.set(f, n);
        v.captured = true;
        v.home = f.scope;
        v.slot = `${v.name}#${n}`;
      }
    }
  }
}

class GeneratorLowering {
  constructor(cg, makeBlock) {
    this.cg = cg;
    this.makeBlock = makeBlock; // the code generator's own block constructor
  }

  get fb() { return this.cg.fb; }

  int(k) { return this.fb.constant('Int32Constant', k); }

  intrinsic(name, dst, ...args) {
    const fb = this.fb;
    fb.emit(Op.CallConst, dst, fb.glob(name), R_UNDEF, ...args);
  }

  // At the start of the body, after the closure and constant registers are loaded: the dispatch on
  // the yield index, then the code of index 0 (the parameters) follows.
  begin(node) {
    const fb = this.fb;
    const g = {
      targets: [], // yield index -> its block
      next: FIRST_YIELD_INDEX,
      bad: this.makeBlock(),
      elsewhere: this.makeBlock(), // the body stopped somewhere else, or is running
      catchAll: this.makeBlock(),
      switchOperands: null,
      idx: 0,
      tmp: 0,
    };
    fb.gen = g;
    const m = fb.mark();
    g.idx = fb.reg();
    g.tmp = fb.reg();
    const k = fb.closureReg;
    this.cg.setLine(node);
    this.intrinsic('@@GeneratorGetYieldIndex@@', g.idx, k);
    fb.emit(Op.Switch, g.idx);
    g.switchOperands = fb.cur.instructions[fb.cur.instructions.length - 1].operands;
    // Whatever leaves the body by an exception finishes the generator.
    fb.handler = g.catchAll;
    // Not a known index: raise.
    fb.place(g.bad);
    const ctor = fb.reg();
    fb.emit(Op.LoadConst, ctor, fb.glob('Error'));
    fb.emit(Op.LoadConst, g.tmp, fb.str(BAD_INDEX_MESSAGE));
    this.intrinsic('@@new@@', g.idx, ctor, g.tmp);
    fb.emit(Op.Throw, g.idx);
    fb.release(m);
    this.target(INDEX_CALL);
  }

  // Places the block that index k resumes at. The dispatch reads any value as an index, so the
  // block first makes sure that the index equals k and that k is where the body stopped (nowhere
  // yet for the call); then it notes that the body runs (the completed body runs no script code).
  target(k) {
    const fb = this.fb;
    const g = fb.gen;
    const b = fb.place(this.makeBlock());
    g.targets[k] = b;
    fb.emit(Op.LoadConst, g.tmp, this.int(k));
    fb.emit(Op.CmpEq, g.idx, g.tmp);
    fb.emit(Op.JumpIfFalse, g.bad);
    fb.emit(Op.GetProp, g.idx, fb.closureReg, fb.nameK(RESUME_AT));
    fb.emit(Op.CmpEq, g.idx, k === INDEX_CALL ? R_UNDEF : g.tmp);
    fb.emit(Op.JumpIfFalse, g.elsewhere);
    if (k !== INDEX_DONE) {
      fb.emit(Op.LoadConst, g.tmp, this.int(RUNNING));
      fb.emit(Op.SetProp, g.tmp, fb.closureReg, fb.nameK(RESUME_AT));
    }
    return b;
  }

  // Stops the body at index k (in register kr): notes the place and sets the state's index.
  stopAt(kr, value, result) {
    const fb = this.fb;
    fb.emit(Op.SetProp, kr, fb.closureReg, fb.nameK(RESUME_AT));
    this.intrinsic('@@GeneratorYield@@', result, fb.closureReg, value, kr);
  }

  // After the parameters are bound (index 0): yields to the start of the body.
  afterPrologue() {
    const fb = this.fb;
    const m = fb.mark();
    const kr = fb.reg();
    const t = fb.reg();
    fb.emit(Op.LoadConst, kr, this.int(INDEX_START));
    this.stopAt(kr, R_UNDEF, t);
    fb.emit(Op.ReturnUndefined);
    fb.deadEnd();
    fb.release(m);
    this.resume(INDEX_START, [], null, null);
  }

  // The registers in use below mark m that must outlive a yield: all but dst, which the yield
  // writes, and those that every run of the body sets up again.
  liveRegisters(m, dst) {
    const fb = this.fb;
    const constant = new Set(fb.constRegs.values());
    const out = [];
    for (let r = FIRST_FREE; r < m; r++) {
      if (r === dst || r === fb.closureReg || r === fb.thisReg || constant.has(r)) continue;
      out.push(r);
    }
    return out;
  }

  static spillName(r) { return `%r${r}%`; }

  spill(live) {
    const fb = this.fb;
    for (const r of live) fb.emit(Op.SetProp, r, fb.closureReg, fb.nameK(GeneratorLowering.spillName(r)));
  }

  restore(live) {
    const fb = this.fb;
    for (const r of live) fb.emit(Op.GetProp, r, fb.closureReg, fb.nameK(GeneratorLowering.spillName(r)));
  }

  // The resume point of index k: the registers come back, a pending throw is thrown here and a
  // pending return returns from here; otherwise the value sent by next goes to dst (when not
  // null). onAbrupt, when given, emits what the throw and return paths do first.
  resume(k, live, dst, onAbrupt) {
    const fb = this.fb;
    const cg = this.cg;
    const K = fb.closureReg;
    this.target(k);
    this.restore(live);
    const m = fb.mark();
    const t = fb.reg();
    const noThrow = this.makeBlock();
    const noReturn = this.makeBlock();
    this.intrinsic('@@GeneratorIsThrowSet@@', t, K);
    fb.emit(Op.Test, t);
    fb.emit(Op.JumpIfFalse, noThrow);
    const thrown = this.takePending(t, '%throwSet%', '@@GeneratorGetThrowValue@@');
    if (onAbrupt) onAbrupt();
    fb.emit(Op.Throw, thrown);
    fb.deadEnd();
    fb.place(noThrow);
    this.intrinsic('@@GeneratorIsReturnSet@@', t, K);
    fb.emit(Op.Test, t);
    fb.emit(Op.JumpIfFalse, noReturn);
    const value = this.takePending(t, '%returnSet%', '@@GeneratorGetReturnValue@@');
    if (onAbrupt) onAbrupt();
    cg.unwindTo(null);
    this.complete(value);
    fb.place(noReturn);
    fb.release(m);
    if (dst !== null) fb.emit(Op.LoadArg, dst, 0);
  }

  // Clears a pending throw or return flag in the state record and returns a register with the
  // value that came with it.
  takePending(state, flag, getValue) {
    const fb = this.fb;
    const K = fb.closureReg;
    const f = fb.reg();
    const v = fb.reg();
    this.intrinsic('@@GeneratorGetState@@', state, K);
    fb.emit(Op.LoadConst, f, fb.bool(false));
    fb.emit(Op.SetProp, f, state, fb.nameK(flag));
    this.intrinsic(getValue, v, K);
    return v;
  }

  // The generator finishes with the value in register v.
  complete(v) {
    const fb = this.fb;
    const m = fb.mark();
    const t = fb.reg();
    const kr = fb.reg();
    this.intrinsic('@@GeneratorComplete@@', t, fb.closureReg);
    fb.emit(Op.LoadConst, kr, this.int(INDEX_DONE));
    this.stopAt(kr, v, t);
    fb.emit(Op.Return, v);
    fb.release(m);
  }

  newIndex() {
    return this.fb.gen.next++;
  }

  // yield and yield*, with the result in dst.
  yieldExpr(n, dst) {
    if (n.delegate) return this.fb.info.isAsync ? this.asyncYieldStar(n, dst) : this.yieldStar(n, dst);
    const fb = this.fb;
    const cg = this.cg;
    const m = fb.mark();
    const live = this.liveRegisters(m, dst);
    const v = n.argument ? cg.exprAny(n.argument) : R_UNDEF;
    cg.setLine(n);
    this.stop(v, live, dst, false);
    fb.release(m);
  }

  // await: the body stops as at a yield, having told "%Await%" that it awaits; the runtime resumes
  // it with the value of the settled promise, or with its reason thrown here.
  awaitExpr(n, dst) {
    const fb = this.fb;
    const cg = this.cg;
    const m = fb.mark();
    const live = this.liveRegisters(m, dst);
    const v = cg.exprAny(n.argument);
    cg.setLine(n);
    this.stop(v, live, dst, true);
    fb.release(m);
  }

  // Awaits the value in register v, which the code around has made; the result goes to dst.
  awaitRegister(v, dst) {
    const fb = this.fb;
    const m = fb.mark();
    this.stop(v, this.liveRegisters(m, dst), dst, true);
    fb.release(m);
  }

  // Stops the body with the value in register v at a new index, keeping the live registers; on
  // resuming, the value sent goes to dst (when not null).
  stop(v, live, dst, isAwait) {
    const fb = this.fb;
    const m = fb.mark();
    this.spill(live);
    const k = this.newIndex();
    const kr = fb.reg();
    const t = fb.reg();
    if (isAwait) this.intrinsic('%Await%', t, fb.closureReg);
    fb.emit(Op.LoadConst, kr, this.int(k));
    this.stopAt(kr, v, t);
    fb.emit(Op.Return, t);
    fb.deadEnd();
    fb.release(m);
    this.resume(k, live, dst, null);
  }

  // One step of an async iteration (for await, yield* in an async generator): the awaited result
  // of the iterator's next; v = its value, and the flag is set when it is done.
  asyncIteratorStep(rec, v, done) {
    const fb = this.fb;
    const m = fb.mark();
    const it = fb.reg();
    const next = fb.reg();
    fb.emit(Op.GetProp, it, rec, fb.nameK('[[Iterator]]'));
    fb.emit(Op.GetProp, next, rec, fb.nameK('[[NextMethod]]'));
    fb.emit(Op.Call, v, next, it);
    fb.release(m);
    this.awaitRegister(v, v);
    fb.emit(Op.CallConst, v, fb.glob(this.cg.helper('asyncIteratorResult')), R_UNDEF, v, rec);
    fb.emit(Op.GetProp, done, rec, fb.nameK('[[Done]]'));
    fb.emit(Op.Test, done);
  }

  // yield* in an async generator: over the async iterator of the value (or the async-from-sync
  // one of a sync iterable), each awaited result's value is yielded until one is done, whose value
  // is the result. As in yield* of a generator, throw and return act at the yield.
  asyncYieldStar(n, dst) {
    const fb = this.fb;
    const cg = this.cg;
    const m = fb.mark();
    const rec = cg.iterate(cg.exprAny(n.argument), n.argument, true);
    cg.setLine(n);
    const v = fb.reg();
    const done = fb.reg();
    const top = this.makeBlock();
    const end = this.makeBlock();
    fb.jump(top);
    fb.place(top);
    this.asyncIteratorStep(rec, v, done);
    fb.emit(Op.JumpIfTrue, end);
    this.stop(v, this.liveRegisters(fb.mark(), null), null, false);
    fb.jump(top);
    fb.place(end);
    fb.emit(Op.Move, dst, v);
    fb.release(m);
  }

  // yield* over the iterator of an iterable: its values are yielded one by one until it is done,
  // and its final value is the result. throw and return act here as at a yield and are not
  // passed on to the inner iterator.
  yieldStar(n, dst) {
    const fb = this.fb;
    const cg = this.cg;
    const K = fb.closureReg;
    const m = fb.mark();
    const live = this.liveRegisters(m, dst);
    const record = cg.iterate(cg.exprAny(n.argument), n.argument);
    cg.setLine(n);
    const t = fb.reg();
    fb.emit(Op.GetProp, record, record, fb.nameK('[[Iterator]]'));
    this.intrinsic('@@GeneratorYieldStarActivate@@', t, K, record);
    this.spill(live);
    const k = this.newIndex();
    fb.release(m);
    const step = this.makeBlock();
    fb.jump(step);
    this.resume(k, live, null, () => {
      const r = fb.reg();
      this.intrinsic('@@GeneratorYieldStarActivate@@', r, K, R_UNDEF);
    });
    fb.place(step);
    const v = fb.reg();
    const kr = fb.reg();
    const active = fb.reg();
    const done = this.makeBlock();
    fb.emit(Op.LoadConst, kr, this.int(k));
    this.intrinsic('@@GeneratorYieldStar@@', v, K, kr);
    this.intrinsic('@@GeneratorYieldStarActive@@', active, K);
    fb.emit(Op.Test, active);
    fb.emit(Op.JumpIfFalse, done);
    this.stopAt(kr, v, active);
    fb.emit(Op.Return, active);
    fb.deadEnd();
    fb.place(done);
    fb.emit(Op.Move, dst, v);
    fb.release(m);
  }

  // After the body: the completed generator's index, the handler that finishes the generator when
  // an exception leaves the body, and the dispatch table.
  finish() {
    const fb = this.fb;
    const g = fb.gen;
    const K = fb.closureReg;
    fb.handler = null;
    const m = fb.mark();
    // Completed: a throw still runs the body and throws its value; a return returns its value.
    this.target(INDEX_DONE);
    const t = fb.reg();
    const noThrow = this.makeBlock();
    const noReturn = this.makeBlock();
    this.intrinsic('@@GeneratorIsThrowSet@@', t, K);
    fb.emit(Op.Test, t);
    fb.emit(Op.JumpIfFalse, noThrow);
    fb.emit(Op.Throw, this.takePending(t, '%throwSet%', '@@GeneratorGetThrowValue@@'));
    fb.deadEnd();
    fb.place(noThrow);
    this.intrinsic('@@GeneratorIsReturnSet@@', t, K);
    fb.emit(Op.Test, t);
    fb.emit(Op.JumpIfFalse, noReturn);
    this.complete(this.takePending(t, '%returnSet%', '@@GeneratorGetReturnValue@@'));
    fb.place(noReturn);
    this.complete(R_UNDEF);
    fb.release(m);

    const e = fb.reg();
    g.catchAll.catchReg = e;
    fb.place(g.catchAll);
    const kr = fb.reg();
    this.intrinsic('@@GeneratorComplete@@', kr, K);
    fb.emit(Op.LoadConst, kr, this.int(INDEX_DONE));
    this.stopAt(kr, R_UNDEF, kr);
    fb.emit(Op.Throw, e);
    fb.deadEnd();
    fb.release(m);

    // Stopped elsewhere: a wrong index, unless the body is running, which the running body's
    // caller must hear about without the generator being finished.
    fb.place(g.elsewhere);
    fb.emit(Op.LoadConst, g.tmp, this.int(RUNNING));
    fb.emit(Op.CmpEq, g.idx, g.tmp);
    fb.emit(Op.JumpIfFalse, g.bad);
    fb.emit(Op.LoadConst, g.tmp, fb.str(RUNNING_MESSAGE));
    this.intrinsic('@@TypeError@@', g.tmp, g.tmp);
    fb.emit(Op.Throw, g.tmp);
    fb.deadEnd();

    for (let k = 0; k < g.next; k++) g.switchOperands.push(g.targets[k] || g.bad);
  }

  // A generator function's value: the compiled function with a closure object of its own that
  // holds only the link to the environment it was made in. A named generator expression also
  // finds itself there under its name, so calling itself makes a generator from this clean
  // closure, not from a copy of its running one.
  functionValue(dst, env, info) {
    const fb = this.fb;
    const m = fb.mark();
    const link = fb.reg();
    if (env === null) {
      this.intrinsic('@@NewObject@@', link);
    } else {
      const key = fb.reg();
      fb.emit(Op.LoadConst, key, fb.str(PARENT));
      this.intrinsic('@@NewObject@@', link, key, env);
    }
    fb.emit(Op.MakeClosure, dst, dst, link);
    const node = info.node;
    if (node.type === 'FunctionExpression' && node.id) {
      const self = info.scope.vars.get(node.id.name);
      if (self.kind === 'callee') fb.emit(Op.SetProp, dst, link, fb.nameK(self.slot || self.name));
    }
    fb.release(m);
  }
}

module.exports = { GeneratorLowering, placeGeneratorVariables };
