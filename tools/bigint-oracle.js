#!/usr/bin/env node
// Writes the BigInt oracle table that the VM's BigInt tests check against: every line is
// "<op> <operand> <operand> <result>", the operands and results in decimal except for toString,
// whose result is the text in the radix given as the first operand. The operands are random
// (a fixed seed, so the table is reproducible) up to a few hundred digits of both signs, plus
// values at the edges of the base-10^9 limbs and of the 64-bit range.
//
// Usage: node tools/bigint-oracle.js > tests/twvm/data/bigint-oracle.txt
'use strict';

let seed = 0x2545f491;
function next() {
    // xorshift32
    seed ^= seed << 13;
    seed >>>= 0;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    seed >>>= 0;
    return seed;
}
function below(n) { return next() % n; }

function randomBigInt(maxDigits) {
    const length = 1 + below(maxDigits);
    let text = String(1 + below(9));
    for (let i = 1; i < length; i++) text += String(below(10));
    const value = BigInt(text);
    return below(2) ? -value : value;
}

const edges = [
    0n, 1n, -1n, 2n, -2n, 7n, -7n,
    999999999n, -999999999n, 1000000000n, -1000000000n, 1000000001n,
    999999999999999999n, 10n ** 18n, -(10n ** 18n), 10n ** 27n - 1n,
    2n ** 31n, -(2n ** 31n), 2n ** 32n - 1n, 2n ** 32n,
    2n ** 63n - 1n, 2n ** 63n, -(2n ** 63n), -(2n ** 63n) - 1n, 2n ** 64n - 1n, 2n ** 64n, -(2n ** 64n),
    10n ** 36n, -(10n ** 36n) + 1n,
];

const operands = [...edges];
for (let i = 0; i < 40; i++) operands.push(randomBigInt(30));
for (let i = 0; i < 25; i++) operands.push(randomBigInt(300));

function pick() { return operands[below(operands.length)]; }

const lines = [];
const add = (op, a, b, r) => lines.push(`${op} ${a} ${b} ${r}`);
const trunc = (a, n) => a / (2n ** n);  // BigInt division truncates toward zero

// Every pair of edges, then random pairs.
const pairs = [];
for (const a of edges) for (const b of edges) pairs.push([a, b]);
for (let i = 0; i < 100; i++) pairs.push([pick(), pick()]);

for (const [a, b] of pairs) {
    add('add', a, b, a + b);
    add('sub', a, b, a - b);
    add('mul', a, b, a * b);
    if (b !== 0n) {
        add('div', a, b, a / b);
        add('rem', a, b, a % b);
    }
    add('and', a, b, a & b);
    add('or', a, b, a | b);
    add('xor', a, b, a ^ b);
}

// Shifts: a positive count multiplies, a negative one divides truncating toward zero.
for (let i = 0; i < 300; i++) {
    const a = pick();
    const n = BigInt(below(400)) - 200n;
    add('shl', a, n, n >= 0n ? a << n : trunc(a, -n));
}

const bitCounts = [0n, 1n, 7n, 8n, 31n, 32n, 33n, 63n, 64n, 65n, 100n, 1000n];
for (let i = 0; i < 300; i++) {
    const a = pick();
    const bits = i < 60 ? bitCounts[i % bitCounts.length] : BigInt(below(1100));
    add('asIntN', bits, a, BigInt.asIntN(Number(bits), a));
    add('asUintN', bits, a, BigInt.asUintN(Number(bits), a));
}

for (const a of operands) {
    for (const radix of [2, 8, 10, 16, 36, 3 + below(33)]) add('toString', radix, a, a.toString(radix));
    add('int64', a, 0n, BigInt.asIntN(64, a));
    add('uint64', a, 0n, BigInt.asUintN(64, a));
}

process.stdout.write(lines.join('\n') + '\n');
