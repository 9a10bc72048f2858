'use strict';
// for-of and for-in loops, spread (array literals, calls, new, object literals) and the `in`
// operator: methods of CodeGen.
//
// A for-of loop keeps the iterator record that "@@ForOfIterator@@" makes; each step is one call of
// "@@ForOfIteratorGetNext@@", which returns the value and sets the record's "[[Done]]", and one
// read of "[[Done]]" (the value alone cannot tell the end: an iterator may yield undefined). A
// loop left early (break, return, a throw out of the body) calls the iterator's "return".

const { Op } = require('./twir');

const DONE = '[[Done]]';
const UNSET = Object.freeze({ type: 'SpecialConstant', value: 2 }); // an array element never set: a hole

const isSpread = (e) => e && e.type === 'SpreadElement';
const isAccessor = (p) => p.type === 'Property' && (p.kind === 'get' || p.kind === 'set');
// {__proto__: v} (not computed, not shorthand, not a method) sets the prototype instead of a property.
const isProtoSetter = (p) => p.type === 'Property' && !p.computed && !p.shorthand && !p.method &&
  p.kind === 'init' && (p.key.type === 'Identifier' ? p.key.name : p.key.value) === '__proto__';
// The most values a literal hands its intrinsic at once, each in a register of its own (there
// are 256); the rest are stored one by one.
const MAX_LITERAL_ARGS = 64;

module.exports = ({ Block, R_UNDEF, ONE }) => ({
  // A new iterator record over the value in register src; null and undefined, which have no
  // iterator, raise a TypeError here.
  iterate(src, node, isAsync = false) {
    const fb = this.fb;
    const rec = fb.reg();
    this.callIntrinsic(isAsync ? '@@ForAsyncOfIterator@@' : '@@ForOfIterator@@', rec, [src], node);
    const ok = new Block();
    fb.emit(Op.CmpEq, rec, R_UNDEF);
    fb.emit(Op.JumpIfFalse, ok);
    this.throwTypeError('value is not iterable', node);
    fb.place(ok);
    return rec;
  },

  throwTypeError(message, node) {
    const fb = this.fb;
    const m = fb.mark();
    const t = fb.reg();
    fb.emit(Op.LoadConst, t, fb.str(message));
    this.callIntrinsic('@@TypeError@@', t, [t], node);
    fb.emit(Op.Throw, t);
    fb.deadEnd();
    fb.release(m);
  },

  // Closes an iterator that the program leaves early (break, return, end of a pattern).
  // A for await loop awaits what "return" gives.
  closeIterator(rec, node) {
    const fb = this.fb;
    const m = fb.mark();
    const t = fb.reg();
    if (node) this.setLine(node);
    if (node && node.type === 'ForOfStatement' && node.await) {
      fb.emit(Op.CallConst, t, fb.glob(this.helper('asyncIteratorReturn')), R_UNDEF, rec);
      this.generators.awaitRegister(t, t);
      fb.emit(Op.CallConst, t, fb.glob(this.helper('asyncIteratorReturned')), R_UNDEF, t, rec);
    } else {
      fb.emit(Op.CallConst, t, fb.glob(this.helper('iteratorClose')), R_UNDEF, rec);
    }
    fb.release(m);
  },

  // The handler code of a throw that leaves an iteration: closes the iterator, then throws on.
  closeOnThrow(rec, exception, node) {
    const fb = this.fb;
    const m = fb.mark();
    const t = fb.reg();
    this.setLine(node);
    fb.emit(Op.CallConst, t, fb.glob(this.helper('iteratorCloseOnThrow')), R_UNDEF, rec);
    fb.emit(Op.Throw, exception);
    fb.deadEnd();
    fb.release(m);
  },

  // The register of a loop head `let x` / `const x` that lives in a register: the loop can then
  // step straight into it.
  headRegister(left) {
    if (left.type !== 'VariableDeclaration' || left.kind === 'var') return null;
    const id = left.declarations[0].id;
    if (id.type !== 'Identifier') return null;
    const v = this.analysis.refs.get(id);
    return v ? this.varRegister(v) : null;
  },

  bindHead(left, v) {
    this.assignTo(left.type === 'VariableDeclaration' ? left.declarations[0].id : left, v);
  },

  // A loop whose head bindings are captured gets new ones for each iteration.
  freshLoopEnv(s) {
    const fb = this.fb;
    if (!s.hasEnv) return;
    let outer = null;
    for (let p = s.parent; p && p.func === fb.info; p = p.parent) {
      if (fb.envRegs.has(p)) {
        outer = fb.envRegs.get(p);
        break;
      }
    }
    if (outer === null) outer = fb.closureReg;
    this.makeEnv(s, fb.envRegs.get(s), outer, null);
  },

  // v = the next value; the flag is set when the iterator is done.
  forOfStep(rec, v, done, isAsync) {
    if (isAsync) return this.generators.asyncIteratorStep(rec, v, done);
    const fb = this.fb;
    fb.emit(Op.CallConst, v, fb.glob('@@ForOfIteratorGetNext@@'), R_UNDEF, rec);
    fb.emit(Op.GetProp, done, rec, fb.nameK(DONE));
    fb.emit(Op.Test, done);
  },

  forOf(n) {
    const fb = this.fb;
    const outer = fb.handler;
    const src = this.exprAny(n.right);
    const rec = this.iterate(src, n.right, n.await);
    const done = fb.reg();
    const s = this.analysis.scopes.get(n);
    this.enterScope(s);
    const head = this.headRegister(n.left);
    const v = head !== null ? head : fb.reg();
    const top = new Block();
    const cont = new Block();
    const brk = new Block();
    const end = new Block();
    const closer = new Block();
    closer.catchReg = fb.reg('exception');
    this.setLine(n);
    this.forOfStep(rec, v, done, n.await);
    fb.emit(Op.JumpIfTrue, end);
    // A break or return through here closes the iterator (see unwindTo); a break of this loop
    // itself goes to brk, which does.
    fb.jumps.push({ kind: 'iterclose', labels: [], record: rec, outerHandler: outer, scope: fb.scope, node: n });
    fb.handler = closer;
    fb.place(top);
    if (head === null) this.bindHead(n.left, v);
    this.loopBody(n, cont, brk);
    fb.jumps.pop();
    fb.handler = outer;
    fb.place(cont);
    this.freshLoopEnv(s);
    this.setLine(n);
    this.forOfStep(rec, v, done, n.await);
    fb.emit(Op.JumpIfFalse, top);
    fb.jump(end);
    fb.place(closer);
    this.closeOnThrow(rec, closer.catchReg, n);
    fb.place(brk);
    this.closeIterator(rec, n);
    fb.place(end);
    this.exitScope();
  },

  // for-in: "@@ForInIterator@@" enumerates the keys (none for null and undefined), and
  // "@@ForInIteratorGetNext@@" returns each in turn, undefined at the end.
  forIn(n) {
    const fb = this.fb;
    const src = this.exprAny(n.right);
    const it = fb.reg();
    this.callIntrinsic('@@ForInIterator@@', it, [src], n.right);
    const end = new Block();
    fb.emit(Op.CmpEq, it, R_UNDEF);
    fb.emit(Op.JumpIfTrue, end);
    const s = this.analysis.scopes.get(n);
    this.enterScope(s);
    const head = this.headRegister(n.left);
    const k = head !== null ? head : fb.reg();
    const top = new Block();
    const cont = new Block();
    const step = () => {
      this.setLine(n);
      fb.emit(Op.CallConst, k, fb.glob('@@ForInIteratorGetNext@@'), R_UNDEF, it);
      fb.emit(Op.CmpEq, k, R_UNDEF);
    };
    step();
    fb.emit(Op.JumpIfTrue, end);
    fb.place(top);
    if (head === null) this.bindHead(n.left, k);
    this.loopBody(n, cont, end);
    fb.place(cont);
    this.freshLoopEnv(s);
    step();
    fb.emit(Op.JumpIfFalse, top);
    this.exitScope();
    fb.place(end);
  },

  // ---- spread ----

  // Registers of array elements without spread, evaluated in order; a hole is unset.
  elementOperands(nodes) {
    return nodes.map((e, i) => (e ? this.operand(e, nodes.slice(i + 1).filter(Boolean))
      : this.fb.loadConstant(UNSET, null)));
  },

  // A new array in dst: the values in registers lead, then the elements (with holes and spreads).
  // The elements up to the first spread go to "@@NewArray@@"; each spread appends its values
  // with "@@IteratorRest@@", which returns the last index written, and the elements after it are
  // stored one by one (as are those of a very long literal).
  buildArray(dst, lead, elements, node) {
    const fb = this.fb;
    const m = fb.mark();
    let at = elements.findIndex(isSpread);
    if (at < 0) at = elements.length;
    at = Math.min(at, MAX_LITERAL_ARGS - lead.length);
    const args = [...lead, ...this.elementOperands(elements.slice(0, at))];
    if (at === elements.length) {
      this.callIntrinsic('@@NewArray@@', dst, args, node);
      fb.release(m);
      return;
    }
    const a = this.scratch(dst);
    this.callIntrinsic('@@NewArray@@', a, args, node);
    const next = fb.reg(); // the index of the next element
    fb.emit(Op.LoadConst, next, fb.num(args.length));
    const one = fb.loadConstant(ONE, null);
    for (const e of elements.slice(at)) {
      const me = fb.mark();
      if (isSpread(e)) {
        const rec = this.iterate(this.exprAny(e.argument), e);
        this.callIntrinsic('@@IteratorRest@@', next, [rec, a], e);
      } else {
        const v = e ? this.exprAny(e) : fb.loadConstant(UNSET, null);
        this.setLine(e || node);
        fb.emit(Op.SetIndex, v, a, a, next);
      }
      fb.emit(Op.Add, next, next, one);
      fb.release(me);
    }
    if (a !== dst) fb.emit(Op.Move, dst, a);
    fb.release(m);
  },

  arrayLiteral(n, dst) {
    this.buildArray(dst, [], n.elements, n);
  },

  // Function.prototype's member name, in a new register.
  functionPrototypeMember(name) {
    const fb = this.fb;
    const r = fb.reg();
    fb.emit(Op.LoadConst, r, fb.glob('Function'));
    fb.emit(Op.GetProp, r, r, fb.nameK('prototype'));
    fb.emit(Op.GetProp, r, r, fb.nameK(name));
    return r;
  },

  // f(...args) with this self: the arguments become an array that Function.prototype.apply
  // spreads.
  applyCall(dst, f, self, argNodes, n) {
    const fb = this.fb;
    const m = fb.mark();
    const args = fb.reg();
    this.buildArray(args, [], argNodes, n);
    const apply = this.functionPrototypeMember('apply');
    this.setLine(n);
    fb.emit(Op.Call, dst, apply, f, self, args);
    fb.release(m);
  },

  // new C(...args): "@@new@@" applied to the constructor and the arguments.
  applyNew(n, dst) {
    const fb = this.fb;
    const m = fb.mark();
    const c = this.operand(n.callee, n.arguments);
    const args = fb.reg();
    this.buildArray(args, [c], n.arguments, n);
    const construct = fb.reg();
    fb.emit(Op.LoadConst, construct, fb.glob('@@new@@'));
    const apply = this.functionPrototypeMember('apply');
    this.setLine(n);
    fb.emit(Op.Call, dst, apply, construct, R_UNDEF, args);
    fb.release(m);
  },

  // super(...args) calls a superclass body compiled here as raw.call(this, ...args), that is
  // Function.prototype.call.apply(raw, [this, ...args]); args has a free first slot for this.
  superBodyApply(args, raw, dst) {
    const fb = this.fb;
    const m = fb.mark();
    fb.emit(Op.SetIndex, fb.selfReg, args, args, fb.loadConstant({ type: 'NumberConstant', value: 0 }, null));
    const apply = this.functionPrototypeMember('apply');
    const call = this.functionPrototypeMember('call');
    fb.emit(Op.Call, dst, apply, call, raw, args);
    fb.release(m);
  },

  // ... and any other superclass as dst = new sup(...args), with sup in the first slot.
  superNewApply(args, sup, dst) {
    const fb = this.fb;
    const m = fb.mark();
    fb.emit(Op.SetIndex, sup, args, args, fb.loadConstant({ type: 'NumberConstant', value: 0 }, null));
    const construct = fb.reg();
    fb.emit(Op.LoadConst, construct, fb.glob('@@new@@'));
    const apply = this.functionPrototypeMember('apply');
    fb.emit(Op.Call, dst, apply, construct, R_UNDEF, args);
    fb.release(m);
  },

  // {a, ...o, b}: the properties before the first spread make the object; then, in order, each
  // spread copies its source's own enumerable properties and each other property is stored. A
  // very long literal is made the same way.
  objectWithSpread(n, dst) {
    const fb = this.fb;
    const m = fb.mark();
    let at = n.properties.findIndex((p) => isSpread(p) || isAccessor(p) || isProtoSetter(p));
    if (at < 0) at = n.properties.length;
    at = Math.min(at, MAX_LITERAL_ARGS / 2);
    const o = this.scratch(dst);
    this.objectLiteral({ ...n, properties: n.properties.slice(0, at) }, o);
    for (const p of n.properties.slice(at)) {
      const mp = fb.mark();
      this.setLine(p);
      if (isSpread(p)) {
        this.objectAssign(o, this.exprAny(p.argument), p);
      } else if (isProtoSetter(p)) {
        const v = this.exprAny(p.value);
        const t = fb.reg();
        fb.emit(Op.CallConst, t, fb.glob(this.helper('literalPrototype')), R_UNDEF, o, v);
      } else {
        const key = this.propertyKey(p);
        const k = key === null ? this.exprAny(p.key) : null;
        const hint = key || 'anonymous';
        const v = fb.reg();
        if (p.kind === 'get' || p.kind === 'set') {
          this.funcValue(p.value, v, `${p.kind} ${key || ''}`);
          let kr = k;
          if (kr === null) {
            kr = fb.reg();
            fb.emit(Op.LoadConst, kr, fb.str(key));
          }
          const t = fb.reg();
          this.callIntrinsic('@@DefineGetterSetter@@', t,
            [o, kr, p.kind === 'get' ? v : R_UNDEF, p.kind === 'set' ? v : R_UNDEF], p);
        } else {
          if (p.value.type === 'FunctionExpression' || p.value.type === 'ArrowFunctionExpression') {
            this.funcValue(p.value, v, p.value.id ? p.value.id.name : hint);
          } else {
            this.exprInto(p.value, v);
          }
          this.setMember(v, o, k === null ? { name: key } : { reg: k }, p);
        }
      }
      fb.release(mp);
    }
    if (o !== dst) fb.emit(Op.Move, dst, o);
    fb.release(m);
  },

  // key in target: the target's [[HasProperty]], which a proxy answers with its "has" trap.
  inOperator(n, dst) {
    const a = this.leftOperand(n.left, n.right);
    const b = this.exprAny(n.right);
    this.callIntrinsic('@@in@@', dst, [a, b], n);
  },
});

module.exports.isSpread = isSpread;
module.exports.isAccessor = isAccessor;
module.exports.isProtoSetter = isProtoSetter;
module.exports.MAX_LITERAL_ARGS = MAX_LITERAL_ARGS;
