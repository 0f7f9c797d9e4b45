// The ISO-2022-JP buffer converters.
#include "base/encoding/encoding.h"
#include "base/encoding/encoding_internal.h"

namespace encoding_iso2022 {
using namespace nbx::encoding;

namespace {

constexpr unsigned char kEsc = 0x1B;

// The mode an escape sequence at s selects: 1 pairs, 0 single bytes, -1 when
// s holds no complete known escape.
inline int EscapeMode(const unsigned char* s, std::size_t n) {
    if (n < 3 || s[0] != kEsc) {
        return -1;
    }
    if (s[1] == '$' && (s[2] == 'B' || s[2] == '@')) {
        return 1;
    }
    if (s[1] == '(' && (s[2] == 'B' || s[2] == 'J')) {
        return 0;
    }
    return -1;
}

template <bool kWrite>
std::size_t DecodeIso2022Jp(const unsigned char* s, std::size_t n, char16_t* d, std::size_t room) {
    std::size_t i = 0;
    std::size_t o = 0;
    bool pairs = false;
    while (i < n && o < room) {
        if (s[i] == kEsc) {
            int mode = EscapeMode(s + i, n - i);
            if (mode >= 0) {
                pairs = mode == 1;
                i += 3;
                continue;
            }
        }
        char16_t character;
        if (!pairs) {
            unsigned byte = s[i];
            character = static_cast<char16_t>(byte);
            if (byte >= 0x80) {
                // Half-width katakana and the other single-byte JIS codes of
                // 0x80 or more travel as raw bytes; other bytes stand for
                // themselves.
                char16_t mapped = SingleByteToUnicode(byte);
                if (mapped) {
                    character = mapped;
                }
            }
            ++i;
        } else if (i + 1 == n) {
            character = kUnmapped;  // half a pair
            ++i;
        } else {
            unsigned code = s[i] << 8 | s[i + 1];
            if (code < 0x80) {
                character = static_cast<char16_t>(code);
            } else if (code < 0x100) {
                character = SingleByteToUnicode(code);
                if (!character) {
                    character = kUnmapped;
                }
            } else {
                character = PairToUnicode(code);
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
inline void Put(char* d, std::size_t o, unsigned byte) {
    if constexpr (kWrite) {
        d[o] = static_cast<char>(byte);
    }
}

// The JIS code of a character, 0 when it has none.
inline unsigned JisCode(char16_t character) {
    return character < 0x80 ? character : nbx::jis::UnicodeToJisEntry(character);
}

template <bool kWrite>
std::size_t EncodeIso2022Jp(const char16_t* s, std::size_t n, char* d, std::size_t room) {
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < n && o < room) {
        char16_t character = s[i];
        if (character < 0x80) {
            Put<kWrite>(d, o++, character);
            ++i;
            continue;
        }
        unsigned code = nbx::jis::UnicodeToJisEntry(character);
        if (code < 0x100) {
            // Single-byte codes as one byte, unmapped characters as "?".
            Put<kWrite>(d, o++, code ? code : kUnmapped);
            ++i;
            continue;
        }
        // A run of pairs: ESC $ B, the pairs, ESC ( B. The closing escape is
        // always kept room for, so that a full destination still ends in
        // single-byte mode.
        if (room - o < 8) {
            break;
        }
        Put<kWrite>(d, o, kEsc);
        Put<kWrite>(d, o + 1, '$');
        Put<kWrite>(d, o + 2, 'B');
        o += 3;
        while (room - o >= 5) {
            Put<kWrite>(d, o, code >> 8);
            Put<kWrite>(d, o + 1, code & 0xFF);
            o += 2;
            ++i;
            if (i == n) {
                break;
            }
            code = JisCode(s[i]);
            if (code < 0x100) {
                break;
            }
        }
        Put<kWrite>(d, o, kEsc);
        Put<kWrite>(d, o + 1, '(');
        Put<kWrite>(d, o + 2, 'B');
        o += 3;
        if (i < n && code >= 0x100) {
            break;  // the destination is full
        }
    }
    return o;
}

}  // namespace
}  // namespace encoding_iso2022

int nbxISO2022JPToUTF16(const char* source, int length, char16_t* destination, int capacity) {
    using namespace encoding_iso2022;
    return RunConverter(DecodeIso2022Jp<true>, DecodeIso2022Jp<false>, source, length, destination,
                        capacity);
}

int nbxUTF16ToISO2022JP(const char16_t* source, int length, char* destination, int capacity) {
    using namespace encoding_iso2022;
    return RunConverter(EncodeIso2022Jp<true>, EncodeIso2022Jp<false>, source, length, destination,
                        capacity);
}
