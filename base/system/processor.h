// The processor-feature word that the hand-written kernels choose their code
// path from, the floating-point set-up, and a hook through which code that
// keeps a table of routines chosen by the word refills it when the word
// changes.
#pragma once

#include "base/platform/export.h"
#include "base/types.h"

inline constexpr u32 NBX_CPU_MMX = 0x2;
inline constexpr u32 NBX_CPU_SSE = 0x8;
inline constexpr u32 NBX_CPU_SSE2 = 0x10;
inline constexpr u32 NBX_CPU_SSE3 = 0x20;

extern "C" {
// Non-zero: the word becomes exactly the argument. Zero: detect again.
NBX_EXPORT void nbxSetProcessorType(u32 features);
NBX_EXPORT void vksEnableProcessorType(u32 features);
NBX_EXPORT void vksDisableProcessorType(u32 features);
NBX_EXPORT u32 vksGetEnabledProcessorType();
NBX_EXPORT void nbxInitializeFPU();
}

// What every render worker runs first: the x87 unit reset and, with SSE in
// the word, SSE rounding to nearest (the same set-up as nbxInitializeFPU).
inline void e3dInitializeThreadFPU() {
    nbxInitializeFPU();
}

// What the processor really has (x86-64 always has MMX, SSE and SSE2).
u32 nbxDetectProcessorFeatures();

// A table-filling routine registered here is called by the library
// start-up and the two processor-type switches after the word changes.
// Nothing is called while none is registered.
using NBXProcessorChangeHook = void (*)();
void nbxSetProcessorChangeHook(NBXProcessorChangeHook hook);
void nbxCallProcessorChangeHook();
