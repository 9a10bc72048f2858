// Branches, loops, labels and switch.
let out = 0;
for (let i = 0; i < 10; i++) {
  if (i % 2 == 0) continue;
  if (i > 7) break;
  out = out * 10 + i;
}
show_debug_message(out);                   // 1357

let n = 0;
while (true) { n++; if (n >= 4) break; }
show_debug_message(n);

let d = 10;
do { d--; } while (d > 20);
show_debug_message(d);                     // the body runs once

let found = -1;
search: for (let r = 0; r < 4; r++) {
  for (let c = 0; c < 4; c++) {
    if (r * c == 6) { found = r * 10 + c; break search; }
    if (c > r) continue search;
  }
}
show_debug_message(found);                 // 23

block: {
  show_debug_message("in block");
  if (found > 0) break block;
  show_debug_message("not reached");
}

function kind(x) {
  switch (x) {
    case 1: return "one";
    case 2:
    case 3: return "two or three";
    default: return "many";
  }
}
show_debug_message(kind(1));
show_debug_message(kind(3));
show_debug_message(kind(9));

let fall = 0;
switch (2) { case 1: fall += 1; case 2: fall += 2; case 3: fall += 3; break; case 4: fall += 4; }
show_debug_message(fall);                  // 5: falls through into case 3

show_debug_message(0 || "fallback");
show_debug_message(1 && "second");
show_debug_message(n > 3 ? "big" : "small");
show_debug_message(!(n > 3));
