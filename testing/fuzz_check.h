// The fuzz targets' check: a broken promise stops the run at once, so that
// libFuzzer keeps the input that showed it.
#pragma once

#include <cstdlib>

namespace nbx_test {

inline void Check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace nbx_test
