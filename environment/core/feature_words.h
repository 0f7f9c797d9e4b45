// The word lists of the settings that name processor features ("x86" of the
// "vm" element, "cpu_features" of the "requirement" element).
#pragma once

#include "base/types.h"

namespace SSystem {

struct FeatureWord {
    const char* word;  // compared ignoring ASCII case
    u64 bits;
};

// Words of "x86": the processor-feature word's bits the JIT code needs.
extern const FeatureWord kJitFeatureWords[];
// Words of "cpu_features".
extern const FeatureWord kRequirementFeatureWords[];

// The bits of every known word of a blank-separated list (tables end with a
// null word); unknown words add nothing. Reading stops at the end or at the
// first character that cannot begin a word.
u64 ReadFeatureWords(const char16_t* text, const FeatureWord* table);

}  // namespace SSystem
