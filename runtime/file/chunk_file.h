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
    [[nodiscard]] virtual NBXError DescendChunk(const char* id);
    // Leaves the current chunk (write mode: patches its length first).
    [[nodiscard]] virtual NBXError AscendChunk();

    const unsigned char* GetHeader() const { return header; }
    u32 GetTypeCode() const;
    // Open chunks including the root; 0 when closed.
    u32 GetDepth() const { return stack.GetLength(); }
    const ChunkRecord* GetCurrentChunk() const { return current; }

protected:
    SArray<ChunkRecord> stack;
    unsigned char header[kHeaderSize] = {};
    ChunkRecord* current = nullptr;
};

}  // namespace SSystem
