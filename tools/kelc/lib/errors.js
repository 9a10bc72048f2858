'use strict';

// A fault in the source: reported as "file:line:col: message".
class CompileError extends Error {
  constructor(where, message) {
    super(`${where}: ${message}`);
    this.name = 'CompileError';
  }
}

module.exports = { CompileError };
