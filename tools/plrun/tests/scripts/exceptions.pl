// Exceptions: typed and untyped catch clauses, rethrow, an uncaught one.
var log = "";
try { throw new IOException("disk"); }
catch (NullPointerException e) { log += "npe;"; }
catch (IOException e) { log += "io:" + e + ";"; }
try { var x = 1 / 0; } catch (e) { log += "" + e + ";"; }
try {
    try { throw new Exception("inner"); } catch (IOException e) { log += "wrong;"; }
} catch (Exception e) { log += "outer:" + e + ";"; }
var last = 0;
last = [1, 2].length() / 0;
//= log
//= last
//> log = io:disk;零除算エラー;outer:inner;
//> last = 0
//! FILE:11: Exception: 零除算エラー
//!     last = [1, 2].length() / 0;
//? 1
