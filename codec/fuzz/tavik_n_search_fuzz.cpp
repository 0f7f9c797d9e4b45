// Holds the TAVIK-N encoder's phrase search to the plain search over every
// candidate: the input, repeated with small changes until it wraps the
// history when asked, is coded both ways, and every step must find the same
// phrase and every call write the same bits.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/tests/tavik_n_search_model.h"
#include "testing/fuzz_check.h"

namespace {

using nbx_test::Check;

struct PutBitsLog {
    std::vector<u64> calls;
    void PutBits(u32 bits, u32 n) { calls.push_back(u64{bits} << 8 | n); }
};

constexpr std::size_t kMaxData = 1u << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (size < 2)
        return 0;
    // First byte: the bytes per call (1 to 256, or all); second: how many
    // times the rest comes, each time with one byte changed.
    const u32 chunk = input[0] == 0 ? ~u32{0} : input[0];
    const u32 repeats = 1 + input[1];
    const std::uint8_t* part = input + 2;
    const std::size_t partSize = size - 2;
    std::vector<u8> data;
    for (u32 k = 0; k < repeats && data.size() + partSize <= kMaxData; ++k) {
        const std::size_t start = data.size();
        data.insert(data.end(), part, part + partSize);
        if (k > 0 && partSize > 0)
            data[start + (k * 7919u) % partSize] += static_cast<u8>(k);
    }

    static auto own = std::make_unique<TAVIK::TAVIKNEncoder>();
    static auto plain = std::make_unique<TAVIK::TAVIKNEncoder>();
    Check(own->Prepare());
    Check(plain->Prepare());
    PutBitsLog ownLog;
    PutBitsLog plainLog;
    for (std::size_t at = 0; at < data.size(); at += chunk) {
        const u32 n = static_cast<u32>(data.size() - at < chunk ? data.size() - at : chunk);
        own->EncodeBytes(ownLog, data.data() + at, n);
        Check(!nbx_test::EncodeWithPlainSearch(*plain, plainLog, data.data() + at, n));
    }
    own->Finish(ownLog);
    plain->Finish(plainLog);
    Check(ownLog.calls == plainLog.calls);
    return 0;
}
