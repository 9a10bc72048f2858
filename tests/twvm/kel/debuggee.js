// A program for the debugger tests: their line numbers refer to this file.
function add(a, b) {
  let sum = a + b;
  sum = sum * 2;
  return sum;
}

let first = 1;
let total = add(first, 2);
total = total * 10;
