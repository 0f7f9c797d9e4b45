// Functions, defaults, overloads, literals held in variables.
function add(int a, int b = 10) { return a + b; }
class Describer {
    String describe(String s) { return "text " + s; }
    String describe(int n) { return "number " + n; }
}
var describer = new Describer();
var twice = function(f, x) { return f(f(x)); };
var inc = function(x) { return x + 1; };
var r1 = add(1) + add(1, 2);
var r2 = describer.describe("a") + ", " + describer.describe(3);
var r3 = twice(inc, 5);
function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
var r4 = fib(20);
//= r1
//= r2
//= r3
//= r4
//> r1 = 14
//> r2 = text a, number 3
//> r3 = 7
//> r4 = 6765
