// Heap records from outside: load into a heap of a machine that knows the
// buffer, dual-buffer and reference classes, re-link, and save again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "vm/tests/support/test_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Declared before the file opened on it, so the copy is destroyed after that file.
    std::vector<u8> bytes(data, data + size);
    SSystem::SMemoryReferenceFile file;
    file.Open(bytes.data(), static_cast<u32>(bytes.size()));
    ULCZerova2::Testing::TestMachine machine;
    // The imports are requested before LoadObjects, so the machine has these four names by the
    // time the records are read.
    machine.GetObjectImport(u"SSystem::Buffer");
    machine.GetObjectImport(u"SSystem::DualBuffer");
    machine.GetObjectImport(u"SSystem::Reference");
    machine.GetObjectImport(u"Unknown::Class");
    ULCZerova2::ObjectHeap& heap = machine.Heap(7);
    // The steps below run only on a heap whose records were accepted.
    if (heap.LoadObjects(&file, &machine, nullptr) != 0)
        return 0;
    // Statuses are dropped from here on, so Resume, PrepareSave and SaveObjects also run on a heap
    // whose AfterLoad failed.
    NBX_IGNORE_STATUS(heap.AfterLoad(&machine, nullptr),
                      "fuzzed input may fail here; the target looks for crashes only");
    NBX_IGNORE_STATUS(heap.Resume(&machine, nullptr),
                      "fuzzed input may fail here; the target looks for crashes only");
    NBX_IGNORE_STATUS(heap.PrepareSave(&machine, nullptr),
                      "fuzzed input may fail here; the target looks for crashes only");
    SSystem::SSmartBuffer out;
    NBX_IGNORE_STATUS(heap.SaveObjects(&out, &machine, nullptr),
                      "fuzzed input may fail here; the target looks for crashes only");
    // Every object answers the memory lookup of its handle.
    for (u32 i = 0; i < heap.GetLength() && i < 64; ++i) {
        // Cleared for each handle, so no answer carries over from the one before. The loop stops
        // after 64 objects, however many were loaded.
        ULCZerova2::MemoryBlockInfo info = {};
        NBX_IGNORE_STATUS(machine.QueryObjectMemory(&info, heap.MakeHandle(i)),
                          "fuzzed input may fail here; the target looks for crashes only");
    }
    return 0;
}
