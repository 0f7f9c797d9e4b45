#include "base/file/exe_image_file.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "base/heap/heap.h"
#include "base/string/string.h"

NBX_IMPLEMENT_CLASS(EXEImageFileObject, NBXFileObject);

namespace exe_image_file {
namespace {

using namespace nbx::pe;

const char kNotAnImage[] = "有効な PE イメージファイルではありません。";
const char kNoResourceSection[] = "リソースセクションがありません。";
const char kTypeNotFound[] = "リソースタイプが見つかりません。";
const char kNameNotFound[] = "リソース識別子が見つかりません。";
const char kLanguageNotFound[] = "言語識別子が見つかりません。";
const char kBadDataEntry[] = "データエントリが不正です。";
const char kOutsideHead[] = "リソースデータが見つかりませんでした。";
const char kNoImage[] = "OpenPEImageFile 関数でイメージファイルが開かれていません。";

// Directory entries looked at while finding the first resource data. Real
// executables have a few thousand at most; the limit keeps a hostile tree
// (a huge fan-out over shared directories) from taking unbounded time.
constexpr u32 kMaxWalkedEntries = 1u << 18;

// Reads whole pieces of the image at absolute offsets, never past its length
// (a seek past the end could otherwise grow a writable memory image).
class ImageReader {
public:
    ImageReader(NBXFileObject* image, u32 length) : image_(image), length_(length) {}

    [[nodiscard]] bool ReadAt(u64 position, void* buffer, u32 bytes) {
        if (position > length_ || bytes > length_ - position)
            return false;
        if (image_->SeekLarge(static_cast<i64>(position), NBX_SEEK_BEGIN) != position)
            return false;
        return bytes == 0 || image_->Read(buffer, bytes) == bytes;
    }

    // A directory's entries (8 bytes each); false unless header and entries
    // lie whole in the image. The entry count is checked against the image
    // before anything is allocated.
    [[nodiscard]] bool ReadDirectory(u64 position, std::vector<u8>& entries) {
        u8 header[kDirectorySize];
        if (!ReadAt(position, header, kDirectorySize))
            return false;
        const u64 bytes = static_cast<u64>(DirectoryEntryCount(header)) * kDirectoryEntrySize;
        const u64 start = position + kDirectorySize;
        if (start > length_ || bytes > length_ - start)
            return false;
        entries.resize(static_cast<std::size_t>(bytes));
        return ReadAt(start, entries.data(), static_cast<u32>(bytes));
    }

private:
    NBXFileObject* image_;
    u32 length_;
};

enum class WalkResult { Found, NoData, TooLarge };

// The smallest file offset of any resource data reachable through the three
// directory levels (types, names, languages). Each distinct directory and
// data entry is read once: directories shared by several entries, or looping
// back on each other, give the same answer every time.
class ResourceWalk {
public:
    ResourceWalk(ImageReader& reader, const SectionHeader& section)
        : reader_(reader), section_(section) {}

    // false when the root directory cannot be read whole.
    [[nodiscard]] bool Run(WalkResult* result, u64* smallest) {
        std::vector<u8> root;
        if (!reader_.ReadDirectory(section_.pointerToRawData, root))
            return false;
        *result = WalkDirectory(root, 1);
        if (*result == WalkResult::Found && !found_)
            *result = WalkResult::NoData;
        *smallest = smallest_;
        return true;
    }

private:
    WalkResult WalkDirectory(const std::vector<u8>& entries, int level) {
        const std::size_t count = entries.size() / kDirectoryEntrySize;
        for (std::size_t i = 0; i < count; ++i) {
            if (++walked_ > kMaxWalkedEntries)
                return WalkResult::TooLarge;
            const u32 target =
                ParseDirectoryEntry(&entries[i * kDirectoryEntrySize]).offset & kOffsetMask;
            const u64 position = static_cast<u64>(section_.pointerToRawData) + target;
            if (level == 3) {
                VisitDataEntry(position);
                continue;
            }
            if (!seen_[level - 1].insert(target).second)
                continue;
            std::vector<u8> child;
            if (!reader_.ReadDirectory(position, child))
                continue;  // a damaged subdirectory is skipped
            if (WalkDirectory(child, level + 1) == WalkResult::TooLarge)
                return WalkResult::TooLarge;
        }
        return WalkResult::Found;
    }

    void VisitDataEntry(u64 position) {
        if (!seenData_.insert(position).second)
            return;
        u8 bytes[kDataEntrySize];
        if (!reader_.ReadAt(position, bytes, kDataEntrySize))
            return;
        u32 offsetInSection = 0;
        if (!DataOffsetInSection(section_, ParseDataEntry(bytes).relativeVirtualAddress,
                                 &offsetInSection))
            return;  // cannot be opened: its address lies before the section
        found_ = true;
        smallest_ =
            std::min(smallest_, static_cast<u64>(section_.pointerToRawData) + offsetInSection);
    }

    ImageReader& reader_;
    const SectionHeader& section_;
    std::unordered_set<u32> seen_[2];  // directories of levels 2 and 3
    std::unordered_set<u64> seenData_;
    u32 walked_ = 0;
    bool found_ = false;
    u64 smallest_ = ~u64{0};
};

// A type, name or language argument: a number up to 0xFFFF, or a text.
struct ResourceKey {
    explicit ResourceKey(const char* argument) {
        const auto value = reinterpret_cast<std::uintptr_t>(argument);
        if (value > 0xFFFF) {
            isText = true;
            text = EWideString(argument);
        } else {
            number = static_cast<u32>(value);
        }
    }
    // A number is compared with stored names as the empty text.
    const char16_t* Text() const { return isText ? text.GetText() : u""; }

    bool isText = false;
    u32 number = 0;
    EWideString text;
};

// The head copy with every access checked against its length.
class HeadView {
public:
    HeadView(const u8* head, u32 length, u32 root) : head_(head), length_(length), root_(root) {}

    bool Holds(u64 offsetFromRoot, u64 bytes) const {
        const u64 start = root_ + offsetFromRoot;
        return start <= length_ && bytes <= length_ - start;
    }
    const u8* At(u64 offsetFromRoot) const { return head_ + root_ + offsetFromRoot; }

private:
    const u8* head_;
    u32 length_;
    u32 root_;
};

enum class Match { Found, None, OutsideHead };

// The first entry of the directory at `directory` that `matches` accepts.
template <class Predicate>
Match FindEntry(const HeadView& head, u32 directory, Predicate matches, DirectoryEntry* found) {
    if (!head.Holds(directory, kDirectorySize))
        return Match::OutsideHead;
    const u32 count = DirectoryEntryCount(head.At(directory));
    const u64 first = static_cast<u64>(directory) + kDirectorySize;
    if (!head.Holds(first, static_cast<u64>(count) * kDirectoryEntrySize))
        return Match::OutsideHead;
    for (u32 i = 0; i < count; ++i) {
        const DirectoryEntry entry =
            ParseDirectoryEntry(head.At(first + static_cast<u64>(i) * kDirectoryEntrySize));
        const Match m = matches(entry);
        if (m != Match::None) {
            *found = entry;
            return m;
        }
    }
    return Match::None;
}

// Matches an entry against a type or name: stored names against the text,
// numbers against the number.
Match MatchKey(const HeadView& head, const DirectoryEntry& entry, const ResourceKey& key) {
    if (entry.nameOrId & kHighBit) {
        const u32 name = entry.nameOrId & kOffsetMask;
        if (!head.Holds(name, 2))
            return Match::OutsideHead;
        const u32 count = LoadU16(head.At(name));
        if (!head.Holds(static_cast<u64>(name) + 2, static_cast<u64>(count) * 2))
            return Match::OutsideHead;
        return StoredNameEquals(head.At(static_cast<u64>(name) + 2), count, key.Text())
                   ? Match::Found
                   : Match::None;
    }
    return !key.isText && entry.nameOrId == key.number ? Match::Found : Match::None;
}

}  // namespace
}  // namespace exe_image_file

EXEImageFileObject::~EXEImageFileObject() {
    ClosePEImageFile();
}

void EXEImageFileObject::ClosePEImageFile() {
    if (head_)
        nbxHeapFree(nullptr, head_, 0);
    head_ = nullptr;
    headLength_ = 0;
    hasResourceSection_ = false;
    image_ = nullptr;
    windowOpen_ = false;
    windowStart_ = 0;
    windowLength_ = 0;
}

bool EXEImageFileObject::ReadImageAt(u64 position, void* buffer, u32 bytes) {
    using namespace exe_image_file;
    return ImageReader(image_, imageLength_).ReadAt(position, buffer, bytes);
}

const char* EXEImageFileObject::OpenPEImageFile(NBXFileObject* image) {
    using namespace exe_image_file;
    ClosePEImageFile();
    // A failed open still remembers the image: a later OpenResource then
    // reports the missing resource section.
    image_ = image;
    openFlags_ = NBX_FILE_READ;
    if (!image || !ParseImage()) {
        if (head_)
            nbxHeapFree(nullptr, head_, 0);
        head_ = nullptr;
        headLength_ = 0;
        hasResourceSection_ = false;
        return kNotAnImage;
    }
    return nullptr;
}

bool EXEImageFileObject::ParseImage() {
    using namespace exe_image_file;
    imageLength_ = image_->GetLength();

    // The DOS header is read where the caller left the image (its start).
    u8 dosHeader[kDosHeaderSize];
    if (image_->Read(dosHeader, kDosHeaderSize) != kDosHeaderSize)
        return false;
    const u32 signature = LoadU32(dosHeader + kSignatureOffsetField);
    if (static_cast<u64>(signature) + kMinimumBytesFromSignature > imageLength_)
        return false;
    u8 bytes[kSectionHeaderSize];
    if (!ReadImageAt(signature, bytes, kSignatureSize) || !IsSignature(bytes))
        return false;
    if (!ReadImageAt(static_cast<u64>(signature) + kSignatureSize, bytes, kFileHeaderSize))
        return false;
    const u32 sectionCount = LoadU16(bytes + kFileHeaderSectionCount);
    // The optional header's size covers both the 32-bit and the 64-bit form.
    const u64 sectionTable = static_cast<u64>(signature) + kSignatureSize + kFileHeaderSize +
                             LoadU16(bytes + kFileHeaderOptionalSize);

    bool found = false;
    for (u32 i = 0; i < sectionCount && !found; ++i) {
        if (!ReadImageAt(sectionTable + static_cast<u64>(i) * kSectionHeaderSize, bytes,
                         kSectionHeaderSize))
            return false;
        resourceSection_ = ParseSectionHeader(bytes);
        found = IsResourceSection(resourceSection_);
    }
    if (!found)
        return false;

    ImageReader reader(image_, imageLength_);
    WalkResult result;
    u64 smallest = 0;
    if (!ResourceWalk(reader, resourceSection_).Run(&result, &smallest) ||
        result != WalkResult::Found)
        return false;

    // The head ends where the first resource data begins, but never past the
    // end of the image: a damaged offset must not size the allocation.
    headLength_ = static_cast<u32>(std::min<u64>(smallest, imageLength_));
    if (headLength_ > 0) {
        head_ = static_cast<u8*>(nbxHeapAllocate(nullptr, headLength_, 0));
        if (!head_ || !ReadImageAt(0, head_, headLength_))
            return false;
    }
    hasResourceSection_ = true;
    return true;
}

const char* EXEImageFileObject::FindResource(EXEResourceLocation& out, const char* type,
                                             const char* name, u32 language) {
    using namespace exe_image_file;
    if (!hasResourceSection_)
        return kNoResourceSection;
    const HeadView head(head_, headLength_, resourceSection_.pointerToRawData);

    const ResourceKey typeKey(type);
    DirectoryEntry entry{};
    Match m = FindEntry(
        head, 0, [&](const DirectoryEntry& e) { return MatchKey(head, e, typeKey); }, &entry);
    if (m == Match::OutsideHead)
        return kOutsideHead;
    if (m == Match::None)
        return kTypeNotFound;

    const ResourceKey nameKey(name);
    m = FindEntry(
        head, entry.offset & kOffsetMask,
        [&](const DirectoryEntry& e) { return MatchKey(head, e, nameKey); }, &entry);
    if (m == Match::OutsideHead)
        return kOutsideHead;
    if (m == Match::None)
        return kNameNotFound;

    const u32 wanted = language & 0xFFFF;
    m = FindEntry(
        head, entry.offset & kOffsetMask,
        [&](const DirectoryEntry& e) {
            return wanted == 0 || e.nameOrId == wanted ? Match::Found : Match::None;
        },
        &entry);
    if (m == Match::OutsideHead)
        return kOutsideHead;
    if (m == Match::None)
        return kLanguageNotFound;

    const u32 dataEntry = entry.offset & kOffsetMask;
    if (!head.Holds(dataEntry, kDataEntrySize))
        return kOutsideHead;
    const DataEntry data = ParseDataEntry(head.At(dataEntry));
    // The data must lie inside the section's raw data (an address below the
    // section is not allowed to wrap around) and inside the image.
    u32 offsetInSection = 0;
    if (!DataOffsetInSection(resourceSection_, data.relativeVirtualAddress, &offsetInSection) ||
        static_cast<u64>(offsetInSection) + data.size > resourceSection_.sizeOfRawData)
        return kBadDataEntry;
    const u64 offset = static_cast<u64>(resourceSection_.pointerToRawData) + offsetInSection;
    if (offset + data.size > imageLength_)
        return kBadDataEntry;
    out.offset = static_cast<u32>(offset);
    out.size = data.size;
    return nullptr;
}

const char* EXEImageFileObject::OpenResource(const char* type, const char* name, u32 language) {
    using namespace exe_image_file;
    if (!image_)
        return kNoImage;
    EXEResourceLocation location;
    if (const char* message = FindResource(location, type, name, language))
        return message;
    windowOpen_ = true;
    windowStart_ = location.offset;
    windowLength_ = location.size;
    NBX_IGNORE_STATUS(image_->SeekLarge(windowStart_, NBX_SEEK_BEGIN),
                      "FindResource placed the window inside the image, and Read checks the "
                      "position against the window");
    return nullptr;
}

// The image's position as an offset into the window, clamped to it: the
// image is the caller's, who may have moved it elsewhere.
u64 EXEImageFileObject::WindowPosition() {
    const u64 position = image_->GetLargePosition();
    if (position < windowStart_)
        return 0;
    return std::min<u64>(position - windowStart_, windowLength_);
}

u32 EXEImageFileObject::Read(void* buffer, u32 bytes) {
    if (!image_ || !windowOpen_)
        return 0;
    const u64 position = image_->GetLargePosition();
    const u64 end = static_cast<u64>(windowStart_) + windowLength_;
    // Nothing outside the window is ever handed out.
    if (position < windowStart_ || position >= end)
        return 0;
    return image_->Read(buffer, static_cast<u32>(std::min<u64>(bytes, end - position)));
}

u32 EXEImageFileObject::Seek(i32 offset, u32 origin) {
    if (!image_ || !windowOpen_)
        return 0;
    i64 base;
    switch (origin) {
        case NBX_SEEK_BEGIN:
            base = 0;
            break;
        case NBX_SEEK_CURRENT:
            base = static_cast<i64>(WindowPosition());
            break;
        case NBX_SEEK_END:
            base = windowLength_;
            break;
        default:
            return GetPosition();
    }
    const i64 target = std::clamp<i64>(base + offset, 0, windowLength_);
    const u64 reached = image_->SeekLarge(static_cast<i64>(windowStart_) + target, NBX_SEEK_BEGIN);
    return reached < windowStart_ ? 0 : static_cast<u32>(reached - windowStart_);
}

u32 EXEImageFileObject::GetPosition() {
    if (!image_ || !windowOpen_)
        return 0;
    const u64 position = image_->GetLargePosition();
    return position < windowStart_ ? 0 : static_cast<u32>(position - windowStart_);
}
