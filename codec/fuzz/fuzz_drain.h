// What the decoder fuzz targets share: a check that stops the run, and a
// loop that asks a decoder for fixed-size pieces until it gives a short one.
#pragma once

#include <cstdlib>
#include <vector>

#include "base/types.h"

namespace codec_fuzz {

inline void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Requests until a short result; every call must give at most what was
// asked. The count of calls is bounded because each full call consumes bits
// or made-up data that soon runs out.
template <class T, class ReadFn>
void Drain(ReadFn read, u32 request) {
    std::vector<T> buffer(request);
    for (u32 calls = 0; calls < 100000; ++calls) {
        const u32 got = read(buffer.data(), request);
        Check(got <= request);
        if (got < request)
            return;
    }
}

}  // namespace codec_fuzz
