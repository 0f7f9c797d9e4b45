// The "DirEntry" record of a directory level: writing it from a level and
// reading a level from it.
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "base/byte_order.h"
#include "base/encoding/encoding.h"
#include "base/heap/heap.h"
#include "base/platform/platform.h"
#include "codec/archive/tavik_archive.h"

namespace {

constexpr char kDirEntryId[8] = {'D', 'i', 'r', 'E', 'n', 't', 'r', 'y'};
// Names longer than this are taken for damage: no file system names a file
// with a megabyte, and the converters count in int.
constexpr u32 kMaxNameBytes = 0x100000;

// A growable block of the library heap; every append reports failure
// instead of throwing.
class ByteSink {
public:
    ByteSink() = default;
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;
    ~ByteSink() {
        if (data_)
            nbxHeapFree(nullptr, data_, 0);
    }

    [[nodiscard]] bool Append(const void* bytes, std::size_t n) {
        if (!Reserve(n))
            return false;
        if (n)
            std::memcpy(data_ + size_, bytes, n);
        size_ += n;
        return true;
    }
    [[nodiscard]] bool AppendZeros(std::size_t n) {
        if (!Reserve(n))
            return false;
        std::memset(data_ + size_, 0, n);
        size_ += n;
        return true;
    }
    [[nodiscard]] bool AppendU32(u32 v) {
        u8 b[4];
        nbxStoreLE32(b, v);
        return Append(b, 4);
    }
    [[nodiscard]] bool AppendU64(u64 v) {
        u8 b[8];
        nbxStoreLE64(b, v);
        return Append(b, 8);
    }

    // The size becomes n (new bytes are not set).
    [[nodiscard]] bool Resize(std::size_t n) {
        if (n > size_ && !Reserve(n - size_))
            return false;
        size_ = n;
        return true;
    }

    const u8* Data() const { return data_; }
    u8* MutableData() { return data_; }
    std::size_t Size() const { return size_; }

private:
    [[nodiscard]] bool Reserve(std::size_t n) {
        if (n <= capacity_ - size_)
            return true;
        if (n > 0x7FFFFFFFu - size_)
            return false;
        std::size_t capacity = capacity_ ? capacity_ : 4096;
        while (capacity - size_ < n)
            capacity *= 2;
        void* block = nbxHeapReallocate(nullptr, data_, capacity, 0);
        if (!block)
            return false;
        data_ = static_cast<u8*>(block);
        capacity_ = capacity;
        return true;
    }

    u8* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Reads a record's content through a 64 KiB buffer and knows how many bytes
// the record still holds, so that every length found inside can be checked
// against them before anything is allocated.
class RecordReader {
public:
    RecordReader(NBXFileObject& file, u64 length) : file_(file), unread_(length) {}
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;
    ~RecordReader() { delete[] buffer_; }

    // Bytes the record still holds.
    u64 Left() const { return unread_ + (fill_ - position_); }

    // Exactly n bytes, or false when the record or the file ends first.
    [[nodiscard]] bool Take(void* out, u64 n) {
        u8* p = static_cast<u8*>(out);
        while (n > 0) {
            if (position_ == fill_ && !Refill())
                return false;
            const u64 k = std::min<u64>(n, fill_ - position_);
            std::memcpy(p, buffer_ + position_, static_cast<std::size_t>(k));
            p += k;
            position_ += static_cast<u32>(k);
            n -= k;
        }
        return true;
    }
    [[nodiscard]] bool TakeU32(u32& v) {
        u8 b[4];
        if (!Take(b, 4))
            return false;
        v = nbxLoadLE32(b);
        return true;
    }
    [[nodiscard]] bool TakeU64(u64& v) {
        u8 b[8];
        if (!Take(b, 8))
            return false;
        v = nbxLoadLE64(b);
        return true;
    }

private:
    static constexpr u32 kBufferSize = 0x10000;

    [[nodiscard]] bool Refill() {
        if (unread_ == 0)
            return false;
        if (!buffer_) {
            // A passing buffer: the process allocator serves it faster than
            // the library heap, which gives large blocks back at once.
            buffer_ = new (std::nothrow) u8[kBufferSize];
            if (!buffer_)
                return false;
        }
        const u32 want = static_cast<u32>(std::min<u64>(unread_, kBufferSize));
        const u32 got = file_.Read(buffer_, want);
        if (got == 0 || got > want)
            return false;
        unread_ -= got;
        position_ = 0;
        fill_ = got;
        return true;
    }

    NBXFileObject& file_;
    u64 unread_;
    u8* buffer_ = nullptr;
    u32 position_ = 0;
    u32 fill_ = 0;
};

// Room for count + 1 elements: on the stack for the short names that are
// the rule, else from the process allocator. Get() is null when that fails.
template <class T>
class ScratchBuffer {
public:
    static constexpr std::size_t kLocal = 1024;
    explicit ScratchBuffer(std::size_t count)
        : p_(count < kLocal ? local_ : new (std::nothrow) T[count + 1]) {}
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
    ~ScratchBuffer() {
        if (p_ != local_)
            delete[] p_;
    }
    T* Get() const { return p_; }

private:
    T local_[kLocal];
    T* p_;
};

bool IsAscii(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (static_cast<u8>(text[i]) >= 0x80)
            return false;
    }
    return true;
}

// ANSI text -> UTF-8 bytes appended to the sink (without NUL); false on a
// heap failure.
[[nodiscard]] bool AppendAnsiAsUTF8(ByteSink& sink, const char* ansi, u32& bytes) {
    const std::size_t ansiLength = std::strlen(ansi);
    if (ansiLength > kMaxNameBytes)
        return false;
    if (IsAscii(ansi, ansiLength)) {
        bytes = static_cast<u32>(ansiLength);
        return sink.Append(ansi, ansiLength);
    }
    const std::size_t units =
        nbx::platform::AnsiToWide(ansi, static_cast<std::ptrdiff_t>(ansiLength), nullptr, 0);
    ScratchBuffer<char16_t> wide(units);
    if (!wide.Get())
        return false;
    const std::size_t got =
        nbx::platform::AnsiToWide(ansi, static_cast<std::ptrdiff_t>(ansiLength), wide.Get(), units);
    const int utf8Length = nbxUTF16ToUTF8(wide.Get(), static_cast<int>(got), nullptr, 0);
    ScratchBuffer<char> utf8(static_cast<std::size_t>(utf8Length));
    if (!utf8.Get())
        return false;
    const int written = nbxUTF16ToUTF8(wide.Get(), static_cast<int>(got), utf8.Get(), utf8Length);
    bytes = static_cast<u32>(written);
    return sink.Append(utf8.Get(), static_cast<std::size_t>(written));
}

// UTF-8 bytes (cut at an inner NUL) -> the record's ANSI name.
[[nodiscard]] bool SetNameFromUTF8(TAVIKArchive::FILE_INFO& info, const char* utf8, u32 length) {
    // A name of no bytes may come without any block behind it.
    if (length == 0)
        return info.SetName("", 0);
    const void* nul = std::memchr(utf8, 0, length);
    if (nul)
        length = static_cast<u32>(static_cast<const char*>(nul) - utf8);
    // ASCII is spelled alike in UTF-8 and in every ANSI code page.
    if (IsAscii(utf8, length))
        return info.SetName(utf8, length);
    // A UTF-8 name never has more UTF-16 units than bytes.
    ScratchBuffer<char16_t> wide(length);
    if (!wide.Get())
        return false;
    const int units =
        nbxUTF8ToUTF16(utf8, static_cast<int>(length), wide.Get(), static_cast<int>(length));
    const std::size_t ansiLength = nbx::platform::WideToAnsi(wide.Get(), units, nullptr, 0);
    ScratchBuffer<char> ansi(ansiLength);
    if (!ansi.Get())
        return false;
    const std::size_t written =
        nbx::platform::WideToAnsi(wide.Get(), units, ansi.Get(), ansiLength);
    return info.SetName(ansi.Get(), static_cast<u32>(written));
}

}  // namespace

NBXError TAVIKArchive::WriteDirectoryRecord() {
    EDirectory* level = current_;
    if (!level)
        return NBX_FAILURE;

    ByteSink sink;
    bool ok = sink.AppendU32(level->GetCount());
    for (u32 i = 0; ok && i < level->GetCount(); ++i) {
        const FILE_INFO* info = level->GetInfo(i);
        if (!info)
            return NBX_FAILURE;
        ok = sink.AppendU64(info->size) && sink.AppendU32(info->attributes | kAttributeUTF8Name) &&
             sink.AppendU32(info->encodeType) && sink.AppendU64(info->offset) &&
             sink.Append(info->time, sizeof(info->time));
        if (!ok)
            break;
        // A cipher entry always has room for its CRC-32 and key, so that the
        // list keeps its length from the first writing to the last.
        if ((info->encodeType & kEncodeCipherBit) && info->extraLength < 8) {
            ok = sink.AppendU32(8) && sink.AppendZeros(8);
        } else {
            ok = sink.AppendU32(info->extraLength) &&
                 (info->extraLength == 0 || sink.Append(info->extra, info->extraLength));
        }
        if (!ok)
            break;
        if (!info->name) {
            ok = sink.AppendU32(0);
            continue;
        }
        const std::size_t lengthAt = sink.Size();
        u32 bytes = 0;
        ok = sink.AppendU32(0) && AppendAnsiAsUTF8(sink, info->name, bytes) && sink.AppendZeros(1);
        if (ok)
            nbxStoreLE32(sink.MutableData() + lengthAt, bytes + 1);
    }
    if (!ok)
        return NBX_FAILURE;

    // A rewrite in place must not reach into the records that follow.
    if (level->writtenListLength && level->writtenListLength != sink.Size())
        return NBX_FAILURE;
    if (DescendRecord(kDirEntryId) != NBX_SUCCESS)
        return NBX_FAILURE;
    const u32 size = static_cast<u32>(sink.Size());
    const u32 written = OZBFile::Write(sink.Data(), size);
    if (AscendRecord() != NBX_SUCCESS || written != size)
        return NBX_FAILURE;
    level->writtenListLength = size;
    level->listEnd = OZBFile::GetLargePosition();
    return NBX_SUCCESS;
}

NBXError TAVIKArchive::ReadDirectoryRecord(const char* levelName, u32 depth) {
    // A list claiming more than its level holds is damage, not a list that
    // quietly swallows the records after it.
    const u64 at = OZBFile::GetLargePosition();
    const u64 levelLength = OZBFile::GetLargeLength();
    u8 header[kRecordHeaderSize];
    if (at > levelLength || levelLength - at < kRecordHeaderSize ||
        OZBFile::Read(header, sizeof(header)) != sizeof(header))
        return NBX_FAILURE;
    const u64 claimed = nbxLoadLE64(header + 8);
    if (claimed != kLengthToEnd && claimed > levelLength - at - kRecordHeaderSize)
        return NBX_FAILURE;
    if (OZBFile::SeekLarge(static_cast<i64>(at), NBX_SEEK_BEGIN) != at ||
        DescendRecord(nullptr) != NBX_SUCCESS)
        return NBX_FAILURE;
    const RecordFrame* frame = GetCurrentRecord();
    if (std::memcmp(frame->id, kDirEntryId, 8) != 0) {
        NBX_IGNORE_STATUS(AscendRecord(), "already failing: the first error is reported");
        return NBX_FAILURE;
    }

    EDirectory* level = new EDirectory;
    if (!level) {
        NBX_IGNORE_STATUS(AscendRecord(), "already failing: the first error is reported");
        return NBX_FAILURE;
    }
    level->name = levelName;
    level->depth = depth;

    RecordReader reader(view_, OZBFile::GetLargeLength());
    bool ok = true;
    bool sorted = true;
    u32 count = 0;
    // Every listed entry needs its fixed part: a count the record cannot
    // hold is damage, found before anything is reserved for it.
    if (!reader.TakeU32(count) || count > reader.Left() / kMinEntrySize)
        ok = false;
    if (ok && count && !level->AllocBuffer(count))
        ok = false;
    ByteSink nameBytes;

    for (u32 i = 0; ok && i < count; ++i) {
        FILE_INFO* info = new FILE_INFO;
        if (!info) {
            ok = false;
            break;
        }
        u32 extraLength = 0;
        u32 nameLength = 0;
        ok = reader.TakeU64(info->size) && reader.TakeU32(info->attributes) &&
             reader.TakeU32(info->encodeType) && reader.TakeU64(info->offset) &&
             reader.Take(info->time, sizeof(info->time)) && reader.TakeU32(extraLength) &&
             extraLength <= reader.Left();
        if (ok && extraLength) {
            info->extra = static_cast<u8*>(FILE_INFO::AllocateBlock(extraLength));
            info->extraLength = extraLength;
            ok = info->extra && reader.Take(info->extra, extraLength);
        }
        ok = ok && reader.TakeU32(nameLength) && nameLength <= reader.Left() &&
             nameLength <= kMaxNameBytes && nameBytes.Resize(nameLength) &&
             reader.Take(nameBytes.MutableData(), nameLength);
        if (ok) {
            const char* name = reinterpret_cast<const char*>(nameBytes.Data());
            if (info->attributes & kAttributeUTF8Name) {
                ok = SetNameFromUTF8(*info, name, nameLength);
            } else {
                ok = info->SetName(name, nameLength);
            }
        }
        if (!ok) {
            delete info;
            break;
        }
        // Sorted lists (every writer's) are appended in order; others are
        // sorted once at the end.
        const u32 at = level->GetCount();
        if (at > 0 && level->GetElement(at - 1)->Compare(info->name) > 0)
            sorted = false;
        EDirectory::Element* element = EDirectory::MakeElement(info->name, info);
        ok = element && level->SetAtIndex(at, element);
    }
    if (ok && !sorted)
        level->SortByName();
    // Names are found ignoring ASCII case: of two equal names one could be
    // listed and the other opened. Such a list is damage.
    ok = ok && !level->HasEqualNames();

    NBX_IGNORE_STATUS(AscendRecord(), "a record that is read writes nothing back");
    if (!ok) {
        delete level;
        return NBX_FAILURE;
    }
    level->listEnd = OZBFile::GetLargePosition();
    level->parent = current_;
    current_ = level;
    return NBX_SUCCESS;
}
