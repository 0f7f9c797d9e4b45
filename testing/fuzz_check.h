// The fuzz targets' check: a broken promise stops the run at once, so that
// libFuzzer keeps the input that showed it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace nbx_test {

inline void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Stops the run the same way, first printing what the input alone does not
// show (the program generated from it and how its runs differed).
[[noreturn]] inline void Fail(const std::string& report) {
    std::fprintf(stderr, "%s\n", report.c_str());
    std::abort();
}

}  // namespace nbx_test
