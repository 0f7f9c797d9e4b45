/*
 * Turns runs of bytes into a CRC-32 register and keeps that register up to date for data passing
 * through streams. UpdateState picks the method: the carry-less multiply code takes the leading
 * multiple of 16 of a long enough buffer, and the table code takes the rest. Both read and return
 * the same uncomplemented register, so one can continue where the other stopped. The two stream
 * filters move the data first and checksum afterwards, so the register covers only bytes that were
 * really delivered or accepted.
 */
#include "codec/checksum/crc32.h"

#include <array>
#include <cstring>

#include "codec/checksum/crc32_pclmul.h"

NBX_IMPLEMENT_CONTEXT_RECORD(ZerovaCL::CRC32Context);

namespace ZerovaCL {

namespace {

// Slicing by 16: table[k][b] is the register change of byte b followed by k
// zero bytes, so sixteen bytes fold in with sixteen independent look-ups and
// give exactly the byte-by-byte result.
constexpr int kSlices = 16;
using CrcTables = std::array<std::array<u32, 256>, kSlices>;

constexpr CrcTables MakeTables() {
    CrcTables t{};
    for (u32 b = 0; b < 256; ++b) {
        // Eight shifts run one byte through the register, low bit first. For b = 0x80 seven shifts
        // give 1 and the eighth gives 0xEDB88320, so t[0][0x80] is the polynomial itself.
        u32 c = b;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][b] = c;
    }
    // Each table is the one before it advanced by one more zero byte, so k must ascend and t[0]
    // must be complete first.
    for (int k = 1; k < kSlices; ++k)
        for (u32 b = 0; b < 256; ++b)
            t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    return t;
}

constexpr CrcTables kTables = MakeTables();

u32 Load32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);  // the code runs on little-endian machines only
    return v;
}

u32 UpdateSliced(u32 state, const u8* p, std::size_t n) {
    const auto& t = kTables;
    while (n >= 16) {
        // The register is four bytes wide, so it touches only the first word. The first byte has
        // fifteen bytes after it in the block and therefore uses t[15]; the last has none and uses
        // t[0].
        const u32 a = Load32(p) ^ state;
        const u32 b = Load32(p + 4);
        const u32 c = Load32(p + 8);
        const u32 d = Load32(p + 12);
        state = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^
                t[12][a >> 24] ^ t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^
                t[8][b >> 24] ^ t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^
                t[4][c >> 24] ^ t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^
                t[0][d >> 24];
        p += 16;
        n -= 16;
    }
    while (n--)
        state = (state >> 8) ^ t[0][(state ^ *p++) & 0xFF];
    return state;
}

}  // namespace

u32 CRC32Context::UpdateState(u32 state, const void* bytes, std::size_t n) {
    const u8* p = static_cast<const u8*>(bytes);
    if (n >= crc32_pclmul::kMinimumLength && crc32_pclmul::IsAvailable()) {
        // Rounds down to a multiple of 16, as the folding code requires: n = 100 gives 96 folded
        // bytes and leaves 4 for the tables.
        const std::size_t folded = n & ~std::size_t{15};
        state = crc32_pclmul::Update(state, p, folded);
        p += folded;
        n -= folded;
    }
    return UpdateSliced(state, p, n);
}

u32 CRC32Context::Update(const u8* bytes, u32 n) {
    if (n)
        state = UpdateState(state, bytes, n);
    return n;
}

u32 CRC32InputStream::Read(void* buffer, u32 n) {
    if (n == 0 || !source_)
        return 0;
    u32 got = source_->Read(buffer, n);
    if (got > n)  // a source that claims more than it was asked for is not believed
        got = n;
    Update(static_cast<const u8*>(buffer), got);
    return got;
}

u32 CRC32OutputStream::Write(const void* buffer, u32 n) {
    if (n == 0 || !sink_)
        return 0;
    u32 put = sink_->Write(buffer, n);
    // Clamped as in Read, so that Update cannot run past the caller's n bytes.
    if (put > n)
        put = n;
    Update(static_cast<const u8*>(buffer), put);
    return put;
}

}  // namespace ZerovaCL

NBX_IMPLEMENT_CLASS(ZerovaCL::CRC32InputStream, SSystem::SInputStream);
NBX_IMPLEMENT_CLASS(ZerovaCL::CRC32OutputStream, SSystem::SOutputStream);
