/*
 * Checks a password cipher layer by layer: key derivation, the arithmetic on one 32-byte block,
 * the streams over it, a file format with a 24-byte header, and the random sources. The password
 * gives eight key words and a CRC-32; encryption XORs a word with its key word and multiplies it,
 * and the inverse multiplier is stored with the CRC XORed over it. So the password has to be set
 * first, then GenerateKey called to encrypt or SetStoredKey to decrypt. Streams pad the end to a
 * whole word and forget the real length, which the file header keeps.
 */
#include "codec/cipher/simple_crypt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codec/checksum/crc32.h"
#include "codec/cipher/big_uint192.h"
#include "codec/cipher/os_random.h"
#include "codec/cipher/randomizer.h"
#include "codec/cipher/simple_crypt_file.h"
#include "codec/cipher/simple_crypt_stream.h"
#include "codec/tests/crypt_test_files.h"

namespace {

using crypt_test::PatternBytes;
using nbx_test::MemoryFile;
using TAVIK::ZGLDecrypt32File;
using TAVIK::ZGLDecrypt32InputStream;
using TAVIK::ZGLEncrypt32FileWriter;
using TAVIK::ZGLEncrypt32OutputStream;
using TAVIK::ZGLSimpleCrypt32Context;

u32 LoadLE32(const u8* p) {
    // Each byte is widened to u32 before its shift, because a top byte of 0x80 or more would reach
    // the sign bit of an int. Going byte by byte keeps the result independent of host byte order
    // and of p's alignment.
    return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24;
}

// ---- key derivation ----

TEST(SimpleCryptKey, DerivedFromThePasswordBytes) {
    ZGLSimpleCrypt32Context c;
    c.Initialize(u"a");
    // ~'a' = 0x9E, then 7 * 0x9E, 54 * 0x9E, 127 * 0x9E (low bytes) as the
    // factor steps after each pass over the one password byte.
    EXPECT_EQ(c.key[0], 0x6254529Eu);
    EXPECT_EQ(c.checkValue, 0xE8B7BE43u);  // CRC-32 of "a"

    // 32 bytes: every key byte gets one byte and the second pass, factor 7
    // throughout: 0xBE ^ (7 * 0xBE & 0xFF) = 0x8C.
    std::u16string a32(32, u'A');
    // The context is reused on purpose: Initialize has to start from a cleared key, or bytes of
    // the former password would show up in the XORed result.
    c.Initialize(a32.c_str());
    for (u32 word : c.key)
        EXPECT_EQ(word, 0x8C8C8C8Cu);
    // 33 bytes: the last folds into byte 0 (0xBE ^ 0xBE) and the second
    // pass covers bytes 1-31 only.
    std::u16string a33(33, u'A');
    c.Initialize(a33.c_str());
    // Byte 0 is the low byte of word 0, so just the last two hex digits are zero.
    EXPECT_EQ(c.key[0], 0x8C8C8C00u);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(c.key[i], 0x8C8C8C8Cu);

    // Non-ASCII text keys from its UTF-8 bytes (E9 8D B5).
    c.Initialize(u"鍵");
    EXPECT_EQ(c.checkValue, 0x6C549338u);
    // Low byte first: ~E9 = 16, ~8D = 72, ~B5 = 4A, then the second pass begins with factor 7: 7 *
    // 0x16 = 0x9A.
    EXPECT_EQ(c.key[0], 0x9A4A7216u);
}

TEST(SimpleCryptKey, EmptyPasswordGivesZeroKeyAndCheck) {
    // The cast gives both list entries one type; a bare nullptr would stop the loop's element type
    // from being deduced.
    for (const char16_t* password : {static_cast<const char16_t*>(nullptr), u""}) {
        ZGLSimpleCrypt32Context c;
        // Non-zero values go in first, so the checks below can tell a field that Initialize resets
        // from one it leaves alone.
        c.multiplier = 12345;
        c.fill = 9;
        c.Initialize(password);
        for (u32 word : c.key)
            EXPECT_EQ(word, 0u);
        EXPECT_EQ(c.checkValue, 0u);
        EXPECT_EQ(c.fill, 0u);
        EXPECT_EQ(c.multiplier, 12345u);  // untouched
    }
}

TEST(SimpleCryptKey, GeneratedMultiplierIsAnOddInverse) {
    ZGLSimpleCrypt32Context c;
    c.Initialize(u"password");
    // The returned number is the decrypting multiplier XORed with checkValue, while the context
    // itself keeps the encrypting one. That is why Initialize has to come before GenerateKey.
    const u32 stored = c.GenerateKey();
    const u32 m = stored ^ c.checkValue;
    EXPECT_EQ(m & 1, 1u);
    // The u32 product wraps modulo 2^32, so 1 means the two multipliers undo each other. Only odd
    // numbers have such an inverse, hence the check on bit 0.
    EXPECT_EQ(m * c.multiplier, 1u);
    // Fresh material from the system each time (equal by chance: 2^-31).
    ZGLSimpleCrypt32Context other;
    // The same password gives the same key and check value, so a different stored number can only
    // come from a different multiplier.
    other.Initialize(u"password");
    EXPECT_NE(other.GenerateKey(), stored);
}

TEST(OsRandom, SystemSourceAnswers) {
    u8 a[64] = {}, b[64] = {};
    ASSERT_TRUE(os_random::FillRandom(a, sizeof(a)));
    ASSERT_TRUE(os_random::FillRandom(b, sizeof(b)));
    // Both buffers start as zeros, so a call that reported success without writing would leave
    // them equal and fail here.
    EXPECT_NE(std::memcmp(a, b, sizeof(a)), 0);
    EXPECT_TRUE(os_random::FillRandom(a, 0));
}

TEST(ExtendedGcd, InverseModulo2To32) {
    struct Case {
        u64 a;
        u64 gcd;
    };
    // The other operand is fixed at 2^32. Odd inputs give 1; 6 shares a factor 2 with it; 0 gives
    // 2^32 itself, which needs the u64 field.
    for (const Case& t : {Case{1, 1}, Case{3, 1}, Case{0xFFFFFFFFu, 1}, Case{0x12345679u, 1},
                          Case{6, 2}, Case{0x80000000u, 0x80000000u}, Case{0, 0x100000000ull}}) {
        const TAVIK::ExtendedGcdResult r = TAVIK::ExtendedGcd64(t.a);
        EXPECT_EQ(r.gcd, t.gcd) << t.a;
        // The coefficient is checked through its low 32 bits, which also makes a negative one
        // usable as a multiplier. For input 0 both sides become 0, as 2^32 truncates to 0.
        EXPECT_EQ(static_cast<u32>(t.a) * static_cast<u32>(r.coefficient), static_cast<u32>(t.gcd))
            << t.a;
    }
    // 3 * 0xAAAAAAAB = 0x200000001, whose low 32 bits are 1.
    EXPECT_EQ(static_cast<u32>(TAVIK::ExtendedGcd64(3).coefficient), 0xAAAAAAABu);
}

// ---- the cipher's layout ----

TEST(SimpleCryptBlock, WordsAreXoredWithTheKeyThenMultiplied) {
    ZGLSimpleCrypt32Context c;
    c.Initialize(nullptr);  // zero key: only the multiplication is left
    c.multiplier = 3;
    const u8 plain[8] = {0x04, 0x03, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(c.block, plain, 8);
    // Bytes 5-7 are not cleared by EncryptBlock: the 0xFF values there take part in the second
    // word. A caller who wants zero padding has to write it first.
    c.fill = 5;  // the fill rounds up to whole words: 8 bytes
    EXPECT_EQ(c.EncryptBlock(), 8u);
    EXPECT_EQ(c.fill, 0u);
    // Little-endian 04 03 02 01 is 0x01020304, and three times that is 0x0306090C. In the next
    // word 3 * 0xFFFFFFFF wraps to 0xFFFFFFFD.
    EXPECT_EQ(LoadLE32(c.block), 0x0306090Cu);
    EXPECT_EQ(LoadLE32(c.block + 4), 0xFFFFFFFDu);
    c.multiplier = 0xAAAAAAABu;  // 3^-1 modulo 2^32
    // The fill has to be set again, since encrypting reset it to 0 and DecryptBlock takes its byte
    // count from it.
    c.fill = 8;
    EXPECT_EQ(c.DecryptBlock(), 8u);
    EXPECT_EQ(std::memcmp(c.block, plain, 8), 0);

    // With a key, word i is XORed with key word i before multiplying.
    c.Initialize(u"a");
    // With multiplier 1 and a zero block, the output is the bare key words. It is set after
    // Initialize, which does not touch the multiplier.
    c.multiplier = 1;
    std::memset(c.block, 0, 32);
    c.fill = 32;
    c.EncryptBlock();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(LoadLE32(c.block + 4 * i), c.key[i]);
}

// ---- streams ----

std::vector<u8> EncipherThroughStream(const std::vector<u8>& plain, const char16_t* password,
                                      u32* storedKey, u32 piece) {
    // The sink is declared before the stream, so it outlives the stream that holds its address.
    MemoryFile sink;
    ZGLEncrypt32OutputStream out(&sink);
    out.Initialize(password);
    *storedKey = out.GenerateKey();
    // The pieces are consecutive and the last may be shorter. A piece of 0 would never advance, so
    // callers must pass at least 1.
    for (std::size_t at = 0; at < plain.size(); at += piece) {
        const u32 n = static_cast<u32>(std::min<std::size_t>(piece, plain.size() - at));
        EXPECT_EQ(out.Write(plain.data() + at, n), n);
    }
    // Up to 31 bytes can still wait in the block after the last Write; Flush pads them to a whole
    // word and sends them. Without it the tail would be missing from the sink.
    EXPECT_EQ(out.Flush(), NBX_SUCCESS);
    return sink.Bytes();
}

std::vector<u8> DecipherThroughStream(const std::vector<u8>& cipher, const char16_t* password,
                                      u32 storedKey, u32 piece) {
    MemoryFile source(cipher);
    // This piece size applies to the inner source; the sizes requested from the stream are chosen
    // separately in the loop below.
    source.SetReadPiece(piece);
    ZGLDecrypt32InputStream in(&source);
    in.Initialize(password);
    // The stored key is unmasked with the password's check value, so Initialize has to run first.
    in.SetStoredKey(storedKey);
    std::vector<u8> plain;
    u8 buffer[100];
    // Request sizes vary between 1 and 97, which fits the 100-byte buffer and never asks for 0, so
    // a result of 0 means the end. With full reads they run 1, 2, 4, 8, 16, 32, 64, then 31 (127 %
    // 97 = 30).
    for (u32 got; (got = in.Read(buffer, 1 + static_cast<u32>(plain.size() % 97))) != 0;)
        plain.insert(plain.end(), buffer, buffer + got);
    return plain;
}

TEST(SimpleCryptStream, ThirtyThreeBytesBecomeThirtySix) {
    const std::vector<u8> plain = PatternBytes(33, 5);
    u32 key = 0;
    const std::vector<u8> cipher = EncipherThroughStream(plain, u"secret", &key, 33);
    ASSERT_EQ(cipher.size(), 36u);
    std::vector<u8> expected = plain;
    // One full block of 32 bytes plus a last word holding byte 33 and three zeros. The stream
    // cannot tell padding from data, so the zeros come back too.
    expected.insert(expected.end(), 3, 0);
    EXPECT_EQ(DecipherThroughStream(cipher, u"secret", key, 0), expected);
}

TEST(SimpleCryptStream, RoundTripsAtManyLengthsAndPieceSizes) {
    // The lengths sit on and beside the word, the 32-byte block and 512, where carrying a partial
    // block over between calls is most likely to go wrong.
    for (std::size_t n : {0u, 1u, 4u, 31u, 32u, 511u, 512u, 513u, 544u, 5000u}) {
        const std::vector<u8> plain = PatternBytes(n, static_cast<u32>(n));
        for (u32 piece : {1u, 7u, 32u, 1000u}) {
            u32 key = 0;
            const std::vector<u8> cipher = EncipherThroughStream(plain, u"pw", &key, piece);
            // Rounds up to whole words whatever the piece size: 511 gives 512, 513 gives 516, and
            // 0 stays 0.
            ASSERT_EQ(cipher.size(), (n + 3) / 4 * 4);
            // Below 8 bytes the comparison would read past the end of the plain data.
            if (n >= 8) {
                EXPECT_NE(std::memcmp(cipher.data(), plain.data(), 8), 0);
            }
            std::vector<u8> back =
                DecipherThroughStream(cipher, u"pw", key, piece == 1000 ? 0 : 13);
            ASSERT_EQ(back.size(), cipher.size());
            // Drops the zero padding before comparing, up to 3 bytes.
            back.resize(n);
            EXPECT_EQ(back, plain) << n << " in pieces of " << piece;
        }
    }
}

TEST(SimpleCryptStream, WrongPasswordGivesOtherBytes) {
    const std::vector<u8> plain = PatternBytes(100, 1);
    u32 key = 0;
    const std::vector<u8> cipher = EncipherThroughStream(plain, u"right", &key, 100);
    // Nothing signals the mistake: a wrong password changes the key words and also unmasks a
    // different multiplier, and the stream simply returns what that yields.
    std::vector<u8> back = DecipherThroughStream(cipher, u"wrong", key, 0);
    back.resize(100);
    EXPECT_NE(back, plain);
}

TEST(SimpleCryptStream, ShortSinkWriteIsReported) {
    MemoryFile sink;
    sink.SetWriteLimit(40);  // the second block does not fit
    ZGLEncrypt32OutputStream out(&sink);
    out.Initialize(u"x");
    out.GenerateKey();
    const std::vector<u8> plain = PatternBytes(100, 2);
    // These 10 bytes stay in the block, so the call succeeds before the sink has seen anything.
    EXPECT_EQ(out.Write(plain.data(), 10), 10u);
    // Block 1 (bytes 0-31) goes out; block 2 (32-63) is refused: of this
    // call's bytes only 10-31 count.
    EXPECT_EQ(out.Write(plain.data() + 10, 90), 22u);
    // The first 8 bytes of the refused block did reach the sink, though Write does not count them.
    EXPECT_EQ(sink.Bytes().size(), 40u);

    ZGLEncrypt32OutputStream unconnected;
    // Five bytes would fit in the block, so a result of 0 shows that a stream without a sink
    // refuses data instead of holding it. Flush then has nothing to send and succeeds.
    EXPECT_EQ(unconnected.Write(plain.data(), 5), 0u);
    EXPECT_EQ(unconnected.Flush(), NBX_SUCCESS);
}

TEST(SimpleCryptStream, ClassRecords) {
    ZGLEncrypt32OutputStream out;
    ZGLDecrypt32InputStream in;
    EXPECT_STREQ(out.GetClassName(), "TAVIK::ZGLEncrypt32OutputStream");
    EXPECT_STREQ(in.GetClassName(), "TAVIK::ZGLDecrypt32InputStream");
    EXPECT_TRUE(out.IsKindOf(&SSystem::SOutputStream::classInfo));
    EXPECT_TRUE(in.IsKindOf(&SSystem::SInputStream::classInfo));
    // The context is a second base class and may lie at another address than the object, so the
    // cast has to return the adjusted pointer.
    EXPECT_EQ(out.DynamicCast(&ZGLSimpleCrypt32Context::classInfo),
              static_cast<ZGLSimpleCrypt32Context*>(&out));
    EXPECT_EQ(in.DynamicCast(&ZGLSimpleCrypt32Context::classInfo),
              static_cast<ZGLSimpleCrypt32Context*>(&in));
}

// ---- the "scpd" file ----

// Writes `plain` through a writer opened at `offset` of a fresh file.
std::vector<u8> WriteScpd(const std::vector<u8>& plain, const char16_t* password,
                          std::size_t offset = 0, u32 piece = 1000) {
    MemoryFile file(std::vector<u8>(offset, 0xEE));
    // The writer begins at the inner file's current position, so the file has to stand behind the
    // filler bytes before Open.
    file.Seek(0, SSystem::kSeekEnd);
    ZGLEncrypt32FileWriter writer;
    EXPECT_EQ(writer.Open(&file, false, password), NBX_SUCCESS);
    for (std::size_t at = 0; at < plain.size(); at += piece) {
        const u32 n = static_cast<u32>(std::min<std::size_t>(piece, plain.size() - at));
        EXPECT_EQ(writer.Write(plain.data() + at, n), n);
    }
    // Counts the bytes handed in, without the header or the padding.
    EXPECT_EQ(writer.GetLength(), plain.size());
    EXPECT_EQ(writer.Close(), NBX_SUCCESS);
    EXPECT_FALSE(writer.IsOpen());
    // Close goes back to fill in the header, then has to return to the end so that the owner of
    // the file can append after it.
    EXPECT_EQ(file.GetPosition(), file.Bytes().size());  // left at the end
    return file.Bytes();
}

TEST(ScpdFile, HeaderLayout) {
    const std::vector<u8> plain = PatternBytes(1000, 9);
    const std::vector<u8> bytes = WriteScpd(plain, u"key");
    // 1000 is a multiple of 4, so no padding is added. The header holds the tag at 0, the stored
    // key at 4, the length at 8 and zeros from 16.
    ASSERT_EQ(bytes.size(), 24u + 1000u);
    EXPECT_EQ(std::memcmp(bytes.data(), "scpd", 4), 0);
    u64 length = 0;
    for (int i = 0; i < 8; ++i)
        length |= u64{bytes[8 + i]} << (8 * i);
    EXPECT_EQ(length, 1000u);
    for (int i = 16; i < 24; ++i)
        EXPECT_EQ(bytes[i], 0);

    // The data are the stream cipher's output under the stored key.
    const u32 stored = LoadLE32(bytes.data() + 4);
    ZGLSimpleCrypt32Context c;
    c.Initialize(u"key");
    c.SetStoredKey(stored);
    std::vector<u8> data(bytes.begin() + 24, bytes.end());
    // The count is in words: 8 words are the 32 bytes of one block, which uses each key word once.
    c.DecryptWords(data.data(), 8);
    EXPECT_EQ(std::memcmp(data.data(), plain.data(), 32), 0);
}

TEST(ScpdFile, RandomAccessReadsMatchSequentialOnes) {
    const std::vector<u8> plain = PatternBytes(10000, 4);
    MemoryFile file(WriteScpd(plain, u"pass", 0, 77));
    ZGLDecrypt32File reader;
    ASSERT_EQ(reader.Open(&file, false, u"pass"), NBX_SUCCESS);
    EXPECT_EQ(reader.GetLength(), 10000u);
    EXPECT_TRUE(reader.IsSeekable());

    std::vector<u8> all(10000);
    EXPECT_EQ(reader.Read(all.data(), 10000), 10000u);
    EXPECT_EQ(all, plain);
    u8 extra[4];
    // At the end a read gives 0, and the bytes of the padding are never handed out.
    EXPECT_EQ(reader.Read(extra, 4), 0u);

    // Offsets lie on and next to 32, 256 and 4096, and some jump backwards, so bytes buffered by
    // an earlier read must not be returned for a new position.
    for (u64 at : {100u, 0u, 31u, 32u, 255u, 256u, 4095u, 4096u, 4100u, 9999u, 5000u}) {
        for (u32 n : {1u, 33u, 300u, 5000u}) {
            EXPECT_EQ(reader.Seek(static_cast<i64>(at), SSystem::kSeekBegin), at);
            std::vector<u8> got(n);
            // Reads stop at the length: from 9999 even a request for 5000 gives 1 byte.
            const u32 expected = static_cast<u32>(std::min<u64>(n, 10000 - at));
            ASSERT_EQ(reader.Read(got.data(), n), expected);
            EXPECT_EQ(std::memcmp(got.data(), plain.data() + at, expected), 0) << at << "+" << n;
            EXPECT_EQ(reader.GetPosition(), at + expected);
        }
    }
}

TEST(ScpdFile, SeekStaysWithinTheLength) {
    MemoryFile file(WriteScpd(PatternBytes(1000, 1), u""));
    ZGLDecrypt32File reader;
    ASSERT_EQ(reader.Open(&file, false, u""), NBX_SUCCESS);
    // An out-of-range target is clamped, not refused, and the return value is the position
    // actually reached. Each relative seek below starts from the result of the one before.
    EXPECT_EQ(reader.Seek(5000, SSystem::kSeekBegin), 1000u);
    EXPECT_EQ(reader.Seek(-10, SSystem::kSeekCurrent), 990u);
    EXPECT_EQ(reader.Seek(-2000, SSystem::kSeekCurrent), 0u);
    EXPECT_EQ(reader.Seek(-1, SSystem::kSeekEnd), 999u);
    // From 999 this sum does not fit in an i64, so the clamp cannot be a comparison made after a
    // plain signed addition.
    EXPECT_EQ(reader.Seek(INT64_MAX, SSystem::kSeekCurrent), 1000u);
    EXPECT_EQ(reader.Seek(INT64_MIN, SSystem::kSeekEnd), 0u);
}

TEST(ScpdFile, LengthsNotMultipleOfFourAndTheEmptyFile) {
    for (std::size_t n : {0u, 1u, 3u, 5u, 33u, 4097u}) {
        const std::vector<u8> plain = PatternBytes(n, 8);
        const std::vector<u8> bytes = WriteScpd(plain, u"k", 0, 3);
        // An empty input leaves just the 24 header bytes; 5 bytes take 24 + 8 = 32.
        EXPECT_EQ(bytes.size(), 24 + (n + 3) / 4 * 4);
        MemoryFile file(bytes);
        ZGLDecrypt32File reader;
        ASSERT_EQ(reader.Open(&file, false, u"k"), NBX_SUCCESS);
        std::vector<u8> back(n + 10);
        // Asks for 10 bytes more than exist: the header's length, not the file size, ends the read
        // and hides the padding.
        EXPECT_EQ(reader.Read(back.data(), static_cast<u32>(n + 10)), n);
        back.resize(n);
        EXPECT_EQ(back, plain);
    }
}

TEST(ScpdFile, WriterStartsWhereTheInnerFileStands) {
    const std::vector<u8> plain = PatternBytes(300, 2);
    const std::vector<u8> bytes = WriteScpd(plain, u"k", 10);
    ASSERT_EQ(bytes.size(), 10u + 24u + 300u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(bytes[i], 0xEE);
    EXPECT_EQ(std::memcmp(bytes.data() + 10, "scpd", 4), 0);
    // Offset 18 is 10 filler bytes plus 8, the low byte of the length. 300 is 0x012C, so 0x2C
    // comes first and 0x01 next.
    EXPECT_EQ(bytes[18], 300 & 0xFF);
    EXPECT_EQ(bytes[19], 300 >> 8);

    MemoryFile file(bytes);
    // The reader also takes the header from the current position, and its data offsets count from
    // there rather than from the start of the file.
    file.Seek(10, SSystem::kSeekBegin);
    ZGLDecrypt32File reader;
    ASSERT_EQ(reader.Open(&file, false, u"k"), NBX_SUCCESS);
    std::vector<u8> back(300);
    EXPECT_EQ(reader.Read(back.data(), 300), 300u);
    EXPECT_EQ(back, plain);
}

TEST(ScpdFile, LargeFileGoesOutInBatches) {
    const std::vector<u8> plain = PatternBytes(0x10000 * 3 + 123, 6);
    MemoryFile file;
    ZGLEncrypt32FileWriter writer;
    ASSERT_EQ(writer.Open(&file, false, u"big"), NBX_SUCCESS);
    // Write accepts the whole amount, including the 40 bytes that are only queued so far.
    EXPECT_EQ(writer.Write(plain.data(), 0x10000 + 40), 0x10000u + 40);
    // The first batch is out; the rest waits in the queue.
    EXPECT_EQ(file.Bytes().size(), 24u + 0x10000u);
    EXPECT_EQ(
        writer.Write(plain.data() + 0x10000 + 40, static_cast<u32>(plain.size() - 0x10000 - 40)),
        plain.size() - 0x10000 - 40);
    EXPECT_EQ(writer.Close(), NBX_SUCCESS);
    // 3 * 0x10000 + 123 = 196731 bytes round up to 196732. The last 123 leave the queue only at
    // Close.
    EXPECT_EQ(file.Bytes().size(), 24 + (plain.size() + 3) / 4 * 4);

    file.Seek(0, SSystem::kSeekBegin);
    ZGLDecrypt32File reader;
    ASSERT_EQ(reader.Open(&file, false, u"big"), NBX_SUCCESS);
    std::vector<u8> back(plain.size());
    EXPECT_EQ(reader.Read(back.data(), static_cast<u32>(back.size())), plain.size());
    EXPECT_EQ(back, plain);
}

TEST(ScpdFile, WrongPasswordReadsOtherBytesWithoutError) {
    const std::vector<u8> plain = PatternBytes(200, 3);
    MemoryFile file(WriteScpd(plain, u"right"));
    ZGLDecrypt32File reader;
    // The header holds nothing to test a password against: the check value merely masks the
    // multiplier. Open therefore succeeds, and a caller has to recognise bad data itself.
    ASSERT_EQ(reader.Open(&file, false, u"wrong"), NBX_SUCCESS);
    std::vector<u8> back(200);
    EXPECT_EQ(reader.Read(back.data(), 200), 200u);
    EXPECT_NE(back, plain);
}

TEST(ScpdFile, DuplicateReadsTheSameDataFromTheStart) {
    const std::vector<u8> plain = PatternBytes(5000, 12);
    MemoryFile file(WriteScpd(plain, u"dup"));
    ZGLDecrypt32File reader;
    ASSERT_EQ(reader.Open(&file, false, u"dup"), NBX_SUCCESS);
    EXPECT_EQ(reader.Seek(1234, SSystem::kSeekBegin), 1234u);
    SSystem::SFileInterface* copy = reader.Duplicate();
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetClassName(), "TAVIK::ZGLDecrypt32File");
    // The copy starts at 0 and does not take over the original's 1234.
    EXPECT_EQ(copy->GetPosition(), 0u);
    std::vector<u8> back(5000);
    EXPECT_EQ(copy->Read(back.data(), 5000), 5000u);
    EXPECT_EQ(back, plain);
    // The caller owns the copy. Deleting it must leave the original's inner file usable, as the
    // read below shows.
    delete copy;
    // The original is undisturbed.
    u8 byte = 0;
    EXPECT_EQ(reader.Read(&byte, 1), 1u);
    EXPECT_EQ(byte, plain[1234]);
}

TEST(ScpdFile, HeadersThatDoNotMatchTheDataAreRefused) {
    const std::vector<u8> good = WriteScpd(PatternBytes(100, 1), u"k");
    // One reader serves the whole test, so each refused Open has to leave it closed and ready for
    // the next; the good file at the end proves that.
    ZGLDecrypt32File reader;

    EXPECT_EQ(reader.Open(nullptr, false, u"k"), NBX_FAILURE);
    {
        // One byte short of the 24-byte header.
        MemoryFile shortFile(std::vector<u8>(good.begin(), good.begin() + 23));
        EXPECT_EQ(reader.Open(&shortFile, false, u"k"), NBX_FAILURE);
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_EQ(reader.GetLength(), 0u);
    }
    {
        std::vector<u8> badTag = good;
        badTag[3] = 'x';
        MemoryFile file(badTag);
        EXPECT_EQ(reader.Open(&file, false, u"k"), NBX_FAILURE);
    }
    {
        // Cut inside the data: the header's length is more than is there.
        MemoryFile cut(std::vector<u8>(good.begin(), good.end() - 1));
        EXPECT_EQ(reader.Open(&cut, false, u"k"), NBX_FAILURE);
    }
    {
        // A length near 2^64 must not wrap round the check.
        std::vector<u8> huge = good;
        // Guards the fill below, which writes to bytes 8-15.
        ASSERT_GE(huge.size(), 24u);
        std::fill(huge.begin() + 8, huge.begin() + 16, u8{0xFF});
        MemoryFile file(huge);
        EXPECT_EQ(reader.Open(&file, false, u"k"), NBX_FAILURE);
        // Now 2^64 - 2. Rounding up with (n + 3) / 4 * 4 wraps both lengths to 0, so a check made
        // on the rounded value would let them pass.
        huge[8] = 0xFE;
        MemoryFile file2(huge);
        EXPECT_EQ(reader.Open(&file2, false, u"k"), NBX_FAILURE);
    }
    {
        MemoryFile file(good);
        EXPECT_EQ(reader.Open(&file, false, u"k"), NBX_SUCCESS);
    }
}

TEST(ScpdFile, DataCutShortOnAnUnmeasuredFileEndsTheRead) {
    const std::vector<u8> plain = PatternBytes(5000, 3);
    std::vector<u8> bytes = WriteScpd(plain, u"k");
    bytes.resize(24 + 4100 + 2);  // cut, with a torn word at the end
    MemoryFile file(bytes);
    file.SetHidesLength(true);  // Open cannot measure it and trusts the header
    ZGLDecrypt32File reader;
    ASSERT_EQ(reader.Open(&file, false, u"k"), NBX_SUCCESS);
    std::vector<u8> back(5000);
    // Only whole words that are there come out; nothing is made up.
    EXPECT_EQ(reader.Read(back.data(), 5000), 4100u);
    EXPECT_EQ(std::memcmp(back.data(), plain.data(), 4100), 0);
    EXPECT_EQ(reader.Read(back.data(), 5000), 0u);
    // Seeking is still bounded by the header's 5000, not by the data present, so 4098 and 4200 are
    // both accepted. Reads there give the 2 bytes left before 4100, and then none.
    EXPECT_EQ(reader.Seek(4098, SSystem::kSeekBegin), 4098u);
    EXPECT_EQ(reader.Read(back.data(), 10), 2u);
    EXPECT_EQ(reader.Seek(4200, SSystem::kSeekBegin), 4200u);
    EXPECT_EQ(reader.Read(back.data(), 10), 0u);
    // Running short is not a lasting error: after a seek back, reads work again.
    EXPECT_EQ(reader.Seek(40, SSystem::kSeekBegin), 40u);
    EXPECT_EQ(reader.Read(back.data(), 10), 10u);
    EXPECT_EQ(std::memcmp(back.data(), plain.data() + 40, 10), 0);
}

TEST(ScpdFile, OwnedInnerFileIsDeletedOnClose) {
    // Static because a local class cannot use the automatic variables of the function around it.
    static int deleted = 0;
    class CountingFile : public MemoryFile {
    public:
        using MemoryFile::MemoryFile;
        ~CountingFile() override { ++deleted; }
    };
    const std::vector<u8> bytes = WriteScpd(PatternBytes(10, 1), u"k");
    {
        ZGLDecrypt32File reader;
        ASSERT_EQ(reader.Open(new CountingFile(bytes), true, u"k"), NBX_SUCCESS);
    }
    EXPECT_EQ(deleted, 1);
    {
        ZGLDecrypt32File reader;
        EXPECT_EQ(reader.Open(new CountingFile(std::vector<u8>(5)), true, u"k"), NBX_FAILURE);
        // Checked while the reader is still alive: a failed Open deletes the file it was given at
        // once, so the caller must not delete it again.
        EXPECT_EQ(deleted, 2);
    }
    {
        ZGLEncrypt32FileWriter writer;
        ASSERT_EQ(writer.Open(new CountingFile(), true, u"k"), NBX_SUCCESS);
        EXPECT_EQ(writer.Write("abc", 3), 3u);
    }
    // The writer was never closed by hand; its destructor releases the owned file.
    EXPECT_EQ(deleted, 3);
}

TEST(ScpdFile, WriterReportsShortWrites) {
    {
        MemoryFile file;
        file.SetWriteLimit(10);
        ZGLEncrypt32FileWriter writer;
        // Open writes a header straight away, so a sink that takes only 10 of the 24 bytes fails
        // here and not at the first Write.
        EXPECT_EQ(writer.Open(&file, false, u"k"), NBX_FAILURE);
        EXPECT_FALSE(writer.IsOpen());
        EXPECT_EQ(writer.Write("abc", 3), 0u);
    }
    {
        MemoryFile file;
        // Room for the header and half of the first batch.
        file.SetWriteLimit(24 + 0x8000);
        ZGLEncrypt32FileWriter writer;
        ASSERT_EQ(writer.Open(&file, false, u"k"), NBX_SUCCESS);
        const std::vector<u8> plain = PatternBytes(0x20000, 1);
        const u32 taken = writer.Write(plain.data(), static_cast<u32>(plain.size()));
        // The result counts bytes accepted into the queue, including the failed batch, so it is no
        // measure of what reached the file. The error shows in the count being below 0x20000 and
        // in Close.
        EXPECT_EQ(taken, 0x10000u);  // the first batch failed
        EXPECT_EQ(writer.Close(), NBX_FAILURE);
    }
    {
        // The final header cannot be written where the writer began.
        MemoryFile file(std::vector<u8>(10));
        file.Seek(10, SSystem::kSeekBegin);
        ZGLEncrypt32FileWriter writer;
        ASSERT_EQ(writer.Open(&file, false, u"k"), NBX_SUCCESS);
        EXPECT_EQ(writer.Write("abcdef", 6), 6u);
        // Set after Open and Write, so that only the move back to the header at Close is refused.
        file.SetSeeking(MemoryFile::Seeking::RefusesMoves);
        EXPECT_EQ(writer.Close(), NBX_FAILURE);
    }
}

TEST(ScpdFile, WriterOperationsWhileOpenAndClassRecords) {
    MemoryFile file;
    ZGLEncrypt32FileWriter writer;
    ASSERT_EQ(writer.Open(&file, false, u"k"), NBX_SUCCESS);
    EXPECT_FALSE(writer.IsSeekable());
    EXPECT_EQ(writer.Write("0123456789", 10), 10u);
    EXPECT_EQ(writer.GetLength(), 10u);
    // A seek does not move an open writer; it just reports the current position, since output goes
    // strictly forward.
    EXPECT_EQ(writer.Seek(0, SSystem::kSeekBegin), 10u);
    EXPECT_EQ(writer.GetPosition(), 10u);
    EXPECT_EQ(writer.SetEndOfFile(), NBX_FAILURE);
    u8 b;
    EXPECT_EQ(writer.Read(&b, 1), 0u);
    SSystem::SFileInterface* copy = writer.Duplicate();
    ASSERT_NE(copy, nullptr);
    // The writer's copy is a fresh, closed object, so two writers never share one output file.
    EXPECT_EQ(copy->Write("x", 1), 0u);  // not open
    EXPECT_STREQ(copy->GetClassName(), "TAVIK::ZGLEncrypt32FileWriter");
    // Goes from the file interface to the object and on to the stream base, which must end at the
    // same subobject as the direct conversion.
    EXPECT_EQ(nbxCast<SSystem::SOutputStream>(copy->AsObject()),
              static_cast<SSystem::SOutputStream*>(copy));
    delete copy;
    EXPECT_EQ(writer.Close(), NBX_SUCCESS);

    ZGLDecrypt32File reader;
    EXPECT_EQ(reader.Write("x", 1), 0u);
    EXPECT_EQ(reader.SetEndOfFile(), NBX_FAILURE);
    // Unlike a writer, a closed reader gives no copy, so callers have to test for null.
    EXPECT_EQ(reader.Duplicate(), nullptr);  // not open
}

// ---- the randomiser ----

TEST(Randomizer, StepAndRangeReduction) {
    // The three values fit state * 251 + 9685387 modulo 2^32; the last one is -1 * 251 plus the
    // constant.
    EXPECT_EQ(ZerovaCL::ZCLRandomizer::Step(0), 9685387u);
    EXPECT_EQ(ZerovaCL::ZCLRandomizer::Step(1), 9685638u);
    EXPECT_EQ(ZerovaCL::ZCLRandomizer::Step(0xFFFFFFFFu), 9685387u - 251u);
    EXPECT_EQ(ZerovaCL::ZCLRandomizer::Reduce(0x12345678u, 0), 0x12345678u);
    // Ranges up to 0xFFFFFF use the state without its low 8 bits, as the low bits of such a
    // generator repeat quickly: 0x123456 % 10 = 6. From 0x1000000 up, 24 bits are too few and the
    // full state is reduced. Range 0 returns it as it is.
    EXPECT_EQ(ZerovaCL::ZCLRandomizer::Reduce(0x12345678u, 10), 0x123456u % 10);
    EXPECT_EQ(ZerovaCL::ZCLRandomizer::Reduce(0x12345678u, 0xFFFFFF), 0x123456u % 0xFFFFFF);
    EXPECT_EQ(ZerovaCL::ZCLRandomizer::Reduce(0x12345678u, 0x1000000), 0x345678u);
}

TEST(Randomizer, NextStaysInRange) {
    ZerovaCL::ZCLRandomizer r;
    r.Randomize();
    for (int i = 0; i < 1000; ++i) {
        EXPECT_LT(r.Next(10), 10u);
        // Above 2^31, so this goes through the full-state branch, while 10 uses the shifted one.
        EXPECT_LT(r.Next(0x80000001u), 0x80000001u);
    }
    const u32 raw = r.Next(0);
    // Next advances the state first and then returns it, so the result equals the state after the
    // call.
    EXPECT_EQ(raw, r.state);
}

}  // namespace
