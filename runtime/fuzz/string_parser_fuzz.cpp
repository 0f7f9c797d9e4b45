// Text from outside through the string parser's readers: every loop ends,
// positions stay within the text, and nothing is read past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/parse/string_parser.h"
#include "testing/fuzz_check.h"

namespace {

using nbx_test::Check;

using SSystem::SString;
using SSystem::SStringParser;

void CheckPosition(const SStringParser& p) {
    Check(p.GetPosition() <= p.GetParsedLength());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // Bits 0 to 3 become the reader flags, and bit 4 picks real or integer reading further down:
    // 0x13 gives flags 3 with ReadReal.
    const u32 flags = data[0] & 15;
    std::u16string text;
    for (std::size_t i = 1; i < size; ++i) {
        // Mostly ASCII, so that brackets, quotes and digits are common; a
        // set high bit takes the next byte along as a wide character.
        if (data[i] & 0x80 && i + 1 < size) {
            // The high bit is only a mark and is dropped: 0xB0 0x42 becomes 0x3042. No unit
            // exceeds 0x7FFF, so no surrogates arise. A marked last byte has no partner and is
            // taken as it is.
            text.push_back(static_cast<char16_t>((data[i] & 0x7F) << 8 | data[i + 1]));
            ++i;
        } else {
            text.push_back(static_cast<char16_t>(data[i]));
        }
    }
    SStringParser p;
    p.AttachText(text.data(), static_cast<int>(text.size()));
    const u32 length = p.GetParsedLength();

    SString out;
    // An invalid token does not end the loop while text remains, so ReadWord has to move past what
    // it rejects or this hangs.
    while (p.ReadWord(out) != SStringParser::tokenInvalid || p.GetPosition() < length)
        CheckPosition(p);

    p.SetPosition(0);
    while (p.ReadTerm(out, flags))
        CheckPosition(p);

    p.SetPosition(0);
    while (p.GetPosition() < length) {
        const u32 before = p.GetPosition();
        p.ReadExpression(out, u",;)", flags);
        CheckPosition(p);
        // A read that stops at once, as on a separator, consumes nothing; stepping over one
        // character keeps the loop moving.
        if (p.GetPosition() == before)
            p.GetChar();
    }

    p.SetPosition(0);
    while (p.SkipBlanks()) {
        const u32 before = p.GetPosition();
        const int kind = p.CheckNumber(flags);
        // Classifying a number must not move the position, since the reader given the kind starts
        // from the same place.
        Check(p.GetPosition() == before);
        if (kind != SStringParser::numberInvalid) {
            if (data[0] & 16)
                p.ReadReal(kind);
            else
                p.ReadInteger(kind);
        }
        CheckPosition(p);
        if (p.GetPosition() == before)
            p.GetChar();
    }

    p.SetPosition(0);
    while (p.GetPosition() < length) {
        const u32 before = p.GetPosition();
        NBX_IGNORE_STATUS(p.GetStringOrToken(out, flags),
                          "fuzzed input may fail; only a crash or a hang is a fault");
        // Passes in the position to locate and comes back as its column, counted from 1.
        int column = static_cast<int>(p.GetPosition());
        const int line = p.GetLineAndColumn(out, &column);
        Check(line >= 1 && column >= 1);
        if (p.GetPosition() == before)
            p.GetChar();
    }

    i64 items[4];
    p.SetPosition(0);
    Check(p.ReadIntegers(items, 4, flags, u",") <= 4);
    p.SetPosition(0);
    Check(p.ReadHexIntegers(items, 4, nullptr) <= 4);

    p.SetPosition(0);
    u32 lines = 0;
    while (p.SkipLine())
        ++lines;
    // Holds only if each successful SkipLine consumes at least one character and the last call
    // leaves the position at the end.
    Check(lines <= length && p.GetPosition() == length);
    return 0;
}
