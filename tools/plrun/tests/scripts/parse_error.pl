// A text that does not parse: every error with its position, nothing runs.
var ok = 1;
var broken = (1 + 2;
var text = "never closed;
//= ok
//> ok = undefined
//! FILE:4:12: 二重引用符が閉じられていません
//! FILE:10:1: 括弧が閉じられていまっせん
//? 2
