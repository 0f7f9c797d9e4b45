#include "media/directshow/check_byte_pattern.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using ZerovaGL::directshow::IsSourceFilterValueName;
using ZerovaGL::directshow::kPatternHeaderBytes;
using ZerovaGL::directshow::MatchesCheckBytes;

// The first bytes of an AVI file, zero beyond them as for a short stream.
struct Header {
    u8 bytes[kPatternHeaderBytes] = {};
    Header() {
        std::memcpy(bytes,
                    "RIFF\x10\x20\x00\x00"
                    "AVI LIST",
                    16);
    }
};

TEST(CheckBytePattern, MatchesQuadruplesLeftToRight) {
    const Header header;
    const struct {
        const char16_t* set;
        bool matches;
    } table[] = {
        {u"0,4,,52494646", true},  // "RIFF", empty mask
        {u"0,4,,52494647", false},
        {u"0,4,FFFFFFFF,52494646", true},
        {u"0,4,ffffffff,52494646", true},
        {u"0,4,,52494646,8,4,,41564920", true},   // RIFF....AVI
        {u"0,4,,52494646,8,4,,57415645", false},  // RIFF....WAVE
        {u"0,2,FF00,52AA", true},                 // masked byte ignored
        {u"4,4,F0F0F0F0,1020FFFF", false},
        {u"4,4,F0F00000,1020FFFF", true},
        {u" 0 , 4 , , 52494646 ,\t8,4,,41564920 ", true},
        {u"16,8,,0000000000000000", true},  // past the stream's bytes: zeros
        {u"250,6,,000000000000", true},     // the header's last bytes
        {u"251,6,,000000000000", false},    // one past the header
        {u"-1,1,,00", false},               // negative offsets never match
        {u"4294967296,1,,52", false},       // nor offsets beyond 32 bits
        {u"0,0,,", false},                  // count 0 fails the set
        {u"0,4,,52494646,0,0,,", false},
        {u"0,4,,524946", false},            // value too short
        {u"0,4,,5249464G", false},          // bad digit
        {u"0,4,,52494646 8,4,,41", false},  // missing comma
        {u"0,4,FFFF,52494646", false},      // mask too short
        {u"", false},                       // no quadruple
        {u",", false},
        {u"0,4,,52494646,", false},  // a comma with nothing after it
        {u"0,300,,00", false},       // a count beyond the header
    };
    for (const auto& row : table) {
        const std::u16string set(row.set);
        EXPECT_EQ(row.matches, MatchesCheckBytes(set, header.bytes))
            << std::string(set.begin(), set.end());
    }
}

TEST(CheckBytePattern, SourceFilterValueNameIgnoresCase) {
    EXPECT_TRUE(IsSourceFilterValueName(u"Source Filter"));
    EXPECT_TRUE(IsSourceFilterValueName(u"source FILTER"));
    EXPECT_FALSE(IsSourceFilterValueName(u"Source Filter2"));
    EXPECT_FALSE(IsSourceFilterValueName(u"0"));
    EXPECT_FALSE(IsSourceFilterValueName(u""));
}

}  // namespace
