// Base64 (RFC 4648 alphabet, '=' padding, no line breaks) between bytes and
// SString text.
#pragma once

#include "runtime/memory/array.h"
#include "runtime/string/string.h"

namespace SSystem {

// out becomes the text: four characters per three bytes, the last group
// padded to four with '='. No bytes give an empty text. When the text would
// not fit a string (or memory runs out) out is emptied.
void EncodeBase64(SString& out, const unsigned char* bytes, unsigned count);

// out becomes the decoded bytes. Blanks (up to U+0020) are skipped between
// groups of four, not inside one; '=' reads as 0, and a group holding one
// '=' gives two bytes, two or more one byte, and ends the decoding. Returns
// false for valid text, true when an invalid character or a cut-off group
// ended it (the bytes decoded before it remain) or memory ran out.
// length < 0: up to the terminator.
[[nodiscard]] bool DecodeBase64(SArray<unsigned char>& out, const char16_t* text, int length);

}  // namespace SSystem
