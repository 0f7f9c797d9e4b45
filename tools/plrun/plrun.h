// nbx_plrun: runs a script of the second script language in a fresh script
// machine and reports what happened.
//
//   nbx_plrun [--flags N] [--program PLACE] [--compile | --jit] [--print NAME]...
//             (--eval TEXT | FILE)
//   nbx_plrun --help
//
// With --compile every script function that compiles runs as bytecode on a
// standard bytecode machine (compiled on its first call); --jit runs it as
// native code too. The report is the same as interpretation gives.
// The machine gets the class groups of N (default 1: System and Console);
// what scripts write to the Console comes first in the report. With
// --program the script runs inside the hosted program of a settings folder
// or archive (its environment loaded as nbx_zvm start loads it, the current
// environment while the script runs); --help says what scripts see without
// it. Parse errors are printed as "FILE:LINE:COLUMN: MESSAGE" (exit 2); an
// exception the script leaves uncaught as "FILE:LINE: CLASS: MESSAGE"
// followed by the source line (exit 1); then every --print NAME as
// "NAME = TEXT" from the machine's globals. Exit 0 on success, 3 on a bad
// command line, 4 when the program of --program does not start.
// --help alone prints the usage, the options and the exit statuses (exit 0).
#pragma once

#include <string>
#include <vector>

namespace plrun {

// Runs the tool over its arguments (without the program name); the report
// goes to out and the errors to err, both UTF-8. The scripts' console reads
// `input` when given, else the process's standard input. The script runs on
// a thread of its own with a script thread's stack, which holds the script
// machine's call bound whatever thread calls this.
int RunTool(const std::vector<std::u16string>& arguments, std::string& out, std::string& err,
            const std::string* input = nullptr);

std::string ToUtf8(const char16_t* text, int length);

}  // namespace plrun
