// Random valid instruction streams (seeded by the input) compiled by both
// assemblers and interpreted: any difference in registers, state word, IP
// or memory aborts.
#include <cstring>

#include "jit/tests/support/differential.h"
#include "testing/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    u64 seed = 0;
    std::memcpy(&seed, data, size < 8 ? size : 8);
    std::mt19937_64 g(seed ^ size);
    const std::string program =
        ULCZerova2JIT::Testing::RandomProgram(g, 2 + static_cast<int>(g() % 40));
    const auto inputs = ULCZerova2JIT::Testing::RandomInputs(g);
    const std::string difference = ULCZerova2JIT::Testing::CompareForms(program, inputs, false);
    if (!difference.empty())
        nbx_test::Fail(program + "\n--\n" + difference);
    return 0;
}
