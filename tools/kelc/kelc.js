#!/usr/bin/env node
'use strict';
// kelc: compiles script source in JavaScript syntax into a TWIR program for korvel --interpret.

const fs = require('fs');
const path = require('path');
const { compile } = require('./lib/compiler');
const { writePrograms, writeProgramJson } = require('./lib/twir');
const { CompileError } = require('./lib/errors');

const USAGE = `usage: kelc input.js -o output.twir [--source-name name] [--flatc path]
       kelc a.js b.js ... -o a.twir -o b.twir ... [--flatc path]

Compiles a script written in JavaScript syntax into a TWIR program that
korvel runs with --interpret=output.twir. Several inputs are compiled in one
run: each takes its own -o, matched to the inputs in order.

  -o, --output FILE     the program to write (required, one per input)
  --source-name NAME    the file name recorded in the program's source
                        locations and stack traces (default: the input's
                        base name); with several inputs, none or one
                        per input, in order
  --flatc PATH          the FlatBuffers compiler that writes the binary
                        (default: $FLATC, else flatc on the PATH)
  --json                write the program as FlatBuffers JSON instead of the
                        binary (for reading what the compiler made)
  --es-top-level        compile the top level as plain ECMAScript code rather
                        than as a Kel script, as conformance suites expect
  -h, --help            show this text

Faults in the source are reported as file:line:col: message, and the exit
status is 1. Constructs the compiler does not handle yet are reported as
"<construct> is not supported"; no program is written then. With several
inputs every input is compiled, each fault is reported, and only the inputs
without faults are written.
`;

// "1 input", "2 inputs".
function count(n, what) {
  return `${n} ${what}${n === 1 ? '' : 's'}`;
}

function main(argv) {
  const inputs = [];
  const outputs = [];
  const sourceNames = [];
  let flatc = process.env.FLATC || 'flatc';
  let json = false;
  let kelTopLevel = true;
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new UsageError(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '-h' || a === '--help') {
      process.stdout.write(USAGE);
      return 0;
    } else if (a === '-o' || a === '--output') outputs.push(value());
    else if (a === '--source-name') sourceNames.push(value());
    else if (a === '--flatc') flatc = value();
    else if (a === '--json') json = true;
    else if (a === '--es-top-level') kelTopLevel = false;
    else if (a.startsWith('-') && a !== '-') throw new UsageError(`unknown option ${a}`);
    else inputs.push(a);
  }
  if (inputs.length === 0) throw new UsageError('no input file');
  if (outputs.length === 0) throw new UsageError('no output file (-o)');
  if (outputs.length !== inputs.length) {
    throw new UsageError(`${count(inputs.length, 'input')} but ${count(outputs.length, 'output')}: give one -o per input`);
  }
  if (sourceNames.length !== 0 && sourceNames.length !== inputs.length) {
    throw new UsageError(`${count(inputs.length, 'input')} but ${count(sourceNames.length, '--source-name')}: ` +
      'give none or one per input');
  }

  // Every input is compiled even after a fault, so that one run reports them all.
  const compiled = [];
  let failed = false;
  inputs.forEach((input, i) => {
    let source;
    try {
      source = fs.readFileSync(input, 'utf8');
    } catch (e) {
      process.stderr.write(`kelc: cannot read ${input}: ${e.message}\n`);
      failed = true;
      return;
    }
    try {
      const program = compile(source, sourceNames[i] || path.basename(input), { kelTopLevel });
      compiled.push({ program, output: outputs[i] });
    } catch (e) {
      if (e instanceof CompileError) process.stderr.write(`${e.message}\n`);
      else process.stderr.write(`kelc: internal error on ${input}: ${e.stack || e.message}\n`);
      failed = true;
    }
  });
  if (json) compiled.forEach(({ program, output }) => writeProgramJson(program, output));
  else writePrograms(compiled, flatc);
  return failed ? 1 : 0;
}

class UsageError extends Error {}

try {
  process.exitCode = main(process.argv.slice(2));
} catch (e) {
  if (e instanceof CompileError) {
    process.stderr.write(`${e.message}\n`);
  } else if (e instanceof UsageError) {
    process.stderr.write(`kelc: ${e.message}\n\n${USAGE}`);
  } else {
    process.stderr.write(`kelc: ${e.stack || e.message}\n`);
  }
  process.exitCode = 1;
}
