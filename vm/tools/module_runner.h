// Runs a loaded module as a program on a standard machine: registers it,
// compiles its native functions, runs its static initialiser (header word 7)
// and main (word 6) on a thread object of their own, and reports r0 and any
// unhandled exception.
#pragma once

#include <string>

#include "base/types.h"

namespace ULCZerova2 {
class ExecutableModule;
}

namespace ULCZerova2::Tools {

struct RunResult {
    bool ran = false;                // main was found and called
    bool initialiserRaised = false;  // an initialisation function raised
    bool raised = false;             // main ended by an unhandled exception
    u64 result = 0;                  // r0 after main, or where it raised
    std::string messages;            // exceptions and report texts, UTF-8

    // The program's exit value: main's result, 1 when it raised.
    u64 ExitValue() const { return raised ? 1 : result; }
};

// Once the module is registered, its functions marked for native code go to
// the installed native compiler with `featureMask` as the processor-feature
// word (nothing happens when no compiler is installed).
RunResult RunModule(ExecutableModule& module, u32 featureMask = 0);

}  // namespace ULCZerova2::Tools
