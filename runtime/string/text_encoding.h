// The runtime layer's text encodings: SString text to and from bytes in the
// five encodings known by number, guessing the encoding of unlabelled bytes,
// and C-style character escapes. The JIS mapping and the converters are the
// base library's (base/encoding/encoding.h); this layer drives them into SString and
// SArray<unsigned char> results, which are replaced, never appended to.
//
// Encoding codes: 0 Shift_JIS, 1 UTF-8, 2 ISO-2022-JP, 3 EUC-JP, 4 UTF-16
// (little-endian). -1 is "unknown"; callers fall back to UTF-8. An encoder or
// decoder given any other code uses UTF-8.
#pragma once

#include "base/types.h"
#include "runtime/memory/array.h"
#include "runtime/string/string.h"

namespace SSystem {

inline constexpr int kEncodingUnknown = -1;
inline constexpr int kEncodingShiftJIS = 0;
inline constexpr int kEncodingUTF8 = 1;
inline constexpr int kEncodingISO2022JP = 2;
inline constexpr int kEncodingEUCJP = 3;
inline constexpr int kEncodingUTF16 = 4;

// The code of "shift_jis", "utf-8", "iso-2022-jp", "euc-jp" or "utf-16"
// (ASCII case ignored, whole name); -1 for any other name and for null.
int GetEncodingCode(const char16_t* name);

// The guessed code of the bytes, or -1. length < 0: up to the first zero
// byte. Null bytes give -1.
int DetectEncoding(const unsigned char* bytes, int length);

// Text to bytes; returns the byte count. length < 0: up to the terminator.
// Null text gives no bytes. Characters without a mapping become '?'. When
// the result would not fit an array (or memory runs out) out is emptied and
// 0 returned.
[[nodiscard]] int EncodeText(SArray<unsigned char>& out, int encoding, const char16_t* text,
                             int length);

// Bytes to text; returns the character count. length < 0: up to the first
// zero byte. Null bytes give an empty text. Unmapped codes become '?'.
[[nodiscard]] int DecodeText(SString& out, int encoding, const unsigned char* bytes, int length);

// Control characters as C escapes: U+0007-U+000D as \a \b \t \n \v \f \r,
// U+0000 as \0, the others as \xHH. Backslashes and quotes stay as they are.
// length < 0: up to the terminator (the default).
void EscapeText(SString& out, const char16_t* text, int length = -1);

// Replaces C escapes: octal and \x hexadecimal numbers of any length (cut to
// 16 bits), the letters a b t n v f r, and \? \\ \" \'. NBX_SUCCESS when every
// escape was known; NBX_INVALID_PARAMETER when one was not (it is copied
// unchanged, backslash included, as is a backslash at the very end).
[[nodiscard]] NBXError UnescapeText(SString& out, const char16_t* text);

}  // namespace SSystem
