// Classes: constructors, fields, methods, accessors, statics and inheritance with super.
class Shape {
  sides = 0;
  constructor(name) { this.name = name; this.describe(); }
  describe() { show_debug_message("shape " + this.name); }
  get label() { return "<" + this.name + ">"; }
  describeName() { return this.name; }
  static make(name) { return new Shape(name); }
  static count = 2;
}
class Square extends Shape {
  sides = 4;
  constructor(size) {
    super("square");
    this.size = size;
  }
  describe() { show_debug_message("square, overriding"); }
  area() { return this.size * this.size; }
  get label() { return "[" + super.describeName() + "]"; }
}
class Tiny extends Square {}

const s = new Square(3);                   // the base constructor calls the override
show_debug_message(s.area());
show_debug_message(s.sides);               // the subclass field wins
show_debug_message(s.label);
show_debug_message(s instanceof Square);
show_debug_message(s instanceof Shape);
show_debug_message(Shape.make("plain").label);
show_debug_message(Shape.count);
show_debug_message(Square.count);          // statics are inherited

const t = new Tiny(5);                     // the implicit constructor passes its arguments on
show_debug_message(t.area());

