// SMemoryReferenceFile: a seekable file over memory that somebody else owns
// and frees. Writes never enlarge the area.
#pragma once

#include "base/types.h"
#include "runtime/file/stream.h"

namespace SSystem {

class SMemoryReferenceFile : public SFileInterface {
    NBX_DECLARE_FILE_CLASS(SFileInterface)

public:
    SMemoryReferenceFile() = default;
    ~SMemoryReferenceFile() override = default;

    // Sets the area; the position is not changed.
    virtual void Open(void* data, u32 length);

    // min(n, length - position) bytes at the position, which advances; 0 at
    // or past the end, and when position + n passes the 32-bit range.
    [[nodiscard]] u32 Read(void* buffer, u32 bytes) override;
    [[nodiscard]] u32 Write(const void* buffer, u32 bytes) override;

    // A new file on the same memory and length, at this file's position.
    [[nodiscard]] SFileInterface* Duplicate() override;
    bool IsSeekable() override { return true; }
    u64 GetLength() override { return length; }
    // The target is kept within 0 .. length.
    [[nodiscard]] u64 Seek(i64 offset, u32 origin) override;
    u64 GetPosition() override { return position; }
    // At or before the end: the length becomes the position and 0; else 1.
    [[nodiscard]] NBXError SetEndOfFile() override;

    unsigned char* GetData() const { return data; }

private:
    unsigned char* data = nullptr;  // not owned
    u32 length = 0;
    u32 position = 0;
};

}  // namespace SSystem
