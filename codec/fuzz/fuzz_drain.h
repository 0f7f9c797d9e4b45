// What the decoder fuzz targets share: a loop that asks a decoder for
// fixed-size pieces until it gives a short one.
#pragma once

#include <vector>

#include "base/types.h"
#include "testing/fuzz_check.h"

namespace codec_fuzz {

// Requests until a short result; every call must give at most what was
// asked. The count of calls is bounded because each full call consumes bits
// or made-up data that soon runs out.
template <class T, class ReadFn>
void Drain(ReadFn read, u32 request) {
    std::vector<T> buffer(request);
    for (u32 calls = 0; calls < 100000; ++calls) {
        const u32 got = read(buffer.data(), request);
        nbx_test::Check(got <= request);
        if (got < request)
            return;
    }
}

}  // namespace codec_fuzz
