'use strict';
// Destructuring, parameter lists (default values, rest parameters, patterns) and `arguments`:
// methods of CodeGen.

const { Op } = require('./twir');

const DONE = '[[Done]]';
const ITERATOR = '[[Iterator]]';

function isAnonymousFunction(e) {
  return (e.type === 'FunctionExpression' || e.type === 'ArrowFunctionExpression' || e.type === 'ClassExpression') &&
    !e.id;
}

// The number of parameters a caller is expected to pass: those before the first default or rest.
function expectedArgCount(params) {
  let n = 0;
  for (const p of params || []) {
    if (p.type === 'AssignmentPattern' || p.type === 'RestElement') break;
    n++;
  }
  return n;
}

module.exports = ({ Block, R_UNDEF, ONE }) => ({
  // ---- parameters ----

  // Binds the parameters at entry, from left to right, so that a default value sees the
  // parameters before it; `arguments` comes first, since a default value may read it.
  bindParameters(info, scope) {
    const fb = this.fb;
    const node = info.node;
    const av = info.argumentsVar;
    if (av && !av.direct) {
      const m = fb.mark();
      const r = this.varRegister(av);
      const t = r !== null ? r : fb.reg();
      this.argumentsArray(t, 0);
      if (r === null) this.storeVar(av, t, node);
      fb.release(m);
    }
    (node.params || []).forEach((p, i) => {
      const m = fb.mark();
      this.setLine(p);
      if (p.type === 'RestElement') {
        const t = fb.reg();
        this.argumentsArray(t, i);
        this.assignTo(p.argument, t);
        fb.release(m);
        return;
      }
      const target = p.type === 'AssignmentPattern' ? p.left : p;
      const v = target.type === 'Identifier' ? scope.vars.get(target.name) : null;
      const r = v ? this.varRegister(v) : null;
      const t = r !== null ? r : fb.reg();
      fb.emit(Op.LoadArg, t, i);
      if (p.type === 'AssignmentPattern') this.defaultValue(t, p.right, target);
      if (r === null) {
        if (v) this.storeVar(v, t, target);
        else this.assignTo(target, t);
      }
      fb.release(m);
    });
  },

  // A new array of the incoming arguments from index `from` on, in register dst; with `at`, after
  // that many undefined elements.
  argumentsArray(dst, from, at = 0) {
    const fb = this.fb;
    const m = fb.mark();
    this.callIntrinsic('@@NewArray@@', dst, Array(at).fill(R_UNDEF), fb.node);
    const count = fb.reg();
    fb.emit(Op.ArgCount, count);
    const i = fb.reg();
    fb.emit(Op.LoadConst, i, fb.num(from));
    let j = i;
    if (from !== at) {
      j = fb.reg();
      fb.emit(Op.LoadConst, j, fb.num(at));
    }
    const one = fb.loadConstant(ONE, null);
    const top = new Block();
    const end = new Block();
    fb.emit(Op.CmpLt, i, count);
    fb.emit(Op.JumpIfFalse, end);
    fb.place(top);
    const t = fb.reg();
    fb.emit(Op.LoadArgDynamic, t, i);
    fb.emit(Op.SetIndex, t, dst, dst, j);
    fb.emit(Op.Add, i, i, one);
    if (j !== i) fb.emit(Op.Add, j, j, one);
    fb.emit(Op.CmpLt, i, count);
    fb.emit(Op.JumpIfTrue, top);
    fb.place(end);
    fb.release(m);
  },

  // `arguments.length` and `arguments[i]` in a function that reads its incoming arguments
  // directly (see the analysis); false when n is not such a read.
  directArgumentsRead(n, dst) {
    const fb = this.fb;
    if (!n.object.readsArgument) return false;
    const v = this.analysis.refs.get(n.object);
    if (!v || v.kind !== 'arguments' || !v.direct) return false;
    const k = n.property;
    const isLength = n.computed ? k.type === 'Literal' && k.value === 'length' : true;
    this.setLine(n);
    if (isLength) {
      // The count as a number, as an array's length reads.
      const m = fb.mark();
      const count = fb.reg();
      fb.emit(Op.ArgCount, count);
      fb.emit(Op.Add, dst, count, fb.loadConstant({ type: 'NumberConstant', value: 0 }, null));
      fb.release(m);
      return true;
    }
    const m = fb.mark();
    const i = this.exprAny(k);
    this.setLine(n);
    fb.emit(Op.LoadArgDynamic, dst, i);
    fb.release(m);
    return true;
  },

  // Register r takes the value of e when it holds undefined. target names an anonymous function
  // that e makes.
  defaultValue(r, e, target) {
    const fb = this.fb;
    const skip = new Block();
    fb.emit(Op.CmpEq, r, R_UNDEF);
    fb.emit(Op.JumpIfFalse, skip);
    if (target && target.type === 'Identifier' && isAnonymousFunction(e)) e.nameHint = target.name;
    this.exprInto(e, r);
    fb.place(skip);
  },

  // ---- destructuring ----

  // Destructures the value of expression e into pattern p, where the value itself is not needed.
  destructure(p, e) {
    if (p.type === 'ArrayPattern' && e.type === 'ArrayExpression' &&
        !e.elements.some((x) => x && x.type === 'SpreadElement')) {
      this.arrayLiteralPattern(p, e);
      return;
    }
    const fb = this.fb;
    const m = fb.mark();
    const t = fb.reg();
    this.exprInto(e, t);
    this.assignTo(p, t);
    fb.release(m);
  },

  // [a, b] = [b, a]: the pattern takes the literal's values directly, without an array.
  arrayLiteralPattern(p, e) {
    const fb = this.fb;
    const m = fb.mark();
    const values = e.elements.map((x) => {
      if (!x) return R_UNDEF;
      const t = fb.reg();
      this.exprInto(x, t);
      return t;
    });
    p.elements.forEach((target, i) => {
      if (!target) return;
      if (target.type === 'RestElement') {
        const r = fb.reg();
        this.callIntrinsic('@@NewArray@@', r, values.slice(i), target);
        this.assignTo(target.argument, r);
        return;
      }
      this.assignTo(target, i < values.length ? values[i] : R_UNDEF);
    });
    fb.release(m);
  },

  // Stores the value in register src into target: a name, a property, or a pattern; a target
  // with a default takes the default when the value is undefined.
  assignTo(target, src) {
    const fb = this.fb;
    const m = fb.mark();
    switch (target.type) {
      case 'Identifier':
        this.storeName(this.analysis.refs.get(target), src, target);
        break;
      case 'MemberExpression': {
        const { obj, key } = this.memberParts(target);
        this.setMember(src, obj, key, target);
        break;
      }
      case 'AssignmentPattern': {
        const t = fb.reg();
        fb.emit(Op.Move, t, src);
        this.defaultValue(t, target.right, target.left);
        this.assignTo(target.left, t);
        break;
      }
      case 'ObjectPattern': this.objectPattern(target, src); break;
      case 'ArrayPattern': this.arrayPattern(target, src); break;
      default: fb.fail(target, `${target.type} is not supported`);
    }
    fb.release(m);
  },

  // A register holding src's value that the pattern's own stores cannot change.
  stableCopy(src) {
    const t = this.scratch(src);
    if (t !== src) this.fb.emit(Op.Move, t, src);
    return t;
  },

  objectPattern(p, src) {
    const fb = this.fb;
    const m = fb.mark();
    src = this.stableCopy(src);
    const rest = p.properties.find((q) => q.type === 'RestElement');
    // Reading the first property refuses undefined and null; a pattern that reads none, {} or
    // {...rest}, must refuse them itself.
    if (p.properties.length === 0 || p.properties[0] === rest) {
      const t = fb.reg();
      this.setLine(p);
      fb.emit(Op.CallConst, t, fb.glob(this.helper('requireDestructurable')), R_UNDEF, src);
    }
    const picked = [];
    for (const q of p.properties) {
      if (q.type === 'RestElement') continue;
      const mq = fb.mark();
      this.setLine(q);
      let key;
      if (!q.computed) key = { name: q.key.type === 'Identifier' ? q.key.name : String(q.key.value) };
      else if (q.key.type === 'Literal' && typeof q.key.value === 'string') key = { name: q.key.value };
      else {
        const k = fb.reg();
        this.exprInto(q.key, k);
        key = { reg: k };
      }
      const v = fb.reg();
      this.getMember(v, src, key, q);
      this.assignTo(q.value, v);
      // The rest leaves out the picked keys, so those stay until it is made.
      if (rest) picked.push(key);
      else fb.release(mq);
    }
    if (rest) this.objectRest(rest, src, picked);
    fb.release(m);
  },

  // {a, ...rest}: rest is a new object with the source's own enumerable properties but the picked
  // ones (a copy made by Object.assign, which copies exactly those, less the picked keys; the
  // enumeration behind for-in would also bring the inherited ones).
  objectRest(rest, src, picked) {
    const fb = this.fb;
    const m = fb.mark();
    const r = fb.reg();
    this.callIntrinsic('@@NewObject@@', r, [], rest);
    this.objectAssign(r, src, rest);
    const t = fb.reg();
    for (const key of picked) {
      let k = key.reg;
      if (k === undefined) k = fb.loadConstant({ type: 'StringConstant', value: key.name }, null);
      this.callIntrinsic('@@delete@@', t, [r, k], rest);
    }
    this.assignTo(rest.argument, r);
    fb.release(m);
  },

  // Object.assign(target, source): copies the source's own enumerable properties.
  objectAssign(target, source, node) {
    const fb = this.fb;
    const m = fb.mark();
    const object = fb.reg();
    fb.emit(Op.LoadConst, object, fb.glob('Object'));
    const assign = fb.reg();
    fb.emit(Op.GetProp, assign, object, fb.nameK('assign'));
    this.setLine(node);
    fb.emit(Op.Call, assign, assign, object, target, source);
    fb.release(m);
  },

  // [a, , b = 1, ...rest]: through the iteration protocol. The iterator is closed when the
  // pattern ends before it does, and when storing an element throws.
  arrayPattern(p, src) {
    const fb = this.fb;
    const m = fb.mark();
    const outer = fb.handler;
    const rec = this.iterate(src, p);
    const done = fb.reg();
    const risky = (e) => e && e.type !== 'Identifier' && e.type !== 'RestElement';
    let closer = null;
    if (p.elements.some(risky)) {
      closer = new Block();
      closer.catchReg = fb.reg('exception');
    }
    let first = true;
    let rest = false;
    for (const e of p.elements) {
      const me = fb.mark();
      this.setLine(e || p);
      if (e && e.type === 'RestElement') {
        rest = true;
        const r = fb.reg();
        this.callIntrinsic('@@NewArray@@', r, [], e);
        const skip = new Block();
        if (!first) {
          fb.emit(Op.GetProp, done, rec, fb.nameK(DONE));
          fb.emit(Op.Test, done);
          fb.emit(Op.JumpIfTrue, skip);
        }
        const t = fb.reg();
        this.callIntrinsic('@@IteratorRest@@', t, [rec, r], e);
        fb.place(skip);
        // The iterator is finished: a failing store leaves nothing to close.
        this.assignTo(e.argument, r);
      } else {
        const v = fb.reg();
        this.stepValue(rec, v, done, first);
        if (e) {
          if (risky(e)) {
            fb.handler = closer;
            fb.place(new Block());
          }
          this.assignTo(e, v);
          if (risky(e)) {
            fb.handler = outer;
            fb.place(new Block());
          }
        }
      }
      first = false;
      fb.release(me);
    }
    if (!rest) this.closeUnlessDone(rec, done, p);
    if (closer) {
      const end = new Block();
      fb.jump(end);
      fb.place(closer);
      this.closeOnThrow(rec, closer.catchReg, p);
      fb.place(end);
    }
    fb.release(m);
  },

  // v = the iterator's next value, or undefined once it is done (then `next` is not called
  // again). first: the record is known not to be done.
  stepValue(rec, v, done, first) {
    const fb = this.fb;
    const skip = new Block();
    const have = new Block();
    if (!first) {
      fb.emit(Op.GetProp, done, rec, fb.nameK(DONE));
      fb.emit(Op.Test, done);
      fb.emit(Op.JumpIfTrue, skip);
    }
    fb.emit(Op.CallConst, v, fb.glob('@@ForOfIteratorGetNext@@'), R_UNDEF, rec);
    fb.emit(Op.GetProp, done, rec, fb.nameK(DONE));
    fb.emit(Op.Test, done);
    fb.emit(Op.JumpIfFalse, have);
    fb.place(skip);
    fb.emit(Op.Move, v, R_UNDEF);
    fb.place(have);
  },

  // Closes the iterator unless it is done; an iterator without a "return" is left as it is
  // without a call.
  closeUnlessDone(rec, done, node) {
    const fb = this.fb;
    const m = fb.mark();
    const end = new Block();
    fb.emit(Op.GetProp, done, rec, fb.nameK(DONE));
    fb.emit(Op.Test, done);
    fb.emit(Op.JumpIfTrue, end);
    const ret = fb.reg();
    fb.emit(Op.GetProp, ret, rec, fb.nameK(ITERATOR));
    fb.emit(Op.GetProp, ret, ret, fb.nameK('return'));
    fb.emit(Op.CmpEq, ret, R_UNDEF);
    fb.emit(Op.JumpIfTrue, end);
    this.closeIterator(rec, node);
    fb.place(end);
    fb.release(m);
  },
});

module.exports.expectedArgCount = expectedArgCount;
