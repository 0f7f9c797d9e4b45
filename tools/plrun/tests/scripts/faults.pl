// Mended faults: loops between variables, truth comparisons, wrapping
// integer division, calls through variables, truncation keeping shared values.
var a = 1;
a = a;
var b = a;
b = a;
a = b;
var loops = a + b;
var truth = (true == true) + "," + (true != true) + "," + (false == false);
var min = -9223372036854775807 - 1;
var wrap = "" + (min / -1) + "," + (min % -1);
var f = function(x) { return x * 3; };
var called = f(5);
var kept = "abc";
var inner = [1, 2];
var holder = [kept, inner];
holder.clear();
var shared = kept + inner;
//= loops
//= truth
//= wrap
//= called
//= shared
//> loops = 2
//> truth = true,false,true
//> wrap = -9223372036854775808,0
//> called = 15
//> shared = abc[1,2]
