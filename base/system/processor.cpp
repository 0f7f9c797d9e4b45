/*
 * Keeps one process-wide word of processor features and sets up the calling thread's
 * floating-point units to match it. The word has to be set before nbxInitializeFPU, which touches
 * the SSE control register only when the SSE bit is present. The enable and disable switches
 * change the word first and then call the hook, so the hook reads the new value.
 */
#include "base/system/processor.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <xmmintrin.h>
#endif

namespace {
std::atomic<u32> g_features{0};
std::atomic<NBXProcessorChangeHook> g_changeHook{nullptr};
}  // namespace

u32 nbxDetectProcessorFeatures() {
#if defined(__x86_64__)
    // MMX, SSE and SSE2 belong to every x86-64 processor; only SSE3 is asked.
    u32 features = NBX_CPU_MMX | NBX_CPU_SSE | NBX_CPU_SSE2;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & 1u))
        features |= NBX_CPU_SSE3;
    return features;
#else
    return 0;
#endif
}

void nbxSetProcessorType(u32 features) {
    g_features.store(features ? features : nbxDetectProcessorFeatures(), std::memory_order_relaxed);
}

void vksEnableProcessorType(u32 features) {
    nbxSetProcessorType(features);
    nbxCallProcessorChangeHook();
}

void vksDisableProcessorType(u32 features) {
    // Clearing the last bit leaves 0, which does not trigger detection here.
    g_features.fetch_and(~features, std::memory_order_relaxed);
    nbxCallProcessorChangeHook();
}

u32 vksGetEnabledProcessorType() {
    return g_features.load(std::memory_order_relaxed);
}

void nbxInitializeFPU() {
#if defined(__x86_64__) || defined(__i386__)
    // x87: all exceptions masked, 64-bit precision, round to nearest.
    __asm__ __volatile__("fninit");
    if (vksGetEnabledProcessorType() & NBX_CPU_SSE) {
        // Clears the two rounding-control bits: 0x7F80 becomes 0x1F80.
        _mm_setcsr(_mm_getcsr() & ~0x6000u);  // SSE rounds to nearest as well
    }
#endif
}

void nbxSetProcessorChangeHook(NBXProcessorChangeHook hook) {
    g_changeHook.store(hook);
}

void nbxCallProcessorChangeHook() {
    if (NBXProcessorChangeHook hook = g_changeHook.load())
        hook();
}
