// Character encodings of the base library: conversions between Shift_JIS,
// UTF-8, ISO-2022-JP, EUC-JP and UTF-16 through the library's own JIS
// mapping (base/encoding/jis_tables.h), detection of the encoding of unknown bytes,
// and the XML character-data writer. The C escapes and XML entities that
// work in place are members of EWideString (base/string/string.h).
//
// Buffer converters share one shape: (source, source length, destination,
// destination capacity) -> units produced. A negative source length means the
// source is NUL-terminated (the terminator is not converted); a null source
// is empty. A null destination only counts. With a destination, output stops
// at the capacity and the count stops with it; a character that needs more
// than one unit is written whole or not at all. No converter reads past the
// end of its source, and none fails on bad data.
#pragma once

#include <cstddef>

#include "base/types.h"

class EString;
class EWideString;

// Encoding codes.
inline constexpr int NBX_ENCODING_SHIFT_JIS = 0;
inline constexpr int NBX_ENCODING_UTF8 = 1;
inline constexpr int NBX_ENCODING_ISO2022JP = 2;
inline constexpr int NBX_ENCODING_EUCJP = 3;
inline constexpr int NBX_ENCODING_UTF16 = 4;

// ---- code conversions ----
// Codes below 0x100 unchanged; a two-byte JIS code (row << 8 | cell) becomes
// its Shift_JIS pair (lead << 8 | trail).
[[nodiscard]] int nbxJISToShiftJIS(u16 code);
// Codes up to 0x7F unchanged; otherwise the UTF-16 character, or -1.
[[nodiscard]] int nbxJISToUnicode(u16 code);
// Characters up to 0x7F unchanged; otherwise the JIS code, or -1.
[[nodiscard]] int nbxUnicodeToJIS(char16_t character);

// ---- buffer converters ----
// Shift_JIS: 0xA0-0xDF and 0xFD-0xFF are single-byte codes, other bytes of
// 0x80 or more lead a pair (which consumes its trail byte whatever it is). A
// lead byte that is the last byte of the source yields one "?".
[[nodiscard]] int nbxShiftJISToUTF16(const char* source, int length, char16_t* destination,
                                     int capacity);
[[nodiscard]] int nbxUTF16ToShiftJIS(const char16_t* source, int length, char* destination,
                                     int capacity);

// EUC-JP: a lead byte takes the next byte with it (0x8E: a single-byte code
// follows); 0x8F followed by two bytes of 0xA0 or more is one JIS X 0212
// character. A lead byte at the end is the character of the same value.
// Single-byte codes of 0x80 or more are written after 0x8E.
[[nodiscard]] int nbxEUCJPToUTF16(const char* source, int length, char16_t* destination,
                                  int capacity);
[[nodiscard]] int nbxUTF16ToEUCJP(const char16_t* source, int length, char* destination,
                                  int capacity);

// UTF-8: malformed input (overlong forms, encoded surrogates, values above
// U+10FFFF, stray or missing continuation bytes) becomes U+FFFD, one for each
// bad byte or maximal valid prefix; characters above U+FFFF become surrogate
// pairs. Encoding joins a surrogate pair into one 4-byte sequence; a lone
// surrogate is written as U+FFFD.
[[nodiscard]] int nbxUTF8ToUTF16(const char* source, int length, char16_t* destination,
                                 int capacity);
[[nodiscard]] int nbxUTF16ToUTF8(const char16_t* source, int length, char* destination,
                                 int capacity);

// ISO-2022-JP: ESC $ B / ESC $ @ switch to pairs, ESC ( B / ESC ( J back to
// single bytes (the start). Single-byte JIS codes of 0x80 or more travel as
// raw bytes, as the encoder writes them. A pair cut off by the end yields
// "?". The encoder closes every run of pairs with ESC ( B, also when the
// capacity ends the output.
[[nodiscard]] int nbxISO2022JPToUTF16(const char* source, int length, char16_t* destination,
                                      int capacity);
[[nodiscard]] int nbxUTF16ToISO2022JP(const char16_t* source, int length, char* destination,
                                      int capacity);

// ---- string conversions ----
// Null on success; the message text of NBX_ENCODING_ERROR_TEXT for a code
// outside 0-4 (out unchanged); NBX_FAILURE when memory runs out or the text
// is too long for the converters.
[[nodiscard]] NBXError nbxMultiByteToWideString(EWideString& out, const EString& bytes,
                                                int encoding);
[[nodiscard]] NBXError nbxWideStringToMultiByte(EString& out, const EWideString& text,
                                                int encoding);
extern const char NBX_ENCODING_ERROR_TEXT[];

// ---- names and detection ----
// The code of "shift_jis", "utf-8", "iso-2022-jp", "euc-jp" or "utf-16",
// ignoring the case of ASCII letters; 0 for an unknown name and for null.
int nbxGetEncodingCode(const char* name);
int nbxGetEncodingCode(const char16_t* name);
// The encoding (0-3) the bytes fit, or -1 (what EString::DetectEncoding
// gives for its bytes). A negative length means NUL-terminated.
int nbxDetectEncoding(const char* bytes, int length);
// The one guess behind both detectors, over n bytes: whenAllFit is the
// answer for bytes that Shift_JIS, UTF-8 and EUC-JP all read (plain ASCII
// among them), where the two callers want different defaults.
int nbxDetectEncodingPreferring(const unsigned char* bytes, std::size_t n, int whenAllFit);

// ---- XML character data ----
// out becomes text with "<", ">", the double quote and "&" as named entities
// and every character at or below 0x20 as a decimal reference; after each
// line feed but the last, a non-negative indent adds CR LF and indent tabs.
[[nodiscard]] NBXError nbxEncodeXMLText(EWideString& out, const EWideString& text, int indent);
