// Switches the processor-feature word for one test and puts it back.
#pragma once

#include "base/system/processor.h"

namespace raster_test {

// The processor forms of the kernels: neither MMX nor SSE, MMX alone, or
// the whole word (SSE and the rest).
enum class KernelForm { kPlain, kMmx, kSse };

inline const char* FormName(KernelForm form) {
    return form == KernelForm::kPlain ? "plain" : (form == KernelForm::kMmx ? "MMX" : "SSE");
}

class ProcessorWord {
public:
    ProcessorWord() : saved_(vksGetEnabledProcessorType()) {}
    ~ProcessorWord() { vksEnableProcessorType(saved_); }
    ProcessorWord(const ProcessorWord&) = delete;
    ProcessorWord& operator=(const ProcessorWord&) = delete;

    // The word as the x87 / plain forms see it, or as an SSE processor has it.
    void Use(bool sse) const {
        vksEnableProcessorType(saved_);
        if (!sse)
            vksDisableProcessorType(NBX_CPU_SSE | NBX_CPU_SSE2 | NBX_CPU_SSE3);
    }

    void Use(KernelForm form) const {
        Use(form == KernelForm::kSse);
        if (form == KernelForm::kPlain)
            vksDisableProcessorType(NBX_CPU_MMX);
    }

    // Exactly the feature bits of `word` (0x1A, 0x02 or 0 in the tests).
    void UseWord(u32 word) const {
        vksEnableProcessorType(saved_);
        vksDisableProcessorType(~word);
    }

private:
    u32 saved_;
};

}  // namespace raster_test
