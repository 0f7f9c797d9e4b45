// The bytes of a fuzz run as an engine memory file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/memory/byte_buffer.h"

namespace nbx_test {

// A new memory file holding the bytes, positioned at 0 (the caller deletes
// it); null for more than 1 MiB, which no target needs.
inline SSystem::SByteBuffer* NewFuzzInputFile(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return nullptr;
    auto* buffer = new SSystem::SByteBuffer();
    if (!buffer || !buffer->SetLength(static_cast<u32>(size))) {
        delete buffer;
        return nullptr;
    }
    if (size)
        std::memcpy(buffer->GetData(), data, size);
    return buffer;
}

}  // namespace nbx_test
