// The module's JIT driver: compiles the functions of a loaded, registered
// module marked for native code, and the switch that chooses the assembler
// (tests and benchmarks compare the forms; the runner offers it too).
#pragma once

#include "base/types.h"

namespace ULCZerova2 {
class ExecutableModule;
}

namespace ULCZerova2JIT {

enum class JitMode {
    kAuto,     // SSE2 when the processor-feature word has it, else generic
    kOff,      // everything stays interpreted
    kGeneric,  // the generic assembler regardless of the feature word
    kSSE2,     // the SSE2 assembler regardless of the feature word
};

// The processor-feature bit of SSE2.
inline constexpr u32 kFeatureSSE2 = 0x10;

void SetJitMode(JitMode mode);
JitMode GetJitMode();

// What ExecutableModule::CompileNative runs. A failed executable
// allocation stops compiling: the functions not compiled stay interpreted.
void CompileModule(ULCZerova2::ExecutableModule& module, int omitRangeChecks, u32 featureMask,
                   u32 highFeatureMask);

// Installs CompileModule as the modules' native compiler.
void InstallNativeCompiler();

}  // namespace ULCZerova2JIT
