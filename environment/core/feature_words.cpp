/*
 * Turns a list of feature words into a bit mask. ReadFeatureWords cuts out one word at a time and
 * looks it up in the table it is given, and the bits found are joined with OR, so order and
 * repeats do not matter.
 */
#include "environment/core/feature_words.h"

namespace SSystem {

// The SSE masks build on each other: 0x1A holds all bits of 0xA, and 0x3A all of 0x1A. "486" is a
// known word that adds nothing.
const FeatureWord kJitFeatureWords[] = {
    {"486", 0},     {"all", ~u64{0}}, {"mmx", 0x2}, {"sse", 0xA},
    {"sse2", 0x1A}, {"sse3", 0x3A},   {nullptr, 0},
};

const FeatureWord kRequirementFeatureWords[] = {
    {"saturation", 2}, {"float", 16}, {"simd64", 32}, {"simd128", 64}, {nullptr, 0},
};

namespace {

bool IsWordCharacter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_';
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

char16_t FoldToLowerAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool WordEquals(const char16_t* word, u32 length, const char* known) {
    u32 i = 0;
    for (; i < length && known[i]; ++i) {
        // Only the text's character is folded, so the table words must be lower case.
        if (FoldToLowerAscii(word[i]) != static_cast<char16_t>(known[i]))
            return false;
    }
    // Both must end together, or "sse" would match "sse2".
    return i == length && known[i] == 0;
}

}  // namespace

u64 ReadFeatureWords(const char16_t* text, const FeatureWord* table) {
    u64 bits = 0;
    if (!text)
        return bits;
    const char16_t* p = text;
    for (;;) {
        while (IsBlank(*p))
            ++p;
        // A comma ends the list: "sse,mmx" gives 0xA from "sse" and "mmx" is not read.
        if (!IsWordCharacter(*p))
            return bits;
        const char16_t* word = p;
        while (IsWordCharacter(*p))
            ++p;
        const u32 length = static_cast<u32>(p - word);
        for (const FeatureWord* entry = table; entry->word; ++entry) {
            if (WordEquals(word, length, entry->word)) {
                bits |= entry->bits;
                break;
            }
        }
    }
}

}  // namespace SSystem
