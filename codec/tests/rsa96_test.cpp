/*
 * Checks the 192-bit integer arithmetic, the RSA context built on it and the encrypting and
 * decrypting streams, in that order. Arithmetic results are compared with the compiler's 128-bit
 * integers, or with identities where values are too wide for them. The context tests set small
 * textbook keys or generate real ones, then pass 11-byte plain blocks through 12-byte cipher
 * blocks. The stream tests run data through in-memory files; sender and receiver share a password,
 * and the receiver's context is copied into the decrypting stream. The arithmetic tests use fixed
 * random seeds, so their failures repeat.
 */
#include "codec/cipher/rsa96.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codec/cipher/big_uint192.h"
#include "codec/cipher/rsa96_stream.h"
#include "codec/tests/crypt_test_files.h"

namespace {

using nbx_test::MemoryFile;
using TAVIK::BigUInt192;
using TAVIK::RSA96CryptContext;
using TAVIK::ZGLDecryptRSA96InputStream;
using TAVIK::ZGLEncryptRSA96OutputStream;
__extension__ using u128 = unsigned __int128;

// Word 0 is the least significant. Only four of the six words are set, so the result relies on a
// new BigUInt192 being zero.
BigUInt192 From128(u128 v) {
    BigUInt192 x;
    for (int i = 0; i < 4; ++i)
        x.w[i] = static_cast<u32>(v >> (32 * i));
    return x;
}

// Drops words 4 and 5, so a value that may be wider has to pass Fits128 first.
u128 To128(const BigUInt192& x) {
    u128 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 32) | x.w[i];
    return v;
}

bool Fits128(const BigUInt192& x) {
    return x.w[4] == 0 && x.w[5] == 0;
}

// Fills only the lowest words, which limits the size of the value: two words stay below 2^64, six
// use the full width.
BigUInt192 Random192(std::mt19937& random, int words) {
    BigUInt192 x;
    for (int i = 0; i < words; ++i)
        x.w[i] = random();
    return x;
}

// ---- BigUInt192 against 128-bit arithmetic ----

TEST(BigUInt192, ArithmeticAgainstA128BitReference) {
    std::mt19937 random(42);
    for (int round = 0; round < 2000; ++round) {
        // Eight successive rounds go through each pairing of 1 to 4 words for a with 1 or 2 words
        // for b.
        const int wordsA = 1 + round % 4, wordsB = 1 + (round / 4) % 2;
        const BigUInt192 a = Random192(random, wordsA);
        const BigUInt192 b = Random192(random, wordsB);
        const u128 ra = To128(a), rb = To128(b);

        BigUInt192 diff = a;
        // Subtract works in place and returns the borrow, so it is given a copy and a stays usable
        // for the checks below.
        const u32 borrow = BigUInt192::Subtract(diff, b);
        EXPECT_EQ(borrow, ra < rb ? 1u : 0u);
        if (!borrow) {
            EXPECT_EQ(To128(diff), ra - rb);
        }
        EXPECT_EQ(BigUInt192::IsGreater(a, b), ra > rb);
        // Compare has no separate result for equality: equal values give -1, the same as a smaller
        // first operand.
        EXPECT_EQ(BigUInt192::Compare(a, a), -1);

        // Two words times at most two words fit in 128 bits. A longer a could overflow the
        // reference.
        if (wordsA <= 2) {
            const BigUInt192 product = BigUInt192::Multiply(a, b);
            ASSERT_TRUE(Fits128(product));
            EXPECT_EQ(To128(product), ra * rb);
        }
        if (rb != 0) {
            // DivMod returns the quotient and replaces its first argument with the remainder.
            BigUInt192 remainder = a;
            const BigUInt192 quotient = BigUInt192::DivMod(remainder, b);
            EXPECT_EQ(To128(quotient), ra / rb);
            EXPECT_EQ(To128(remainder), ra % rb);
        }
        // The last argument moves the product up by whole words. With 1 the result is a * b.w[0] *
        // 2^32, so the lowest word must be zero.
        const BigUInt192 mw = BigUInt192::MultiplyWord(a, b.w[0], 1);
        EXPECT_EQ(mw.w[0], 0u);
        if (wordsA <= 2) {
            EXPECT_EQ(To128(mw), (ra * b.w[0]) << 32);
        }
    }
}

TEST(BigUInt192, FullWidthDivisionIdentity) {
    std::mt19937 random(7);
    for (int round = 0; round < 500; ++round) {
        const BigUInt192 x = Random192(random, 6);
        const BigUInt192 y = Random192(random, 1 + round % 6);
        if (y.IsZero())
            continue;
        BigUInt192 r = x;
        const BigUInt192 q = BigUInt192::DivMod(r, y);
        // The remainder has to be smaller than the divisor; the identity below would also hold for
        // a quotient that is too small.
        EXPECT_TRUE(BigUInt192::IsGreater(y, r));
        // q * y + r == x (no overflow: q * y <= x)
        BigUInt192 back = BigUInt192::Multiply(q, y);
        EXPECT_EQ(BigUInt192::Add(back, r), 0u);
        EXPECT_TRUE(back == x);
    }
    // x smaller than y, equal values, and a zero divisor.
    BigUInt192 small = BigUInt192::FromU64(5);
    EXPECT_TRUE(BigUInt192::DivMod(small, BigUInt192::FromU64(9)).IsZero());
    EXPECT_TRUE(BigUInt192::EqualsSmall(small, 5));
    BigUInt192 same = BigUInt192::FromU64(9);
    EXPECT_TRUE(BigUInt192::EqualsSmall(BigUInt192::DivMod(same, BigUInt192::FromU64(9)), 1));
    EXPECT_TRUE(same.IsZero());
    BigUInt192 any = BigUInt192::FromU64(77);
    // Division by zero is defined here: the quotient is zero and the dividend stays as the
    // remainder.
    EXPECT_TRUE(BigUInt192::DivMod(any, BigUInt192()).IsZero());
    EXPECT_TRUE(BigUInt192::EqualsSmall(any, 77));
}

TEST(BigUInt192, SignedOperations) {
    const BigUInt192 seven = BigUInt192::FromU64(7), two = BigUInt192::FromU64(2);
    const BigUInt192 minusSeven = BigUInt192::Negate(seven), minusTwo = BigUInt192::Negate(two);
    // Negative numbers are in two's complement, so -1 has all six words full of ones.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(BigUInt192::Negate(BigUInt192::FromU64(1)).w[i], 0xFFFFFFFFu);
    struct Case {
        BigUInt192 x, y;
        i64 q, r;
    };
    // Division truncates toward zero and the remainder takes the sign of the dividend: -7 / 2
    // gives -3 and -1, since -3 * 2 - 1 = -7. FromU64 accepts no negative value, so expected
    // negatives are built with Negate.
    for (const Case& c : {Case{seven, two, 3, 1}, Case{minusSeven, two, -3, -1},
                          Case{seven, minusTwo, -3, 1}, Case{minusSeven, minusTwo, 3, -1}}) {
        BigUInt192 r = c.x;
        const BigUInt192 q = BigUInt192::DivModSigned(r, c.y);
        EXPECT_TRUE(q == (c.q < 0 ? BigUInt192::Negate(BigUInt192::FromU64(-c.q))
                                  : BigUInt192::FromU64(c.q)));
        EXPECT_TRUE(r == (c.r < 0 ? BigUInt192::Negate(BigUInt192::FromU64(-c.r))
                                  : BigUInt192::FromU64(c.r)));
    }
    EXPECT_TRUE(BigUInt192::Decrement(BigUInt192()) == BigUInt192::Negate(BigUInt192::FromU64(1)));
    // 2^40 has a lowest word of 0, which is less than 1, so the comparison must be decided by the
    // higher word.
    EXPECT_EQ(BigUInt192::Compare(BigUInt192::FromU64(1ull << 40), BigUInt192::FromU64(1)), 1);
}

// The product of two 64-bit values can need 128 bits, so it is widened before the reduction. m
// must not be zero.
u64 MulMod(u64 a, u64 b, u64 m) {
    return static_cast<u64>(static_cast<u128>(a) * b % m);
}

// Square and multiply, from the lowest exponent bit up. Starting with 1 % m makes the result 0 for
// a modulus of 1, also when the exponent is 0.
u64 ReferencePowMod(u64 b, u64 e, u64 m) {
    u64 r = 1 % m;
    for (b %= m; e; e >>= 1, b = MulMod(b, b, m))
        if (e & 1)
            r = MulMod(r, b, m);
    return r;
}

TEST(BigUInt192, PowModAndInverse) {
    // Textbook RSA with 3233 = 61 * 53: 65 encrypts to 2790, and the next check turns it back. The
    // exponents match because 17 * 2753 = 46801 = 15 * 3120 + 1, where 3120 = 60 * 52.
    EXPECT_TRUE(
        BigUInt192::EqualsSmall(BigUInt192::PowMod(BigUInt192::FromU64(65), BigUInt192::FromU64(17),
                                                   BigUInt192::FromU64(3233)),
                                2790));
    EXPECT_TRUE(BigUInt192::EqualsSmall(
        BigUInt192::PowMod(BigUInt192::FromU64(2790), BigUInt192::FromU64(2753),
                           BigUInt192::FromU64(3233)),
        65));
    EXPECT_TRUE(BigUInt192::EqualsSmall(
        BigUInt192::ModInverse(BigUInt192::FromU64(17), BigUInt192::FromU64(3120)), 2753));
    // 6 and 9 share the factor 3, so no inverse exists, and zero reports that.
    EXPECT_TRUE(BigUInt192::ModInverse(BigUInt192::FromU64(6), BigUInt192::FromU64(9)).IsZero());
    EXPECT_TRUE(
        BigUInt192::PowMod(BigUInt192::FromU64(5), BigUInt192::FromU64(3), BigUInt192()).IsZero());
    // An exponent larger than the modulus is used whole: 2^10 mod 7 = 2.
    EXPECT_TRUE(BigUInt192::EqualsSmall(
        BigUInt192::PowMod(BigUInt192::FromU64(2), BigUInt192::FromU64(10), BigUInt192::FromU64(7)),
        2));

    std::mt19937_64 random(3);
    for (int round = 0; round < 300; ++round) {
        // The shift varies the size of the modulus, and setting bit 1 keeps it at 2 or more, so
        // the reference never divides by zero.
        const u64 m = (random() >> (round % 40)) | 2;
        const u64 b = random(), e = random() >> (round % 60);
        EXPECT_EQ(To128(BigUInt192::PowMod(BigUInt192::FromU64(b), BigUInt192::FromU64(e),
                                           BigUInt192::FromU64(m))),
                  ReferencePowMod(b, e, m));
        EXPECT_EQ(TAVIK::PowMod64(b, e, m), ReferencePowMod(b, e, m));
        const BigUInt192 inverse =
            BigUInt192::ModInverse(BigUInt192::FromU64(b), BigUInt192::FromU64(m));
        // b and m are random and may share a factor, in which case the inverse is zero and there
        // is nothing to multiply back.
        if (!inverse.IsZero()) {
            EXPECT_EQ(MulMod(b % m, static_cast<u64>(To128(inverse)), m), 1u % m);
        }
    }
    // A 96-bit modulus.
    const BigUInt192 n = From128((u128{0x8000123456789ull} << 48) | 0xABCDEF012345ull);
    const BigUInt192 a = From128(0x1234567890ABCDEFull);
    const BigUInt192 inverse = BigUInt192::ModInverse(a, n);
    if (!inverse.IsZero()) {
        // n is too wide for the 64-bit reference, so the inverse is confirmed by multiplying back.
        // The product stays within 192 bits because a is below 2^61 and the inverse below n.
        // DivMod leaves the remainder in check.
        BigUInt192 check = BigUInt192::Multiply(a, inverse);
        BigUInt192::DivMod(check, n);
        EXPECT_TRUE(BigUInt192::EqualsSmall(check, 1));
    }
}

TEST(BigUInt192, Primality) {
    const u64 primes[] = {2,
                          3,
                          5,
                          71,
                          73,
                          65537,
                          2147483647ull,
                          4294967291ull,
                          (1ull << 61) - 1,
                          281474976710597ull /* largest below 2^48 */};
    // Apart from small cases, these are numbers that simple tests take for primes: 561 and 1105
    // are Carmichael numbers, and 3215031751 passes the strong test for bases 2, 3, 5 and 7.
    // 3825123056546413051 even passes it for the first nine prime bases, so a short list of bases
    // is not enough.
    const u64 composites[] = {0,
                              1,
                              4,
                              9,
                              561,
                              1105,
                              3215031751ull,
                              4294967297ull,
                              3825123056546413051ull,
                              65537ull * 65539ull};
    for (u64 p : primes) {
        EXPECT_TRUE(BigUInt192::IsPrime(BigUInt192::FromU64(p))) << p;
        EXPECT_TRUE(TAVIK::IsPrime64(p)) << p;
    }
    for (u64 c : composites) {
        EXPECT_FALSE(BigUInt192::IsPrime(BigUInt192::FromU64(c))) << c;
        EXPECT_FALSE(TAVIK::IsPrime64(c)) << c;
    }
    // 2^89 - 1 is prime; times 3 it is not.
    const BigUInt192 m89 = From128((u128{1} << 89) - 1);
    EXPECT_TRUE(BigUInt192::IsPrime(m89));
    EXPECT_FALSE(BigUInt192::IsPrime(BigUInt192::MultiplyWord(m89, 3, 0)));
    // The product of two 48-bit primes, as a modulus is.
    EXPECT_FALSE(BigUInt192::IsPrime(BigUInt192::Multiply(
        BigUInt192::FromU64(281474976710597ull), BigUInt192::FromU64(140737488355213ull))));
}

// ---- the context ----

TEST(Rsa96Context, MasksAndExponentFromThePassword) {
    RSA96CryptContext c;
    c.Initialize(nullptr);
    EXPECT_TRUE(BigUInt192::EqualsSmall(c.e, 65537));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(c.blockMask[i], 0u);
        EXPECT_EQ(c.keyMask[i], 0u);
    }
    c.Initialize(u"");
    EXPECT_TRUE(BigUInt192::EqualsSmall(c.e, 65537));

    // "a": register s = ~CRC-32("a") = 0x174841BC.
    c.Initialize(u"a");
    EXPECT_EQ(c.blockMask[0], 0xA2F9CC24u);  // 7 s
    // The first word is 7 times s, and each later one is 7 times the complement of the word
    // before, cut to 32 bits. Here ~0xA2F9CC24 is 0x5D0633DB, times 7 is 0x28B2B6AFD, and the
    // leading 2 drops off. The key mask runs the same way with 5, starting from ~s.
    EXPECT_EQ(c.blockMask[1], 0x8B2B6AFDu);  // 7 ~m0
    EXPECT_EQ(c.blockMask[2], 0x31D0130Eu);  // 7 ~m1
    EXPECT_EQ(c.keyMask[0], 0xE8B7BE43u);    // ~s
    EXPECT_EQ(c.keyMask[1], 0x746948ACu);    // 5 s
    EXPECT_EQ(c.keyMask[2], 0xB9F1949Fu);    // 5 ~k1
    // Three words cover the 96 bits of a block or key, so the fourth stays zero.
    EXPECT_EQ(c.blockMask[3] | c.keyMask[3], 0u);
    EXPECT_TRUE(BigUInt192::EqualsSmall(c.e, 0x10061));  // 0x61 | 0x10001 is prime

    // "Ab": 0x41 ^ 0x62 = 0x23; 0x10023 is not prime, the next prime is 0x1002B.
    c.Initialize(u"Ab");
    EXPECT_TRUE(BigUInt192::EqualsSmall(c.e, 0x1002B));
}

TEST(Rsa96Context, TextbookBlockLayout) {
    RSA96CryptContext c;
    c.Initialize(nullptr);
    // Setting the fields directly replaces the exponent from Initialize and gives a key small
    // enough to follow by hand.
    c.e = BigUInt192::FromU64(17);
    c.d = BigUInt192::FromU64(2753);
    c.n = BigUInt192::FromU64(3233);
    // The block is read with its lowest byte first, and the ten bytes not listed are zero, so its
    // value is 65.
    const u8 plain[11] = {65};
    u8 cipher[12];
    c.EncryptBlock(plain, cipher);
    // 2790 is 0x0AE6, stored as E6 0A and filled with zeros to 12 bytes.
    const u8 expected[12] = {0xE6, 0x0A};  // 2790
    EXPECT_EQ(std::memcmp(cipher, expected, 12), 0);
    u8 back[11];
    c.DecryptBlock(cipher, back);
    EXPECT_EQ(std::memcmp(back, plain, 11), 0);

    // The block masks are XORed over the three words.
    c.blockMask[0] = 0x01020304u;
    c.blockMask[2] = 0xFF000000u;
    c.EncryptBlock(plain, cipher);
    // Word 0 holds E6 0A 00 00 and its mask bytes are 04 03 02 01 in memory order, which gives E2
    // 09 02 01. The top byte of the mask for word 2 lands in the last byte of the block.
    const u8 masked[12] = {0xE2, 0x09, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xFF};
    EXPECT_EQ(std::memcmp(cipher, masked, 12), 0);
    c.DecryptBlock(cipher, back);
    EXPECT_EQ(std::memcmp(back, plain, 11), 0);
}

TEST(Rsa96Context, GeneratedKeyRoundTripsBetweenContexts) {
    RSA96CryptContext receiver, sender;
    receiver.Initialize(u"shared");
    sender.Initialize(u"shared");
    u8 publicKey[12];
    receiver.GenerateKey(publicKey);
    // The modulus is the product of two 48-bit primes, so it fits 12 bytes. It must also exceed
    // any 11-byte block, which is below 2^88, or decryption could not restore the plain value.
    EXPECT_GE(receiver.n.BitLength(), 94);
    EXPECT_LE(receiver.n.BitLength(), 96);
    sender.SetPublicKey(publicKey);
    EXPECT_TRUE(sender.n == receiver.n);
    // The sender receives only the modulus, so it can encrypt, but it has no private exponent to
    // decrypt with.
    EXPECT_TRUE(sender.d.IsZero());

    std::mt19937 random(5);
    for (int round = 0; round < 20; ++round) {
        u8 plain[11], cipher[12], back[11];
        for (u8& b : plain)
            b = static_cast<u8>(random());
        if (round == 0)
            std::memset(plain, 0xFF, 11);  // the largest block
        sender.EncryptBlock(plain, cipher);
        receiver.DecryptBlock(cipher, back);
        EXPECT_EQ(std::memcmp(back, plain, 11), 0);
    }

    // Another password reads the key and the blocks differently.
    RSA96CryptContext stranger;
    stranger.Initialize(u"other");
    stranger.SetPublicKey(publicKey);
    EXPECT_FALSE(stranger.n == receiver.n);
}

TEST(Rsa96Context, RandomPrimesHave48Bits) {
    for (int i = 0; i < 5; ++i) {
        const BigUInt192 p = RSA96CryptContext::RandomPrime();
        EXPECT_EQ(p.BitLength(), 48);
        EXPECT_TRUE(TAVIK::IsPrime64(static_cast<u64>(To128(p))));
    }
}

// ---- streams ----

struct KeyPair {
    RSA96CryptContext receiver;
    u8 publicKey[12];
    explicit KeyPair(const char16_t* password) {
        receiver.Initialize(password);
        receiver.GenerateKey(publicKey);
    }
};

TEST(Rsa96Stream, FiveBytesMakeOnePaddedBlock) {
    KeyPair keys(u"pw");
    MemoryFile sink;
    ZGLEncryptRSA96OutputStream out(&sink);
    out.Initialize(u"pw");
    out.SetPublicKey(keys.publicKey);
    EXPECT_EQ(out.Write("hello", 5), 5u);
    // Five bytes do not fill a block, so they wait in the stream until Flush pads and encrypts
    // them.
    EXPECT_TRUE(sink.Bytes().empty());
    EXPECT_EQ(out.Flush(), 12u);
    ASSERT_EQ(sink.Bytes().size(), 12u);

    MemoryFile source(sink.Bytes());
    ZGLDecryptRSA96InputStream in(&source);
    // Assigning through the base reference copies just the key, exponents and masks, and leaves
    // the stream's connection to source as it was.
    static_cast<RSA96CryptContext&>(in) = keys.receiver;
    u8 back[20];
    // A whole block comes back, with the 0xFF padding included. The stream does not record the
    // original length, so the reader has to know it.
    EXPECT_EQ(in.Read(back, 20), 11u);
    const u8 expected[11] = {'h', 'e', 'l', 'l', 'o', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(back, expected, 11), 0);
    EXPECT_EQ(in.Read(back, 20), 0u);
}

TEST(Rsa96Stream, FullBatchGoesOutAtOnce) {
    KeyPair keys(nullptr);
    MemoryFile sink;
    ZGLEncryptRSA96OutputStream out(&sink);
    out.Initialize(nullptr);
    out.SetPublicKey(keys.publicKey);
    // 132 bytes are 12 blocks of 11. They become 12 * 12 = 144 bytes in a single sink write, which
    // leaves nothing for Flush to do.
    const std::vector<u8> plain = crypt_test::PatternBytes(132, 1);
    EXPECT_EQ(out.Write(plain.data(), 132), 132u);
    EXPECT_EQ(sink.Bytes().size(), 144u);
    EXPECT_EQ(sink.writeCalls, 1u);
    EXPECT_EQ(out.Flush(), 0u);
    EXPECT_EQ(sink.writeCalls, 1u);
}

TEST(Rsa96Stream, RoundTripInPieces) {
    KeyPair keys(u"鍵");
    // The sizes lie on and around the 11-byte block and the 132-byte batch, and 1000 takes several
    // batches. Writing in steps of 17 makes the pieces cross block limits.
    for (std::size_t n : {1u, 11u, 12u, 131u, 133u, 1000u}) {
        const std::vector<u8> plain = crypt_test::PatternBytes(n, static_cast<u32>(n));
        MemoryFile sink;
        ZGLEncryptRSA96OutputStream out(&sink);
        out.Initialize(u"鍵");
        out.SetPublicKey(keys.publicKey);
        for (std::size_t at = 0; at < n; at += 17)
            EXPECT_EQ(
                out.Write(plain.data() + at, static_cast<u32>(std::min<std::size_t>(17, n - at))),
                static_cast<u32>(std::min<std::size_t>(17, n - at)));
        NBX_IGNORE_STATUS(out.Flush(), "the bytes written are checked below");
        // Rounds up to whole blocks: 12 bytes need (12 + 10) / 11 = 2, which gives 24 cipher
        // bytes.
        const std::size_t blocks = (n + 10) / 11;
        ASSERT_EQ(sink.Bytes().size(), blocks * 12);

        MemoryFile source(sink.Bytes());
        source.SetReadPiece(7);  // blocks arrive torn
        ZGLDecryptRSA96InputStream in(&source);
        static_cast<RSA96CryptContext&>(in) = keys.receiver;
        // The five spare bytes leave room for the last call, which still asks for five once
        // everything has been read. Reading in fives also makes the stream keep the rest of a
        // decrypted block between calls.
        std::vector<u8> back(blocks * 11 + 5);
        u32 total = 0;
        for (u32 got; (got = in.Read(back.data() + total, 5)) != 0;)
            total += got;
        ASSERT_EQ(total, blocks * 11);
        EXPECT_EQ(std::memcmp(back.data(), plain.data(), n), 0);
        for (std::size_t i = n; i < blocks * 11; ++i)
            EXPECT_EQ(back[i], 0xFF);
    }
}

TEST(Rsa96Stream, ShortSinkWriteIsReportedAndClassRecords) {
    KeyPair keys(nullptr);
    MemoryFile sink;
    // The first batch needs 144 bytes in the sink, more than the 100 allowed, so Write must return
    // 0 and not count the bytes it took in.
    sink.SetWriteLimit(100);
    ZGLEncryptRSA96OutputStream out(&sink);
    out.Initialize(nullptr);
    out.SetPublicKey(keys.publicKey);
    const std::vector<u8> plain = crypt_test::PatternBytes(200, 1);
    EXPECT_EQ(out.Write(plain.data(), 200), 0u);

    ZGLEncryptRSA96OutputStream unconnected;
    EXPECT_EQ(unconnected.Write(plain.data(), 5), 0u);
    EXPECT_EQ(unconnected.Flush(), 0u);

    ZGLDecryptRSA96InputStream in;
    EXPECT_STREQ(out.GetClassName(), "TAVIK::ZGLEncryptRSA96OutputStream");
    EXPECT_STREQ(in.GetClassName(), "TAVIK::ZGLDecryptRSA96InputStream");
    // The context is one of several bases and may sit at another address than the stream, so
    // DynamicCast has to return the same adjusted pointer as static_cast.
    EXPECT_EQ(out.DynamicCast(&RSA96CryptContext::classInfo),
              static_cast<RSA96CryptContext*>(&out));
    EXPECT_EQ(in.DynamicCast(&RSA96CryptContext::classInfo), static_cast<RSA96CryptContext*>(&in));
    EXPECT_TRUE(in.IsKindOf(&SSystem::SInputStream::classInfo));
    u8 b;
    EXPECT_EQ(in.Read(&b, 1), 0u);
}

}  // namespace
