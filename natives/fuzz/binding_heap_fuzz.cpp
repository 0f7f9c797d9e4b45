// Object heaps from outside holding the bindings' objects: every factory
// of the bindings' list is known to the machine, the records are loaded,
// re-linked, resumed and saved again, in the plain and the state form.
// Files named by a record open as a small memory file, never on disk: the
// machine's own and those opened through the process-wide dispatch (a
// nested machine reopens its program there, and an empty name would read
// the standard input, which blocks on a terminal).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "natives/native_declarations.h"
#include "runtime/file/environment.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "vm/tests/support/test_machine.h"

namespace {

class FuzzMachine : public ULCZerova2::Testing::TestMachine {
public:
    SSystem::SFileInterface* OpenFile(const char16_t*, u32) override {
        auto* file = new SSystem::SMemoryReferenceFile;
        file->Open(bytes_, sizeof bytes_);
        return file;
    }

private:
    unsigned char bytes_[256] = {};
};

// The process-wide dispatch's files, the same small memory file.
class FuzzEnvironment : public SSystem::SEnvironmentInterface {
public:
    SSystem::SFileInterface* OpenFile(const char16_t*, u32) override {
        auto* file = new SSystem::SMemoryReferenceFile;
        file->Open(bytes_, sizeof bytes_);
        return file;
    }
    SSystem::SFileOpener* GetSaveDirectoryOpener() override { return nullptr; }
    u32 GetArchiveCount() override { return 0; }
    SSystem::SFileOpener* GetArchive(u32) override { return nullptr; }

private:
    unsigned char bytes_[256] = {};
};

}  // namespace

namespace {

// Loads the bytes as a heap record in the plain or the state form (the
// second save and load entries, which carry an image's pixels' origin),
// then re-links, resumes and saves the objects again.
void LoadAndSaveAgain(std::vector<u8>& bytes, bool state) {
    SSystem::SMemoryReferenceFile file;
    file.Open(bytes.data(), static_cast<u32>(bytes.size()));
    FuzzMachine machine;
    ULCZerova2Processor::Context context{};
    context.machine = &machine;
#define ULC_FUZZ_FACTORY(name)                                                       \
    {                                                                                \
        ULCZerova2::Object* sample = ulc_new_object_##name(&context, 0);             \
        if (sample) {                                                                \
            machine.AddFactory(sample->GetScriptClassName(), ulc_new_object_##name); \
            machine.GetObjectImport(sample->GetScriptClassName());                   \
            delete sample;                                                           \
        }                                                                            \
    }
    ULC_BINDING_FACTORIES(ULC_FUZZ_FACTORY)
#undef ULC_FUZZ_FACTORY
    ULCZerova2::ObjectHeap& heap = machine.Heap(7);
    const NBXError loaded = state ? heap.LoadObjectsState(&file, &machine, nullptr)
                                  : heap.LoadObjects(&file, &machine, nullptr);
    if (loaded != 0)
        return;
    NBX_IGNORE_STATUS(heap.AfterLoad(&machine, nullptr),
                      "fuzzed input may fail here; the target looks for crashes only");
    NBX_IGNORE_STATUS(heap.Resume(&machine, nullptr),
                      "fuzzed input may fail here; the target looks for crashes only");
    NBX_IGNORE_STATUS(heap.PrepareSave(&machine, nullptr),
                      "fuzzed input may fail here; the target looks for crashes only");
    SSystem::SSmartBuffer out;
    NBX_IGNORE_STATUS(state ? heap.SaveObjectsState(&out, &machine, nullptr)
                            : heap.SaveObjects(&out, &machine, nullptr),
                      "fuzzed input may fail here; the target looks for crashes only");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzEnvironment environment;
    static const bool current = (SSystem::SetCurrentEnvironment(&environment), true);
    (void)current;
    std::vector<u8> bytes(data, data + size);
    LoadAndSaveAgain(bytes, false);
    LoadAndSaveAgain(bytes, true);
    return 0;
}
