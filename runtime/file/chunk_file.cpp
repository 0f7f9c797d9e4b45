// SChunkFile: reads and writes the chunked container. Every header read from
// the file is checked against the window of its parent before it is used, so
// a hostile length can neither escape the parent nor size an allocation.
#include "runtime/file/chunk_file.h"

#include <cstdio>
#include <cstring>

#include "base/platform/platform.h"

NBX_IMPLEMENT_CLASS(SSystem::SChunkFile, SSystem::SFileDomainInterface);

namespace SSystem {

namespace {

constexpr unsigned char kMagic[8] = {'Q', 'u', 'a', 'r', 'n', 0x1A, 0x00, 0x00};

void StoreU64(unsigned char* out, u64 value) {
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

u64 LoadU64(const unsigned char* in) {
    u64 value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

}  // namespace

SChunkFile::~SChunkFile() {
    Close();
}

void SChunkFile::MakeFileHeader(unsigned char* out, u32 typeCode, const char* title) {
    std::memcpy(out, kMagic, sizeof kMagic);
    for (int i = 0; i < 4; ++i) {
        out[8 + i] = static_cast<unsigned char>(typeCode >> (8 * i));
        out[12 + i] = 0;
    }
    u32 n = 0;
    if (title)
        while (n < kTitleSize && title[n])
            ++n;
    std::memset(out + 16, 0, kTitleSize);
    if (n)
        std::memcpy(out + 16, title, n);
}

bool SChunkFile::CompareChunkId(const char* id, const char* name) {
    for (int i = 0; i < 8; ++i) {
        if (name[i] == '\0') {
            for (int j = i; j < 8; ++j)
                if (id[j] != ' ')
                    return false;
            return true;
        }
        if (id[i] != name[i])
            return false;
    }
    return true;
}

u32 SChunkFile::GetTypeCode() const {
    return static_cast<u32>(header[8]) | static_cast<u32>(header[9]) << 8 |
           static_cast<u32>(header[10]) << 16 | static_cast<u32>(header[11]) << 24;
}

NBXError SChunkFile::Open(SFileInterface* file, bool ownsFile, u32 mode,
                          const unsigned char* fileHeader) {
    Close();
    if (!file)
        return 1;
    unsigned char buffer[kHeaderSize];
    if (mode & kModeWrite) {
        if (!fileHeader)
            return 1;
        std::memcpy(buffer, fileHeader, kHeaderSize);
        if (file->Write(buffer, kHeaderSize) != kHeaderSize)
            return 1;
    } else {
        // Gather the header even from a stream that delivers it in pieces.
        u32 got = 0;
        while (got < kHeaderSize) {
            const u32 n = file->Read(buffer + got, kHeaderSize - got);
            if (n == 0 || n > kHeaderSize - got)
                break;
            got += n;
        }
        if (got != kHeaderSize || std::memcmp(buffer, kMagic, sizeof kMagic) != 0)
            return 1;
    }
    const u64 p = file->GetPosition();
    const u64 n = file->GetLength();
    ChunkRecord root = {};
    root.start = p;
    root.length = n > p ? n - p : 0;  // a file shorter than its position has nothing left
    if (stack.Add(root) < 0)
        return 1;
    std::memcpy(header, buffer, kHeaderSize);
    current = &stack[0];
    inner = file;
    ownsInner = ownsFile;
    flags = mode;
    start = root.start;
    length = root.length;
    return 0;
}

void SChunkFile::Close() {
    if (inner && (flags & kModeWrite)) {
        while (stack.GetLength() > 1)
            if (AscendChunk() != 0)
                break;
    }
    stack.RemoveAll();
    current = nullptr;
    if (ownsInner)
        delete inner;
    inner = nullptr;
    ownsInner = false;
    flags = 0;
    start = 0;
    length = 0;
    descentEnd = DescentEnd::entered;
}

bool SChunkFile::ReadChunkHeader(unsigned char* out) {
    // Gathered even from a stream that delivers it in pieces.
    u32 got = 0;
    while (got < kChunkHeaderSize) {
        const u32 n = Read(out + got, kChunkHeaderSize - got);
        if (n == 0 || n > kChunkHeaderSize - got)
            return false;
        got += n;
    }
    return true;
}

NBXError SChunkFile::DescendChunk(const char* id) {
    descentEnd = DescentEnd::failed;
    if (!inner || !current)
        return 1;
    if (stack.GetLength() > kMaxDepth) {
        descentEnd = DescentEnd::tooDeep;
        return 1;
    }
    ChunkRecord record = {};
    unsigned char chunkHeader[kChunkHeaderSize];
    if (flags & kModeWrite) {
        if (!id)
            return 1;
        std::memset(chunkHeader, ' ', 8);
        for (int i = 0; i < 8 && id[i]; ++i)
            chunkHeader[i] = static_cast<unsigned char>(id[i]);
        StoreU64(chunkHeader + 8, 0);
        if (inner->Write(chunkHeader, kChunkHeaderSize) < kChunkHeaderSize) {
            char message[64];
            std::snprintf(message, sizeof message, "failed to write chunk header '%.8s'\n", id);
            nbx::platform::DebugOutput(message);
            return 1;
        }
        std::memcpy(record.id, chunkHeader, 8);
        record.length = 0;
        record.start = inner->GetPosition();
    } else {
        for (;;) {
            // Nothing left is the clean end of a sequence of chunks; a
            // header that the window (or the file) cannot deliver whole
            // is a cut one. Read through the window, so a header never
            // comes from beyond the parent.
            const u64 left = RemainingInWindow();
            if (left == 0) {
                descentEnd = DescentEnd::clean;
                return 1;
            }
            if (!ReadChunkHeader(chunkHeader)) {
                descentEnd = DescentEnd::cutHeader;
                return 1;
            }
            const u64 s = inner->GetPosition();
            const u64 chunkLength = LoadU64(chunkHeader + 8);
            // A child must lie inside its parent: one that overruns it is
            // damaged, and neither it nor anything after it can be trusted.
            const u64 remaining = left > kChunkHeaderSize ? left - kChunkHeaderSize : 0;
            if (chunkLength > remaining) {
                descentEnd = DescentEnd::overrun;
                return 1;
            }
            if (!id || CompareChunkId(reinterpret_cast<const char*>(chunkHeader), id)) {
                std::memcpy(record.id, chunkHeader, 8);
                record.length = chunkLength;
                record.start = s;
                break;
            }
            // A file that cannot seek to a place its length covers holds
            // less than it claims.
            const u64 target = s + chunkLength;
            if (inner->Seek(static_cast<i64>(target), kSeekBegin) != target) {
                descentEnd = DescentEnd::overrun;
                return 1;
            }
        }
    }
    // A writer's window may have grown past the parent's recorded length:
    // record it, so that ascending from a child written over earlier bytes
    // (a rewrite in place) cannot cut the parent short.
    if ((flags & kModeWrite) && length > current->length)
        current->length = length;
    if (stack.Add(record) < 0)
        return 1;
    current = &stack[stack.GetLength() - 1];
    start = record.start;
    length = record.length;
    descentEnd = DescentEnd::entered;
    return 0;
}

NBXError SChunkFile::AscendChunk() {
    if (!inner || !current)
        return 1;
    if (stack.GetLength() <= 1)
        return 0;
    const u32 top = stack.GetLength() - 1;
    if (flags & kModeWrite) {
        // The header is rewritten in place: writing it anywhere else would
        // damage the data.
        const u64 headerAt = start - kChunkHeaderSize;
        if (inner->Seek(static_cast<i64>(headerAt), kSeekBegin) != headerAt)
            return 1;
        current->length = length;
        unsigned char chunkHeader[kChunkHeaderSize];
        std::memcpy(chunkHeader, current->id, 8);
        StoreU64(chunkHeader + 8, current->length);
        if (inner->Write(chunkHeader, kChunkHeaderSize) < kChunkHeaderSize)
            return 1;
        const u64 childEnd = start + length;
        if (inner->Seek(static_cast<i64>(childEnd), kSeekBegin) != childEnd)
            return 1;
        NBX_IGNORE_STATUS(stack.SetLength(top), "shortening never fails");
        current = &stack[top - 1];
        start = current->start;
        const u64 covered = childEnd - start;
        length = current->length > covered ? current->length : covered;
    } else {
        NBX_IGNORE_STATUS(inner->Seek(static_cast<i64>(start + length), kSeekBegin),
                          "a chunk cut short by the end of the file leaves the position at "
                          "that end, where the next read fails");
        NBX_IGNORE_STATUS(stack.SetLength(top), "shortening never fails");
        current = &stack[top - 1];
        start = current->start;
        length = current->length;
    }
    return 0;
}

}  // namespace SSystem
