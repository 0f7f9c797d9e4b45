// The checksums against zlib's crc32 and OpenSSL's MD5 on random buffers.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "codec/checksum/crc32.h"
#include "codec/checksum/md5.h"

namespace {

std::vector<u8> RandomBuffer(std::mt19937& random, std::size_t n) {
    std::vector<u8> bytes(n);
    for (auto& b : bytes)
        b = static_cast<u8>(random());
    return bytes;
}

TEST(ChecksumReference, Crc32MatchesZlib) {
    std::mt19937 random(20240601);
    for (int round = 0; round < 400; ++round) {
        // The first 200 rounds take every length from 0 to 199, the rest random lengths below
        // 100000.
        const std::size_t n = round < 200 ? round : random() % 100000;
        // The 16 spare bytes leave room for a start offset of up to 15, which varies the alignment
        // of the data.
        const std::vector<u8> data = RandomBuffer(random, n + 16);
        const std::size_t offset = random() % 16;
        const u32 expected = static_cast<u32>(crc32(0, data.data() + offset, static_cast<uInt>(n)));
        ASSERT_EQ(ZerovaCL::CRC32Context::Calculate(data.data() + offset, n), expected) << n;

        // And in uneven pieces through the context.
        ZerovaCL::CRC32Context context;
        // Pieces are 1 to 300 bytes, and the last is cut to end exactly at n. For n = 0 the loop
        // does not run, so an unused context must already give the checksum of empty input.
        for (std::size_t at = 0; at < n;) {
            const std::size_t piece = std::min<std::size_t>(1 + random() % 300, n - at);
            context.Update(data.data() + offset + at, static_cast<u32>(piece));
            at += piece;
        }
        ASSERT_EQ(context.GetValue(), expected) << n;
    }
}

TEST(ChecksumReference, Md5MatchesOpenSsl) {
    std::mt19937 random(777);
    for (int round = 0; round < 300; ++round) {
        // Lengths 0 to 149 are all tried, which covers the places where MD5 padding spills into
        // another 64-byte block.
        const std::size_t n = round < 150 ? round : random() % 50000;
        const std::vector<u8> data = RandomBuffer(random, n);
        unsigned char expected[EVP_MAX_MD_SIZE];
        unsigned int expectedLength = 0;
        ASSERT_EQ(EVP_Digest(data.data(), n, expected, &expectedLength, EVP_md5(), nullptr), 1);
        ASSERT_EQ(expectedLength, 16u);

        ZerovaCL::MD5Context context;
        for (std::size_t at = 0; at < n;) {
            const std::size_t piece = std::min<std::size_t>(1 + random() % 200, n - at);
            context.Update(data.data() + at, static_cast<u32>(piece));
            at += piece;
        }
        // Finish comes after the last Update and before GetDigest, since MD5 adds its padding and
        // the message length at the end.
        context.Finish();
        u8 digest[16];
        context.GetDigest(digest);
        ASSERT_EQ(std::vector<u8>(digest, digest + 16), std::vector<u8>(expected, expected + 16))
            << n;
    }
}

}  // namespace
