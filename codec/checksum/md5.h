// MD5 (RFC 1321) as the scripts and tools use it.
#pragma once

#include "base/types.h"
#include "runtime/string/string.h"

namespace ZerovaCL {

class MD5Context {
public:
    static constexpr u32 kInitialA = 0x67452301u;
    static constexpr u32 kInitialB = 0xEFCDAB89u;
    static constexpr u32 kInitialC = 0x98BADCFEu;
    static constexpr u32 kInitialD = 0x10325476u;

    u32 a = kInitialA;
    u32 b = kInitialB;
    u32 c = kInitialC;
    u32 d = kInitialD;
    u8 block[64] = {};
    u32 blockCount = 0;  // bytes waiting in `block`
    u64 totalCount = 0;  // bytes taken since the start

    // Back to the initial values, for a new digest.
    void Reset() { *this = MD5Context(); }

    void Update(const u8* bytes, u32 n);
    // Pads and closes the digest into a-d. The context is not reset:
    // finishing twice digests the padding too.
    void Finish();
    // One 64-byte block into a-d.
    void Transform(const u8* data);
    // The digest after Finish: a, b, c, d as little-endian words.
    void GetDigest(u8 digest[16]) const;

    // 32 upper-case hexadecimal digits, high nibble first; returns the
    // text's buffer (null when the string cannot grow).
    static char16_t* ToHexText(const u8 digest[16], SSystem::SString& out);
};

}  // namespace ZerovaCL
