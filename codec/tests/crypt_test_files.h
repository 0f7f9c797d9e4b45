// In-memory files and streams for the checksum, cipher and bit-stream tests:
// a file that grows on write (optionally refusing bytes past a limit or
// handing out reads in small pieces), so that short reads and writes can be
// staged.
#pragma once

#include <memory>
#include <vector>

#include "base/types.h"
#include "runtime/file/stream.h"

namespace crypt_test {

class MemoryFile : public SSystem::SFileInterface {
    NBX_DECLARE_FILE_CLASS(SSystem::SFileInterface)

public:
    MemoryFile() : data_(std::make_shared<std::vector<u8>>()) {}
    explicit MemoryFile(std::vector<u8> bytes)
        : data_(std::make_shared<std::vector<u8>>(std::move(bytes))) {}

    std::vector<u8>& Bytes() { return *data_; }

    // Reads hand out at most this many bytes at a time (0: no limit).
    void SetReadPiece(u32 bytes) { readPiece_ = bytes; }
    // Writes stop once the file would pass this many bytes (default none).
    void SetWriteLimit(u64 bytes) { writeLimit_ = bytes; }
    void SetSeekable(bool seekable) { seekable_ = seekable; }
    // Claims to be unseekable, with no length, yet still moves on Seek.
    void SetHidesLength(bool hides) { hidesLength_ = hides; }

    u32 Read(void* buffer, u32 bytes) override;
    u32 Write(const void* buffer, u32 bytes) override;
    // Shares the bytes, at position 0.
    SSystem::SFileInterface* Duplicate() override;
    bool IsSeekable() override { return seekable_ && !hidesLength_; }
    u64 GetLength() override { return IsSeekable() ? data_->size() : 0; }
    u64 Seek(i64 offset, u32 origin) override;
    u64 GetPosition() override { return position_; }
    NBXError SetEndOfFile() override;

    u32 readCalls = 0;
    u32 writeCalls = 0;

private:
    std::shared_ptr<std::vector<u8>> data_;
    u64 position_ = 0;
    u32 readPiece_ = 0;
    u64 writeLimit_ = ~u64{0};
    bool seekable_ = true;
    bool hidesLength_ = false;
};

// Deterministic test bytes.
std::vector<u8> PatternBytes(std::size_t n, u32 seed);

}  // namespace crypt_test
