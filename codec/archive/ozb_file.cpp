/*
 * Maps nested records of a container file onto an ordinary file interface, so that callers read,
 * write and seek inside the record they have entered. Open checks or writes the file header and
 * pushes a root frame; DescendRecord and AscendRecord then push and pop frames on a linked stack.
 * The frames hold absolute starts and lengths, while the position itself lives in the shared
 * underlying file. A writer's record length is unknown at first, so it grows in the frame and is
 * stored in the record header on ascent. Ascents therefore have to happen before the file is
 * dropped, which Close takes care of.
 */
#include "codec/archive/ozb_file.h"

#include <cstring>
#include <limits>

#include "base/byte_order.h"
#include "base/heap/heap.h"

NBX_IMPLEMENT_CLASS(OZBFile, NBXFileObject);

namespace {

constexpr u8 kMagic[8] = {'Q', 'u', 'a', 'r', 'n', 0x1A, 0x00, 0x00};
// Stands in for a null identifier, so that the copies of eight bytes have a source; the root frame
// gets it too.
constexpr char kNoId[8] = {};

// Stored integers are little-endian whatever the host's byte order.
u32 LoadU32(const u8* p) {
    return nbxLoadLE32(p);
}
u64 LoadU64(const u8* p) {
    return nbxLoadLE64(p);
}
void StoreU32(u8* p, u32 value) {
    nbxStoreLE32(p, value);
}
void StoreU64(u8* p, u64 value) {
    nbxStoreLE64(p, value);
}

const char* DefaultTitle(u32 typeCode) {
    switch (typeCode) {
        case OZBFile::kTypeArchive:
            return "TAVIK-Archive file";
        case OZBFile::kTypeRasterImage:
            return "Quarn Rasterized Image format";
        case OZBFile::kTypeSurfaceAttributes:
            return "WNX-3D surface attribute file";
        case OZBFile::kTypeModelObject:
            return "WNX-3D model object file";
        default:
            return "undefined OZB file";
    }
}

}  // namespace

OZBFile::~OZBFile() {
    Close();
}

// The zero fill also supplies the reserved word at offset 12, which Open requires to be zero when
// reading.
void OZBFile::MakeFileHeader(u8* header, u32 typeCode, const char* title) {
    std::memset(header, 0, kHeaderSize);
    std::memcpy(header, kMagic, sizeof(kMagic));
    StoreU32(header + 8, typeCode);
    if (!title)
        title = DefaultTitle(typeCode);
    for (u32 i = 0; i < kMaxTitleLength && title[i]; ++i)
        header[16 + i] = static_cast<u8>(title[i]);
}

// The depth limit also lets Duplicate gather the frames in a fixed array. A non-null id must have
// eight readable bytes; it needs no terminator.
bool OZBFile::PushFrame(u32 writing, u64 start, const char* id, u64 length) {
    if (depth_ >= kMaxDepth)
        return false;
    auto* frame = static_cast<RecordFrame*>(
        nbxHeapAllocate(nullptr, sizeof(RecordFrame), NBX_HEAP_ZERO_FILL));
    if (!frame)
        return false;
    frame->parent = current_;
    frame->writing = writing;
    frame->start = start;
    std::memcpy(frame->id, id ? id : kNoId, sizeof(frame->id));
    frame->length = length;
    current_ = frame;
    ++depth_;
    return true;
}

// Needs an open frame: current_ is used without a null check.
void OZBFile::PopFrame() {
    RecordFrame* frame = current_;
    current_ = frame->parent;
    --depth_;
    nbxHeapFree(nullptr, frame, 0);
}

NBXError OZBFile::Open(NBXFileObject* file, const u8* header) {
    Close();
    if (!file)
        return NBX_FAILURE;
    file_ = file;
    openFlags_ = file->GetOpenFlags();

    // Both conditions are needed: a file opened for creation but given no header is read like an
    // existing one, and the flag is cleared below to match.
    if ((openFlags_ & NBX_FILE_CREATE) && header) {
        std::memcpy(header_, header, kHeaderSize);
        if (file->Write(header_, kHeaderSize) < kHeaderSize)
            return NBX_FAILURE;
        return PushFrame(1, file->GetLargePosition(), nullptr, 0) ? NBX_SUCCESS : NBX_FAILURE;
    }

    openFlags_ &= ~NBX_FILE_CREATE;
    if (file->Read(header_, kHeaderSize) < kHeaderSize)
        return NBX_FAILURE;
    if (LoadU32(header_ + 12) != 0 || std::memcmp(header_, kMagic, sizeof(kMagic)) != 0)
        return NBX_FAILURE;
    // The root runs to the end of the file; the length stored in the header
    // is not trusted.
    const u64 start = file->GetLargePosition();
    const u64 fileLength = file->GetLargeLength();
    // A file that ends right after its header gives an empty root, not a wrapped length.
    const u64 length = fileLength > start ? fileLength - start : 0;
    return PushFrame(0, start, nullptr, length) ? NBX_SUCCESS : NBX_FAILURE;
}

// The loop ends because AscendRecord pops a frame even when its write fails. The file is released
// last, since those ascents still seek and write in it.
void OZBFile::Close() {
    // Close has no result: a writer ascends its records itself, and checks.
    while (current_)
        NBX_IGNORE_STATUS(AscendRecord(), "Close has no result");
    if (ownedFile_)
        delete ownedFile_;
    ownedFile_ = nullptr;
    file_ = nullptr;
}

NBXError OZBFile::DescendRecord(const char* id) {
    // The depth is tested before any input or output, so that a refused descent leaves no record
    // header behind in the file.
    if (!current_ || !file_ || depth_ >= kMaxDepth)
        return NBX_FAILURE;

    u8 record[kRecordHeaderSize] = {};
    if (current_->writing) {
        // The length goes out as zero here; AscendRecord overwrites this header once the content
        // is finished.
        std::memcpy(record, id ? id : kNoId, 8);
        if (file_->Write(record, kRecordHeaderSize) < kRecordHeaderSize)
            return NBX_FAILURE;
        return PushFrame(1, file_->GetLargePosition(), id, 0) ? NBX_SUCCESS : NBX_FAILURE;
    }

    for (;;) {
        if (OZBFile::Read(record, kRecordHeaderSize) < kRecordHeaderSize)
            return NBX_FAILURE;
        const u64 start = file_->GetLargePosition();
        const u64 end = CurrentEnd();
        const u64 room = end > start ? end - start : 0;
        // A record never reaches past its parent: a length of all ones, or
        // one larger than what is left, ends with the parent.
        u64 length = LoadU64(record + 8);
        // With a parent of 100 bytes and a record header at its start, room is 84; a stored length
        // of 200 becomes 84.
        if (length == kLengthToEnd || length > room)
            length = room;
        if (id && std::memcmp(record, id, 8) != 0) {
            // Each skip must move forward, or the search could go round.
            NBX_IGNORE_STATUS(file_->SeekLarge(static_cast<i64>(start + length), NBX_SEEK_BEGIN),
                              "the position is checked below");
            if (file_->GetLargePosition() != start + length)
                return NBX_FAILURE;
            continue;
        }
        // The frame takes the identifier read from the file, so a caller that passed null can find
        // out which record it entered.
        return PushFrame(0, start, reinterpret_cast<const char*>(record), length) ? NBX_SUCCESS
                                                                                  : NBX_FAILURE;
    }
}

NBXError OZBFile::AscendRecord() {
    if (!current_)
        return NBX_SUCCESS;
    // A record header that could not be written back is a failure; the
    // level is left all the same.
    bool written = true;
    if (current_->writing && file_) {
        const u64 position = GetLargePosition();
        if (position > current_->length)
            current_->length = position;
        u8 record[kRecordHeaderSize];
        std::memcpy(record, current_->id, 8);
        StoreU64(record + 8, current_->length);
        // With the file header at position 0, the root's content starts at 64, so its identifier
        // and length land in bytes 48 to 63, the end of the file header.
        if (current_->start >= kRecordHeaderSize) {
            const u64 headerAt = current_->start - kRecordHeaderSize;
            written = file_->SeekLarge(static_cast<i64>(headerAt), NBX_SEEK_BEGIN) == headerAt &&
                      file_->Write(record, kRecordHeaderSize) == kRecordHeaderSize;
        }
        if (!current_->parent)
            std::memcpy(header_ + kHeaderSize - kRecordHeaderSize, record, kRecordHeaderSize);
    }
    // Must precede PopFrame, as the target is relative to this record. The parent is then
    // positioned after the child, and a writing parent picks up the child's size from that
    // position.
    if (file_)
        NBX_IGNORE_STATUS(SeekLarge(static_cast<i64>(GetLargeLength()), NBX_SEEK_BEGIN),
                          "past the content as far as the file goes; the parent's reads check");
    PopFrame();
    return written ? NBX_SUCCESS : NBX_FAILURE;
}

NBXFileObject* OZBFile::Duplicate() {
    if (!file_)
        return nullptr;
    NBXFileObject* file = file_->Duplicate();
    if (!file)
        return nullptr;
    auto* copy = new OZBFile;
    if (!copy) {
        delete file;
        return nullptr;
    }
    // Set before the frames are copied, so that deleting the copy on a later failure also deletes
    // the duplicated file.
    copy->file_ = file;
    copy->ownedFile_ = file;
    copy->openFlags_ = openFlags_;
    std::memcpy(copy->header_, header_, kHeaderSize);

    // Copy the stack bottom first so that the copy's frames keep the order.
    const RecordFrame* frames[kMaxDepth];
    u32 n = 0;
    for (const RecordFrame* f = current_; f && n < kMaxDepth; f = f->parent)
        frames[n++] = f;
    while (n > 0) {
        const RecordFrame* f = frames[--n];
        if (!copy->PushFrame(f->writing, f->start, f->id, f->length)) {
            delete copy;
            return nullptr;
        }
    }
    // The absolute position is carried over explicitly, past the record arithmetic of the frames.
    const u64 position = file_->GetLargePosition();
    if (file->SeekLarge(static_cast<i64>(position), NBX_SEEK_BEGIN) != position) {
        delete copy;
        return nullptr;
    }
    return copy;
}

u32 OZBFile::Read(void* buffer, u32 bytes) {
    if (!current_ || !file_)
        return 0;
    const u64 position = file_->GetLargePosition();
    const u64 end = CurrentEnd();
    if (position >= end)
        return 0;
    // At position 150 with the record ending at 164, a request for 20 bytes is cut to 14.
    if (end - position < bytes)
        bytes = static_cast<u32>(end - position);
    return file_->Read(buffer, bytes);
}

// A writer may run past the recorded length, which catches up only in SeekLarge or AscendRecord. A
// reader's frame confines writes to its existing content.
u32 OZBFile::Write(const void* buffer, u32 bytes) {
    if (!current_ || !file_)
        return 0;
    if (!current_->writing) {
        const u64 position = file_->GetLargePosition();
        const u64 end = CurrentEnd();
        if (position >= end)
            return 0;
        if (end - position < bytes)
            bytes = static_cast<u32>(end - position);
    }
    return file_->Write(buffer, bytes);
}

// Only the current frame's length changes; enclosing frames keep theirs.
NBXError OZBFile::SetEndOfFile() {
    if (!current_ || !file_)
        return NBX_FAILURE;
    current_->length = OZBFile::GetLargePosition();
    return file_->SetEndOfFile();
}

// For a writer this can lag behind bytes just written until a seek, even one of zero from the
// current position, updates it.
u64 OZBFile::GetLargeLength() {
    return current_ ? current_->length : 0;
}

u64 OZBFile::GetLargePosition() {
    if (!current_ || !file_)
        return 0;
    const u64 position = file_->GetLargePosition();
    return position > current_->start ? position - current_->start : 0;
}

u64 OZBFile::SeekLarge(i64 offset, u32 origin) {
    if (!current_ || !file_)
        return 0;
    const u64 position = OZBFile::GetLargePosition();
    // Records how far writing has got before the position moves away; otherwise a seek back would
    // lose that extent, and a seek from the end would use a stale base.
    if (current_->writing && position > current_->length)
        current_->length = position;
    u64 base;
    switch (origin) {
        case NBX_SEEK_BEGIN:
            base = 0;
            break;
        case NBX_SEEK_CURRENT:
            base = position;
            break;
        case NBX_SEEK_END:
            base = current_->length;
            break;
        default:
            return position;
    }
    // Targets before the content start stay at the start, never in the
    // parent; a writer's target is kept within what the file can address.
    const u64 limit = static_cast<u64>(std::numeric_limits<i64>::max()) - current_->start;
    u64 target;
    if (offset < 0) {
        // Adding one before negating avoids overflow for the lowest i64, whose magnitude of 2^63
        // fits only in the unsigned type.
        const u64 back = static_cast<u64>(-(offset + 1)) + 1;
        target = back > base ? 0 : base - back;
    } else {
        const u64 forward = static_cast<u64>(offset);
        // Compares against the space left instead of adding first, so the sum cannot wrap.
        target = forward > limit - (base < limit ? base : limit) ? limit : base + forward;
    }
    // A writer's seek past the end lengthens the record at once, whereas a reader stops at the
    // end: in a record of 120 bytes, seeking 50 on from 100 gives 120.
    if (current_->writing) {
        if (target > current_->length)
            current_->length = target;
    } else if (target > current_->length) {
        target = current_->length;
    }
    // The position really reached, should the file refuse the target.
    const u64 reached =
        file_->SeekLarge(static_cast<i64>(current_->start + target), NBX_SEEK_BEGIN);
    return reached >= current_->start ? reached - current_->start : 0;
}
