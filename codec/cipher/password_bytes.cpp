/*
 * Converts in two passes, the first to measure and the second to write into a vector of that size;
 * a result of 0 or less from either gives no bytes.
 */
#include "codec/cipher/password_bytes.h"

#include "base/encoding/encoding.h"

namespace TAVIK {

std::vector<u8> PasswordToUTF8(const char16_t* password) {
    std::vector<u8> bytes;
    if (!password || !*password)
        return bytes;
    const int count = nbxUTF16ToUTF8(password, -1, nullptr, 0);
    if (count <= 0)
        return bytes;
    bytes.resize(static_cast<std::size_t>(count));
    const int written = nbxUTF16ToUTF8(password, -1, reinterpret_cast<char*>(bytes.data()), count);
    bytes.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return bytes;
}

}  // namespace TAVIK
