// The password-keyed 32-bit block cipher of the archives and of the "scpd"
// enciphered files: every little-endian word i of a 32-byte block is
// transformed as cipher = (plain XOR key[i]) * m^-1, plain = (cipher * m)
// XOR key[i], modulo 2^32, with an odd multiplier m.
//
// It exists to read and write those formats and gives NO confidentiality:
// the key block comes straight from the password, the multiplier travels
// with the data (XORed with the password's CRC-32), and equal plaintext
// words give equal cipher words. Never rely on it to protect data.
#pragma once

#include "base/object/object.h"
#include "base/types.h"

namespace TAVIK {

class ZGLSimpleCrypt32Context {
public:
    static const NBXClassInfo classInfo;

    static constexpr u32 kBlockSize = 32;
    static constexpr u32 kKeyWords = 8;

    u8 block[kBlockSize] = {};  // bytes waiting to be transformed
    u32 key[kKeyWords] = {};    // the key block, word i for word i of a block
    u32 checkValue = 0;         // CRC-32 of the password's UTF-8 bytes
    u32 multiplier = 0;         // the inverse when enciphering, m when deciphering
    u32 fill = 0;               // bytes in `block` (0-32)

    // Derives the key block and the check value from the password (null is
    // the empty password); empties the block. The multiplier is untouched.
    void Initialize(const char16_t* password);
    // Picks a new odd multiplier from the system's random source, keeps its
    // inverse for enciphering and returns the value to store with the data
    // (multiplier XOR check value).
    u32 GenerateKey();
    // For readers: the multiplier from the stored value.
    void SetStoredKey(u32 storedKey) { multiplier = storedKey ^ checkValue; }

    // Enciphers / deciphers the whole words of the block (the fill rounded
    // up to 4 bytes; the caller zero-fills past the fill). Empties the block
    // and returns the bytes produced.
    u32 EncryptBlock();
    u32 DecryptBlock();

    // The word transforms on their own.
    void EncryptWords(u8* bytes, u32 words) const;
    void DecryptWords(u8* bytes, u32 words) const;
};

}  // namespace TAVIK
