/*
 * Stores a file's bytes in pages, found by dividing an offset by kPageSize. An entry of pages is
 * null or this buffer's own SSyncReference, which leads through an SSmartObject to the
 * SByteBuffer; copies thus share page bytes but keep their own page list, position and length.
 * ReadAt looks pages up with FindPage and gives zeros for missing ones, while WriteAt and
 * ReadFromStream create them with GetPage. Read and Write apply the position to ReadAt and
 * WriteAt; the stream methods start at offset 0.
 */
#include "runtime/memory/smart_buffer.h"

#include <algorithm>
#include <cstring>

#include "runtime/memory/byte_buffer.h"
#include "runtime/object/reference.h"

NBX_IMPLEMENT_CLASS(SSystem::SSmartBuffer, SSystem::SFileInterface);

namespace SSystem {

namespace {

// Pages that cover the 32-bit range of positions.
constexpr u32 kMaxPages = static_cast<u32>((u64{1} << 32) / SSmartBuffer::kPageSize);

SByteBuffer* PageOf(const SSyncReference* reference) {
    if (!reference)
        return nullptr;
    auto* owner = static_cast<SSmartObject*>(reference->GetTarget());
    if (!owner)
        return nullptr;
    // The owner holds the page through its SObject part.
    return static_cast<SByteBuffer*>(static_cast<SObject*>(owner->GetObject()));
}

// A zero-filled page held by a new smart object, with the first reference.
[[nodiscard]] SSyncReference* MakePage() {
    auto* page = new SByteBuffer;
    if (!page)
        return nullptr;
    if (!page->SetLength(SSmartBuffer::kPageSize)) {
        delete page;
        return nullptr;
    }
    // From here the owner is responsible for the page; until it exists, each failure has to delete
    // the page directly.
    auto* owner = new SSmartObject(page->AsObject());
    if (!owner) {
        delete page;
        return nullptr;
    }
    auto* reference = new SSyncReference(owner);
    if (!reference) {
        delete owner;  // it never had a reference: deleting it frees the page
        return nullptr;
    }
    return reference;
}

}  // namespace

SSmartBuffer::SSmartBuffer(const SSmartBuffer& source) : SFileInterface() {
    CopyFrom(source);
}

SSmartBuffer::~SSmartBuffer() {
    ReleasePages();
}

void SSmartBuffer::ReleasePages() {
    for (u32 i = 0; i < pages.GetLength(); ++i)
        delete pages[i];
    pages.RemoveAll();
}

void SSmartBuffer::CopyFrom(const SSmartBuffer& source) {
    // Copying from itself would delete the very references that are about to be copied.
    if (this == &source)
        return;
    ReleasePages();
    // If the list cannot be sized, position and length are still copied and the contents read as
    // zeros. Only pages present now are shared: one created later in an empty slot belongs to the
    // buffer that made it.
    if (pages.SetLength(source.pages.GetLength())) {
        for (u32 i = 0; i < source.pages.GetLength(); ++i) {
            SSyncReference* from = source.pages[i];
            // A reference that cannot be made leaves the page missing.
            pages[i] = from ? new SSyncReference(from->GetTarget()) : nullptr;
        }
    }
    position = source.position;
    length = source.length;
}

SByteBuffer* SSmartBuffer::FindPage(u32 index) const {
    return index < pages.GetLength() ? PageOf(pages[index]) : nullptr;
}

SByteBuffer* SSmartBuffer::GetPage(u32 index) {
    // 2^32 / 16384 gives 262144 pages, so the highest valid index is 262143.
    if (index >= kMaxPages)
        return nullptr;
    if (index >= pages.GetLength() && !pages.SetLength(index + 1))
        return nullptr;  // the new entries are null: missing pages
    // When MakePage fails the entry stays null, so a later call for the same index tries again.
    if (!pages[index])
        pages[index] = MakePage();
    return PageOf(pages[index]);
}

u32 SSmartBuffer::ReadAt(u32 offset, void* buffer, u32 bytes) {
    if (offset >= length)
        return 0;
    const u32 count = bytes < length - offset ? bytes : length - offset;
    auto* to = static_cast<unsigned char*>(buffer);
    u32 done = 0;
    while (done < count) {
        const u32 at = offset + done;
        const u32 within = at % kPageSize;
        // A piece ends at the page boundary: 10 bytes at offset 16380 are read as 4 from page 0
        // and 6 from page 1.
        const u32 piece = std::min(kPageSize - within, count - done);
        if (SByteBuffer* page = FindPage(at / kPageSize))
            std::memcpy(to + done, page->GetData() + within, piece);
        else
            std::memset(to + done, 0, piece);
        done += piece;
    }
    return count;
}

u32 SSmartBuffer::WriteAt(u32 offset, const void* buffer, u32 bytes) {
    if (u64{offset} + bytes > 0xFFFFFFFFu)
        return 0;  // the end would not fit a 32-bit position
    const auto* from = static_cast<const unsigned char*>(buffer);
    u32 done = 0;
    while (done < bytes) {
        const u32 at = offset + done;
        const u32 within = at % kPageSize;
        const u32 piece = std::min(kPageSize - within, bytes - done);
        SByteBuffer* page = GetPage(at / kPageSize);
        if (!page)
            break;
        std::memcpy(page->GetData() + within, from + done, piece);
        done += piece;
    }
    // Only bytes really stored extend the length, so a write that stops early counts up to its
    // last full piece, and one of 0 bytes changes nothing.
    if (done && offset + done > length)
        length = offset + done;
    return done;
}

u32 SSmartBuffer::Read(void* buffer, u32 bytes) {
    const u32 count = ReadAt(position, buffer, bytes);
    position += count;
    return count;
}

u32 SSmartBuffer::Write(const void* buffer, u32 bytes) {
    const u32 count = WriteAt(position, buffer, bytes);
    position += count;
    return count;
}

SFileInterface* SSmartBuffer::Duplicate() {
    return new SSmartBuffer(*this);
}

u64 SSmartBuffer::Seek(i64 offset, u32 origin) {
    // Any origin other than these two counts from the start. With a length of 100, an offset of
    // -30 from the end gives 70 and -200 is clamped to 0.
    const i64 from = origin == kSeekCurrent ? i64{position} : origin == kSeekEnd ? i64{length} : 0;
    // `from` is below 2^32, so the sum cannot overflow for any offset that
    // leaves the result within range; clamp the rest.
    i64 target;
    if (offset > 0 && offset > INT64_MAX - from)
        target = INT64_MAX;
    else
        target = from + offset;
    if (target < 0)
        target = 0;
    if (target > 0xFFFFFFFF)
        target = 0xFFFFFFFF;
    position = static_cast<u32>(target);
    return position;
}

NBXError SSmartBuffer::SetEndOfFile() {
    // This can also lengthen the file when the position lies past the end; no page is created for
    // the added range.
    length = position;
    return NBX_SUCCESS;
}

u32 SSmartBuffer::ReadFromStream(SInputStream* in, int max) {
    u32 total = 0;
    if (in) {
        const u64 limit = max < 0 ? u64{0xFFFFFFFFu} : static_cast<u64>(max);
        while (total < limit) {
            // The page is fetched before the stream is asked, so input that ends exactly on a page
            // boundary can leave one more page beyond the length. The stream then reads straight
            // into the page, and buffers sharing it see the new bytes.
            SByteBuffer* page = GetPage(total / kPageSize);
            if (!page)
                break;
            const u32 within = total % kPageSize;
            const u32 piece = static_cast<u32>(std::min<u64>(kPageSize - within, limit - total));
            const u32 got = in->Read(page->GetData() + within, piece);
            if (got == 0)
                break;
            // A short read goes on within the same page. The clamp keeps total within the limit if
            // the stream reports more than was asked.
            total += got > piece ? piece : got;
        }
    }
    length = total;
    return total;
}

u32 SSmartBuffer::WriteToStream(SOutputStream* out, int n) {
    if (!out)
        return 0;
    const u32 wanted = n < 0 ? length : static_cast<u32>(n);
    u32 done = 0;
    while (done < wanted) {
        SByteBuffer* page = FindPage(done / kPageSize);
        if (!page)
            break;
        const u32 within = done % kPageSize;
        const u32 piece = std::min(kPageSize - within, wanted - done);
        const u32 put = out->Write(page->GetData() + within, piece);
        if (put == 0)
            break;
        // If the stream takes only part of a piece, the next round offers the rest of that page
        // again from the new offset.
        done += put > piece ? piece : put;
    }
    return done;
}

}  // namespace SSystem
