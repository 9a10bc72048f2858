'use strict';
// Computed member access, o[k], as CodeGen methods. The element instructions serve script arrays
// at number indices only; every other case (objects, string keys, holes, positions past the end)
// goes to the property helpers. A key known to be a string goes there at once; any other first
// tries the instruction, and one whose object is not an array (tested with ToArray, which hands an
// array back as it is) or whose instruction raises takes the helper instead.

const { Op } = require('./twir');

// What the syntax of a key tells about its value: 'number', 'string' or null (nothing).
function keyKind(e, refs) {
  switch (e.type) {
    case 'Literal':
      return typeof e.value === 'number' ? 'number' : typeof e.value === 'string' ? 'string' : null;
    case 'TemplateLiteral': return 'string';
    case 'UpdateExpression': return 'number';
    case 'UnaryExpression':
      if (e.operator === 'typeof') return 'string';
      return e.operator === '-' || e.operator === '+' || e.operator === '~' ? 'number' : null;
    case 'BinaryExpression': {
      if (e.operator !== '+') return ['-', '*', '/', '%', '&', '|', '^', '<<', '>>', '>>>'].includes(e.operator) ? 'number' : null;
      const a = keyKind(e.left, refs);
      const b = keyKind(e.right, refs);
      if (a === 'string' || b === 'string') return 'string';
      return a === 'number' && b === 'number' ? 'number' : null;
    }
    case 'Identifier': {
      const v = refs.get(e);
      if (!v) return null;
      if (v.forInKey && !v.assigned) return 'string';
      return v.numeric ? 'number' : null;
    }
    case 'AssignmentExpression': return e.operator === '=' ? keyKind(e.right, refs) : null;
    case 'SequenceExpression': return keyKind(e.expressions[e.expressions.length - 1], refs);
    default: return null;
  }
}

module.exports = ({ Block, R_UNDEF }) => ({
  keyKind(e) {
    return keyKind(e, this.analysis.refs);
  },

  // dst = obj[k]
  elementRead(dst, obj, k, kind) {
    const fb = this.fb;
    this.elementAccess(obj, k, kind, () => fb.emit(Op.GetIndex, dst, obj, obj, k),
      () => fb.emit(Op.CallConst, dst, fb.glob(this.helper('getProperty')), R_UNDEF, obj, k));
  },

  // obj[k] = src
  elementWrite(src, obj, k, kind) {
    const fb = this.fb;
    const m = fb.mark();
    const t = fb.reg();
    this.elementAccess(obj, k, kind, () => fb.emit(Op.SetIndex, src, obj, obj, k),
      () => fb.emit(Op.CallConst, t, fb.glob(this.helper('setProperty')), R_UNDEF, obj, k, src));
    fb.release(m);
  },

  // The instruction, or, out of line, the helper call: for objects that are not arrays (unless the
  // key is known to be a number) and when the instruction raises.
  elementAccess(obj, k, kind, instruction, helperCall) {
    const fb = this.fb;
    if (kind === 'string') {
      helperCall();
      return;
    }
    const done = new Block();
    const slow = fb.defer(() => {
      helperCall();
      fb.emit(Op.Jump, done);
    });
    if (kind !== 'number') {
      const m = fb.mark();
      const t = fb.reg();
      fb.emit(Op.ToArray, t, obj);
      fb.emit(Op.CmpEq, t, obj);
      fb.emit(Op.JumpIfFalse, slow);
      fb.release(m);
    }
    const outer = fb.handler;
    fb.handler = slow;
    fb.place(new Block());
    instruction();
    fb.handler = outer;
    fb.place(done);
  },
});

module.exports.keyKind = keyKind;
