// Reads an arbitrary container: walks every record it can enter (with and
// without identifiers), reads, seeks and duplicates, and checks that every
// operation stays inside the record it applies to and that the file never
// changes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/file/memory_file.h"
#include "codec/archive/ozb_file.h"
#include "testing/fuzz_check.h"

namespace {

using nbx_test::Check;

// Runs the steering bytes as operations on one open container. All nesting levels share the file,
// the place in the operations and the budget.
struct Walk {
    OZBFile& ozb;
    const std::uint8_t* ops;
    std::size_t opCount;
    std::size_t next = 0;
    // Operations repeat for as long as they are asked for, so this count is what surely ends the
    // walk. It is not renewed for nested records.
    int budget = 2000;

    // Wraps around at the end: three operations are read as 0, 1, 2, 0. Without any, the result is
    // 0, which means a read.
    u8 Op() { return opCount ? ops[next++ % opCount] : 0; }

    // Works inside the current record until an operation says leave, a descent fails or the budget
    // is spent. The length is taken once on entry and must still bound the position after nested
    // records have been visited.
    void Record(int depth) {
        const u64 length = ozb.GetLargeLength();
        std::vector<u8> buffer(256);
        while (budget-- > 0) {
            const u8 op = Op();
            switch (op % 6) {
                case 0: {
                    const u32 got = ozb.Read(buffer.data(), static_cast<u32>(buffer.size()));
                    Check(got <= buffer.size());
                    Check(ozb.GetLargePosition() <= length);
                    break;
                }
                case 1: {
                    // The byte is taken as signed, so offsets run from -4736 to 4699 and 0xFF
                    // gives -37. A seek uses three operations but only one unit of budget.
                    const i64 offset = static_cast<i8>(Op()) * 37;
                    const u64 at = ozb.SeekLarge(offset, Op() % 3);
                    Check(at <= length);
                    Check(ozb.GetLargePosition() == at);
                    break;
                }
                case 2:
                case 3: {
                    // Kept before descending, because the current record is then the child and the
                    // parent's start is needed for the checks.
                    const u64 start = ozb.GetCurrentRecord()->start;
                    const char* id = op % 6 == 2 ? nullptr : "DirEntry";
                    if (ozb.DescendRecord(id) != NBX_SUCCESS)
                        return;
                    const OZBFile::RecordFrame* frame = ozb.GetCurrentRecord();
                    // The child's content begins at least 16 bytes after the parent's and must end
                    // no later than the parent's does.
                    Check(frame->start >= start + 16);
                    Check(frame->start + frame->length <= start + length);
                    Record(depth + 1);
                    NBX_IGNORE_STATUS(ozb.AscendRecord(),
                                      "a hostile record may not close; the bound below holds");
                    Check(ozb.GetLargePosition() <= length);
                    break;
                }
                case 4: {
                    // The duplicate must agree with the original in length and position; the
                    // pointer frees it at the end of the case.
                    std::unique_ptr<NBXFileObject> copy(ozb.Duplicate());
                    Check(copy != nullptr);
                    Check(copy->GetLargeLength() == length);
                    Check(copy->GetLargePosition() == ozb.GetLargePosition());
                    break;
                }
                default:
                    return;
            }
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first bytes steer the walk; the rest is the container.
    if (size < 1)
        return 0;
    const std::size_t opCount = data[0] % 32;
    // Keeps fileSize from wrapping below zero when the input is shorter than the operations it
    // announces.
    if (size < 1 + opCount)
        return 0;
    const std::uint8_t* ops = data + 1;
    const std::uint8_t* file = data + 1 + opCount;
    const std::size_t fileSize = size - 1 - opCount;

    EMemoryFile memory;
    Check(memory.Create(static_cast<u32>(fileSize)) == NBX_SUCCESS);
    if (fileSize)
        Check(memory.Write(file, static_cast<u32>(fileSize)) == fileSize);
    // Writing left the position at the end, so the container is opened from the start again.
    NBX_IGNORE_STATUS(memory.Seek(0, NBX_SEEK_BEGIN), "a memory file rewinds to 0 always");
    {
        // The inner scope destroys the container object before the bytes are compared, so changes
        // made while it closes are noticed too.
        OZBFile ozb;
        if (ozb.Open(&memory, nullptr) == NBX_SUCCESS) {
            // An opened container reports its size less 64 bytes: 100 bytes must give 36.
            Check(ozb.GetLargeLength() == fileSize - 64);
            Walk walk{ozb, ops, opCount};
            walk.Record(0);
        }
    }
    Check(memory.GetLength() == fileSize);
    std::vector<u8> after(fileSize);
    NBX_IGNORE_STATUS(memory.Seek(0, NBX_SEEK_BEGIN), "a memory file rewinds to 0 always");
    Check(memory.Read(after.data(), static_cast<u32>(fileSize)) == fileSize);
    // An empty vector may return a null pointer, so memcmp is skipped for an empty file.
    Check(fileSize == 0 || std::memcmp(after.data(), file, fileSize) == 0);
    return 0;
}
