/*
 * Pins down a cipher that only moves bits about within a 32-byte block, steered by a key made from
 * the password. SetKey comes first; then each block goes through inputBlock and outputBlock, and
 * the key position moves on by one byte per block. Equal blocks therefore come out differently,
 * and the reading side has to process blocks in the order they were written. The tests cover how
 * the key is built, the exact bit order for two simple keys, and the round trip.
 */
#include "codec/cipher/bshf_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Block = std::array<u8, 32>;

// The first member is the password used when none is given, the second the separator byte put
// after a password shorter than 32 bytes.
constexpr TVQBshfSettings kSettings{'x', 0x5A};

std::unique_ptr<TVQBshfBuffer> Cipher(const char* password,
                                      const TVQBshfSettings& settings = kSettings) {
    std::unique_ptr<TVQBshfBuffer> cipher(new TVQBshfBuffer);
    cipher->SetKey(password, settings);
    return cipher;
}

// Advances the cipher's key position, so calling it twice with the same block is not a repeat of
// the same operation.
Block Encipher(TVQBshfBuffer& cipher, const Block& plain) {
    std::memcpy(cipher.inputBlock, plain.data(), 32);
    cipher.EncipherBlock();
    Block out;
    std::memcpy(out.data(), cipher.outputBlock, 32);
    return out;
}

Block Decipher(TVQBshfBuffer& cipher, const Block& coded) {
    std::memcpy(cipher.inputBlock, coded.data(), 32);
    cipher.DecipherBlock();
    Block out;
    std::memcpy(out.data(), cipher.outputBlock, 32);
    return out;
}

// Counts bits from the top of byte 0: bit 37 is in byte 37 >> 3 = 4 under mask 0x80 >> 5 = 0x04.
bool Bit(const Block& b, u32 k) {
    return (b[k >> 3] & (0x80 >> (k & 7))) != 0;
}

Block RandomBlock(std::mt19937& rng) {
    Block b;
    for (u8& byte : b)
        byte = static_cast<u8>(rng());
    return b;
}

// Copies by length, not up to a terminator, because a key may contain zero bytes, as it does with
// a separator of 0x00.
std::vector<u8> KeyBytes(const TVQBshfBuffer& cipher) {
    const EString& key = cipher.GetKey();
    const u8* p = reinterpret_cast<const u8*>(key.GetText());
    return std::vector<u8>(p, p + key.GetLength());
}

TEST(BshfBufferTest, ClassRecord) {
    TVQBshfBuffer cipher;
    EXPECT_STREQ(cipher.GetClassName(), "TVQBshfBuffer");
    EXPECT_TRUE(cipher.IsKindOf(&NBXObject::classInfo));
}

TEST(BshfBufferTest, OneBytePasswordIsStretchedWithTheSeparator) {
    auto cipher = Cipher("A");
    const std::vector<u8> key = KeyBytes(*cipher);
    ASSERT_EQ(key.size(), 32u);
    // Password and separator form a 2-byte seed. Each further byte is the previous one plus the
    // seed byte whose turn it is, modulo 256: at index 4, 0x41 + 0xF5 = 0x136, kept as 0x36.
    std::vector<u8> expected = {0x41, 0x5A};
    for (u32 i = 2; i < 32; ++i)
        expected.push_back(static_cast<u8>(expected[i % 2] + expected[i - 1]));
    EXPECT_EQ(key, expected);
    // Written out for the first few: 41 5A 9B F5 36 90 D1 2B.
    EXPECT_EQ(key[2], 0x9B);
    EXPECT_EQ(key[3], 0xF5);
    EXPECT_EQ(key[4], 0x36);
    EXPECT_EQ(key[5], 0x90);
    EXPECT_EQ(key[7], 0x2B);
}

TEST(BshfBufferTest, NullAndEmptyPasswordsTakeTheDefault) {
    const std::vector<u8> fromDefault = KeyBytes(*Cipher("x"));
    EXPECT_EQ(KeyBytes(*Cipher(nullptr)), fromDefault);
    EXPECT_EQ(KeyBytes(*Cipher("")), fromDefault);
    const TVQBshfSettings other{'y', 0x5A};
    EXPECT_NE(KeyBytes(*Cipher(nullptr, other)), fromDefault);
}

TEST(BshfBufferTest, SeparatorIsASetting) {
    const TVQBshfSettings other{'x', 0x00};
    const std::vector<u8> a = KeyBytes(*Cipher("pass"));
    const std::vector<u8> b = KeyBytes(*Cipher("pass", other));
    EXPECT_EQ(a[4], 0x5A);
    EXPECT_EQ(b[4], 0x00);
    EXPECT_NE(a, b);
}

TEST(BshfBufferTest, LibrarySettingsServeTheOneArgumentSetKey) {
    // The library settings are shared by all cipher objects, so they are put back at the end to
    // keep other tests independent of this one.
    const TVQBshfSettings saved = TVQBshfBuffer::GetLibrarySettings();
    TVQBshfBuffer::SetLibrarySettings(kSettings);
    TVQBshfBuffer cipher;
    cipher.SetKey(nullptr);
    EXPECT_EQ(KeyBytes(cipher), KeyBytes(*Cipher(nullptr)));
    TVQBshfBuffer::SetLibrarySettings(saved);
}

TEST(BshfBufferTest, KeyLengths) {
    // With 31 bytes the separator alone completes the 32, so no stretching takes place. The
    // 40-byte password below is already long enough and is used whole, without a separator.
    const std::string p31(31, 'k');
    std::vector<u8> expected31(p31.begin(), p31.end());
    expected31.push_back(0x5A);
    EXPECT_EQ(KeyBytes(*Cipher(p31.c_str())), expected31);

    const std::string p40 = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    auto cipher = Cipher(p40.c_str());
    EXPECT_EQ(KeyBytes(*cipher), std::vector<u8>(p40.begin(), p40.end()));
    // The key position runs through all 40 bytes, then starts again.
    std::vector<Block> first;
    const Block plain{1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(cipher->GetKeyPosition(), static_cast<u32>(i));
        first.push_back(Encipher(*cipher, plain));
    }
    EXPECT_EQ(cipher->GetKeyPosition(), 0u);
    EXPECT_EQ(Encipher(*cipher, plain), first[0]);
    EXPECT_NE(first[0], first[1]);
}

// A key of 32 bytes 0x01 binds block bit k to plain bit k + 1 (the last to
// bit 0): the block is rotated left by one bit.
TEST(BshfBufferTest, UnitKeyRotatesTheBlockByOneBit) {
    const std::string ones(32, '\x01');
    auto cipher = Cipher(ones.c_str());
    std::mt19937 rng(1);
    const Block plain = RandomBlock(rng);
    const Block coded = Encipher(*cipher, plain);
    for (u32 k = 0; k < 256; ++k) {
        EXPECT_EQ(Bit(coded, k), Bit(plain, (k + 1) % 256)) << k;
    }
    Block single{};
    single[4] = 0x04;  // plain bit 37
    Block expected{};
    expected[4] = 0x08;  // block bit 36
    // This is the second block for this cipher, at key position 1. The rotation is still the same
    // because all key bytes are equal.
    EXPECT_EQ(Encipher(*cipher, single), expected);
}

// A key of 32 bytes 0x08 walks the bytes first: block bit k is plain byte
// (k + 1) mod 32, bit k / 32 from the top; taken bits push the walk on by one
// bit within the byte.
TEST(BshfBufferTest, ByteStepKeyWalksBytesThenBits) {
    const std::string eights(32, '\x08');
    auto cipher = Cipher(eights.c_str());
    std::mt19937 rng(2);
    const Block plain = RandomBlock(rng);
    const Block coded = Encipher(*cipher, plain);
    for (u32 k = 0; k < 256; ++k) {
        // For example, k = 31 reads the top bit of byte 0, and k = 32 reads byte 1 again, now
        // under mask 0x40.
        const u32 byte = (k + 1) % 32;
        const bool plainBit = (plain[byte] & (0x80 >> (k / 32))) != 0;
        EXPECT_EQ(Bit(coded, k), plainBit) << k;
    }
}

TEST(BshfBufferTest, AllZeroAndAllOneBlocksStayTheSame) {
    std::mt19937 rng(3);
    for (const char* password : {"A", "secret", "a much longer password than one block"}) {
        auto cipher = Cipher(password);
        // Moving bits cannot alter a block whose bits are all equal, whatever the key position;
        // the ten blocks per password use ten successive positions.
        for (int i = 0; i < 5; ++i) {
            Block zeros{};
            Block ones;
            ones.fill(0xFF);
            EXPECT_EQ(Encipher(*cipher, zeros), zeros);
            EXPECT_EQ(Encipher(*cipher, ones), ones);
        }
    }
}

TEST(BshfBufferTest, EqualBlocksDifferAtConsecutivePositions) {
    auto cipher = Cipher("secret");
    const Block plain{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
    const Block a = Encipher(*cipher, plain);
    const Block b = Encipher(*cipher, plain);
    EXPECT_NE(a, b);
    EXPECT_NE(a, plain);
}

TEST(BshfBufferTest, DecipherRestoresAndKeepsTheBitCount) {
    std::mt19937 rng(4);
    for (const char* password :
         {"", "A", "0123456789012345678901234567890", "z9", "long key long key long key long"}) {
        // Two objects, because each keeps its own key position. With one object, deciphering would
        // start at the position after the one used for the block.
        auto encipher = Cipher(password);
        auto decipher = Cipher(password);
        // Fifty blocks exceed the 32-byte keys these passwords give, so the key position also
        // wraps round on both sides.
        for (int i = 0; i < 50; ++i) {
            const Block plain = RandomBlock(rng);
            const Block coded = Encipher(*encipher, plain);
            int plainBits = 0;
            int codedBits = 0;
            for (u32 k = 0; k < 256; ++k) {
                plainBits += Bit(plain, k);
                codedBits += Bit(coded, k);
            }
            EXPECT_EQ(plainBits, codedBits);
            EXPECT_EQ(Decipher(*decipher, coded), plain);
        }
    }
}

TEST(BshfBufferTest, WrongPasswordGivesOtherBytes) {
    std::mt19937 rng(5);
    const Block plain = RandomBlock(rng);
    auto a = Cipher("right");
    auto b = Cipher("wrong");
    // Both ciphers are at position 0, so only the keys differ.
    EXPECT_NE(Decipher(*b, Encipher(*a, plain)), plain);
}

}  // namespace
