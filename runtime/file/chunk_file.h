// SFileDomainInterface: a file that shows a window of another file.
// SChunkFile: the engine's chunked container (a 64-byte header, then a tree
// of chunks: 8-byte blank-padded identifier, u64 length, content), read and
// written through a stack of open chunks whose innermost one is the window.
#pragma once

#include "base/types.h"
#include "runtime/file/stream.h"
#include "runtime/memory/array.h"

namespace SSystem {

class SFileDomainInterface : public SFileInterface {
    NBX_DECLARE_FILE_CLASS(SFileInterface)

public:
    // Bit of `flags`: the window grows with writes and seeks past its end.
    static constexpr u32 kGrowing = 0x01;

    SFileDomainInterface() = default;
    // Always takes ownership of `inner`.
    SFileDomainInterface(SFileInterface* inner, u32 flags, u64 start, u64 length);
    SFileDomainInterface(const SFileDomainInterface&) = delete;
    SFileDomainInterface& operator=(const SFileDomainInterface&) = delete;
    ~SFileDomainInterface() override;

    // Positions taken and returned are relative to `start`.
    [[nodiscard]] u32 Read(void* buffer, u32 bytes) override;
    [[nodiscard]] u32 Write(const void* buffer, u32 bytes) override;
    [[nodiscard]] SFileInterface* Duplicate() override;
    bool IsSeekable() override;
    u64 GetLength() override { return length; }
    [[nodiscard]] u64 Seek(i64 offset, u32 origin) override;
    u64 GetPosition() override;
    [[nodiscard]] NBXError SetEndOfFile() override;

protected:
    // Bytes left in the window from the position of `inner` (0 past its end).
    u64 RemainingInWindow();

    SFileInterface* inner = nullptr;
    bool ownsInner = false;
    u32 flags = 0;
    u64 start = 0;
    u64 length = 0;
};

class SChunkFile : public SFileDomainInterface {
    NBX_DECLARE_FILE_CLASS(SFileDomainInterface)

public:
    static constexpr u32 kHeaderSize = 64;
    static constexpr u32 kChunkHeaderSize = 16;
    static constexpr u32 kTitleSize = 48;
    // Mode bit of Open: write a new file.
    static constexpr u32 kModeWrite = 0x01;
    // Open chunks beyond the root; a deeper file is refused rather than
    // letting hostile input grow the stack without bound.
    static constexpr u32 kMaxDepth = 1024;

    // Why the last DescendChunk entered no chunk. A sequence of chunks
    // ends cleanly where the window ends at a chunk boundary; a header cut
    // short or a chunk running past its parent means the bytes were cut or
    // damaged, and a reader that stops there has not seen the whole file.
    enum class DescentEnd : u8 {
        entered,    // the last descent entered a chunk (also after Open)
        clean,      // no chunk (of that identifier) is left in the window
        cutHeader,  // fewer bytes than a chunk header are left in the window
        overrun,    // a chunk claims more bytes than its parent holds
        tooDeep,    // kMaxDepth chunks are open already
        failed,     // the container is closed, or writing the header failed
    };

    struct ChunkRecord {
        char id[8];
        u64 length;
        u64 start;  // absolute offset of the content in the file
    };

    SChunkFile() = default;
    ~SChunkFile() override;

    static void MakeFileHeader(unsigned char* header, u32 typeCode, const char* title);
    [[nodiscard]] static bool CompareChunkId(const char* id, const char* name);

    // 0 success, 1 failure (the object then stays closed and the caller
    // keeps the file, whatever `ownsFile` says).
    [[nodiscard]] NBXError Open(SFileInterface* file, bool ownsFile, u32 mode,
                                const unsigned char* fileHeader);
    virtual void Close();
    // Read mode: enters the next chunk named `id` (any chunk when null)
    // among the siblings ahead in the window. Write mode: starts a chunk.
    // Either way 1 when none is entered; GetDescentEnd tells why.
    [[nodiscard]] virtual NBXError DescendChunk(const char* id);
    // Leaves the current chunk (write mode: patches its length first).
    [[nodiscard]] virtual NBXError AscendChunk();

    const unsigned char* GetHeader() const { return header; }
    u32 GetTypeCode() const;
    // Open chunks including the root; 0 when closed.
    u32 GetDepth() const { return stack.GetLength(); }
    const ChunkRecord* GetCurrentChunk() const { return current; }
    DescentEnd GetDescentEnd() const { return descentEnd; }
    // True when the last descent found the window's clean end: a loop over
    // chunks that stops otherwise has met a cut or damaged file.
    bool EndedCleanly() const { return descentEnd == DescentEnd::clean; }

protected:
    SArray<ChunkRecord> stack;
    unsigned char header[kHeaderSize] = {};
    ChunkRecord* current = nullptr;
    DescentEnd descentEnd = DescentEnd::entered;

private:
    // Reads one chunk header through the window: false when it is short.
    bool ReadChunkHeader(unsigned char* out);
};

}  // namespace SSystem
