// SByteBuffer: a seekable file whose contents are a byte array sized by its
// owner (through the array base or SetEndOfFile); reads and writes never
// change the length. It also loads a whole file into memory.
#pragma once

#include "base/types.h"
#include "runtime/file/stream.h"
#include "runtime/memory/array.h"

namespace SSystem {

class SByteBuffer : public SFileInterface, public SArray<unsigned char> {
    NBX_DECLARE_FILE_CLASS(SFileInterface)

public:
    SByteBuffer() = default;
    // The bytes (in an array of the source's capacity) and the position.
    SByteBuffer(const SByteBuffer& source);
    SByteBuffer& operator=(const SByteBuffer&) = delete;
    ~SByteBuffer() override = default;

    // min(n, length - position) bytes at the position, which advances; 0 at
    // or past the end, and when position + n passes the 32-bit range.
    [[nodiscard]] u32 Read(void* buffer, u32 bytes) override;
    [[nodiscard]] u32 Write(const void* buffer, u32 bytes) override;

    // An independent copy of the contents and the position, or null.
    [[nodiscard]] SFileInterface* Duplicate() override;
    bool IsSeekable() override { return true; }
    u64 GetLength() override { return length_; }
    // The target from the start, the position or the end, kept within
    // 0 .. length; the position becomes it and it is returned.
    [[nodiscard]] u64 Seek(i64 offset, u32 origin) override;
    u64 GetPosition() override { return position; }
    // The length becomes the position: 0, or 1 when the array cannot grow.
    [[nodiscard]] NBXError SetEndOfFile() override;

    // Replaces the contents with what `file` holds from its current
    // position and returns the bytes read, which are then the contents;
    // the position does not change. A file of known length is read up to
    // that length, in pieces that grow with what has arrived (a length the
    // data does not bear out costs no memory); one whose length is unknown
    // (0, or negative as a signed 32-bit number, or all ones) is read to its
    // end. A length the array cannot hold gives 0 and an empty buffer.
    [[nodiscard]] u32 LoadFile(SFileInterface* file);

private:
    u32 position = 0;
};

}  // namespace SSystem
