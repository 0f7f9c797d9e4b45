/*
 * Reads glyph sets from a chunk container and serves their glyphs through a page cache. Open loads
 * the index of each set and stays inside the "fontgrph" chunk, so page offsets count from the
 * start of the glyph data. A glyph read goes from code to table slot to entry to offset, then
 * copies the bitmap page by page. The pages form a list ordered by last use, which together with
 * the sets and the file is guarded by the lock; the list helpers expect the caller to hold it.
 */
#include "graphics/font/bitmap_font.h"

#include <cmath>
#include <cstring>

#include "base/byte_order.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLBitmapFontLoader, ZerovaGL::ZGLFontObject);

namespace ZerovaGL {

namespace {

i32 LoadS32(const u8* p) {
    return static_cast<i32>(nbxLoadLE32(p));
}

}  // namespace

ZGLBitmapFontLoader::~ZGLBitmapFontLoader() {
    Close();
}

void ZGLBitmapFontLoader::Close() {
    // Every member goes back to its empty state, so a second Close finds nothing to free and Open
    // can start with one.
    SSystem::SCriticalSectionLock held(lock);
    sets.RemoveAll();
    selectedSet = -1;
    while (front) {
        Page* page = front;
        front = page->next;
        delete page;
    }
    back = nullptr;
    pageCount = 0;
    if (file) {
        file->Close();
        delete file;
        file = nullptr;
    }
}

// A stream passed in is taken over even when opening fails: it is deleted here or left to the
// container. The old font is closed first, even for a null stream.
NBXError ZGLBitmapFontLoader::Open(SSystem::SFileInterface* stream) {
    Close();
    if (!stream)
        return NBX_FAILURE;
    SSystem::SCriticalSectionLock held(lock);
    auto* container = new SSystem::SChunkFile();
    if (!container) {
        delete stream;
        return NBX_FAILURE;
    }
    if (container->Open(stream, true, 0, nullptr) != NBX_SUCCESS) {
        // A container that did not open leaves the stream to its caller.
        delete container;
        delete stream;
        return NBX_FAILURE;
    }
    file = container;
    while (file->DescendChunk(nullptr) == NBX_SUCCESS) {
        const SSystem::SChunkFile::ChunkRecord* chunk = file->GetCurrentChunk();
        // The walk ends here without ascending, so "fontentr" chunks behind the glyph data are not
        // read.
        if (SSystem::SChunkFile::CompareChunkId(chunk->id, "fontgrph"))
            return NBX_SUCCESS;
        if (SSystem::SChunkFile::CompareChunkId(chunk->id, "fontentr") &&
            ReadSet(chunk->length) != NBX_SUCCESS)
            return NBX_FAILURE;
        if (file->AscendChunk() != NBX_SUCCESS)
            break;
    }
    file->Close();
    delete file;
    file = nullptr;
    return NBX_FAILURE;
}

NBXError ZGLBitmapFontLoader::ReadSet(u64 chunkLength) {
    u8 header[kSetHeaderSize];
    if (file->Read(header, kSetHeaderSize) != kSetHeaderSize)
        return NBX_FAILURE;
    auto* set = new (std::nothrow) GlyphSet();
    if (!set)
        return NBX_FAILURE;
    set->nominalSize = nbxLoadLE32(header);
    // Fills ten consecutive i32 fields, from metricsReserved on, with header bytes 8 to 47. The
    // order and type of those fields in ZGLGlyphMetrics must therefore match the file.
    i32* metrics = &set->metrics.metricsReserved;
    for (int i = 0; i < 10; ++i)
        metrics[i] = LoadS32(header + 8 + 4 * i);
    set->bitsPerPixel = nbxLoadLE32(header + 52);
    const u32 count = nbxLoadLE32(header + 56);
    // The entries must be in the chunk.
    if (u64{count} * 8 > chunkLength - kSetHeaderSize || !set->entries.SetLength(count)) {
        delete set;
        return NBX_FAILURE;
    }
    for (u32 i = 0; i < count; ++i) {
        u8 raw[8];
        if (file->Read(raw, 8) != 8) {
            delete set;
            return NBX_FAILURE;
        }
        set->entries[i] = {nbxLoadLE32(raw), nbxLoadLE32(raw + 4)};
        // Only the low 16 bits choose the slot, so 0x10041 and 0x0041 share slot 0x41 and the
        // later entry wins.
        const u32 slot = set->entries[i].code & 0xFFFF;
        if (slot >= set->table.GetLength() && !set->table.SetLength(slot + 1)) {
            delete set;
            return NBX_FAILURE;
        }
        set->table[slot] = i + 1;
    }
    return sets.Add(set) >= 0 ? NBX_SUCCESS : NBX_FAILURE;
}

const ZGLBitmapFontLoader::GlyphSet* ZGLBitmapFontLoader::GetSet(int index) const {
    return index >= 0 && static_cast<u32>(index) < sets.GetLength() ? sets[index] : nullptr;
}

int ZGLBitmapFontLoader::FindClosestSet(i32 size) const {
    int best = -1;
    double bestDistance = 0;
    for (u32 i = 0; i < sets.GetLength(); ++i) {
        if (sets[i]->nominalSize == 0)
            continue;  // no size to scale from
        // The distance is relative: for size 20, a set of 16 is 0.25 away and one of 24 about
        // 0.17, so 24 is chosen. The strict comparison below keeps the earlier of equals.
        const double distance = std::fabs(double(size) / double(sets[i]->nominalSize) - 1.0);
        if (best < 0 || distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    return best;
}

ZGLFontObject* ZGLBitmapFontLoader::NewFont(const ZGLFontStyle* newStyle) {
    auto* font = new ZGLReferenceFont(this);
    if (font)
        (void)font->CreateFont(newStyle);
    return font;
}

NBXError ZGLBitmapFontLoader::CreateFont(const ZGLFontStyle* newStyle) {
    if (!newStyle)
        return NBX_FAILURE;
    SSystem::SCriticalSectionLock held(lock);
    // The style is kept even when no set fits and the call fails.
    style = *newStyle;
    selectedSet = FindClosestSet(style.nSize);
    return selectedSet >= 0 ? NBX_SUCCESS : NBX_FAILURE;
}

NBXError ZGLBitmapFontLoader::DrawGlyph(u8* dst, u32 dstSize, ZGLGlyphMetrics* out, u32 code) {
    return ReadGlyph(selectedSet, dst, dstSize, out, code);
}

void ZGLBitmapFontLoader::Unlink(Page* page) {
    if (page->previous)
        page->previous->next = page->next;
    else
        front = page->next;
    if (page->next)
        page->next->previous = page->previous;
    else
        back = page->previous;
    page->previous = page->next = nullptr;
}

// The page must not be in the list: its old links are overwritten, so a cached page goes through
// Unlink first.
void ZGLBitmapFontLoader::PushFront(Page* page) {
    page->next = front;
    page->previous = nullptr;
    if (front)
        front->previous = page;
    front = page;
    if (!back)
        back = page;
}

void ZGLBitmapFontLoader::LoadPage(Page* page, u32 index) {
    page->index = index;
    // Stays 0 when there is no file or the seek misses, and then the whole page reads as zeros.
    u32 got = 0;
    if (file && file->Seek(static_cast<i64>(u64{index} * kPageSize), SSystem::kSeekBegin) ==
                    u64{index} * kPageSize)
        got = file->Read(page->data, kPageSize);
    // A short page at the end of the glyph data reads as zeros beyond it.
    std::memset(page->data + got, 0, kPageSize - got);
}

// Looks for the page in the cache, then reuses an old one if the cache is full, and allocates only
// as a last step. Offset 0x25010 lies in page 2, at 0x5010 within it.
ZGLBitmapFontLoader::Page* ZGLBitmapFontLoader::GetPage(u32 offset) {
    const u32 index = offset >> 16;
    for (Page* p = front; p; p = p->next) {
        if (p->index == index) {
            Unlink(p);
            PushFront(p);
            return p;
        }
    }
    if (pageCount >= maxPages) {
        // Searches from the least recently used end and passes over locked pages. If all are
        // locked, a new page is allocated beyond maxPages, so the limit is a soft one.
        for (Page* p = back; p; p = p->previous) {
            if (p->lockCount == 0) {
                Unlink(p);
                LoadPage(p, index);
                PushFront(p);
                return p;
            }
        }
    }
    Page* page = new (std::nothrow) Page();
    if (!page)
        return nullptr;
    LoadPage(page, index);
    PushFront(page);
    ++pageCount;
    return page;
}

void ZGLBitmapFontLoader::ReleasePage(Page* page) {
    SSystem::SCriticalSectionLock held(lock);
    if (page && page->lockCount > 0)
        --page->lockCount;
}

// Works in two steps: the header is read and checked under one lock, then the bitmap is copied
// with the lock taken anew for each page, so other threads can get in between. A null dst asks for
// the metrics only.
NBXError ZGLBitmapFontLoader::ReadGlyph(int setIndex, u8* dst, u32 dstSize, ZGLGlyphMetrics* out,
                                        u32 code) {
    if (!out)
        return NBX_FAILURE;
    Page* first;
    u32 offset;
    u64 bitmapBytes;
    {
        SSystem::SCriticalSectionLock held(lock);
        const GlyphSet* set = GetSet(setIndex);
        const u32 slot = code & 0xFFFF;
        if (!set || slot >= set->table.GetLength() || set->table[slot] == 0)
            return NBX_FAILURE;
        offset = set->entries[set->table[slot] - 1].offset;
        first = GetPage(offset);
        if (!first)
            return NBX_FAILURE;
        // While the count is above zero, GetPage does not reuse this page for another index.
        ++first->lockCount;
        const u32 within = offset & (kPageSize - 1);
        // The 20-byte header must lie in one page, so the last allowed start is 65516.
        if (within > kPageSize - kGlyphHeaderSize) {
            --first->lockCount;
            return NBX_FAILURE;
        }
        const u8* h = first->data + within;
        const u32 width = nbxLoadLE32(h + 12), height = nbxLoadLE32(h + 16);
        // These limits keep the bitmap to at most 4096 x 4096 x 4 bytes, 64 MiB.
        if (width > u32(kMaxGlyphSide) || height > u32(kMaxGlyphSide) || set->bitsPerPixel > 32) {
            --first->lockCount;
            return NBX_FAILURE;
        }
        *out = set->metrics;
        // The set's defaults are copied first, and these five fields are then replaced by the
        // glyph's own values.
        out->advance = static_cast<i32>(nbxLoadLE32(h));
        out->originX = LoadS32(h + 4);
        out->top = LoadS32(h + 8);
        out->width = static_cast<i32>(width);
        out->height = static_cast<i32>(height);
        bitmapBytes = u64{set->bitsPerPixel} * height * width / 8;
    }
    if (dst) {
        u64 left = bitmapBytes < dstSize ? bitmapBytes : dstSize;
        u64 from = u64{offset} + kGlyphHeaderSize;
        u8* to = dst;
        // The offset is kept in 64 bits so that it cannot wrap; copying stops where it no longer
        // fits the 32 bits GetPage takes.
        while (left > 0 && from <= 0xFFFFFFFFu) {
            SSystem::SCriticalSectionLock held(lock);
            Page* page = GetPage(static_cast<u32>(from));
            if (!page)
                break;
            ++page->lockCount;
            const u64 within = from & (kPageSize - 1);
            // Copies at most to the end of the page: with 100 bytes left from 0x1FFF0, this round
            // takes 16 and the next takes 84 from 0x20000.
            const u64 n = std::min<u64>(left, kPageSize - within);
            std::memcpy(to, page->data + within, static_cast<std::size_t>(n));
            --page->lockCount;
            to += n;
            from += n;
            left -= n;
        }
        // Bytes that could not be fetched become zeros and the call still succeeds. Bytes of dst
        // beyond the bitmap's size are not touched.
        if (left > 0)
            std::memset(to, 0, static_cast<std::size_t>(left));
    }
    ReleasePage(first);
    return NBX_SUCCESS;
}

}  // namespace ZerovaGL
