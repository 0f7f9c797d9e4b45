struct P { int x = 3; short y[2]; }
struct Q extends P { double d = 1.5; byte t; }
struct R { P p = [7]; Q q; }
var r = new R(3); r[1].q.y[1] = -2; P up = r[2].q;
var u = new Uint8Pointer(r); ArrayBuffer.memset(u + 4, 9, 8);
var same = r[0].equals(r[1]); var n = Structure.sizeof(R) + r.length();
