// The UTF-8 bytes of a password, as the password ciphers key from them.
#pragma once

#include <vector>

#include "base/types.h"

namespace TAVIK {

// Null gives no bytes; lone surrogates become U+FFFD.
std::vector<u8> PasswordToUTF8(const char16_t* password);

}  // namespace TAVIK
