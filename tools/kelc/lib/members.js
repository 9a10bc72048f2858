'use strict';
// Computed member access, o[k], as CodeGen methods: one instruction each way, which serves every
// object and key with the language's semantics (a hole or a position past the end reads undefined).

const { Op } = require('./twir');

// What the syntax of an expression tells about its value (the scope analysis follows numeric
// variables with it): 'number', 'string' or null (nothing).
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
      if (e.operator !== '+') return ['-', '*', '**', '/', '%', '&', '|', '^', '<<', '>>', '>>>'].includes(e.operator) ? 'number' : null;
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

module.exports = () => ({
  // dst = obj[k]
  elementRead(dst, obj, k) {
    this.fb.emit(Op.GetElement, dst, obj, k);
  },

  // obj[k] = src
  elementWrite(src, obj, k) {
    this.fb.emit(Op.SetElement, src, obj, k);
  },
});

module.exports.keyKind = keyKind;
