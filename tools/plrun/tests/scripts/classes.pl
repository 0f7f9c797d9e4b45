// Classes: fields, constructors, derivation, super, statics and interfaces.
class Shape {
    String name = "shape";
    Shape(String n) { name = n; }
    double area() { return 0; }
    String describe() { return name + ":" + area(); }
}
class Square extends Shape {
    double side;
    Square(double s) { super("square"); side = s; }
    double area() { return side * side; }
}
class Counter {
    static int made = 0;
    Counter() { made++; }
}
class Named { function label() { return "named"; } }
class Item implements Named { }
var d = new Square(3).describe();
new Counter(); new Counter();
var made = Counter.made;
var label = new Item().label();
var isShape = new Square(1) instanceof Shape;
//= d
//= made
//= label
//= isShape
//> d = square:9
//> made = 2
//> label = named
//> isShape = true
