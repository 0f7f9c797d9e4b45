// Module files from outside: load, then register twice (relocation, import
// renumbering, import resolution between the two) and look functions up.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/file/memory_reference_file.h"
#include "testing/fuzz_check.h"
#include "vm/module/executable_module.h"
#include "vm/tests/support/test_machine.h"
#include "vm/tools/module_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<u8> bytes(data, data + size);
    SSystem::SMemoryReferenceFile file;
    file.Open(bytes.data(), static_cast<u32>(bytes.size()));
    ULCZerova2::ExecutableModule first;
    if (first.Load(&file) != 0)
        return 0;
    NBX_IGNORE_STATUS(file.Seek(0, SSystem::kSeekBegin), "a memory file rewinds to 0 always");
    ULCZerova2::ExecutableModule second;
    nbx_test::Check(second.Load(&file) == 0);  // the same bytes must load the same way
    ULCZerova2::Testing::TestMachine machine;
    machine.AddModule(&first);
    machine.AddModule(&second);
    for (u32 offset : {0u, 1u, 0x100u, 0xFFFFFFFFu})
        NBX_IGNORE_STATUS(second.FindFunctionAt(offset, nullptr),
                          "fuzzed input may fail here; the target looks for crashes only");
    NBX_IGNORE_STATUS(ULCZerova2::Tools::ReadModuleImage(second),
                      "fuzzed input may fail here; the target looks for crashes only");
    return 0;
}
