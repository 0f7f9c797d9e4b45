// The module writer of the test tools: a ModuleImage as a chunked module
// file, chunk by chunk in the layout the loader reads.
#pragma once

#include <vector>

#include "base/types.h"
#include "vm/tools/module_image.h"

namespace SSystem {
class SFileInterface;
}

namespace ULCZerova2::Tools {

// Writes the file through a seekable output; 0 success, 1 failure.
[[nodiscard]] NBXError WriteModule(const ModuleImage& image, SSystem::SFileInterface* out);
// The file's bytes.
std::vector<u8> ModuleBytes(const ModuleImage& image);

// Little-endian payload building, shared by the writer and tests that make
// damaged payloads of their own.
class PayloadBuilder {
public:
    PayloadBuilder& U32(u32 value);
    PayloadBuilder& U64(u64 value);
    PayloadBuilder& Bytes(const std::vector<u8>& bytes);
    PayloadBuilder& Name(const std::u16string& name);
    PayloadBuilder& Array(const std::vector<u32>& values);
    PayloadBuilder& Imports(const std::vector<ModuleImage::Import>& imports);
    const std::vector<u8>& Get() const { return bytes_; }

private:
    std::vector<u8> bytes_;
};

}  // namespace ULCZerova2::Tools
