#define K 3
class A { int x = K; }
#if K > 2
function f() { return "\u3042"; }
#else
broken(
#endif
