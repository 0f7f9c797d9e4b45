// The three replaceable allocator words through which every SString and
// SArray-family buffer is allocated, resized and freed. They are data, not
// functions: a host writes its own functions into them before the first
// string or array exists, and every later allocation follows them. The
// executable exports the words so that a host can find them by name.
#pragma once

#include <cstddef>

#include "base/platform/export.h"

extern "C" {

using NBXStubMalloc = void* (*)(std::size_t bytes);
using NBXStubFree = void (*)(void* block);
using NBXStubRelloc = void* (*)(void* block, std::size_t bytes);

// By default the C run-time's malloc, free and realloc.
NBX_EXPORT extern NBXStubMalloc nbx_stub_malloc;
NBX_EXPORT extern NBXStubFree nbx_stub_free;
NBX_EXPORT extern NBXStubRelloc nbx_stub_relloc;

}  // extern "C"
