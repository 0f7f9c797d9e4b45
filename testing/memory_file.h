// An engine file in memory for tests: it grows on write and can stage what
// real files and streams do to their callers: reads handed out in small
// pieces, writes refused past a size or after a number of bytes, streams
// that refuse to seek in the two ways real ones do, a file without length;
// it counts the calls that reach it and can report its own deletion.
#pragma once

#include <memory>
#include <vector>

#include "base/types.h"
#include "runtime/file/stream.h"

namespace nbx_test {

class MemoryFile : public SSystem::SFileInterface {
    NBX_DECLARE_FILE_CLASS(SSystem::SFileInterface)

public:
    enum class Seeking {
        Free,          // an ordinary seekable file
        NoPosition,    // not seekable, no length, every position is 0, seeks give 0
        RefusesMoves,  // not seekable, positions count, but seeks stay where they are
    };

    MemoryFile() : data_(std::make_shared<std::vector<u8>>()) {}
    explicit MemoryFile(std::vector<u8> bytes)
        : data_(std::make_shared<std::vector<u8>>(std::move(bytes))) {}
    ~MemoryFile() override;

    std::vector<u8>& Bytes() { return *data_; }

    // Reads hand out at most this many bytes at a time (0: no limit).
    void SetReadPiece(u32 bytes) { readPiece_ = bytes; }
    // Writes stop once the file would pass this many bytes (default none).
    void SetWriteLimit(u64 bytes) { writeLimit_ = bytes; }
    // Writes take at most this many more bytes in all, wherever they go.
    void SetWriteBudget(u64 bytes) { writeBudget_ = bytes; }
    void SetSeeking(Seeking seeking) { seeking_ = seeking; }
    // Claims to be unseekable, with no length, yet still moves on Seek.
    void SetHidesLength(bool hides) { hidesLength_ = hides; }
    // Set to true when the file is deleted (null: not watched).
    void WatchDeletion(bool* deleted) { deleted_ = deleted; }

    u32 Read(void* buffer, u32 bytes) override;
    u32 Write(const void* buffer, u32 bytes) override;
    // Shares the bytes, at the same position.
    SSystem::SFileInterface* Duplicate() override;
    bool IsSeekable() override { return seeking_ == Seeking::Free && !hidesLength_; }
    u64 GetLength() override {
        return seeking_ == Seeking::NoPosition || hidesLength_ ? 0 : data_->size();
    }
    u64 Seek(i64 offset, u32 origin) override;
    u64 GetPosition() override { return seeking_ == Seeking::NoPosition ? 0 : position_; }
    [[nodiscard]] NBXError SetEndOfFile() override;

    // Where the next read or write lands, whatever the file reports: a test
    // rewinds a stream it wrote, or looks where a reader stopped.
    u64 Position() const { return position_; }
    void SetPosition(u64 position) { position_ = position; }

    u32 readCalls = 0;
    u32 writeCalls = 0;

private:
    std::shared_ptr<std::vector<u8>> data_;
    u64 position_ = 0;
    u32 readPiece_ = 0;
    u64 writeLimit_ = ~u64{0};
    u64 writeBudget_ = ~u64{0};
    Seeking seeking_ = Seeking::Free;
    bool hidesLength_ = false;
    bool* deleted_ = nullptr;
};

}  // namespace nbx_test
