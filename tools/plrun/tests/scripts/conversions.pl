// Integer conversions. A text read as an integer skips units up to the
// space, takes a sign and stops at the first other unit; a real is rounded
// to the nearest (ties to even) and, stored into an integer variable, cut
// to its low 32 bits; an explicit cast reads a text's real value and keeps
// all 64 bits of a real; a store is normalised to its type. A hash map of
// int values converts what is stored into it.
function fromText() {
    int a = "12"; int b = "12abc"; int c = "abc"; int d = "1.5"; int e = " -3x";
    int f = "1 2"; int g = "+5"; long h = "-9000000000"; int i = "-9000000000";
    return "" + a + "," + b + "," + c + "," + d + "," + e + "," + f + "," + g + "," + h + "," + i;
}
function fromReal() {
    int a = 2.5; int b = -3.5; int c = 0.5; long d = 3e9; long e = 2147483648.0;
    byte f = 200; char g = 70000; short h = -32769;
    return "" + a + "," + b + "," + c + "," + d + "," + e + "," + f + "," + g + "," + h;
}
function casts() {
    return "" + (int)"1.5" + "," + (int)"2.5" + "," + (long)"-7.5" + "," + (long)"1e3" + "," +
           (int)2.5 + "," + (int)3.5 + "," + (int)-2.5 + "," + (long)3e9 + "," + (byte)300.0;
}
function typedMap() {
    var h = new HashMap<int>();
    h["a"] = 5;
    h.b = 300;
    h.b += 1;
    var out = "" + h.a + "," + h["b"] + "," + h.size() + "," + h.keys() + "," +
              h.getClass().getName() + "," + h.remove("a") + "," + h.size();
    try { h.c = "7"; } catch (e) { out += "," + e; }
    try { h.d = 3000000000; } catch (e) { out += "," + e; }
    try { h.e = 1.5; } catch (e) { out += "," + e; }
    return out;
}
var text = fromText();
var real = fromReal();
var cast = casts();
var map = typedMap();
//= text
//= real
//= cast
//= map
//> text = 12,12,0,1,-3,12,5,-9000000000,-410065408
//> real = 2,-4,0,-1294967296,-2147483648,-56,4464,32767
//> cast = 2,2,-8,1,2,4,-2,3000000000,44
//> map = 5,301,2,["a","b"],HashMap<int>,5,1,int へ型変換できません,int へ型変換できません,int へ型変換できません
