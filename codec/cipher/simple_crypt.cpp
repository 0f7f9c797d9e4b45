/*
 * Turns a password into key words and a check value, picks the multiplier, and transforms data
 * word by word. Initialize has to run before GenerateKey, because the value returned for storage
 * is masked with the check value. The block forms work on the bytes collected in the context up to
 * the fill, while the word forms take the caller's buffer and leave the collecting state alone.
 */
#include "codec/cipher/simple_crypt.h"

#include <cstring>
#include <vector>

#include "base/byte_order.h"
#include "codec/checksum/crc32.h"
#include "codec/cipher/big_uint192.h"
#include "codec/cipher/os_random.h"
#include "codec/cipher/password_bytes.h"
#include "codec/cipher/randomizer.h"
#include "codec/entropy/context_stream_class.h"

NBX_IMPLEMENT_CONTEXT_RECORD(TAVIK::ZGLSimpleCrypt32Context);

namespace TAVIK {

namespace {

u32 LoadCryptWord(const u8* p) {
    return nbxLoadLE32(p);
}
void StoreCryptWord(u8* p, u32 v) {
    nbxStoreLE32(p, v);
}

}  // namespace

void ZGLSimpleCrypt32Context::Initialize(const char16_t* password) {
    const std::vector<u8> b = PasswordToUTF8(password);
    const std::size_t n = b.size();
    checkValue = ZerovaCL::CRC32Context::Calculate(b.data(), n);

    u8 bytes[kBlockSize] = {};
    for (std::size_t i = 0; i < n; ++i)
        bytes[i % kBlockSize] ^= static_cast<u8>(~b[i]);
    if (n > 0) {
        // The second pass spreads short passwords over the rest of the key.
        u8 factor = 7;
        std::size_t k = 0;
        // Starts where the first pass stopped: a 3-byte password fills positions 3 to 5 with
        // factor 7, then 6 to 8 with factor 54 (7 * 7 + 5), and so on.
        for (std::size_t pos = n % kBlockSize; pos < kBlockSize; ++pos) {
            bytes[pos] ^= static_cast<u8>(factor * static_cast<u8>(~b[k]));
            if (++k == n) {
                k = 0;
                factor = static_cast<u8>(factor * 7 + 5);
            }
        }
    }
    for (u32 i = 0; i < kKeyWords; ++i)
        key[i] = LoadCryptWord(bytes + 4 * i);
    fill = 0;
}

u32 ZGLSimpleCrypt32Context::GenerateKey() {
    u32 candidate = 0;
    if (!os_random::RandomWord(&candidate)) {
        // Without the system source the clock-seeded generator has to do;
        // the cipher protects nothing either way.
        ZerovaCL::ZCLRandomizer randomizer;
        randomizer.Randomize();
        candidate = ZerovaCL::ZCLRandomizer::Step(randomizer.state);
    }
    u32 a = candidate | 1;
    for (;; a += 2) {
        const ExtendedGcdResult r = ExtendedGcd64(a);
        const u32 inverse = static_cast<u32>(r.coefficient);
        // An odd number has an inverse modulo 2^32, and the wrapping product confirms it: 3 *
        // 0xAAAAAAAB is 0x200000001, which is kept as 1.
        if (r.gcd == 1 && inverse != 0 && a * inverse == 1) {
            multiplier = inverse;
            break;
        }
    }
    return a ^ checkValue;
}

void ZGLSimpleCrypt32Context::EncryptWords(u8* bytes, u32 words) const {
    for (u32 i = 0; i < words && i < kKeyWords; ++i)
        StoreCryptWord(bytes + 4 * i, (LoadCryptWord(bytes + 4 * i) ^ key[i]) * multiplier);
}

void ZGLSimpleCrypt32Context::DecryptWords(u8* bytes, u32 words) const {
    for (u32 i = 0; i < words && i < kKeyWords; ++i)
        StoreCryptWord(bytes + 4 * i, (LoadCryptWord(bytes + 4 * i) * multiplier) ^ key[i]);
}

u32 ZGLSimpleCrypt32Context::EncryptBlock() {
    // Rounds up to whole words: a fill of 5 gives 8 bytes, or two words.
    const u32 bytes = (fill + 3) & ~3u;
    EncryptWords(block, bytes / 4);
    fill = 0;
    return bytes;
}

u32 ZGLSimpleCrypt32Context::DecryptBlock() {
    const u32 bytes = (fill + 3) & ~3u;
    DecryptWords(block, bytes / 4);
    fill = 0;
    return bytes;
}

}  // namespace TAVIK
