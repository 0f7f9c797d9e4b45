// PLSourceParser: the text cursor of the script tokeniser. It replaces only
// the token-class operation of SStringParser, so every reading operation of
// the cursor (ReadWord above all) splits words the script language's way:
// "<<=", ">>>=", "->" and ".*" are single tokens, runs of symbol characters
// stay together (x=-1 gives "=-"), and the question mark is a word
// character.
#pragma once

#include "runtime/parse/string_parser.h"

namespace Pellion {

// The token rule of the language from `at`: answers the index just past the
// token and its class as SkipTokenChars does.
u32 ScanToken(const char16_t* text, u32 length, u32 at, int& tokenClass);

class PLSourceParser : public SSystem::SStringParser {
public:
    static const NBXClassInfo classInfo;

    PLSourceParser() = default;
    explicit PLSourceParser(const SSystem::SString& text) : SStringParser(text) {}
    explicit PLSourceParser(const char16_t* text) : SStringParser(text) {}

    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    // -1 at the end and at a blank (without moving); 1 for a run of symbol
    // characters and the compound operators; 2 for one single punctuation
    // character; 0 for a run of word characters.
    int SkipTokenChars() override;
};

}  // namespace Pellion
