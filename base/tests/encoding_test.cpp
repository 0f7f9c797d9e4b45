#include "base/encoding/encoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/encoding/jis_tables.h"

namespace {

using Bytes = std::string;
using Units = std::u16string;

Bytes EncodingB(std::initializer_list<int> values) {
    Bytes bytes;
    for (int v : values) {
        bytes.push_back(static_cast<char>(v));
    }
    return bytes;
}

using Decoder = int (*)(const char*, int, char16_t*, int);
using Encoder = int (*)(const char16_t*, int, char*, int);

// Runs a converter as its callers do: a counting pass, then a conversion into
// exactly that room, which must produce the same count.
Units Decode(Decoder decode, const Bytes& bytes) {
    int count = decode(bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    Units out(static_cast<std::size_t>(count), u'\0');
    int written = decode(bytes.data(), static_cast<int>(bytes.size()), out.data(), count);
    EXPECT_EQ(written, count);
    return out;
}
Bytes Encode(Encoder encode, const Units& text) {
    int count = encode(text.data(), static_cast<int>(text.size()), nullptr, 0);
    Bytes out(static_cast<std::size_t>(count), '\0');
    int written = encode(text.data(), static_cast<int>(text.size()), out.data(), count);
    EXPECT_EQ(written, count);
    return out;
}

// The source copied to the very end of a heap block of its own size, so that
// a read past it is caught by the address sanitizer.
template <class Char>
std::unique_ptr<Char[]> ExactBlock(const std::basic_string<Char>& source) {
    std::unique_ptr<Char[]> block(new Char[source.size()]);
    if (!source.empty()) {
        std::memcpy(block.get(), source.data(), source.size() * sizeof(Char));
    }
    return block;
}

Units DecodeExact(Decoder decode, const Bytes& bytes) {
    auto block = ExactBlock(bytes);
    int n = static_cast<int>(bytes.size());
    int count = decode(block.get(), n, nullptr, 0);
    Units out(static_cast<std::size_t>(count) + 1, u'#');
    EXPECT_EQ(decode(block.get(), n, out.data(), count), count);
    EXPECT_EQ(out.back(), u'#');  // nothing past the room
    out.pop_back();
    return out;
}
Bytes EncodeExact(Encoder encode, const Units& text) {
    auto block = ExactBlock(text);
    int n = static_cast<int>(text.size());
    int count = encode(block.get(), n, nullptr, 0);
    Bytes out(static_cast<std::size_t>(count) + 1, '#');
    EXPECT_EQ(encode(block.get(), n, out.data(), count), count);
    EXPECT_EQ(out.back(), '#');
    out.pop_back();
    return out;
}

const u8 kEncodingEsc = 0x1B;

// ---- code conversions ----

TEST(EncodingCodeTest, JisToShiftJisFollowsTheRowAndCellRules) {
    struct Case {
        u16 jis;
        int shiftJis;
    } cases[] = {
        {0x0041, 0x41},   {0x00B1, 0xB1},   {0x2121, 0x8140}, {0x2422, 0x82A0},
        {0x215F, 0x817E}, {0x2160, 0x8180},  // odd row: a cell past 0x7E skips 0x7F
        {0x217E, 0x819E}, {0x2221, 0x819F}, {0x227E, 0x81FC}, {0x5E7E, 0x9FFC},
        {0x5F21, 0xE040},  // from row 0x5F the lead byte jumps over 0xA0-0xDF
        {0x7E7E, 0xEFFC}, {0x7F21, 0xF040}, {0x7F7E, 0xF09E},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nbxJISToShiftJIS(c.jis), c.shiftJis) << std::hex << c.jis;
    }
}

TEST(EncodingCodeTest, TableChoices) {
    struct Case {
        u16 jis;
        int unicode;
    } cases[] = {
        {0x0000, 0x0000},
        {0x0041, 0x0041},
        {0x007F, 0x007F},
        {0x00A1, 0xFF61},
        {0x00B1, 0xFF71},
        {0x00DF, 0xFF9F},
        {0x00A0, 0xF8F0},
        {0x00FD, 0xF8F1},
        {0x00FE, 0xF8F2},
        {0x00FF, 0xF8F3},
        {0x2422, 0x3042},
        {0x2140, 0xFF3C},
        {0x2141, 0xFF5E},
        {0x2142, 0x2225},
        {0x215D, 0xFF0D},
        {0x2171, 0xFFE0},
        {0x2172, 0xFFE1},
        {0x224C, 0xFFE2},
        {0x2D21, 0x2460},
        {0x2D62, 0x2116},
        {0x2921, 0x00C6},
        {0x2A21, 0x00C1},
        {0x222F, 0x02D8},
        {0x2237, 0xFF5E},
        {0x3021, 0x4E9C},
        {0x7424, 0x7464},
        {0x7425, 0x51DC},
        {0x7426, 0x7199},  // the end of row 0x74
        {0x7F21, 0xE000},
        {0x7F7E, 0xE05D},
        // No mapping: gaps, IBM extension rows, unused rows and bytes.
        {0x0080, -1},
        {0x00E0, -1},
        {0x00FC, -1},
        {0x2221, 0x25C6},
        {0x2F21, -1},
        {0x7427, -1},
        {0x7521, -1},
        {0x7921, -1},
        {0x7C21, -1},
        {0x2C21, -1},
        {0x2120, -1},
        {0x8080, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nbxJISToUnicode(c.jis), c.unicode) << std::hex << c.jis;
    }
}

TEST(EncodingCodeTest, ReverseTablePrefersJisX0208AndHasTheExtras) {
    struct Case {
        char16_t unicode;
        int jis;
    } cases[] = {
        {0x0000, 0x0000}, {0x0041, 0x0041}, {0x3042, 0x2422}, {0x00A5, 0x005C}, {0x203E, 0x007E},
        {0xFF5E, 0x2141},  // not JIS X 0212's 0x2237
        {0x2252, 0x2262},  // not the NEC row's 0x2D70
        {0x2116, 0x2D62},  // the NEC row before JIS X 0212's 0x2271
        {0xFFE2, 0x224C}, {0x00C6, 0x2921}, {0xFF71, 0x00B1}, {0xF8F0, 0x00A0}, {0xE05D, 0x7F7E},
        {0x20AC, -1},     {0x301C, -1},     {0xE05E, -1},     {0xD800, -1},     {0xFFFF, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nbxUnicodeToJIS(c.unicode), c.jis) << std::hex << int(c.unicode);
    }
}

// Every forward entry is reached back from its character, and every reverse
// entry but the two extras points at a code of that character.
TEST(EncodingCodeTest, TablesAreConsistentAndComplete) {
    int forward = 0;
    int single = 0;
    int jis0212 = 0;
    for (int code = 1; code < 0x10000; ++code) {
        int unicode = nbxJISToUnicode(static_cast<u16>(code));
        if (unicode < 0) {
            continue;
        }
        ++forward;
        single += code < 0x100;
        jis0212 += nbx::jis::IsJis0212Code(static_cast<u16>(code));
        int back = nbxUnicodeToJIS(static_cast<char16_t>(unicode));
        ASSERT_GT(back, 0) << std::hex << code;
        EXPECT_EQ(nbxJISToUnicode(static_cast<u16>(back)), unicode) << std::hex << code;
        if (back != code) {
            // A duplicate gives way to a code of higher rank.
            EXPECT_TRUE(back < 0x2D00 || nbx::jis::IsJis0212Code(static_cast<u16>(code)))
                << std::hex << code << " -> " << back;
        }
    }
    int reverse = 0;
    for (int unicode = 1; unicode < 0x10000; ++unicode) {
        int code = nbxUnicodeToJIS(static_cast<char16_t>(unicode));
        if (code < 0) {
            continue;
        }
        ++reverse;
        if (unicode != 0xA5 && unicode != 0x203E) {
            EXPECT_EQ(nbxJISToUnicode(static_cast<u16>(code)), unicode) << std::hex << unicode;
        }
    }
    // 194 single bytes, 6879 JIS X 0208, 83 in row 0x2D, 266 JIS X 0212
    // non-kanji and 94 private-use codes; the reverse loses the duplicates
    // and gains U+00A5 and U+203E.
    EXPECT_EQ(forward, 7516);
    EXPECT_EQ(single, 194);
    EXPECT_EQ(jis0212, 266);
    EXPECT_EQ(reverse, 7507);
}

// ---- the buffer converters on every mapped code ----

// The bytes the engine's encodings use for a JIS code.
Bytes ShiftJisBytes(u16 code) {
    int pair = nbxJISToShiftJIS(code);
    return code < 0x100 ? EncodingB({code}) : EncodingB({pair >> 8, pair & 0xFF});
}
Bytes EucJpBytes(u16 code) {
    if (code >= 0x100) {
        return EncodingB({(code >> 8) | 0x80, (code & 0xFF) | 0x80});
    }
    return code >= 0x80 ? EncodingB({0x8E, code}) : EncodingB({code});
}
Bytes Iso2022JpBytes(u16 code) {
    if (code >= 0x100) {
        return EncodingB({kEncodingEsc, '$', 'B', code >> 8, code & 0xFF, kEncodingEsc, '(', 'B'});
    }
    return EncodingB({code});
}

TEST(EncodingRoundTripTest, EveryMappedCodeThroughEveryEncoding) {
    Units all;
    for (int code = 1; code < 0x10000; ++code) {
        int unicode = nbxJISToUnicode(static_cast<u16>(code));
        if (unicode < 0) {
            continue;
        }
        const u16 jis = static_cast<u16>(code);
        const Units text(1, static_cast<char16_t>(unicode));
        all += text;
        // Decoding the bytes of any code of the character gives it back.
        EXPECT_EQ(Decode(nbxShiftJISToUTF16, ShiftJisBytes(jis)), text) << std::hex << code;
        EXPECT_EQ(Decode(nbxEUCJPToUTF16, EucJpBytes(jis)), text) << std::hex << code;
        EXPECT_EQ(Decode(nbxISO2022JPToUTF16, Iso2022JpBytes(jis)), text) << std::hex << code;
        EXPECT_EQ(Decode(nbxUTF8ToUTF16, Encode(nbxUTF16ToUTF8, text)), text) << std::hex << code;
        // Encoding writes the preferred code.
        const u16 preferred = static_cast<u16>(nbxUnicodeToJIS(text[0]));
        EXPECT_EQ(Encode(nbxUTF16ToShiftJIS, text), ShiftJisBytes(preferred)) << std::hex << code;
        EXPECT_EQ(Encode(nbxUTF16ToEUCJP, text), EucJpBytes(preferred)) << std::hex << code;
        EXPECT_EQ(Encode(nbxUTF16ToISO2022JP, text), Iso2022JpBytes(preferred)) << std::hex << code;
    }
    // All of them in one text, with runs of pairs broken by single bytes.
    const Encoder encoders[] = {nbxUTF16ToShiftJIS, nbxUTF16ToEUCJP, nbxUTF16ToISO2022JP,
                                nbxUTF16ToUTF8};
    const Decoder decoders[] = {nbxShiftJISToUTF16, nbxEUCJPToUTF16, nbxISO2022JPToUTF16,
                                nbxUTF8ToUTF16};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(Decode(decoders[k], Encode(encoders[k], all)), all) << k;
    }
}

// The JIS code of a Shift_JIS pair by the inverse of the row and cell rules,
// or -1 when no code gives the pair.
int PairToJis(int lead, int trail) {
    if (lead >= 0xE0) {
        lead -= 0x40;
    }
    if (lead < 0x81) {
        return -1;
    }
    int row = (lead - 0x81) * 2 + 0x21;
    if (trail >= 0x9F && trail <= 0xFC) {
        return (row + 1) << 8 | (trail - 0x7E);
    }
    if (trail >= 0x40 && trail <= 0x7E) {
        return row << 8 | (trail - 0x1F);
    }
    if (trail >= 0x80 && trail <= 0x9E) {
        return row << 8 | (trail - 0x20);
    }
    return -1;
}

char16_t Expected(int code) {
    if (code < 0 || code > 0xFFFF) {
        return u'?';
    }
    int unicode = nbxJISToUnicode(static_cast<u16>(code));
    return unicode > 0 ? static_cast<char16_t>(unicode) : u'?';
}

TEST(EncodingRoundTripTest, EveryTwoByteSourceByTheRules) {
    ASSERT_EQ(PairToJis(0x82, 0xA0), 0x2422);
    ASSERT_EQ(PairToJis(0x81, 0x80), 0x2160);
    ASSERT_EQ(PairToJis(0xE0, 0x40), 0x5F21);
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int trail = 0; trail <= 0xFF; ++trail) {
            const Bytes pair = EncodingB({lead, trail});
            const bool single = (lead >= 0xA0 && lead <= 0xDF) || lead >= 0xFD;
            if (!single) {
                ASSERT_EQ(Decode(nbxShiftJISToUTF16, pair),
                          Units(1, Expected(PairToJis(lead, trail))))
                    << std::hex << lead << " " << trail;
            }
            char16_t euc;
            if (lead == 0x8E) {
                euc = trail < 0x80 ? static_cast<char16_t>(trail) : Expected(trail);
            } else {
                int code = trail >= 0xA0 ? (lead & 0x7F) << 8 | (trail & 0x7F) : lead << 8 | trail;
                euc = code < 0x100 ? u'?' : Expected(code);
            }
            ASSERT_EQ(Decode(nbxEUCJPToUTF16, pair), Units(1, euc))
                << std::hex << lead << " " << trail;
        }
    }
}

// A test-side UTF-8 encoder from the bit layout, checked on known vectors.
Bytes ReferenceUtf8(u32 value) {
    if (value < 0x80) {
        return EncodingB({static_cast<int>(value)});
    }
    if (value < 0x800) {
        return EncodingB(
            {0xC0 | static_cast<int>(value >> 6), 0x80 | static_cast<int>(value & 0x3F)});
    }
    if (value < 0x10000) {
        return EncodingB({0xE0 | static_cast<int>(value >> 12),
                          0x80 | static_cast<int>(value >> 6 & 0x3F),
                          0x80 | static_cast<int>(value & 0x3F)});
    }
    return EncodingB(
        {0xF0 | static_cast<int>(value >> 18), 0x80 | static_cast<int>(value >> 12 & 0x3F),
         0x80 | static_cast<int>(value >> 6 & 0x3F), 0x80 | static_cast<int>(value & 0x3F)});
}
Units ReferenceUtf16(u32 value) {
    if (value < 0x10000) {
        return Units(1, static_cast<char16_t>(value));
    }
    value -= 0x10000;
    return Units{static_cast<char16_t>(0xD800 | value >> 10),
                 static_cast<char16_t>(0xDC00 | (value & 0x3FF))};
}

TEST(EncodingUtf8Test, EveryScalarValueBothWays) {
    ASSERT_EQ(ReferenceUtf8(0x3042), EncodingB({0xE3, 0x81, 0x82}));
    ASSERT_EQ(ReferenceUtf8(0x1F600), EncodingB({0xF0, 0x9F, 0x98, 0x80}));
    ASSERT_EQ(ReferenceUtf16(0x1F600), (Units{0xD83D, 0xDE00}));
    for (u32 value = 0; value <= 0x10FFFF; ++value) {
        if (value >= 0xD800 && value <= 0xDFFF) {
            continue;
        }
        const Bytes bytes = ReferenceUtf8(value);
        const Units units = ReferenceUtf16(value);
        ASSERT_EQ(Decode(nbxUTF8ToUTF16, bytes), units) << std::hex << value;
        ASSERT_EQ(Encode(nbxUTF16ToUTF8, units), bytes) << std::hex << value;
    }
}

TEST(EncodingUtf8Test, MalformedInputAndLoneSurrogates) {
    const char16_t R = 0xFFFD;
    struct Case {
        Bytes bytes;
        Units units;
    } decodeCases[] = {
        {EncodingB({0x80}), Units{R}},                                      // stray continuation
        {EncodingB({0xC0, 0x80}), Units{R, R}},                             // overlong NUL
        {EncodingB({0xC1, 0xBF}), Units{R, R}},                             // overlong 0x7F
        {EncodingB({0xE0, 0x80, 0x80}), Units{R, R, R}},                    // overlong 3-byte
        {EncodingB({0xE0, 0x9F, 0xBF}), Units{R, R, R}},                    // overlong U+07FF
        {EncodingB({0xF0, 0x8F, 0xBF, 0xBF}), Units{R, R, R, R}},           // overlong 4-byte
        {EncodingB({0xED, 0xA0, 0x80}), Units{R, R, R}},                    // encoded surrogate
        {EncodingB({0xED, 0xBF, 0xBF}), Units{R, R, R}},                    // encoded surrogate
        {EncodingB({0xF4, 0x90, 0x80, 0x80}), Units{R, R, R, R}},           // above U+10FFFF
        {EncodingB({0xF5, 0x80, 0x80, 0x80}), Units{R, R, R, R}},           // above U+10FFFF
        {EncodingB({0xF8, 0x88, 0x80, 0x80, 0x80}), Units{R, R, R, R, R}},  // old 5-byte form
        {EncodingB({0xFE, 0xFF}), Units{R, R}},
        {EncodingB({0xE3, 0x41}), Units{R, u'A'}},        // bad continuation
        {EncodingB({0xE3, 0x81, 0x41}), Units{R, u'A'}},  // one U+FFFD per prefix
        {EncodingB({0xF0, 0x9F, 0x98, 0x41}), Units{R, u'A'}},
        {EncodingB({0xE3, 0x81}), Units{R}},  // cut off by the end
        {EncodingB({0xF0, 0x9F, 0x98}), Units{R}},
        {EncodingB({0xE3, 0x81, 0xE3, 0x81, 0x82}), Units{R, 0x3042}},  // resumes at the new lead
        {EncodingB({0xED, 0x9F, 0xBF}), Units{0xD7FF}},
        {EncodingB({0xEE, 0x80, 0x80}), Units{0xE000}},
        {EncodingB({0xEF, 0xBF, 0xBF}), Units{0xFFFF}},
        {EncodingB({0xF4, 0x8F, 0xBF, 0xBF}), Units{0xDBFF, 0xDFFF}},
        {EncodingB({0xEF, 0xBB, 0xBF, 0x41}), Units{0xFEFF, u'A'}},  // a BOM is a character
    };
    for (const Case& c : decodeCases) {
        EXPECT_EQ(DecodeExact(nbxUTF8ToUTF16, c.bytes), c.units);
    }
    struct EncodeCase {
        Units units;
        Bytes bytes;
    } encodeCases[] = {
        {Units{0xD83D, 0xDE00}, EncodingB({0xF0, 0x9F, 0x98, 0x80})},  // one sequence per pair
        {Units{0xDBFF, 0xDFFF}, EncodingB({0xF4, 0x8F, 0xBF, 0xBF})},
        {Units{0xD800}, EncodingB({0xEF, 0xBF, 0xBD})},  // lone surrogates become U+FFFD
        {Units{0xDC00, 0xD800}, EncodingB({0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD})},
        {Units{0xD800, u'a'}, EncodingB({0xEF, 0xBF, 0xBD, 'a'})},
        {Units{0x07FF, 0x0800}, EncodingB({0xDF, 0xBF, 0xE0, 0xA0, 0x80})},
        {Units{0x20AC}, EncodingB({0xE2, 0x82, 0xAC})},
    };
    for (const EncodeCase& c : encodeCases) {
        EXPECT_EQ(EncodeExact(nbxUTF16ToUTF8, c.units), c.bytes);
    }
}

// ---- fixed examples ----

TEST(EncodingConverterTest, KnownCharacters) {
    const Units a = u"\u3042";
    EXPECT_EQ(Encode(nbxUTF16ToShiftJIS, a), EncodingB({0x82, 0xA0}));
    EXPECT_EQ(Encode(nbxUTF16ToEUCJP, a), EncodingB({0xA4, 0xA2}));
    EXPECT_EQ(Encode(nbxUTF16ToISO2022JP, a),
              EncodingB({kEncodingEsc, '$', 'B', 0x24, 0x22, kEncodingEsc, '(', 'B'}));
    EXPECT_EQ(Encode(nbxUTF16ToUTF8, a), EncodingB({0xE3, 0x81, 0x82}));

    const Units katakana = u"\uFF71";
    EXPECT_EQ(Encode(nbxUTF16ToShiftJIS, katakana), EncodingB({0xB1}));
    EXPECT_EQ(Encode(nbxUTF16ToEUCJP, katakana), EncodingB({0x8E, 0xB1}));
    EXPECT_EQ(Encode(nbxUTF16ToISO2022JP, katakana), EncodingB({0xB1}));
    EXPECT_EQ(Decode(nbxISO2022JPToUTF16, EncodingB({0xB1})), katakana);

    const Units euro = u"\u20AC";
    EXPECT_EQ(Encode(nbxUTF16ToShiftJIS, euro), "?");
    EXPECT_EQ(Encode(nbxUTF16ToEUCJP, euro), "?");
    EXPECT_EQ(Encode(nbxUTF16ToISO2022JP, euro), "?");
    EXPECT_EQ(Encode(nbxUTF16ToUTF8, euro), EncodingB({0xE2, 0x82, 0xAC}));

    // A run of pairs ends before a character that is not a pair, which is
    // then written by the single-byte rules.
    EXPECT_EQ(
        Encode(nbxUTF16ToISO2022JP, u"a\u3042\u3044b\uFF71\u20AC\u4E9C"),
        EncodingB({'a',          kEncodingEsc, '$',  'B',          0x24, 0x22, 0x24,         0x24,
                   kEncodingEsc, '(',          'B',  'b',          0xB1, '?',  kEncodingEsc, '$',
                   'B',          0x30,         0x21, kEncodingEsc, '(',  'B'}));
    EXPECT_EQ(Encode(nbxUTF16ToEUCJP, u"\u00A5\u203E\uF8F1"), EncodingB({0x5C, 0x7E, 0x8E, 0xFD}));
}

TEST(EncodingConverterTest, NulTerminatedSources) {
    const char sjis[] = "a\x82\xA0z";
    char16_t out[8] = {};
    EXPECT_EQ(nbxShiftJISToUTF16(sjis, -1, nullptr, 0), 3);
    EXPECT_EQ(nbxShiftJISToUTF16(sjis, -1, out, 8), 3);
    EXPECT_EQ(Units(out, 3), u"a\u3042z");
    const char utf8[] = "a\xE3\x81\x82z";
    EXPECT_EQ(nbxUTF8ToUTF16(utf8, -1, nullptr, 0), 3);
    EXPECT_EQ(nbxUTF8ToUTF16(utf8, -1, out, 8), 3);
    EXPECT_EQ(Units(out, 3), u"a\u3042z");
    EXPECT_EQ(nbxEUCJPToUTF16("\xA4\xA2", -1, nullptr, 0), 1);
    EXPECT_EQ(nbxISO2022JPToUTF16("\x1B$B$\"\x1B(Bx", -1, nullptr, 0), 2);
    char bytes[8] = {};
    EXPECT_EQ(nbxUTF16ToUTF8(u"\u3042", -1, bytes, 8), 3);
    EXPECT_EQ(nbxUTF16ToShiftJIS(u"\u3042", -1, nullptr, 0), 2);
    // An explicit length converts NULs like other units; a null source is
    // empty.
    EXPECT_EQ(nbxShiftJISToUTF16("a\0b", 3, out, 8), 3);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(nbxShiftJISToUTF16(nullptr, -1, out, 8), 0);
    EXPECT_EQ(nbxUTF16ToUTF8(nullptr, 5, bytes, 8), 0);
}

TEST(EncodingConverterTest, DecodersByTheirRules) {
    const char16_t Q = u'?';
    struct Case {
        Decoder decode;
        Bytes bytes;
        Units units;
    } cases[] = {
        // Shift_JIS: single bytes, pairs (the trail is taken whatever it is).
        {nbxShiftJISToUTF16, EncodingB({0xA0, 0xB1, 0xDF, 0xFD, 0xFE, 0xFF}),
         Units{0xF8F0, 0xFF71, 0xFF9F, 0xF8F1, 0xF8F2, 0xF8F3}},
        {nbxShiftJISToUTF16, EncodingB({0x81, 0x5F, 0x81, 0x60, 0xF0, 0x40}),
         Units{0xFF3C, 0xFF5E, 0xE000}},
        {nbxShiftJISToUTF16, EncodingB({0x87, 0x40, 0xED, 0x40, 0xFA, 0x40}), Units{0x2460, Q, Q}},
        {nbxShiftJISToUTF16, EncodingB({0x82, 0x0A, 'x'}), Units{Q, u'x'}},
        {nbxShiftJISToUTF16, EncodingB({0x81, 0x7F, 0x80, 0x41}), Units{Q, Q}},
        {nbxShiftJISToUTF16, EncodingB({'a', 0x82}), Units{u'a', Q}},  // lone lead at the end
        // EUC-JP.
        {nbxEUCJPToUTF16, EncodingB({0xA4, 0xA2, 0x8E, 0xB1, 0x8E, 0xFD}),
         Units{0x3042, 0xFF71, 0xF8F1}},
        {nbxEUCJPToUTF16, EncodingB({0xA4, 0x41, 0x42}), Units{Q, u'B'}},  // second byte below 0xA0
        {nbxEUCJPToUTF16, EncodingB({0xFF, 0xA1, 0xA9, 0xA1}), Units{0xE000, 0x00C6}},
        {nbxEUCJPToUTF16, EncodingB({0x8F, 0xA9, 0xA1, 0x8F, 0xA2, 0xB7}), Units{0x00C6, 0xFF5E}},
        {nbxEUCJPToUTF16, EncodingB({0x8F, 0xB0, 0xA1, 0xA4, 0xA2}),
         Units{Q, 0x3042}},                                          // 0212 kanji
        {nbxEUCJPToUTF16, EncodingB({0x8F, 0xA2, 0xA1}), Units{Q}},  // a JIS X 0208 cell, not 0212
        {nbxEUCJPToUTF16, EncodingB({0x80, 0xB1}), Units{Q}},  // a pair is never a single byte
        {nbxEUCJPToUTF16, EncodingB({'a', 0xA4}), Units{u'a', 0x00A4}},  // lead at the end
        {nbxEUCJPToUTF16, EncodingB({0x8F, 0xA2}), Units{Q}},
        // ISO-2022-JP.
        {nbxISO2022JPToUTF16,
         EncodingB({kEncodingEsc, '$', '@', 0x24, 0x22, kEncodingEsc, '(', 'J', 'A'}),
         Units{0x3042, u'A'}},
        {nbxISO2022JPToUTF16,
         EncodingB({kEncodingEsc, '$', 'B', 0x00, 0x41, 0x00, 0xB1, 0x7F, 0x21}),
         Units{u'A', 0xFF71, 0xE000}},
        {nbxISO2022JPToUTF16, EncodingB({kEncodingEsc, '$', 'A', 0x24}),
         Units{kEncodingEsc, u'$', u'A', u'$'}},
        {nbxISO2022JPToUTF16, EncodingB({0xE0, 0x80}), Units{0x00E0, 0x0080}},
        {nbxISO2022JPToUTF16, EncodingB({kEncodingEsc, '$', 'B', 0x24, 0x22, 0x24}),
         Units{0x3042, Q}},
        {nbxISO2022JPToUTF16, EncodingB({kEncodingEsc, '$'}), Units{kEncodingEsc, u'$'}},
        {nbxISO2022JPToUTF16, EncodingB({kEncodingEsc, '$', 'B'}), Units{}},
        {nbxISO2022JPToUTF16, EncodingB({kEncodingEsc, '$', 'B', 0x22, 0x21}), Units{0x25C6}},
    };
    for (const Case& c : cases) {
        // Each source sits at the very end of its block.
        EXPECT_EQ(DecodeExact(c.decode, c.bytes), c.units);
    }
}

TEST(EncodingConverterTest, EncodersStopWithTheirSources) {
    const Units texts[] = {u"\u3042", u"a\u3042", u"\uFF71", u"\u20AC", Units{0xD83D}, u"x"};
    const Encoder encoders[] = {nbxUTF16ToShiftJIS, nbxUTF16ToEUCJP, nbxUTF16ToISO2022JP,
                                nbxUTF16ToUTF8};
    for (const Encoder encode : encoders) {
        for (const Units& text : texts) {
            EXPECT_EQ(EncodeExact(encode, text), Encode(encode, text));
        }
    }
}

// ---- destination capacity ----

TEST(EncodingCapacityTest, OutputStopsWholeAtTheCapacity) {
    const Units text = u"a\u3042\uFF71b\u4E9C\U0001F600c\u20AC";
    const Encoder encoders[] = {nbxUTF16ToShiftJIS, nbxUTF16ToEUCJP, nbxUTF16ToUTF8};
    const Decoder decoders[] = {nbxShiftJISToUTF16, nbxEUCJPToUTF16, nbxUTF8ToUTF16};
    for (int e = 0; e < 3; ++e) {
        const Bytes full = Encode(encoders[e], text);
        const Units back = Decode(decoders[e], full);
        // Every capacity gives a prefix of the full output that ends on a
        // character boundary, at most one character short of the room.
        for (int capacity = 0; capacity <= static_cast<int>(full.size()) + 1; ++capacity) {
            Bytes out(static_cast<std::size_t>(capacity) + 1, '#');
            int n = encoders[e](text.data(), static_cast<int>(text.size()), out.data(), capacity);
            ASSERT_LE(n, capacity);
            EXPECT_GT(n, capacity - 4);
            EXPECT_EQ(out.substr(0, n), full.substr(0, n)) << e << " " << capacity;
            EXPECT_EQ(out[n], '#');
            const Units part = Decode(decoders[e], out.substr(0, n));
            EXPECT_EQ(part, back.substr(0, part.size())) << e << " " << capacity;
        }
        for (int capacity = 0; capacity <= static_cast<int>(back.size()); ++capacity) {
            Units out(static_cast<std::size_t>(capacity) + 1, u'#');
            int n = decoders[e](full.data(), static_cast<int>(full.size()), out.data(), capacity);
            ASSERT_LE(n, capacity);
            EXPECT_GT(n, capacity - 2);
            EXPECT_EQ(out.substr(0, n), back.substr(0, n)) << e << " " << capacity;
            EXPECT_EQ(out[n], u'#');
        }
    }
}

TEST(EncodingCapacityTest, ConversionsStopBeforeACharacterThatDoesNotFit) {
    char bytes[16];
    char16_t units[4];
    std::memset(bytes, '#', sizeof(bytes));
    EXPECT_EQ(nbxUTF16ToShiftJIS(u"a\u3042", 2, bytes, 2), 1);  // no half pair
    EXPECT_EQ(bytes[1], '#');
    EXPECT_EQ(nbxUTF16ToEUCJP(u"\uFF71", 1, bytes, 1), 0);
    EXPECT_EQ(nbxUTF16ToUTF8(u"\U0001F600", 2, bytes, 3), 0);
    EXPECT_EQ(nbxUTF8ToUTF16("\xF0\x9F\x98\x80", 4, units, 1), 0);  // no half surrogate pair
    EXPECT_EQ(nbxShiftJISToUTF16("abc", 3, units, 0), 0);
    EXPECT_EQ(nbxShiftJISToUTF16("abc", 3, units, -5), 0);
    // ISO-2022-JP keeps room for the closing escape: a run needs 8 bytes to
    // start and each further pair 2 more.
    EXPECT_EQ(nbxUTF16ToISO2022JP(u"\u3042\u3044", 2, bytes, 7), 0);
    EXPECT_EQ(nbxUTF16ToISO2022JP(u"\u3042\u3044", 2, bytes, 9), 8);
    EXPECT_EQ(Bytes(bytes, 8),
              EncodingB({kEncodingEsc, '$', 'B', 0x24, 0x22, kEncodingEsc, '(', 'B'}));
    EXPECT_EQ(nbxUTF16ToISO2022JP(u"\u3042\u3044", 2, bytes, 10), 10);
    EXPECT_EQ(nbxUTF16ToISO2022JP(u"a\u3042", 2, bytes, 8), 1);
}

// ---- names and detection ----

TEST(EncodingNameTest, CodesOfNames) {
    struct Case {
        const char* name;
        int code;
    } cases[] = {
        {"shift_jis", 0}, {"Shift_JIS", 0}, {"UTF-8", 1},  {"utf-8", 1},    {"ISO-2022-jp", 2},
        {"euc-jp", 3},    {"EUC-JP", 3},    {"utf-16", 4}, {"latin1", 0},   {"utf8", 0},
        {"utf-8 ", 0},    {"utf-", 0},      {"", 0},       {"utf-16le", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nbxGetEncodingCode(c.name), c.code) << c.name;
    }
    EXPECT_EQ(nbxGetEncodingCode(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(nbxGetEncodingCode(u"EUC-JP"), 3);
    EXPECT_EQ(nbxGetEncodingCode(u"UTF-16"), 4);
    EXPECT_EQ(nbxGetEncodingCode(u"\uFF35TF-8"), 0);  // only ASCII letters fold
    EXPECT_EQ(nbxGetEncodingCode(static_cast<const char16_t*>(nullptr)), 0);
}

TEST(EncodingDetectTest, Guesses) {
    struct Case {
        Bytes bytes;
        int code;
    } cases[] = {
        {"plain ASCII text", 0},
        {"", 0},
        {EncodingB({'a', kEncodingEsc, '$', 'B', 0x24, 0x22, kEncodingEsc, '(', 'B'}), 2},
        {EncodingB({kEncodingEsc, '$', '@', 0x24, 0x22}), 0},  // only ESC $ EncodingB is noted
        {EncodingB({0xE3, 0x81, 0x82, ' '}), 1},               // the blank cannot be a trail byte
        {EncodingB({0xE3, 0x81, 0x82}), 0},                    // Shift_JIS still fits
        {EncodingB({0xA4, 0xA2, 0x41}), 3},
        {EncodingB({0x82, 0xA0, 0x41}), 0},
        {EncodingB({0xA4, 0xA2, 0xA4, 0xA4}), 0},  // Shift_JIS, UTF-8 and EUC-JP all fit
        {EncodingB({0x80, ' '}), -1},
        {EncodingB({0xF0, 0x9F, 0x98, 0x80, 'a'}), 1},
        {EncodingB({0x82, 0xA0, 0xE3, 0x81, 0x82}), 0},
        {EncodingB({0xB1, 0xB2, 'a'}), 3},  // EUC pair; as UTF-8 the continuation is missing
        {EncodingB({kEncodingEsc, '$', 'B', 0xA4, 0xA2}),
         0},  // an 8-bit byte rules ISO-2022-JP out
    };
    for (const Case& c : cases) {
        auto block = ExactBlock(c.bytes);
        EXPECT_EQ(nbxDetectEncoding(block.get(), static_cast<int>(c.bytes.size())), c.code);
    }
    EXPECT_EQ(nbxDetectEncoding("\xE3\x81\x82 ", -1), 1);
    EXPECT_EQ(nbxDetectEncoding(nullptr, 4), 0);
    // An escape cut off at the end of the bytes is not ESC $ EncodingB.
    auto cut = ExactBlock(EncodingB({'a', kEncodingEsc, '$'}));
    EXPECT_EQ(nbxDetectEncoding(cut.get(), 3), 0);
}

// The one guess serves both detectors: only bytes that every multi-byte
// encoding reads take the caller's default; any other answer is the same.
TEST(EncodingDetect, OnlyBytesEveryEncodingReadsTakeTheDefault) {
    const struct {
        Bytes bytes;
        int code;  // -2: the default
    } cases[] = {
        {EncodingB({'a', 'b'}), -2},
        {EncodingB({0xA4, 0xA2, 0xA4, 0xA4}), -2},
        // U+3042 in UTF-8 alone: Shift_JIS still fits (its last byte opens a
        // pair the text may have cut), and Shift_JIS wins over UTF-8.
        {EncodingB({0xE3, 0x81, 0x82}), 0},
        // A blank after it cannot end a Shift_JIS pair.
        {EncodingB({0xE3, 0x81, 0x82, ' '}), 1},
        {EncodingB({0x82, 0xA0, 0x41}), 0},
        {EncodingB({0xA4, 0xA2, 0x41}), 3},
        {EncodingB({0x1B, '$', 'B', 0x24, 0x22}), 2},
        {EncodingB({0x80, ' '}), -1},
    };
    for (const auto& c : cases) {
        for (int preferred : {NBX_ENCODING_SHIFT_JIS, NBX_ENCODING_UTF8}) {
            EXPECT_EQ(
                nbxDetectEncodingPreferring(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                            c.bytes.size(), preferred),
                c.code == -2 ? preferred : c.code);
        }
    }
}

}  // namespace
