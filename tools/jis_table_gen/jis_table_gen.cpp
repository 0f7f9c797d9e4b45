// Writes base/encoding/jis_tables.cpp: the engine's JIS <-> Unicode mapping tables.
//
// The two-byte rows come from the C library's converters: JIS X 0208 rows and
// the NEC special row 0x2D as code page 932 maps them (through CP932), the
// non-kanji of JIS X 0212 from EUC-JP's three-byte 0x8F form, placed in the
// free cells of rows 0x22, 0x26, 0x27 and in rows 0x29-0x2B. The engine's own
// choices go on top: single bytes, the private-use row 0x7F, the reverse
// preference order and the two extra reverse mappings.
//
// Usage: jis_table_gen <output.cpp>   (statistics go to stderr)

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using u16 = std::uint16_t;

// Origin of a forward entry; a lower rank wins when two codes map to the same
// character in the reverse table.
enum Rank : int { kSingle = 1, kJis0208 = 2, kNecRow = 3, kJis0212 = 4, kPrivateRow = 5 };

std::array<u16, 65536> forwardTable{};  // JIS code -> UTF-16, 0 = none
std::array<int, 65536> rankOf{};
std::array<u16, 65536> reverseTable{};  // UTF-16 -> JIS code, 0 = none

[[noreturn]] void Fail(const std::string& text) {
    std::fprintf(stderr, "jis_table_gen: %s\n", text.c_str());
    std::exit(1);
}

// Converts one character's bytes; -1 unless they give exactly one BMP
// character and nothing is left over.
int DecodeOne(iconv_t cd, const unsigned char* bytes, std::size_t count) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[4];
    std::memcpy(in, bytes, count);
    char out[16];
    char* inPtr = in;
    char* outPtr = out;
    std::size_t inLeft = count;
    std::size_t outLeft = sizeof(out);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
        return -1;
    }
    if (inLeft != 0 || sizeof(out) - outLeft != 2) {
        return -1;
    }
    return static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8;
}

// The Shift_JIS pair of a two-byte JIS code (the engine's own formula).
void ShiftJisPair(int row, int cell, unsigned char* pair) {
    int lead = ((row - 0x21) >> 1) + 0x81;
    if (row >= 0x5F) {
        lead += 0x40;
    }
    int trail;
    if (row & 1) {
        trail = cell + 0x1F;
        if (trail > 0x7E) {
            ++trail;
        }
    } else {
        trail = cell + 0x7E;
    }
    pair[0] = static_cast<unsigned char>(lead);
    pair[1] = static_cast<unsigned char>(trail);
}

void Put(int code, int character, Rank rank) {
    if (forwardTable[code] != 0) {
        char text[80];
        std::snprintf(text, sizeof(text), "code 0x%04X is filled twice", code);
        Fail(text);
    }
    forwardTable[code] = static_cast<u16>(character);
    rankOf[code] = rank;
}

void BuildForward() {
    iconv_t cp932 = iconv_open("UTF-16LE", "CP932");
    iconv_t eucJp = iconv_open("UTF-16LE", "EUC-JP");
    if (cp932 == reinterpret_cast<iconv_t>(-1) || eucJp == reinterpret_cast<iconv_t>(-1)) {
        Fail("the C library has no CP932 or EUC-JP converter");
    }

    for (int code = 0x01; code <= 0x7F; ++code) {
        Put(code, code, kSingle);
    }
    for (int code = 0xA1; code <= 0xDF; ++code) {
        // Half-width katakana; check that code page 932 agrees.
        unsigned char byte = static_cast<unsigned char>(code);
        int character = 0xFF61 + (code - 0xA1);
        if (DecodeOne(cp932, &byte, 1) != character) {
            Fail("CP932 disagrees on the half-width katakana");
        }
        Put(code, character, kSingle);
    }
    // The four single bytes code page 932 leaves undefined get private-use
    // characters so that they survive a round trip.
    Put(0xA0, 0xF8F0, kSingle);
    Put(0xFD, 0xF8F1, kSingle);
    Put(0xFE, 0xF8F2, kSingle);
    Put(0xFF, 0xF8F3, kSingle);

    for (int row = 0x21; row <= 0x74; ++row) {
        bool jis0208 = row <= 0x28 || row >= 0x30;
        if (!jis0208 && row != 0x2D) {
            continue;
        }
        for (int cell = 0x21; cell <= 0x7E; ++cell) {
            unsigned char pair[2];
            ShiftJisPair(row, cell, pair);
            int character = DecodeOne(cp932, pair, 2);
            if (character > 0) {
                Put(row << 8 | cell, character, jis0208 ? kJis0208 : kNecRow);
            }
        }
    }

    const int rows0212[] = {0x22, 0x26, 0x27, 0x29, 0x2A, 0x2B};
    for (int row : rows0212) {
        for (int cell = 0x21; cell <= 0x7E; ++cell) {
            unsigned char triple[3] = {0x8F, static_cast<unsigned char>(row | 0x80),
                                       static_cast<unsigned char>(cell | 0x80)};
            int character = DecodeOne(eucJp, triple, 3);
            if (character > 0) {
                Put(row << 8 | cell, character, kJis0212);
            }
        }
    }

    for (int cell = 0x21; cell <= 0x7E; ++cell) {
        Put(0x7F00 | cell, 0xE000 + (cell - 0x21), kPrivateRow);
    }
    iconv_close(cp932);
    iconv_close(eucJp);
}

void BuildReverse() {
    for (int rank = kSingle; rank <= kPrivateRow; ++rank) {
        for (int code = 0; code < 65536; ++code) {
            if (forwardTable[code] != 0 && rankOf[code] == rank &&
                reverseTable[forwardTable[code]] == 0) {
                reverseTable[forwardTable[code]] = static_cast<u16>(code);
            }
        }
    }
    // Further characters for the same codes: yen sign and overline, which the
    // JIS X 0201 Roman set has in place of backslash and tilde.
    if (reverseTable[0x00A5] != 0 || reverseTable[0x203E] != 0) {
        Fail("U+00A5 or U+203E already has a code");
    }
    reverseTable[0x00A5] = 0x5C;
    reverseTable[0x203E] = 0x7E;
}

// Writes a two-level table: a page index of 256 bytes (0 = the shared empty
// page) and the pages, 256 entries each, page 0 all zero.
void WriteTable(FILE* out, const char* name, const std::array<u16, 65536>& table) {
    std::vector<int> pages;  // high bytes of the pages that have entries
    for (int high = 0; high < 256; ++high) {
        for (int low = 0; low < 256; ++low) {
            if (table[high << 8 | low] != 0) {
                pages.push_back(high);
                break;
            }
        }
    }
    if (pages.size() > 255) {
        Fail("too many pages for a byte index");
    }
    std::fprintf(out, "const u8 %sIndex[256] = {\n", name);
    std::vector<int> index(256, 0);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        index[pages[i]] = static_cast<int>(i + 1);
    }
    for (int high = 0; high < 256; ++high) {
        std::fprintf(out, "%s%d,%s", high % 16 == 0 ? "    " : "", index[high],
                     high % 16 == 15 ? "\n" : "");
    }
    std::fprintf(out, "};\n\n");
    std::fprintf(out, "const u16 %sPages[%zu][256] = {\n", name, pages.size() + 1);
    std::fprintf(out, "    {},  // no mapping\n");
    for (int high : pages) {
        std::fprintf(out, "    {  // 0x%02Xxx\n", high);
        for (int low = 0; low < 256; ++low) {
            u16 value = table[high << 8 | low];
            if (low % 16 == 0) {
                std::fprintf(out, "     ");
            }
            if (value == 0) {
                std::fprintf(out, " 0,");
            } else {
                std::fprintf(out, " 0x%04X,", value);
            }
            if (low % 16 == 15) {
                std::fprintf(out, "\n");
            }
        }
        std::fprintf(out, "    },\n");
    }
    std::fprintf(out, "};\n\n");
}

// Which codes of rows 0x20-0x2F hold JIS X 0212 characters: one bit per cell.
void WriteJis0212Cells(FILE* out) {
    std::fprintf(out, "const u8 kJis0212Cells[16][16] = {\n");
    for (int row = 0x20; row < 0x30; ++row) {
        std::fprintf(out, "    {");
        for (int byte = 0; byte < 16; ++byte) {
            int bits = 0;
            for (int bit = 0; bit < 8; ++bit) {
                int code = row << 8 | (byte * 8 + bit);
                if (forwardTable[code] != 0 && rankOf[code] == kJis0212) {
                    bits |= 1 << bit;
                }
            }
            std::fprintf(out, "%s0x%02X", byte ? ", " : "", bits);
        }
        std::fprintf(out, "},  // row 0x%02X\n", row);
    }
    std::fprintf(out, "};\n\n");
}

int CountEntries(const std::array<u16, 65536>& table) {
    int count = 0;
    for (u16 value : table) {
        count += value != 0;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: jis_table_gen <output.cpp>\n");
        return 2;
    }
    BuildForward();
    BuildReverse();

    int perRank[6] = {};
    for (int code = 0; code < 65536; ++code) {
        if (forwardTable[code] != 0) {
            ++perRank[rankOf[code]];
        }
    }
    std::fprintf(stderr,
                 "JIS to Unicode: %d entries (single bytes %d, JIS X 0208 %d, row 0x2D %d, "
                 "JIS X 0212 %d, row 0x7F %d)\nUnicode to JIS: %d entries\n",
                 CountEntries(forwardTable), perRank[kSingle], perRank[kJis0208], perRank[kNecRow],
                 perRank[kJis0212], perRank[kPrivateRow], CountEntries(reverseTable));

    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        Fail(std::string("cannot write ") + argv[1]);
    }
    std::fprintf(out,
                 "// The JIS <-> Unicode mapping tables. Generated by tools/jis_table_gen from\n"
                 "// the C library's CP932 and EUC-JP converters; regenerate, do not edit.\n"
                 "#include \"base/encoding/jis_tables.h\"\n\n"
                 "namespace nbx::jis {\n\n"
                 "// clang-format off\n");
    WriteTable(out, "kJisToUnicode", forwardTable);
    WriteTable(out, "kUnicodeToJis", reverseTable);
    WriteJis0212Cells(out);
    std::fprintf(out, "// clang-format on\n\n}  // namespace nbx::jis\n");
    if (std::fclose(out) != 0) {
        Fail(std::string("cannot write ") + argv[1]);
    }
    return 0;
}
