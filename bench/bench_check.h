// A benchmark step that fails stops the run with a message: a figure timed
// over failed calls would measure nothing.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void BenchRequire(bool ok, const char* step) {
    if (!ok) {
        std::fprintf(stderr, "benchmark step failed: %s\n", step);
        std::abort();
    }
}
