var a = [1, 2, "x"]; a.push(a[0] + 1);
class P { int x; P(int v) { x = v; } int get() { return x; } }
var p = new P(3); var s = "" + p.get() + a;
