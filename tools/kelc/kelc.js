#!/usr/bin/env node
'use strict';
// kelc: compiles script source in JavaScript syntax into a TWIR program for korvel --interpret.

const fs = require('fs');
const path = require('path');
const { compile } = require('./lib/compiler');
const { writeProgram, writeProgramJson } = require('./lib/twir');
const { CompileError } = require('./lib/errors');

const USAGE = `usage: kelc input.js -o output.twir [--source-name name] [--flatc path]

Compiles a script written in JavaScript syntax into a TWIR program that
korvel runs with --interpret=output.twir.

  -o, --output FILE     the program to write (required)
  --source-name NAME    the file name recorded in the program's source
                        locations and stack traces (default: the input's
                        base name)
  --flatc PATH          the FlatBuffers compiler that writes the binary
                        (default: $FLATC, else flatc on the PATH)
  --json                write the program as FlatBuffers JSON instead of the
                        binary (for reading what the compiler made)
  -h, --help            show this text

Faults in the source are reported as file:line:col: message, and the exit
status is 1. Constructs the compiler does not handle yet are reported as
"<construct> is not supported"; no program is written then.
`;

function main(argv) {
  let input = null;
  let output = null;
  let sourceName = null;
  let flatc = process.env.FLATC || 'flatc';
  let json = false;
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new UsageError(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '-h' || a === '--help') {
      process.stdout.write(USAGE);
      return 0;
    } else if (a === '-o' || a === '--output') output = value();
    else if (a === '--source-name') sourceName = value();
    else if (a === '--flatc') flatc = value();
    else if (a === '--json') json = true;
    else if (a.startsWith('-') && a !== '-') throw new UsageError(`unknown option ${a}`);
    else if (input === null) input = a;
    else throw new UsageError(`more than one input: ${input} and ${a}`);
  }
  if (input === null) throw new UsageError('no input file');
  if (output === null) throw new UsageError('no output file (-o)');
  let source;
  try {
    source = fs.readFileSync(input, 'utf8');
  } catch (e) {
    process.stderr.write(`kelc: cannot read ${input}: ${e.message}\n`);
    return 1;
  }
  const file = sourceName || path.basename(input);
  const program = compile(source, file);
  if (json) writeProgramJson(program, output);
  else writeProgram(program, output, flatc);
  return 0;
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
