// The older archive class: opening and closing, the stack of directory
// levels, and the container-level file operations.
#include "codec/archive/tavik_archive.h"

#include <cstring>

#include "base/byte_order.h"

NBX_IMPLEMENT_CLASS(TAVIKArchive, OZBFile);

namespace {

constexpr char kFileDataId[8] = {'f', 'i', 'l', 'e', 'd', 'a', 't', 'a'};
constexpr const char* kNotFoundText = "\"%s\" は現在のディレクトリエントリには存在しません。\n";

}  // namespace

// Seeks the container to a listed entry's record and enters it. The record
// must start after the level's own list (so a level never reaches back into
// itself or, through it, into a level that encloses it), its header must lie
// inside the level, and its stored length must fit in what the level has
// left. 0 or 1.
NBXError TAVIKArchive::DescendToEntry(OZBFile& container, const EDirectory& level,
                                      const FILE_INFO& info) {
    const OZBFile::RecordFrame* frame = container.GetCurrentRecord();
    if (!frame)
        return NBX_FAILURE;
    const u64 levelLength = frame->length;
    const u64 offset = info.offset;
    if (offset < level.listEnd || offset > levelLength ||
        levelLength - offset < OZBFile::kRecordHeaderSize)
        return NBX_FAILURE;
    if (container.OZBFile::SeekLarge(static_cast<i64>(offset), NBX_SEEK_BEGIN) != offset)
        return NBX_FAILURE;
    u8 header[OZBFile::kRecordHeaderSize];
    if (container.OZBFile::Read(header, sizeof(header)) != sizeof(header))
        return NBX_FAILURE;
    const u64 length = nbxLoadLE64(header + 8);
    if (length != OZBFile::kLengthToEnd &&
        length > levelLength - offset - OZBFile::kRecordHeaderSize)
        return NBX_FAILURE;
    if (container.OZBFile::SeekLarge(static_cast<i64>(offset), NBX_SEEK_BEGIN) != offset)
        return NBX_FAILURE;
    return container.DescendRecord(nullptr);
}

TAVIKArchive::TAVIKArchive() : view_(*this) {}

TAVIKArchive::~TAVIKArchive() {
    Close();
    DeleteWriteChain();
    DeleteReadChain();
    DeleteOlderContexts();
    delete decoded_;
    decoded_ = nullptr;
}

NBXError TAVIKArchive::Open(NBXFileObject* file, EDirectory* rootEntries) {
    Close();
    if (!file)
        return NBX_FAILURE;

    if ((file->GetOpenFlags() & NBX_FILE_CREATE) && rootEntries) {
        u8 header[kHeaderSize];
        MakeFileHeader(header, kTypeArchive, nullptr);
        const NBXError error = OZBFile::Open(file, header);
        if (error != NBX_SUCCESS)
            return error;
        EDirectory* root = new EDirectory;
        if (!root)
            return NBX_FAILURE;
        root->writing = 1;
        current_ = root;
        if (root->CopyFrom(*rootEntries) != NBX_SUCCESS)
            return NBX_FAILURE;
        return WriteDirectoryRecord() == NBX_SUCCESS ? NBX_SUCCESS : NBX_FAILURE;
    }

    const NBXError error = OZBFile::Open(file, nullptr);
    if (error != NBX_SUCCESS)
        return error;
    // The base level pairs with the root record as every later level pairs
    // with its "filedata" record; it lists nothing.
    EDirectory* base = new EDirectory;
    if (!base)
        return NBX_FAILURE;
    current_ = base;
    return ReadDirectoryRecord("", 0) == NBX_SUCCESS ? NBX_SUCCESS : NBX_FAILURE;
}

void TAVIKArchive::Close() {
    // Close has no result: a writer leaves the root directory first, which
    // writes the last lists and reports; what is done here finishes the rest.
    NBX_IGNORE_STATUS(CloseEntry(), "Close has no result");
    delete decoded_;
    decoded_ = nullptr;
    while (current_) {
        if (current_->writing &&
            (OZBFile::SeekLarge(0, NBX_SEEK_BEGIN) != 0 || WriteDirectoryRecord() != NBX_SUCCESS))
            break;
        PopLevel();
        if (current_)
            NBX_IGNORE_STATUS(AscendRecord(), "Close has no result");
    }
    // After a failed rewrite the rest is dropped unwritten.
    while (current_)
        PopLevel();
    OZBFile::Close();
}

void TAVIKArchive::PopLevel() {
    EDirectory* level = current_;
    current_ = level->parent;
    delete level;
}

TAVIKArchive::FILE_INFO* TAVIKArchive::FindEntry(const char* name, bool directory) {
    FILE_INFO* info = name ? current_->Find(name) : nullptr;
    if (!info || info->IsDirectory() != directory) {
        nbxDebugTrace(kNotFoundText, name ? name : "");
        return nullptr;
    }
    return info;
}

NBXError TAVIKArchive::ListCurrentDirectory(EDirectory& out) {
    if (!current_)
        return NBX_FAILURE;
    return out.CopyFrom(*current_);
}

NBXError TAVIKArchive::EnterDirectory(const char* name, EDirectory* entries) {
    if (CloseEntryBeforeStep() != NBX_SUCCESS || !current_)
        return NBX_FAILURE;
    FILE_INFO* info = FindEntry(name, true);
    if (!info || current_->depth >= kMaxDirectoryDepth)
        return NBX_FAILURE;

    if (current_->writing) {
        if (!entries)
            return NBX_FAILURE;
        info->offset = OZBFile::GetLargePosition();
        if (DescendRecord(kFileDataId) != NBX_SUCCESS)
            return NBX_FAILURE;
        EDirectory* level = new EDirectory;
        if (!level)
            return NBX_FAILURE;
        level->writing = 1;
        level->name = name;
        level->depth = current_->depth + 1;
        level->parent = current_;
        current_ = level;
        if (level->CopyFrom(*entries) != NBX_SUCCESS)
            return NBX_FAILURE;
        return WriteDirectoryRecord();
    }

    if (DescendToEntry(*this, *current_, *info) != NBX_SUCCESS)
        return NBX_FAILURE;
    if (ReadDirectoryRecord(name, current_->depth + 1) != NBX_SUCCESS) {
        // Back to the level the walk was on.
        NBX_IGNORE_STATUS(AscendRecord(), "already failing: the first error is reported");
        return NBX_FAILURE;
    }
    return NBX_SUCCESS;
}

NBXError TAVIKArchive::LeaveDirectory() {
    if (CloseEntryBeforeStep() != NBX_SUCCESS)
        return NBX_FAILURE;
    if (!current_)
        return NBX_SUCCESS;
    if (current_->writing &&
        (OZBFile::SeekLarge(0, NBX_SEEK_BEGIN) != 0 || WriteDirectoryRecord() != NBX_SUCCESS))
        return NBX_FAILURE;
    PopLevel();
    return AscendRecord();
}

// ---- the container-level file operations ----

NBXFileObject* TAVIKArchive::Duplicate() {
    if (decoded_)
        return decoded_->Duplicate();
    return OZBFile::Duplicate();
}

u64 TAVIKArchive::GetLargeLength() {
    if (decoded_)
        return decoded_->GetLargeLength();
    if (IsWriting()) {
        if (modelEncoder_ || shuffleEncoder_)
            return entryBytes_;
        // A record being written is as long as the position reached.
        NBX_IGNORE_STATUS(OZBFile::SeekLarge(0, NBX_SEEK_CURRENT),
                          "only stretches the record's length to the position");
        return OZBFile::GetLargeLength();
    }
    if (openEntry_)
        return openEntry_->size;
    return OZBFile::GetLargeLength();
}

u64 TAVIKArchive::SeekLarge(i64 offset, u32 origin) {
    if (decoded_)
        return decoded_->SeekLarge(offset, origin);
    return OZBFile::SeekLarge(offset, origin);
}

u64 TAVIKArchive::GetLargePosition() {
    if (decoded_)
        return decoded_->GetLargePosition();
    if (modelEncoder_ || shuffleEncoder_ || modelDecoder_ || shuffleDecoder_)
        return entryBytes_;
    return OZBFile::GetLargePosition();
}

NBXFileObject* TAVIKArchive::OpenFile(const char16_t* name, u32) {
    if (!current_ || !name)
        return nullptr;
    const EString ansi(name);
    const FILE_INFO* info = current_->Find(ansi.GetText());
    if (!info)
        return nullptr;
    OZBFile* copy = static_cast<OZBFile*>(OZBFile::Duplicate());
    if (!copy)
        return nullptr;
    if (openEntry_)
        NBX_IGNORE_STATUS(copy->AscendRecord(), "a view that reads writes nothing back");
    if (DescendToEntry(*copy, *current_, *info) != NBX_SUCCESS) {
        delete copy;
        return nullptr;
    }
    return copy;
}
