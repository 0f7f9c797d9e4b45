// Reads tone files from arbitrary bytes: the tables stay 256 entries each
// and a file that reads leaves a filter that stores and loads again.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/memory/smart_buffer.h"
#include "runtime/tests/support/fuzz_input.h"
#include "sprite/filter/sprite_filter.h"
#include "testing/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SSystem::SByteBuffer* input = nbx_test::NewFuzzInputFile(data, size);
    if (!input)
        return 0;
    ZerovaGL::ZGLSpriteFilterTone tone;
    if (tone.ReadToneFile(input) == 0) {
        SSystem::SSmartBuffer saved;
        nbx_test::Check(tone.WriteObject(&saved) == 0);
        NBX_IGNORE_STATUS(saved.Seek(0, SSystem::kSeekBegin), "a memory file rewinds to 0 always");
        ZerovaGL::ZGLSpriteFilterTone again;
        nbx_test::Check(again.ReadObject(&saved) == 0);
        nbx_test::Check(again.toneFlags == tone.toneFlags &&
                        std::memcmp(again.red, tone.red, 256) == 0 &&
                        std::memcmp(again.alpha, tone.alpha, 256) == 0);
    }
    delete input;
    return 0;
}
