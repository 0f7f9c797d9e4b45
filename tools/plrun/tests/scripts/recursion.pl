// Runaway recursion and deep nesting end with an exception, not a crash.
function down(n) { return down(n + 1); }
var depth = 0;
try { down(0); } catch (e) { depth = e; }
var self = [];
self.push(self);
var text = "";
try { text = "" + self; } catch (e) { text = e; }
self.clear();
down(1);
//= depth
//= text
//> depth = 入れ子が深すぎます
//> text = 入れ子が深すぎます
//! FILE:2: Exception: 入れ子が深すぎます
//!     function down(n) { return down(n + 1); }
//? 1
