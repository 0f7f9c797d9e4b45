// A growable block of the global library heap that behaves as a file.
//
// Positions and lengths are 32-bit: a write that would end beyond 4 GiB
// writes nothing. Whenever the length grows past the buffer, the buffer is
// grown to cover it and the new bytes read as zeros; when that growth fails
// the length stays as it was, so a read never passes the end of the buffer.
#pragma once

#include "base/file/file_object.h"

class EMemoryFile : public NBXFileObject {
    NBX_DECLARE_CLASS()

public:
    EMemoryFile() = default;
    ~EMemoryFile() override;
    EMemoryFile(const EMemoryFile&) = delete;
    EMemoryFile& operator=(const EMemoryFile&) = delete;

    // Drops the old buffer and takes a new one of capacity bytes, empty and
    // positioned at 0, with the flags create, read and write (the file owns
    // its buffer and a seek may extend it). 0 done; 1 when the heap has no
    // such block (the file is then empty, without buffer, flags as above).
    [[nodiscard]] NBXError Create(u32 capacity);

    // An independent copy of the data, positioned at its start; null when
    // the heap cannot supply it.
    [[nodiscard]] NBXFileObject* Duplicate() override;
    [[nodiscard]] u32 Read(void* buffer, u32 bytes) override;
    // Writes at the position, growing the buffer as needed. A file that was
    // never created behaves as if Create(0) had come first. Returns bytes, or
    // 0 (nothing written) when the end would pass 4 GiB or the heap fails.
    [[nodiscard]] u32 Write(const void* buffer, u32 bytes) override;
    u32 GetLength() override;
    // Origins 0, 1, 2 (others leave the position). A position before the
    // start becomes 0; one beyond the length extends the length (zeros) when
    // the file owns its buffer.
    [[nodiscard]] u32 Seek(i32 offset, u32 origin) override;
    u32 GetPosition() override;
    // The length becomes the position: 0, or 1 when the buffer could not be
    // grown to the position.
    [[nodiscard]] NBXError SetEndOfFile() override;

    u32 GetCapacity();

private:
    // Makes the capacity at least `needed` (at most 4 GiB - 1), asking for
    // `wanted` bytes; false, with nothing changed, when the heap fails.
    [[nodiscard]] bool Reserve(u64 needed, u64 wanted);
    // Moves the length to newLength, zero-filling the bytes it adds, after
    // growing the buffer to cover it. False (length unchanged) on failure.
    [[nodiscard]] bool ExtendTo(u32 newLength);

    unsigned char* buffer_ = nullptr;
    u32 length_ = 0;
    u32 position_ = 0;
    u32 capacity_ = 0;
};
