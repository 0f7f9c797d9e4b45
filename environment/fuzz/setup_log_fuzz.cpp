// Installation logs of any bytes, and any path added to them. The first
// line of the input is the path (UTF-8), the rest the log; the log is
// written back into memory, never to the disk.
#include <cstddef>
#include <cstdint>
#include <string>

#include "environment/core/setup_file_manager.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "testing/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = input.find('\n');
    const std::string path = input.substr(0, lineEnd == std::string::npos ? 0 : lineEnd);
    std::string log = lineEnd == std::string::npos ? input : input.substr(lineEnd + 1);

    ZerovaGL::ZGLSetupFileManager manager;
    SSystem::SMemoryReferenceFile file;
    file.Open(log.data(), static_cast<u32>(log.size()));
    (void)manager.GetDocument().Read(&file, &manager.GetDocument());
    SSystem::SString wide;
    if (!wide.AssignAnsi(path.c_str()))
        return 0;
    SSystem::SXMLDocument* first = manager.AddFile(wide);
    // Recording the same file again finds the element made the first time.
    nbx_test::Check(!first || manager.AddFile(wide) == first);
    SSystem::SSmartBuffer out;
    (void)manager.GetDocument().Write(out.AsOutputStream());
    return 0;
}
