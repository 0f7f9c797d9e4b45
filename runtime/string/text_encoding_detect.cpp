// Guessing the encoding of unlabelled bytes: the base library's guess, with
// the UTF-16 mark known and UTF-8 preferred when every candidate fits.
#include <cstring>

#include "base/encoding/encoding.h"
#include "runtime/string/text_encoding.h"

namespace SSystem {

static_assert(kEncodingShiftJIS == NBX_ENCODING_SHIFT_JIS && kEncodingUTF8 == NBX_ENCODING_UTF8 &&
              kEncodingISO2022JP == NBX_ENCODING_ISO2022JP &&
              kEncodingEUCJP == NBX_ENCODING_EUCJP && kEncodingUnknown == -1);

int DetectEncoding(const unsigned char* bytes, int length) {
    if (!bytes)
        return kEncodingUnknown;
    const std::size_t n = length < 0 ? std::strlen(reinterpret_cast<const char*>(bytes))
                                     : static_cast<std::size_t>(length);
    if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        return kEncodingUTF16;
    return nbxDetectEncodingPreferring(bytes, n, kEncodingUTF8);
}

}  // namespace SSystem
