// The three ways a script function runs in the compiler's tests: by the
// interpreter, compiled and run on the bytecode interpreter, and compiled on
// to native code.
#pragma once

namespace compiler_test {

enum class Way { kInterpreted, kCompiled, kJit };

inline const char* WayName(Way way) {
    return way == Way::kInterpreted ? "interpreted" : way == Way::kCompiled ? "compiled" : "jit";
}

}  // namespace compiler_test
