// A small RSA scheme with a 96-bit modulus, kept for the scripts' existing
// data: the public exponent and the masks come from a password, 11 plaintext
// bytes become one 12-byte cipher block.
//
// It gives NO confidentiality: a 96-bit modulus is factored in moments, and
// the masks follow from the password's CRC-32. Never rely on it to protect
// data.
#pragma once

#include "base/object/object.h"
#include "base/types.h"
#include "codec/cipher/big_uint192.h"

namespace TAVIK {

class RSA96CryptContext {
public:
    static const NBXClassInfo classInfo;

    static constexpr u32 kPlainBlock = 11;
    static constexpr u32 kCipherBlock = 12;
    static constexpr u32 kKeySize = 12;

    u32 blockMask[6] = {};  // m0-m2, then zero: XORed into every cipher block
    u32 keyMask[6] = {};    // k0-k2, then zero: XORed into the public key
    BigUInt192 e;           // public exponent (low word only)
    BigUInt192 d;           // private exponent
    BigUInt192 n;           // modulus (96 bits)

    // Masks and public exponent from the password (null or empty: no masks,
    // e = 65537). n and d stay as they are.
    void Initialize(const char16_t* password);
    // A new key pair for the current e from the system's random source; the
    // masked modulus (the public key) goes to `out`.
    void GenerateKey(u8 out[kKeySize]);
    // Takes a masked modulus; d is not changed.
    void SetPublicKey(const u8 key[kKeySize]);

    void EncryptBlock(const u8 in[kPlainBlock], u8 out[kCipherBlock]) const;
    void DecryptBlock(const u8 in[kCipherBlock], u8 out[kPlainBlock]) const;

    // An odd prime of 48 bits with the top bit set.
    static BigUInt192 RandomPrime();
};

}  // namespace TAVIK
