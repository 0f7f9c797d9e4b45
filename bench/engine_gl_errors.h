// Stops a benchmark run as soon as the engine prints an OpenGL error (the
// "failed to ..." line of its error check after every OpenGL call): a
// figure timed over failing calls measures nothing, even when the output
// checks pass. The engine's other debug lines still reach standard error.
#pragma once

#include <cstdio>
#include <cstring>

#include "base/platform/platform.h"
#include "bench/bench_check.h"

inline void StopOnEngineOpenGLErrors() {
    nbx::platform::SetDebugOutputHook([](const char* text) {
        std::fputs(text, stderr);
        BenchRequire(std::strncmp(text, "failed to ", 10) != 0,
                     "the engine printed an OpenGL error (above)");
    });
}
