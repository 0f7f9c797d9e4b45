/*
 * Converts the file header between its fields and its 24 stored bytes, least significant byte
 * first whatever the host's byte order.
 */
#include <cstring>

#include "codec/cipher/simple_crypt_file.h"

namespace TAVIK {

void ZGLEncrypt32FileHeader::Store(u8 out[kSize]) const {
    std::memcpy(out, tag, 4);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<u8>(storedKey >> (8 * i));
    for (int i = 0; i < 8; ++i)
        out[8 + i] = static_cast<u8>(length >> (8 * i));
    std::memset(out + 16, 0, 8);
}

void ZGLEncrypt32FileHeader::Load(const u8 in[kSize]) {
    std::memcpy(tag, in, 4);
    storedKey = 0;
    // Each byte is widened before the shift, so the top one cannot run into the sign bit of an
    // int.
    for (int i = 0; i < 4; ++i)
        storedKey |= u32{in[4 + i]} << (8 * i);
    length = 0;
    for (int i = 0; i < 8; ++i)
        length |= u64{in[8 + i]} << (8 * i);
}

bool ZGLEncrypt32FileHeader::HasTag() const {
    return std::memcmp(tag, kTag, 4) == 0;
}

}  // namespace TAVIK
