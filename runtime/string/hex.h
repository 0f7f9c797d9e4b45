// Hexadecimal text of bytes: two upper-case digits per byte, high nibble
// first.
#pragma once

#include "runtime/memory/array.h"
#include "runtime/string/string.h"

namespace SSystem {

// out becomes the digits; returns 0. When the text would not fit a string
// (or memory runs out) out is emptied.
int EncodeHex(SString& out, const unsigned char* bytes, unsigned count);

// out becomes length / 2 bytes (a trailing odd character is ignored); any
// character other than 0-9, A-F and a-f reads as 0. Returns 0. length < 0:
// up to the terminator.
int DecodeHex(SArray<unsigned char>& out, const char16_t* text, int length);

}  // namespace SSystem
