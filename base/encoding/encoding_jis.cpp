// JIS code conversions and the Shift_JIS and EUC-JP buffer converters.
#include "base/encoding/encoding.h"
#include "base/encoding/encoding_internal.h"

// Maps single JIS codes by arithmetic or table lookup, and converts buffers between UTF-16 and
// Shift_JIS or EUC-JP. Each buffer function hands RunConverter two instances of one template, one
// writing and one counting, so both passes take the same steps and agree on lengths. The loops
// advance a source index i and an output index o, stop when either side runs out, and copy ASCII
// in runs. A decoding step outside those runs yields one UTF-16 unit per character, an encoding
// step one or two bytes.
int nbxJISToShiftJIS(u16 code) {
    if (code < 0x100) {
        return code;
    }
    int row = code >> 8;
    int cell = code & 0xFF;
    // Two JIS rows share one lead byte: rows 0x21 and 0x22 both give 0x81. Code 0x2422 gets lead
    // 0x82 and, its row being even, trail 0x22 + 0x7E = 0xA0.
    int lead = ((row - 0x21) >> 1) + 0x81;
    // Jumps over 0xA0-0xDF, which are single-byte codes: row 0x5E gives 0x9F, and row 0x5F gives
    // 0xA0 + 0x40 = 0xE0.
    if (row >= 0x5F) {
        lead += 0x40;
    }
    int trail;
    if (row & 1) {
        trail = cell + 0x1F;
        // Trail bytes skip 0x7F: cell 0x5F gives 0x7E, but cell 0x60 gives 0x80.
        if (trail > 0x7E) {
            ++trail;
        }
    } else {
        // Even rows take the upper trail bytes, cells 0x21-0x7E becoming 0x9F-0xFC, clear of the
        // odd rows' 0x40-0x9E.
        trail = cell + 0x7E;
    }
    return (lead & 0xFF) << 8 | (trail & 0xFF);
}

int nbxJISToUnicode(u16 code) {
    if (code <= 0x7F) {
        return code;
    }
    char16_t character = nbx::jis::JisToUnicodeEntry(code);
    // A table entry of 0 means no mapping. Code 0 itself has already returned above, so the two
    // cannot be confused.
    return character ? character : -1;
}

int nbxUnicodeToJIS(char16_t character) {
    if (character <= 0x7F) {
        return character;
    }
    u16 code = nbx::jis::UnicodeToJisEntry(character);
    return code ? code : -1;
}

namespace encoding_jis {
using namespace nbx::encoding;

namespace {

// Bytes that stand alone in Shift_JIS: ASCII, 0xA0-0xDF and 0xFD-0xFF (no
// lead byte reaches them, and the JIS table gives them characters).
inline bool IsShiftJisSingle(unsigned byte) {
    return byte < 0x80 || (byte >= 0xA0 && byte <= 0xDF) || byte >= 0xFD;
}

template <bool kWrite>
std::size_t DecodeShiftJis(const unsigned char* s, std::size_t n, char16_t* d, std::size_t room) {
    const FastTables& t = GetFastTables();
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < n && o < room) {
        unsigned byte = s[i];
        if (byte < 0x80) {
            // One byte makes one unit, so the smaller of remaining source and remaining room
            // bounds the run. At least one byte is copied, as the current one is ASCII, and the
            // loop therefore always advances.
            std::size_t k =
                CopyAsciiRun<kWrite>(s + i, std::min(n - i, room - o), At<kWrite>(d, o));
            i += k;
            o += k;
            continue;
        }
        char16_t character;
        if (IsShiftJisSingle(byte)) {
            character = SingleByteToUnicode(byte);
            if (!character) {
                character = kUnmapped;
            }
            ++i;
        } else if (i + 1 == n) {
            // A lead byte without its trail byte.
            character = kUnmapped;
            ++i;
        } else {
            // An unmapped lead byte selects the empty slot 0 and reads 0 there, so it needs no
            // test of its own. Both bytes are consumed even when the result is "?".
            character = t.shiftJisPairs[t.leadSlot[byte]][s[i + 1]];
            if (!character) {
                character = kUnmapped;
            }
            i += 2;
        }
        if constexpr (kWrite) {
            d[o] = character;
        }
        ++o;
    }
    return o;
}

template <bool kWrite>
std::size_t EncodeShiftJis(const char16_t* s, std::size_t n, char* d, std::size_t room) {
    const FastTables& t = GetFastTables();
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < n && o < room) {
        char16_t character = s[i];
        if (character < 0x80) {
            std::size_t k =
                CopyAsciiUnits<kWrite>(s + i, std::min(n - i, room - o), At<kWrite>(d, o));
            i += k;
            o += k;
            continue;
        }
        // The value tells the width: 0x100 or more is a pair, a smaller nonzero value is one byte,
        // and 0 is no mapping.
        u16 code = t.UnicodeToShiftJis(character);
        if (code >= 0x100) {
            // Ends the output rather than splitting a pair; a shorter character later in the
            // source is not tried in the byte left over.
            if (room - o < 2) {
                break;
            }
            if constexpr (kWrite) {
                d[o] = static_cast<char>(code >> 8);
                d[o + 1] = static_cast<char>(code);
            }
            o += 2;
        } else {
            if constexpr (kWrite) {
                d[o] = static_cast<char>(code ? code : kUnmapped);
            }
            ++o;
        }
        ++i;
    }
    return o;
}

template <bool kWrite>
std::size_t DecodeEucJp(const unsigned char* s, std::size_t n, char16_t* d, std::size_t room) {
    const FastTables& t = GetFastTables();
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < n && o < room) {
        unsigned byte = s[i];
        if (byte < 0x80) {
            std::size_t k =
                CopyAsciiRun<kWrite>(s + i, std::min(n - i, room - o), At<kWrite>(d, o));
            i += k;
            o += k;
            continue;
        }
        // The common case: a run of two-byte codes of rows 0x21-0x7F.
        std::size_t start = o;
        while (n - i >= 2 && o < room) {
            // Unsigned subtraction wraps for bytes below 0xA1, so the single comparison with the
            // table's size checks both ends of the range. Bytes 0xA4 0xA2 give row 3, cell 1, the
            // entry for JIS code 0x2422.
            unsigned row = s[i] - 0xA1u;
            unsigned cell = s[i + 1] - 0xA1u;
            if (row >= 0x5F || cell >= 0x5E) {
                break;
            }
            char16_t character = t.jisRows[row][cell];
            if constexpr (kWrite) {
                d[o] = character ? character : kUnmapped;
            }
            ++o;
            i += 2;
        }
        // After a run, i may have reached n or the room may be used up, and byte is out of date.
        // The outer loop has to test and load again before the slower cases below.
        if (o != start) {
            continue;
        }
        char16_t character;
        if (i + 1 == n) {
            // A lead byte at the end stands for itself.
            character = static_cast<char16_t>(byte);
            ++i;
        } else if (byte == 0x8E) {
            unsigned code = s[i + 1];
            character = code <= 0x7F ? static_cast<char16_t>(code) : SingleByteToUnicode(code);
            // Only codes above 0x7F can lack a mapping here; 0x8E followed by 0 keeps its zero
            // unit instead of becoming "?".
            if (!character && code > 0x7F) {
                character = kUnmapped;
            }
            i += 2;
        } else if (byte == 0x8F && n - i >= 3 && s[i + 1] >= 0xA0 && s[i + 2] >= 0xA0) {
            // A JIS X 0212 character: known only for the non-kanji the table
            // holds; taken whole either way so the next character stays intact.
            u16 code = static_cast<u16>((s[i + 1] & 0x7F) << 8 | (s[i + 2] & 0x7F));
            // Clearing the high bits turns 0x8F 0xA2 0xAF into code 0x222F. Codes that
            // IsJis0212Code refuses become "?" without a lookup.
            character = nbx::jis::IsJis0212Code(code) ? PairToUnicode(code) : kUnmapped;
            i += 3;
        } else {
            // The high bits are dropped only if the second byte is 0xA0 or more; otherwise the raw
            // bytes form the code, 0xA4 0x41 giving 0xA441. PairToUnicode turns results below
            // 0x100 into "?", so 0x80 0xA1, which gives 0x21, does not become "!".
            unsigned second = s[i + 1];
            unsigned code =
                second >= 0xA0 ? (byte & 0x7F) << 8 | (second & 0x7F) : byte << 8 | second;
            character = PairToUnicode(code);
            i += 2;
        }
        if constexpr (kWrite) {
            d[o] = character;
        }
        ++o;
    }
    return o;
}

template <bool kWrite>
std::size_t EncodeEucJp(const char16_t* s, std::size_t n, char* d, std::size_t room) {
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < n && o < room) {
        char16_t character = s[i];
        if (character < 0x80) {
            std::size_t k =
                CopyAsciiUnits<kWrite>(s + i, std::min(n - i, room - o), At<kWrite>(d, o));
            i += k;
            o += k;
            continue;
        }
        u16 code = nbx::jis::UnicodeToJisEntry(character);
        // JIS code 0x2422 is written as 0xA4 0xA2, and single-byte code 0xB1 as 0x8E 0xB1. Both
        // forms take two bytes, so one room check serves them.
        if (code >= 0x80) {
            // Two-byte codes with the high bits set; single-byte codes of
            // 0x80 or more (katakana and the private-use four) after 0x8E.
            if (room - o < 2) {
                break;
            }
            if constexpr (kWrite) {
                if (code >= 0x100) {
                    d[o] = static_cast<char>((code >> 8) | 0x80);
                    d[o + 1] = static_cast<char>(code | 0x80);
                } else {
                    d[o] = static_cast<char>(0x8E);
                    d[o + 1] = static_cast<char>(code);
                }
            }
            o += 2;
        } else {
            if constexpr (kWrite) {
                // A code of 1 to 0x7F is written as it stands; 0 means the character has no JIS
                // code.
                d[o] = static_cast<char>(code ? code : kUnmapped);
            }
            ++o;
        }
        ++i;
    }
    return o;
}

}  // namespace
}  // namespace encoding_jis

int nbxShiftJISToUTF16(const char* source, int length, char16_t* destination, int capacity) {
    using namespace encoding_jis;
    return RunConverter(DecodeShiftJis<true>, DecodeShiftJis<false>, source, length, destination,
                        capacity);
}

int nbxUTF16ToShiftJIS(const char16_t* source, int length, char* destination, int capacity) {
    using namespace encoding_jis;
    return RunConverter(EncodeShiftJis<true>, EncodeShiftJis<false>, source, length, destination,
                        capacity);
}

int nbxEUCJPToUTF16(const char* source, int length, char16_t* destination, int capacity) {
    using namespace encoding_jis;
    return RunConverter(DecodeEucJp<true>, DecodeEucJp<false>, source, length, destination,
                        capacity);
}

int nbxUTF16ToEUCJP(const char16_t* source, int length, char* destination, int capacity) {
    using namespace encoding_jis;
    // Without a destination the counting form runs with INT_MAX as its room, and the capacity
    // argument is ignored.
    return RunConverter(EncodeEucJp<true>, EncodeEucJp<false>, source, length, destination,
                        capacity);
}
