// The UTF-8 buffer converters.
#include "base/encoding/encoding.h"
#include "base/encoding/encoding_internal.h"

namespace encoding_utf8 {
using namespace nbx::encoding;

namespace {

// Decodes one well-formed sequence at s (n bytes available, s[0] >= 0x80).
// Returns the bytes it takes; on malformed input *value is U+FFFD and the
// result is the length of the bad byte or of the longest valid prefix, so
// that decoding resumes at the first byte that broke the sequence.
inline std::size_t DecodeSequence(const unsigned char* s, std::size_t n, u32* value) {
    // Each lead range sets how many continuation bytes must follow and keeps the payload bits of
    // the lead. 0x80-0xC1 and 0xF5-0xFF fit no range and are replaced one byte at a time.
    unsigned lead = s[0];
    std::size_t need;
    unsigned low = 0x80;   // bounds of the second byte, which rule out
    unsigned high = 0xBF;  // overlong forms, surrogates and > U+10FFFF
    u32 v;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        v = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        v = lead & 0x0F;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        v = lead & 0x07;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        *value = kReplacement;
        return 1;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        // Input that ends inside a sequence gives one replacement for the whole valid prefix: E3
        // 81 at the end returns 2.
        if (k >= n) {
            *value = kReplacement;
            return k;
        }
        unsigned byte = s[k];
        // For ED A0 80 the second byte exceeds 0x9F, so the result is 1; A0 and 80 are then
        // decoded as bad leads, giving three replacements in all.
        if (byte < low || byte > high) {
            *value = kReplacement;
            return k;
        }
        // The narrowed bounds belong to the second byte only; later ones may be any continuation
        // byte.
        low = 0x80;
        high = 0xBF;
        // E3 81 82 goes 0x3, 0xC1, 0x3042.
        v = v << 6 | (byte & 0x3F);
    }
    *value = v;
    return need + 1;
}

// With kWrite false the stores below compile away and only the length is worked out, by the same
// branches as when writing.
template <bool kWrite>
std::size_t DecodeUtf8(const unsigned char* s, std::size_t n, char16_t* d, std::size_t room) {
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < n && o < room) {
        if (s[i] < 0x80) {
            // The loop condition keeps both limits above zero, and the byte at i is ASCII. The
            // loop relies on that to advance here.
            std::size_t k =
                CopyAsciiRun<kWrite>(s + i, std::min(n - i, room - o), At<kWrite>(d, o));
            i += k;
            o += k;
            continue;
        }
        // Fast paths for well-formed 2- and 3-byte sequences (the 3-byte
        // ones not surrogates and not overlong); everything else below.
        const unsigned lead = s[i];
        // E0 and ED are left out because their second byte has a narrower range, which the plain
        // continuation test in the run does not check.
        if (lead >= 0xE1 && lead != 0xED && lead <= 0xEF) {
            // A run of them, as Japanese text mostly is.
            const std::size_t most = std::min(room - o, (n - i) / 3);
            const unsigned char* p = s + i;
            std::size_t k = 0;
            // The bound covers three source bytes and one free unit per step, so the loads and the
            // store need no checks of their own.
            for (; k < most; ++k, p += 3) {
                const unsigned l = p[0];
                const unsigned c1 = p[1];
                const unsigned c2 = p[2];
                // The subtraction is unsigned, so bytes below 0xE1 wrap to large values and end
                // the run too.
                if (l - 0xE1 > 0x0E || l == 0xED || (c1 & 0xC0) != 0x80 || (c2 & 0xC0) != 0x80) {
                    break;
                }
                if constexpr (kWrite) {
                    d[o + k] =
                        static_cast<char16_t>((l & 0x0F) << 12 | (c1 & 0x3F) << 6 | (c2 & 0x3F));
                }
            }
            // With k at 0 the first sequence is cut short or malformed, and DecodeSequence below
            // must handle it to make progress.
            if (k > 0) {
                o += k;
                i += 3 * k;
                continue;
            }
        } else if (lead >= 0xC2 && lead <= 0xDF && n - i >= 2 && (s[i + 1] & 0xC0) == 0x80) {
            if constexpr (kWrite) {
                d[o] = static_cast<char16_t>((lead & 0x1F) << 6 | (s[i + 1] & 0x3F));
            }
            ++o;
            i += 2;
            continue;
        }
        u32 value;
        std::size_t taken = DecodeSequence(s + i, n - i, &value);
        if (value > 0xFFFF) {
            // A surrogate pair is never split: with one unit left, decoding stops and that unit
            // stays unused.
            if (room - o < 2) {
                break;
            }
            if constexpr (kWrite) {
                value -= 0x10000;
                // U+1F600 leaves 0xF600 after the subtraction, giving D83D and DE00.
                d[o] = static_cast<char16_t>(0xD800 | value >> 10);
                d[o + 1] = static_cast<char16_t>(0xDC00 | (value & 0x3FF));
            }
            o += 2;
        } else {
            if constexpr (kWrite) {
                d[o] = static_cast<char16_t>(value);
            }
            ++o;
        }
        i += taken;
    }
    return o;
}

template <bool kWrite>
std::size_t EncodeUtf8(const char16_t* s, std::size_t n, char* d, std::size_t room) {
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < n && o < room) {
        u32 value = s[i];
        if (value < 0x80) {
            std::size_t k =
                CopyAsciiUnits<kWrite>(s + i, std::min(n - i, room - o), At<kWrite>(d, o));
            i += k;
            o += k;
            continue;
        }
        // Surrogates are kept out of the run since they need pairing or replacement.
        if (value >= 0x800 && (value < 0xD800 || value > 0xDFFF)) {
            // A run of 3-byte characters, as Japanese text mostly is.
            const std::size_t most = std::min((room - o) / 3, n - i);
            char* out = At<kWrite>(d, o);
            std::size_t k = 0;
            for (; k < most; ++k) {
                const u32 v = s[i + k];
                if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) {
                    break;
                }
                if constexpr (kWrite) {
                    out[0] = static_cast<char>(0xE0 | v >> 12);
                    out[1] = static_cast<char>(0x80 | (v >> 6 & 0x3F));
                    out[2] = static_cast<char>(0x80 | (v & 0x3F));
                    out += 3;
                }
            }
            // No progress here means fewer than three bytes of room, which the size check below
            // turns into a stop.
            if (k > 0) {
                o += 3 * k;
                i += k;
                continue;
            }
        }
        std::size_t taken = 1;
        if (value >= 0xD800 && value <= 0xDFFF) {
            // Only a high surrogate directly followed by a low one takes two units. Otherwise one
            // unit is replaced and the next is examined afresh.
            if (value <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                value = 0x10000 + ((value - 0xD800) << 10) + (s[i + 1] - 0xDC00);
                taken = 2;
            } else {
                value = kReplacement;  // a lone surrogate has no UTF-8 form
            }
        }
        // ASCII was handled above, so two bytes is the least possible; a replaced surrogate takes
        // three.
        std::size_t bytes = value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
        // Stops before a character that does not fit whole, so the output never ends in a partial
        // sequence.
        if (room - o < bytes) {
            break;
        }
        if constexpr (kWrite) {
            char* out = d + o;
            switch (bytes) {
                case 2:
                    out[0] = static_cast<char>(0xC0 | value >> 6);
                    out[1] = static_cast<char>(0x80 | (value & 0x3F));
                    break;
                case 3:
                    out[0] = static_cast<char>(0xE0 | value >> 12);
                    out[1] = static_cast<char>(0x80 | (value >> 6 & 0x3F));
                    out[2] = static_cast<char>(0x80 | (value & 0x3F));
                    break;
                default:
                    out[0] = static_cast<char>(0xF0 | value >> 18);
                    out[1] = static_cast<char>(0x80 | (value >> 12 & 0x3F));
                    out[2] = static_cast<char>(0x80 | (value >> 6 & 0x3F));
                    out[3] = static_cast<char>(0x80 | (value & 0x3F));
                    break;
            }
        }
        o += bytes;
        i += taken;
    }
    return o;
}

}  // namespace
}  // namespace encoding_utf8

// DecodeUtf8 never yields more units than source bytes: four bytes make at most two units, and
// each replacement uses up at least one byte.
int nbxUTF8ToUTF16(const char* source, int length, char16_t* destination, int capacity) {
    using namespace encoding_utf8;
    return RunConverter(DecodeUtf8<true>, DecodeUtf8<false>, source, length, destination, capacity);
}

// EncodeUtf8 yields at most three bytes per source unit, as a surrogate pair makes four bytes from
// two units.
int nbxUTF16ToUTF8(const char16_t* source, int length, char* destination, int capacity) {
    using namespace encoding_utf8;
    return RunConverter(EncodeUtf8<true>, EncodeUtf8<false>, source, length, destination, capacity);
}
