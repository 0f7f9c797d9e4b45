// String values: concatenation, repetition, reversal, ordering, conversion.
var s = "ab" * 3;
var r = -"abc";
var z = "ab" * -2;
var order = ("zz" < "aaa") + "," + ("B" < "a") + "," + ("a" <= "a");
var joined = "x" + 1 + 2.5 + true;
var n = "12abc" * 1;
var empty = "" ? "yes" : "no";
var zero = "0" ? "yes" : "no";
var typed = (String) 42;
//= s
//= r
//= z
//= order
//= joined
//= empty
//= zero
//= typed
//> s = ababab
//> r = cba
//> z = baba
//> order = true,true,true
//> joined = x12.5true
//> empty = no
//> zero = yes
//> typed = 42
