// Reads an arbitrary archive: lists every level it can reach, opens every
// entry by path and by walking, streams and decodes them, and checks that no
// read delivers more than the entry's size and that every listed name opens
// the very entry listed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/archive/zgl_archive_file.h"
#include "runtime/memory/byte_buffer.h"
#include "testing/fuzz_check.h"

namespace {

using nbx_test::Check;

using SSystem::SObjectArray;
using SSystem::SString;
using TAVIK::ZGLArchiveFile;

// Coded entries claiming more than this are only streamed, and no stream is
// read beyond it: the fuzzer looks for faults, not for big outputs.
constexpr u64 kReadLimit = 1 << 20;

struct Walker {
    ZGLArchiveFile& archive;
    int budget = 48;
    std::vector<u8> buffer = std::vector<u8>(0x10000);

    u64 Drain(SSystem::SInputStream* stream, u64 limit) {
        u64 total = 0;
        while (total < limit) {
            const u32 got = stream->Read(buffer.data(), static_cast<u32>(buffer.size()));
            Check(got <= buffer.size());
            if (got == 0)
                break;
            total += got;
        }
        return total;
    }

    void Level(const std::u16string& path, int depth) {
        if (budget-- <= 0 || depth > 12)
            return;
        SObjectArray<SString> listed;
        archive.ListFiles(listed, path.c_str());
        archive.ListDirectories(listed, path.c_str());
        const ZGLArchiveFile::DirectoryList* level = archive.GetCurrentDirectory();
        if (!level)
            return;
        struct Item {
            SString name;
            bool directory;
            bool small;
            u64 offset;
            u64 size;
        };
        std::vector<Item> items;
        for (u32 i = 0; i < level->GetCount() && i < 24; ++i) {
            const ZGLArchiveFile::EntryInfo* entry = level->GetEntry(i);
            items.push_back({entry->GetWideName(), entry->IsDirectory(),
                             entry->GetEncodeType() == ZGLArchiveFile::kEncodeStored ||
                                 entry->GetSize() <= kReadLimit,
                             entry->GetOffset(), entry->GetSize()});
        }
        for (const Item& item : items) {
            const std::u16string name(item.name.GetText(), item.name.GetLength());
            const std::u16string full = path.empty() ? name : path + u"\\" + name;
            // By path: decoded whole (only small claims, for speed).
            if (item.small) {
                if (SSystem::SFileInterface* file = archive.OpenFile(full.c_str(), 0x12)) {
                    const u64 length = file->GetLength();
                    Check(Drain(file->AsInputStream(), kReadLimit) <= length);
                    delete file;
                }
            }
            archive.IsEntryChecked(full.c_str());
            // By walking: streamed, never beyond the size.
            if (archive.DescendFile(item.name.GetText(), u"pw", true) == NBX_SUCCESS) {
                const ZGLArchiveFile::EntryInfo* open = archive.GetOpenEntry();
                Check(open && open->GetOffset() == item.offset && open->GetSize() == item.size);
                const u64 size = archive.GetLength();
                Check(Drain(archive.AsInputStream(), kReadLimit) <= size);
                NBX_IGNORE_STATUS(
                    archive.AscendFile(),
                    "hostile input may fail here; only a crash, a hang or wrong data is a fault");
            }
        }
        for (const Item& item : items) {
            if (!item.directory || budget <= 0)
                continue;
            const std::u16string name(item.name.GetText(), item.name.GetLength());
            if (archive.DescendDirectory(item.name.GetText(), nullptr) == NBX_SUCCESS) {
                Level(path.empty() ? name : path + u"\\" + name, depth + 1);
                NBX_IGNORE_STATUS(
                    archive.AscendDirectory(),
                    "hostile input may fail here; only a crash, a hang or wrong data is a fault");
            }
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto* file = new SSystem::SByteBuffer;
    if (!file->SArray<unsigned char>::SetLength(static_cast<u32>(size))) {
        delete file;
        return 0;
    }
    if (size)
        std::memcpy(file->GetData(), data, size);
    ZGLArchiveFile archive;
    if (archive.Open(file, true, 0, nullptr) != NBX_SUCCESS) {
        delete file;
        return 0;
    }
    archive.password = u"pw";
    Walker walker{archive};
    walker.Level(u"", 0);
    Check(archive.GetLockNesting() == 0);
    archive.Close();
    return 0;
}
