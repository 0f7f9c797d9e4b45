// Runs a loaded module as a program on a standard machine: registers it,
// runs its static initialiser (header word 7) and main (word 6) on a
// thread object of their own, and reports r0 and any unhandled exception.
#pragma once

#include <string>

#include "base/types.h"

namespace ULCZerova2 {
class ExecutableModule;
}

namespace ULCZerova2::Tools {

struct RunResult {
    bool ran = false;      // main was found and called
    u64 result = 0;        // r0 after main
    std::string messages;  // exceptions and report texts, UTF-8
};

RunResult RunModule(ExecutableModule& module);

}  // namespace ULCZerova2::Tools
