// Cache files as they come from disk, read as a file and as a stream that
// tells no length: every read ends, and what was kept matches the bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render3d/opengl/shader_binary_library.h"
#include "testing/fuzz_check.h"
#include "testing/memory_file.h"

using nbx_test::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<u8> bytes(data, data + size);
    for (bool stream : {false, true}) {
        nbx_test::MemoryFile file(bytes);
        if (stream)
            file.SetSeeking(nbx_test::MemoryFile::Seeking::NoPosition);
        ZerovaGL::S3DShaderBinaryLibrary library;
        const u32 version =
            size >= 4 ? u32{data[0]} | u32{data[1]} << 8 | u32{data[2]} << 16 | u32{data[3]} << 24
                      : 0;
        const NBXError result = library.Read(&file, version);
        Check(result == 0 || result == 1);
        u64 kept = 0;
        const auto& binaries = library.GetBinaries();
        for (u32 i = 0; i < binaries.GetLength(); ++i) {
            const auto* binary = binaries[i];
            kept += 16 + u64{binary->GetName().GetLength()} * 2 +
                    binary->GetFirstBlock().GetLength() + binary->GetSecondBlock().GetLength() +
                    (u64{binary->GetParameterText().GetLength()} - 2) * 2;
            Check(binary->GetParameters().GetLength() >= 1);
        }
        Check(kept <= size);
        Check(result == 0 || binaries.GetLength() == 0);
    }
    return 0;
}
