#include "runtime/object/allocator_hooks.h"

#include <cstdlib>

namespace {

// Thin forwards rather than the library functions' own addresses, so that
// the words are constant-initialised and valid before any static constructor
// runs (the run-time library's functions may live in another module).
void* DefaultMalloc(std::size_t bytes) {
    return std::malloc(bytes);
}
void DefaultFree(void* block) {
    std::free(block);
}
void* DefaultRelloc(void* block, std::size_t bytes) {
    return std::realloc(block, bytes);
}

}  // namespace

extern "C" {
constinit NBXStubMalloc nbx_stub_malloc = DefaultMalloc;
constinit NBXStubFree nbx_stub_free = DefaultFree;
constinit NBXStubRelloc nbx_stub_relloc = DefaultRelloc;
}
