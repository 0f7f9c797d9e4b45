// Arrays and hash maps.
var a = [3, 1, 2];
a.push(4);
a.unshift(0);
var popped = a.pop();
var shifted = a.shift();
a.add(1, 9);
var text = "" + a;
var where = a.indexOf(2);
var typed = a.getClass().getName();
var m = new HashMap();
m.b = 2;
m.a = "one";
m["c"] = [1];
var keys = "" + m.keys();
var size = m.size();
var first = m.keyAt(0);
var removed = m.remove("b");
var left = "" + m;
var grid = new int[2][3];
var gridClass = grid.getClass().getName();
//= popped
//= shifted
//= text
//= where
//= typed
//= keys
//= size
//= first
//= removed
//= left
//= gridClass
//> popped = 4
//> shifted = 0
//> text = [3,9,1,2]
//> where = 3
//> typed = Integer[]
//> keys = ["a","b","c"]
//> size = 3
//> first = a
//> removed = 2
//> left = {a:"one",c:[1],}
//> gridClass = int[][]
