// Opens a fragment file whose list and fragments come from the input, then
// reads, seeks and duplicates it.
// Input: u8 mode; u16 list length; the list; four u16 fragment lengths; the
// fragments "a", "b", "c", "d" (stored or Huffman-coded, as the list says).
// An even mode takes the list as XML text; an odd one builds it from
// 4-byte records {file, flags, u16 size} so that the fragments themselves
// get most of the attention.
// Checks: no crash; a read never returns more than asked and moves the
// position by what it returned; positions stay within the length; a
// duplicate reads what the original reads, also after the original is gone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/archive/fragment_file.h"
#include "runtime/file/memory_reference_file.h"
#include "testing/fuzz_check.h"

namespace {

using nbx_test::Check;

using SSystem::SFileInterface;
using SSystem::SFragmentFile;

// Four files over slices of the input, and whatever else is asked for
// missing.
class SliceOpener : public SSystem::SFileOpener {
public:
    const u8* data[4] = {};
    u32 size[4] = {};

    SFileInterface* OpenFile(const char16_t* path, u32) override {
        if (!path || path[0] < u'a' || path[0] > u'd' || path[1] != 0)
            return nullptr;
        const int i = path[0] - u'a';
        auto* file = new SSystem::SMemoryReferenceFile;
        file->Open(const_cast<u8*>(data[i]), size[i]);
        return file;
    }
    bool IsExistingFile(const char16_t*) override { return false; }
    NBXError QueryFileState(const char16_t*, SSystem::SFileState&) override { return 1; }
    void ListFiles(SSystem::SObjectArray<SSystem::SString>&, const char16_t*) override {}
    void ListDirectories(SSystem::SObjectArray<SSystem::SString>&, const char16_t*) override {}
    NBXError RemoveFile(const char16_t*) override { return 1; }
    NBXError CreateDirectory(const char16_t*, u32) override { return 1; }
    NBXError RemoveDirectory(const char16_t*) override { return 1; }
    NBXError RenameFile(const char16_t*, const char16_t*) override { return 1; }
    NBXError GetFullPath(SSystem::SString&, const char16_t*) override { return 1; }
};

std::string BuildList(const u8* records, std::size_t size) {
    std::string list = "<fragments>";
    for (std::size_t i = 0; i + 4 <= size && i < 64; i += 4) {
        const char file = static_cast<char>('a' + records[i] % 5);  // 'e' is missing
        list += "<fragment file=\"";
        list += file;
        list += "\" size=\"" + std::to_string(records[i + 2] | records[i + 3] << 8) + "\"";
        if (records[i + 1] & 1)
            list += " encode=\"ulmar\"";
        list += "/>";
    }
    return list + "</fragments>";
}

// Reads to the end in pieces; returns the bytes read.
std::vector<u8> Drain(SFileInterface& file, u32 piece) {
    std::vector<u8> out;
    std::vector<u8> buffer(piece);
    for (int guard = 0; guard < 100000; ++guard) {
        const u64 before = file.GetPosition();
        const u32 n = file.Read(buffer.data(), piece);
        Check(n <= piece);
        Check(file.GetPosition() == before + n);
        Check(file.GetPosition() <= file.GetLength());
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
        if (n < piece)
            break;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 11 || size > (1u << 20))
        return 0;
    const u8 mode = data[0];
    const std::size_t listSize = static_cast<std::size_t>(data[1] | data[2] << 8);
    std::size_t at = 3;
    if (listSize > size - at)
        return 0;
    const u8* listBytes = data + at;
    at += listSize;
    if (size - at < 8)
        return 0;
    SliceOpener* slices = new SliceOpener;
    const u8* lengths = data + at;
    at += 8;
    for (int i = 0; i < 4; ++i) {
        const u32 want = static_cast<u32>(lengths[2 * i] | lengths[2 * i + 1] << 8);
        const u32 n = static_cast<u32>(std::min<std::size_t>(want, size - at));
        slices->data[i] = data + at;
        slices->size[i] = n;
        at += n;
    }
    SSystem::SOffsetFileOpener opener(u"", u'/', slices, true);

    std::string list;
    if (mode % 2 == 0)
        list.assign(reinterpret_cast<const char*>(listBytes), listSize);
    else
        list = BuildList(listBytes, listSize);
    SSystem::SMemoryReferenceFile listFile;
    listFile.Open(list.data(), static_cast<u32>(list.size()));

    auto* file = new SFragmentFile;
    // Coded fragments may expand far beyond their bytes: keep them small.
    file->SetMaxFragmentSize(1u << 20);
    if (file->Open(listFile.AsInputStream(), &opener) != NBX_SUCCESS) {
        delete file;
        return 0;
    }
    file->SetCacheMaximum(1 + mode % 5);
    const u64 length = file->GetLength();
    Check(file->GetPosition() == 0);
    const std::vector<u8> whole = Drain(*file, 4096);
    Check(whole.size() <= length);

    // Seeks to places taken from the input; each read agrees with the
    // whole read when the bytes before it were all there.
    SFileInterface* copy = file->Duplicate();
    Check(copy != nullptr);
    for (std::size_t i = 0; i + 2 <= listSize && i < 16; i += 2) {
        const i64 target = static_cast<i64>(listBytes[i] | listBytes[i + 1] << 8) * 7;
        const u64 position = file->Seek(target, SSystem::kSeekBegin);
        Check(position <= length);
        u8 buffer[64];
        const u32 n = file->Read(buffer, sizeof buffer);
        Check(n <= sizeof buffer);
        if (length == whole.size() && position + n <= whole.size())
            Check(std::memcmp(buffer, whole.data() + position, n) == 0);
    }
    delete file;
    Check(copy->Seek(0, SSystem::kSeekBegin) == 0);
    const std::vector<u8> again = Drain(*copy, 1000);
    Check(again == whole);
    delete copy;
    return 0;
}
