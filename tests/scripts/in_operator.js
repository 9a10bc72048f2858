// The in operator: own and inherited properties of any kind, and array elements.
class Shape {
  area() {
    return 0;
  }
}
const square = new Shape();
square.side = 2;
Object.defineProperty(square, "secret", { value: 1, enumerable: false });
show_debug_message("side" in square);
show_debug_message("secret" in square);
show_debug_message("area" in square);
show_debug_message("hasOwnProperty" in square);
show_debug_message("missing" in square);
const withUndefined = { nothing: undefined };
show_debug_message("nothing" in withUndefined);
delete withUndefined.nothing;
show_debug_message("nothing" in withUndefined);
const bare = Object.create(null);
bare.k = 1;
show_debug_message("k" in bare);
show_debug_message("toString" in bare);

// Array elements: present, holes, past the end; the key may be a number or its text.
const list = [10, , 30];
show_debug_message(0 in list);
show_debug_message(1 in list);
show_debug_message("2" in list);
show_debug_message(3 in list);
show_debug_message("length" in list);
show_debug_message("push" in list);
list[1] = undefined;
show_debug_message(1 in list);

// A function is an object too; anything else on the right is a TypeError.
function fn() {}
show_debug_message("prototype" in fn);
for (const right of [1, "text", true, null, undefined]) {
  try {
    show_debug_message("x" in right);
  } catch (e) {
    show_debug_message(e instanceof TypeError);
  }
}
// The left side is evaluated first.
let order = "";
function left() {
  order += "L";
  return "k";
}
function right() {
  order += "R";
  return { k: 1 };
}
show_debug_message(left() in right());
show_debug_message(order);
if ("side" in square && !("missing" in square)) show_debug_message("in a condition");
