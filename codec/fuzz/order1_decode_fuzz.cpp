// Arbitrary bytes through the order-1 arithmetic context (bytes and 16-bit
// values) and the TAVIK-N context over bit streams, in requests of varying
// size: every call gives at most what was asked, and decoding comes to an
// end once the data and the tolerated made-up bits are used up.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/entropy/tavik_n_bit_context.h"
#include "codec/fuzz/fuzz_drain.h"
#include "runtime/file/memory_reference_file.h"

using codec_fuzz::Drain;
using nbx_test::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const u32 mode = data[0];
    const u32 request = 1 + data[1] % 200;
    std::vector<u8> bytes(data + 2, data + size);

    SSystem::SMemoryReferenceFile source;
    source.Open(bytes.data(), static_cast<u32>(bytes.size()));
    TAVIK::ZGLDecodeBitStream in(4 + (mode >> 2) % 64);
    in.source = &source;
    if (mode & 1) {
        ZGLTAVIKNDecodeContext context(&in);
        Check(context.Prepare());
        Drain<u8>([&](u8* b, u32 n) { return context.Read(b, n); }, request);
    } else {
        TAVIK::ZGLTAVIKDecodeContext context(&in);
        Check(context.Prepare());
        if (mode & 2)
            Drain<i16>([&](i16* b, u32 n) { return context.DecodeWords(b, n); }, request);
        else
            Drain<u8>([&](u8* b, u32 n) { return context.Read(b, n); }, request);
    }
    return 0;
}
