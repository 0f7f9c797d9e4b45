// Machine records from outside: load into a standard machine (auxiliary
// context, name lists, heap 7 with any class the machine can make), re-link
// and save again. Threads are not resumed: nothing runs.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "vm/machine/standard_vm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<u8> bytes(data, data + size);
    SSystem::SMemoryReferenceFile file;
    file.Open(bytes.data(), static_cast<u32>(bytes.size()));
    ULCZerova2::StandardVM vm;
    if (vm.Load(&file, &vm, nullptr) != 0)
        return 0;
    NBX_IGNORE_STATUS(vm.AfterLoad(&vm, nullptr),
                      "fuzzed input may fail here; the target looks for crashes only");
    NBX_IGNORE_STATUS(vm.PrepareSave(&vm, nullptr),
                      "fuzzed input may fail here; the target looks for crashes only");
    SSystem::SSmartBuffer out;
    NBX_IGNORE_STATUS(vm.Save(&out, &vm, nullptr),
                      "fuzzed input may fail here; the target looks for crashes only");
    // The allocator works on whatever heap blocks came back.
    const u64 a = vm.AllocateMemory(24, 0);
    vm.FreeMemory(a, nullptr);
    return 0;
}
