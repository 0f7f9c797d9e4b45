function f(n) { if (n < 2) return n; return f(n-1) + f(n-2); }
var r = f(10); var m = {a: 1, b: [2, 3]};
for (k in m) { r += k; }
try { throw new IOException("x"); } catch (IOException e) { r = e; }
switch (r) { case 1: r = 2; default: r = 3; }
while (true) { r++; if (r > 100) break; }
