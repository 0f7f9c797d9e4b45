/*
 * Derives a public exponent and XOR masks from a password, makes or accepts a modulus, and
 * enciphers single blocks with modular powers. Initialize comes first, because GenerateKey needs e
 * and both key functions use keyMask. Encryption then uses e and n, decryption d and n, and both
 * sides need the same blockMask.
 */
#include "codec/cipher/rsa96.h"

#include <vector>

#include "base/byte_order.h"
#include "codec/checksum/crc32.h"
#include "codec/cipher/os_random.h"
#include "codec/cipher/password_bytes.h"
#include "codec/cipher/randomizer.h"
#include "codec/entropy/context_stream_class.h"

NBX_IMPLEMENT_CONTEXT_RECORD(TAVIK::RSA96CryptContext);

namespace TAVIK {

namespace {

u32 LoadWord(const u8* p) {
    return nbxLoadLE32(p);
}
void StoreWord(u8* p, u32 v) {
    nbxStoreLE32(p, v);
}

// Two words of key material: from the system's source, or (should it fail)
// from the clock-seeded generator, which the scheme's strength hardly
// notices.
void RandomWords(u32* a, u32* b) {
    u32 words[2];
    if (os_random::FillRandom(words, sizeof(words))) {
        *a = words[0];
        *b = words[1];
        return;
    }
    ZerovaCL::ZCLRandomizer randomizer;
    randomizer.Randomize();
    *a = randomizer.Next(0);
    *b = randomizer.Next(0);
}

}  // namespace

void RSA96CryptContext::Initialize(const char16_t* password) {
    u32 x = 0;
    for (int i = 0; i < 6; ++i)
        blockMask[i] = keyMask[i] = 0;
    if (password && *password) {
        for (const char16_t* p = password; *p; ++p)
            x ^= *p;
        const std::vector<u8> bytes = PasswordToUTF8(password);
        const u32 s = ZerovaCL::CRC32Context::UpdateState(ZerovaCL::CRC32Context::kInitialState,
                                                          bytes.data(), bytes.size());
        // One CRC state yields all six mask words, in products that wrap at 32 bits. Both sides
        // must derive them identically, so changing a factor makes existing data unreadable.
        blockMask[0] = 7 * s;
        blockMask[1] = 7 * ~blockMask[0];
        blockMask[2] = 7 * ~blockMask[1];
        keyMask[0] = ~s;
        keyMask[1] = 5 * s;
        keyMask[2] = 5 * ~keyMask[1];
    }
    // x has 16 bits, so the search starts between 65537 and 131071, always odd. As 131071 is
    // prime, e never exceeds 17 bits. The password "a" gives 0x10061 = 65633, already prime.
    u64 exponent = x | 0x10001u;
    while (!IsPrime64(exponent))
        exponent += 2;
    e = BigUInt192::FromU64(exponent);
}

BigUInt192 RSA96CryptContext::RandomPrime() {
    for (;;) {
        u32 a = 0, b = 0;
        RandomWords(&a, &b);
        // The forced top bit makes each prime at least 2^47, so a modulus is at least 2^94 and
        // exceeds any 88-bit plain block.
        u64 candidate = (u64{(b >> 16) | 0x8000u} << 32) | (a ^ (b >> 16)) | 1u;
        // Stay within 48 bits so that the modulus keeps to 96.
        for (; candidate < (u64{1} << 48); candidate += 2)
            if (BigUInt192::IsPrime(BigUInt192::FromU64(candidate)))
                return BigUInt192::FromU64(candidate);
    }
}

void RSA96CryptContext::GenerateKey(u8 out[kKeySize]) {
    const BigUInt192 one = BigUInt192::FromU64(1);
    for (;;) {
        const BigUInt192 p = RandomPrime();
        BigUInt192 q = RandomPrime();
        // Equal primes would make (p - 1) * (q - 1) the wrong exponent modulus for p * q.
        while (q == p)
            q = RandomPrime();
        const BigUInt192 modulus = BigUInt192::Multiply(p, q);
        const BigUInt192 phi =
            BigUInt192::Multiply(BigUInt192::Decrement(p), BigUInt192::Decrement(q));
        const BigUInt192 inverse = BigUInt192::ModInverse(e, phi);
        BigUInt192 check = BigUInt192::Multiply(e, inverse);
        BigUInt192::DivMod(check, phi);
        // ModInverse gives 0 when e shares a factor with phi; the check is then 0 and new primes
        // are drawn. An e of 0 would never pass, hence Initialize first.
        if (!(check == one))
            continue;
        n = modulus;
        d = inverse;
        break;
    }
    for (int i = 0; i < 3; ++i)
        StoreWord(out + 4 * i, n.w[i] ^ keyMask[i]);
}

void RSA96CryptContext::SetPublicKey(const u8 key[kKeySize]) {
    for (int i = 0; i < 3; ++i)
        n.w[i] = LoadWord(key + 4 * i) ^ keyMask[i];
    for (int i = 3; i < 6; ++i)
        n.w[i] = 0;
}

void RSA96CryptContext::EncryptBlock(const u8 in[kPlainBlock], u8 out[kCipherBlock]) const {
    // The twelfth byte stays zero, which keeps the number below 2^88 and so below a generated
    // modulus; a larger one would come back reduced.
    u8 padded[kCipherBlock] = {};
    for (u32 i = 0; i < kPlainBlock; ++i)
        padded[i] = in[i];
    BigUInt192 m;
    for (int i = 0; i < 3; ++i)
        m.w[i] = LoadWord(padded + 4 * i);
    const BigUInt192 c = BigUInt192::PowMod(m, e, n);
    for (int i = 0; i < 3; ++i)
        StoreWord(out + 4 * i, c.w[i] ^ blockMask[i]);
}

void RSA96CryptContext::DecryptBlock(const u8 in[kCipherBlock], u8 out[kPlainBlock]) const {
    BigUInt192 c;
    for (int i = 0; i < 3; ++i)
        c.w[i] = LoadWord(in + 4 * i) ^ blockMask[i];
    const BigUInt192 m = BigUInt192::PowMod(c, d, n);
    u8 bytes[kCipherBlock];
    for (int i = 0; i < 3; ++i)
        StoreWord(bytes + 4 * i, m.w[i]);
    // The twelfth byte is dropped; it is zero when key and masks match. A mismatch is not reported
    // and simply yields other bytes.
    for (u32 i = 0; i < kPlainBlock; ++i)
        out[i] = bytes[i];
}

}  // namespace TAVIK
