// Reads an arbitrary archive with the older archive class: lists every
// level, enters every directory, reads every entry streamed and (when small)
// decoded whole, opens the raw records, and checks that no read ever yields
// more than it was asked for or than the entry holds, that every listed
// name opens the very entry listed, and that the input file never changes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/file/memory_file.h"
#include "codec/archive/tavik_archive.h"
#include "testing/fuzz_check.h"

namespace {

using nbx_test::Check;

// Bounds of the walk, so that one input stays fast: how much of each entry
// is read, how large an entry may be to be decoded whole, and how many
// entries are opened at all.
constexpr u64 kReadLimit = 1 << 20;
constexpr u64 kWholeLimit = 1 << 20;

struct Walker {
    TAVIKArchive& archive;
    int budget = 200;

    void ReadOpenEntry(const TAVIKArchive::FILE_INFO& info, bool stored) {
        u8 buffer[4099];
        u64 total = 0;
        while (total < kReadLimit) {
            const u32 got = archive.Read(buffer, sizeof(buffer));
            Check(got <= sizeof(buffer));
            if (got == 0)
                break;
            total += got;
        }
        // A decoded entry ends at its size (a stored one at its record).
        if (!stored)
            Check(total <= info.size);
    }

    void Level(int depth) {
        TAVIKArchive::EDirectory list;
        Check(archive.ListCurrentDirectory(list) == NBX_SUCCESS);
        for (u32 i = 0; i < list.GetCount() && budget > 0; ++i) {
            const TAVIKArchive::FILE_INFO* info = list.GetInfo(i);
            const char* name = list.GetName(i);
            Check(info && name);
            --budget;
            if (info->IsDirectory()) {
                if (depth < 100 && archive.EnterDirectory(name, nullptr) == NBX_SUCCESS) {
                    Check(archive.GetCurrentDirectory()->depth <= TAVIKArchive::kMaxDirectoryDepth);
                    Level(depth + 1);
                    Check(archive.LeaveDirectory() == NBX_SUCCESS);
                }
                continue;
            }
            const bool stored = info->encodeType == TAVIKArchive::kEncodeStored;
            if (archive.OpenEntry(name, "password", 1) == NBX_SUCCESS) {
                // The listing and the look-up agree.
                const TAVIKArchive::FILE_INFO* open = archive.GetOpenEntry();
                Check(open && open->offset == info->offset && open->size == info->size &&
                      open->encodeType == info->encodeType);
                ReadOpenEntry(*info, stored);
                NBX_IGNORE_STATUS(
                    archive.CloseEntry(),
                    "hostile input may fail here; only a crash, a hang or wrong data is a fault");
            }
            if (info->size <= kWholeLimit && archive.OpenEntry(name, nullptr, 0) == NBX_SUCCESS) {
                if (!stored)
                    Check(archive.GetLargeLength() == info->size);
                ReadOpenEntry(*info, stored);
                std::unique_ptr<NBXFileObject> copy(archive.Duplicate());
                NBX_IGNORE_STATUS(
                    archive.CloseEntry(),
                    "hostile input may fail here; only a crash, a hang or wrong data is a fault");
            }
            const EWideString wide(name);
            std::unique_ptr<NBXFileObject> raw(archive.OpenFile(wide.GetText(), 0));
            if (raw) {
                u8 buffer[1024];
                u64 total = 0;
                for (u32 got;
                     (got = raw->Read(buffer, sizeof(buffer))) > 0 && total < kReadLimit;) {
                    Check(got <= sizeof(buffer));
                    total += got;
                }
                Check(total <= raw->GetLargeLength());
            }
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 24))
        return 0;
    EMemoryFile memory;
    Check(memory.Create(static_cast<u32>(size)) == NBX_SUCCESS);
    if (size)
        Check(memory.Write(data, static_cast<u32>(size)) == size);
    NBX_IGNORE_STATUS(memory.Seek(0, NBX_SEEK_BEGIN), "a memory file rewinds to 0 always");
    {
        TAVIKArchive archive;
        if (archive.Open(&memory, nullptr) == NBX_SUCCESS) {
            Walker walker{archive};
            walker.Level(0);
        }
        archive.Close();
    }
    Check(memory.GetLength() == size);
    std::vector<u8> after(size);
    NBX_IGNORE_STATUS(memory.Seek(0, NBX_SEEK_BEGIN), "a memory file rewinds to 0 always");
    Check(memory.Read(after.data(), static_cast<u32>(size)) == size);
    Check(size == 0 || std::memcmp(after.data(), data, size) == 0);
    return 0;
}
