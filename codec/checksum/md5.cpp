/*
 * Computes MD5 digests incrementally and formats them as text. Update gathers bytes into 64-byte
 * blocks and hands each full one to Transform, which mixes it into the chaining words a to d; a
 * partial block waits in the context for the next call. Finish appends the padding and the bit
 * length and runs the last one or two blocks. GetDigest only copies the chaining words out, so it
 * gives the digest only after Finish, and a new computation needs Reset first.
 */
#include "codec/checksum/md5.h"

#include <cstring>

namespace ZerovaCL {

namespace {

inline u32 RotateLeft(u32 x, int s) {
    // Valid for s from 1 to 31; 0 would shift a 32-bit value by 32, which is undefined. The steps
    // pass 4 to 23.
    return (x << s) | (x >> (32 - s));
}

inline u32 LoadMd5Word(const u8* p) {
    u32 v;
    // Copying instead of casting lets Update pass the caller's bytes at any alignment.
    std::memcpy(&v, p, 4);  // little-endian machines only
    return v;
}

inline void Store32(u8* p, u32 v) {
    std::memcpy(p, &v, 4);
}

// One step of each round; F, G, H and I of RFC 1321, with the forms that
// need the fewest operations.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// The same bit selection as MD5_F with the roles moved: z picks x where its bit is 1 and y where
// it is 0.
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to two statements, so it cannot be the body of an unbraced if or loop. Only the first
// word argument changes; the other three are read.
#define MD5_STEP(f, a, b, c, d, m, k, s) \
    (a) += f((b), (c), (d)) + (m) + (k); \
    (a) = RotateLeft((a), (s)) + (b)

}  // namespace

void MD5Context::Transform(const u8* data) {
    u32 m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = LoadMd5Word(data + 4 * i);
    // The rounds work on copies because the old chaining values are needed again at the end.
    u32 A = a, B = b, C = c, D = d;

    // The word arguments rotate by one place per step, so each step changes the word that has gone
    // longest without a change, and after four steps the order repeats. This round takes the
    // message words in order.
    MD5_STEP(MD5_F, A, B, C, D, m[0], 0xd76aa478u, 7);
    MD5_STEP(MD5_F, D, A, B, C, m[1], 0xe8c7b756u, 12);
    MD5_STEP(MD5_F, C, D, A, B, m[2], 0x242070dbu, 17);
    MD5_STEP(MD5_F, B, C, D, A, m[3], 0xc1bdceeeu, 22);
    MD5_STEP(MD5_F, A, B, C, D, m[4], 0xf57c0fafu, 7);
    MD5_STEP(MD5_F, D, A, B, C, m[5], 0x4787c62au, 12);
    MD5_STEP(MD5_F, C, D, A, B, m[6], 0xa8304613u, 17);
    MD5_STEP(MD5_F, B, C, D, A, m[7], 0xfd469501u, 22);
    MD5_STEP(MD5_F, A, B, C, D, m[8], 0x698098d8u, 7);
    MD5_STEP(MD5_F, D, A, B, C, m[9], 0x8b44f7afu, 12);
    MD5_STEP(MD5_F, C, D, A, B, m[10], 0xffff5bb1u, 17);
    MD5_STEP(MD5_F, B, C, D, A, m[11], 0x895cd7beu, 22);
    MD5_STEP(MD5_F, A, B, C, D, m[12], 0x6b901122u, 7);
    MD5_STEP(MD5_F, D, A, B, C, m[13], 0xfd987193u, 12);
    MD5_STEP(MD5_F, C, D, A, B, m[14], 0xa679438eu, 17);
    MD5_STEP(MD5_F, B, C, D, A, m[15], 0x49b40821u, 22);

    // Message words advance by 5 from 1, modulo 16: 1, 6, 11, 0 and so on, so each word is used
    // once.
    MD5_STEP(MD5_G, A, B, C, D, m[1], 0xf61e2562u, 5);
    MD5_STEP(MD5_G, D, A, B, C, m[6], 0xc040b340u, 9);
    MD5_STEP(MD5_G, C, D, A, B, m[11], 0x265e5a51u, 14);
    MD5_STEP(MD5_G, B, C, D, A, m[0], 0xe9b6c7aau, 20);
    MD5_STEP(MD5_G, A, B, C, D, m[5], 0xd62f105du, 5);
    MD5_STEP(MD5_G, D, A, B, C, m[10], 0x02441453u, 9);
    MD5_STEP(MD5_G, C, D, A, B, m[15], 0xd8a1e681u, 14);
    MD5_STEP(MD5_G, B, C, D, A, m[4], 0xe7d3fbc8u, 20);
    MD5_STEP(MD5_G, A, B, C, D, m[9], 0x21e1cde6u, 5);
    MD5_STEP(MD5_G, D, A, B, C, m[14], 0xc33707d6u, 9);
    MD5_STEP(MD5_G, C, D, A, B, m[3], 0xf4d50d87u, 14);
    MD5_STEP(MD5_G, B, C, D, A, m[8], 0x455a14edu, 20);
    MD5_STEP(MD5_G, A, B, C, D, m[13], 0xa9e3e905u, 5);
    MD5_STEP(MD5_G, D, A, B, C, m[2], 0xfcefa3f8u, 9);
    MD5_STEP(MD5_G, C, D, A, B, m[7], 0x676f02d9u, 14);
    MD5_STEP(MD5_G, B, C, D, A, m[12], 0x8d2a4c8au, 20);

    // Here the index starts at 5 and advances by 3 modulo 16: 5, 8, 11, 14, 1.
    MD5_STEP(MD5_H, A, B, C, D, m[5], 0xfffa3942u, 4);
    MD5_STEP(MD5_H, D, A, B, C, m[8], 0x8771f681u, 11);
    MD5_STEP(MD5_H, C, D, A, B, m[11], 0x6d9d6122u, 16);
    MD5_STEP(MD5_H, B, C, D, A, m[14], 0xfde5380cu, 23);
    MD5_STEP(MD5_H, A, B, C, D, m[1], 0xa4beea44u, 4);
    MD5_STEP(MD5_H, D, A, B, C, m[4], 0x4bdecfa9u, 11);
    MD5_STEP(MD5_H, C, D, A, B, m[7], 0xf6bb4b60u, 16);
    MD5_STEP(MD5_H, B, C, D, A, m[10], 0xbebfbc70u, 23);
    MD5_STEP(MD5_H, A, B, C, D, m[13], 0x289b7ec6u, 4);
    MD5_STEP(MD5_H, D, A, B, C, m[0], 0xeaa127fau, 11);
    MD5_STEP(MD5_H, C, D, A, B, m[3], 0xd4ef3085u, 16);
    MD5_STEP(MD5_H, B, C, D, A, m[6], 0x04881d05u, 23);
    MD5_STEP(MD5_H, A, B, C, D, m[9], 0xd9d4d039u, 4);
    MD5_STEP(MD5_H, D, A, B, C, m[12], 0xe6db99e5u, 11);
    MD5_STEP(MD5_H, C, D, A, B, m[15], 0x1fa27cf8u, 16);
    MD5_STEP(MD5_H, B, C, D, A, m[2], 0xc4ac5665u, 23);

    // The last round starts at 0 and advances by 7 modulo 16: 0, 7, 14, 5.
    MD5_STEP(MD5_I, A, B, C, D, m[0], 0xf4292244u, 6);
    MD5_STEP(MD5_I, D, A, B, C, m[7], 0x432aff97u, 10);
    MD5_STEP(MD5_I, C, D, A, B, m[14], 0xab9423a7u, 15);
    MD5_STEP(MD5_I, B, C, D, A, m[5], 0xfc93a039u, 21);
    MD5_STEP(MD5_I, A, B, C, D, m[12], 0x655b59c3u, 6);
    MD5_STEP(MD5_I, D, A, B, C, m[3], 0x8f0ccc92u, 10);
    MD5_STEP(MD5_I, C, D, A, B, m[10], 0xffeff47du, 15);
    MD5_STEP(MD5_I, B, C, D, A, m[1], 0x85845dd1u, 21);
    MD5_STEP(MD5_I, A, B, C, D, m[8], 0x6fa87e4fu, 6);
    MD5_STEP(MD5_I, D, A, B, C, m[15], 0xfe2ce6e0u, 10);
    MD5_STEP(MD5_I, C, D, A, B, m[6], 0xa3014314u, 15);
    MD5_STEP(MD5_I, B, C, D, A, m[13], 0x4e0811a1u, 21);
    MD5_STEP(MD5_I, A, B, C, D, m[4], 0xf7537e82u, 6);
    MD5_STEP(MD5_I, D, A, B, C, m[11], 0xbd3af235u, 10);
    MD5_STEP(MD5_I, C, D, A, B, m[2], 0x2ad7d2bbu, 15);
    MD5_STEP(MD5_I, B, C, D, A, m[9], 0xeb86d391u, 21);

    // Adding the result to the old values, rather than replacing them, chains this block to all
    // earlier ones. The sums wrap modulo 2^32 as MD5 requires.
    a += A;
    b += B;
    c += C;
    d += D;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I
#undef MD5_STEP

void MD5Context::Update(const u8* bytes, u32 n) {
    // Counts every byte, buffered or not, because Finish derives the length field from it.
    totalCount += n;
    if (blockCount) {
        // Tops up the waiting block first to keep the bytes in order. With 50 waiting and n = 20,
        // take is 14, the block is transformed and 6 bytes go on to the code below.
        const u32 take = n < 64 - blockCount ? n : 64 - blockCount;
        std::memcpy(block + blockCount, bytes, take);
        blockCount += take;
        bytes += take;
        n -= take;
        if (blockCount < 64)
            return;
        Transform(block);
        blockCount = 0;
    }
    // Whole blocks straight from the caller's bytes.
    for (; n >= 64; bytes += 64, n -= 64)
        Transform(bytes);
    // The block is empty at this point and fewer than 64 bytes are left, so the tail goes to its
    // start. This keeps blockCount below 64 between calls.
    if (n) {
        std::memcpy(block, bytes, n);
        blockCount = n;
    }
}

void MD5Context::Finish() {
    // At least one byte is free here, since Update does not leave a full block waiting. Clearing
    // the rest first removes old data and lets the marker be set with an OR.
    std::memset(block + blockCount, 0, 64 - blockCount);
    block[blockCount] |= 0x80;
    // The marker and the 8-byte length need 9 bytes, so 55 waiting bytes just fit (55 + 1 + 8 =
    // 64). From 56 on, this block goes out without a length and a second one follows, zero up to
    // byte 56 because the marker has already been sent.
    if (blockCount > 55) {
        Transform(block);
        std::memset(block, 0, 56);
    }
    // The length is in bits, lowest byte first, and excludes the padding: 3 bytes give 24, so
    // block[56] is 0x18 and the next seven are 0. It wraps modulo 2^64.
    const u64 bits = totalCount * 8;
    for (int i = 0; i < 8; ++i)
        block[56 + i] = static_cast<u8>(bits >> (8 * i));
    Transform(block);
}

void MD5Context::GetDigest(u8 digest[16]) const {
    Store32(digest, a);
    Store32(digest + 4, b);
    Store32(digest + 8, c);
    Store32(digest + 12, d);
}

char16_t* MD5Context::ToHexText(const u8 digest[16], SSystem::SString& out) {
    // Room for two digits per byte; a byte 0xA5 becomes "A" then "5". The length is given again to
    // ReleaseBuffer, since the loop writes no terminator.
    char16_t* text = out.GetBuffer(32);
    if (!text)
        return nullptr;
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 0xF];
    }
    out.ReleaseBuffer(32);
    return out.GetData();
}

}  // namespace ZerovaCL
