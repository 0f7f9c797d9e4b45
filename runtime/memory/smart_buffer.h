// SSmartBuffer: a growable in-memory file made of 16 KiB pages that are
// reference-counted and shared between buffers, so that copying a buffer
// copies no bytes. Regions never written hold no page and read as zeros.
#pragma once

#include "base/types.h"
#include "runtime/file/stream.h"
#include "runtime/memory/array.h"

namespace SSystem {

class SByteBuffer;
class SSyncReference;

class SSmartBuffer : public SFileInterface {
    NBX_DECLARE_FILE_CLASS(SFileInterface)

public:
    static constexpr u32 kPageSize = 16384;

    SSmartBuffer() = default;
    // Shares every page of `source` and copies its position and length.
    SSmartBuffer(const SSmartBuffer& source);
    SSmartBuffer& operator=(const SSmartBuffer&) = delete;
    // Drops this buffer's page references; pages nobody else uses are freed.
    ~SSmartBuffer() override;

    // Drops the current pages, then shares those of `source`.
    void CopyFrom(const SSmartBuffer& source);

    // Up to n bytes at `offset` (cut to the length); missing pages read as
    // zeros. The position does not change.
    [[nodiscard]] u32 ReadAt(u32 offset, void* buffer, u32 bytes);
    // Writes n bytes at `offset`, creating missing pages; the length becomes
    // at least offset + n. A write that would pass the 32-bit range writes
    // nothing and gives 0; a page that cannot be made ends the write early.
    [[nodiscard]] u32 WriteAt(u32 offset, const void* buffer, u32 bytes);
    // Page `index`, created zero-filled when missing; null when it cannot be
    // made or lies beyond the 32-bit range.
    SByteBuffer* GetPage(u32 index);

    [[nodiscard]] u32 Read(void* buffer, u32 bytes) override;
    [[nodiscard]] u32 Write(const void* buffer, u32 bytes) override;

    // A buffer sharing this one's pages: later writes through either are
    // seen by both.
    [[nodiscard]] SFileInterface* Duplicate() override;
    bool IsSeekable() override { return true; }
    u64 GetLength() override { return length; }
    // From the start, the position or the end; a negative target gives 0 and
    // there is no upper limit below 4 GiB (a later write fills the gap).
    [[nodiscard]] u64 Seek(i64 offset, u32 origin) override;
    u64 GetPosition() override { return position; }
    // The length becomes the position; the pages beyond are kept.
    [[nodiscard]] NBXError SetEndOfFile() override;

    // Replaces the contents from offset 0 with what `in` yields, at most
    // `max` bytes (no limit when negative); the length becomes the count read
    // and the position does not change.
    [[nodiscard]] u32 ReadFromStream(SInputStream* in, int max);
    // Writes from offset 0, page by page, n bytes (the length when n is
    // negative); stops at a missing page or a write that takes nothing.
    [[nodiscard]] u32 WriteToStream(SOutputStream* out, int n);

    u32 GetPageCount() const { return pages.GetLength(); }
    // The page at `index` when present, without creating it.
    SByteBuffer* FindPage(u32 index) const;

private:
    void ReleasePages();

    SArray<SSyncReference*> pages;
    u32 position = 0;
    u32 length = 0;
};

}  // namespace SSystem
