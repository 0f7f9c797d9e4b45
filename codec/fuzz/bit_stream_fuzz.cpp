// Gamma codes and bit fields decoded from arbitrary bytes: every value is
// either 0 (data ended or the code is invalid) or a valid code, and the
// reader always comes to an end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/entropy/bit_stream.h"
#include "runtime/file/memory_reference_file.h"
#include "testing/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const u32 bufferSize = 1 + data[0] % 64;  // small buffers: many refills
    std::vector<u8> bytes(data + 1, data + size);
    SSystem::SMemoryReferenceFile source;
    source.Open(bytes.data(), static_cast<u32>(bytes.size()));

    TAVIK::ZGLDecodeBitStream in(bufferSize);
    in.source = &source;
    // Interleave gamma codes with plain fields, as the contexts do; stop at
    // the first failure. Each code uses at least one bit, so this ends.
    for (u32 i = 0;; ++i) {
        if (i % 5 == 4) {
            in.GetBits(1 + i % 32);
            if (in.bitsLeft == 0 && in.Refill() != NBX_SUCCESS)
                break;
            continue;
        }
        const u32 v = in.GetGammaCode();
        if (v == 0)
            break;
        nbx_test::Check(in.bitsLeft <= 32);
    }
    return 0;
}
