// Integer, number and boolean arithmetic.
var a = 7 / 2;
var b = 7.0 / 2;
var c = -7 % 3;
var d = 1 << 10 | 3;  // "|" binds tighter than "<<"
var e = (2 + 3) * 4 - 10 / 5;
var f = 2 & 3 == 2;
var g = 1 | 2 ^ 3;
var h = 9223372036854775807 + 1;
var i = 0x7F + 010 + 'A';
var j = true == true;
//= a
//= b
//= c
//= d
//= e
//= f
//= g
//= h
//= i
//= j
//> a = 3
//> b = 3.5
//> c = -1
//> d = 2048
//> e = 18
//> f = true
//> g = 0
//> h = -9223372036854775808
//> i = 200
//> j = true
