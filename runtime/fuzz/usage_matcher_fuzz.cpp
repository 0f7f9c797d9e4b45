// Usage patterns and texts from outside through SUsageMatcher: compiling,
// matching and searching end, stay within the text, and a failed match
// leaves the parser where it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/parse/usage_matcher.h"
#include "testing/fuzz_check.h"

namespace {

using nbx_test::Check;

using SSystem::SObjectArray;
using SSystem::SParserErrorInterface;
using SSystem::SString;
using SSystem::SStringParser;
using SSystem::SUsageMatcher;

class CheckingErrors : public SParserErrorInterface {
public:
    void OutputError(SStringParser* parser, const char16_t* message) override {
        Check(parser != nullptr && message != nullptr);
        Check(parser->GetPosition() <= parser->GetParsedLength());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 4096)
        return 0;
    const int mode = 4 + data[0] % 3;
    // The pattern and the text are split at the first 0 byte; bytes become
    // characters, with 0xFF giving a character above U+007F.
    std::u16string pattern;
    std::u16string text;
    std::u16string* out = &pattern;
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0 && out == &pattern) {
            out = &text;
            continue;
        }
        if (data[i] == 0)
            continue;
        out->push_back(data[i] == 0xFF ? u'\u3042' : static_cast<char16_t>(data[i]));
    }
    CheckingErrors errors;
    SUsageMatcher matcher;
    NBX_IGNORE_STATUS(matcher.SetUsage(pattern.c_str(), &errors),
                      "fuzzed input may fail; only a crash or a hang is a fault");

    SStringParser parser(text.c_str());
    SObjectArray<SString> captures;
    if (matcher.Match(&parser, &captures, &errors) != 0)
        Check(parser.GetPosition() == 0);
    Check(parser.GetPosition() <= parser.GetParsedLength());

    SStringParser searched(text.c_str());
    const std::int32_t found = matcher.Find(&searched, mode);
    Check(found >= -1 && found <= static_cast<std::int32_t>(text.size()));
    Check(searched.GetPosition() == 0);
    return 0;
}
