// Bitmap fonts: a chunk container with one "fontentr" chunk per glyph set
// (one nominal size each) and a "fontgrph" chunk of glyph records.
// ZGLBitmapFontLoader keeps the small index of every set in memory and
// reads glyph bitmaps through a cache of 64 KiB pages; registered as a font
// provider it hands out ZGLReferenceFont objects, which pick the set whose
// size is closest to the one asked for and scale its glyphs bilinearly.
#pragma once

#include "graphics/font/font_object.h"
#include "runtime/file/chunk_file.h"
#include "runtime/file/stream.h"
#include "runtime/memory/array.h"
#include "runtime/object/reference.h"
#include "runtime/thread/sync.h"

namespace ZerovaGL {

class ZGLBitmapFontLoader : public ZGLFontObject {
    NBX_DECLARE_CLASS()

public:
    static constexpr u32 kSetHeaderSize = 60;
    static constexpr u32 kGlyphHeaderSize = 20;
    static constexpr u32 kPageSize = 65536;
    static constexpr u32 kMaxPages = 64;
    // The largest glyph side read or drawn.
    static constexpr i32 kMaxGlyphSide = 4096;

    struct Entry {
        u32 code;
        u32 offset;  // of the glyph record in the "fontgrph" data
    };
    struct GlyphSet {
        u32 nominalSize = 0;
        ZGLGlyphMetrics metrics;  // the set's default metrics
        u32 bitsPerPixel = 0;
        SSystem::SArray<Entry> entries;
        SSystem::SArray<u32> table;  // low 16 bits of a code -> entry index + 1 (0: none)
    };

    class ZGLReferenceFont;

    ZGLBitmapFontLoader() = default;
    ~ZGLBitmapFontLoader() override;

    // Reads the glyph sets and stays in the "fontgrph" chunk; the loader owns
    // the stream from here on. 0, or 1 when the file is no container, a set
    // is cut short, or there is no "fontgrph" chunk (sets read before stay).
    [[nodiscard]] NBXError Open(SSystem::SFileInterface* stream);
    // Frees the sets and every cached page and closes the container.
    virtual void Close();

    // A new ZGLReferenceFont of this loader after its CreateFont (returned
    // even when that fails).
    ZGLFontObject* NewFont(const ZGLFontStyle* style) override;
    [[nodiscard]] NBXError CreateFont(const ZGLFontStyle* style) override;
    // The glyph of the selected set, unscaled.
    [[nodiscard]] NBXError DrawGlyph(u8* dst, u32 dstSize, ZGLGlyphMetrics* out, u32 code) override;

    // The set whose nominal size is relatively closest to `size` (the first
    // of equals; sets of nominal size 0 are passed over), or -1.
    int FindClosestSet(i32 size) const;
    // Metrics and (with dst) up to dstSize bytes of the bitmap of a glyph
    // of set `set`; 0, or 1 for no set, no glyph, a record header that
    // crosses a page boundary or an absurd size.
    [[nodiscard]] NBXError ReadGlyph(int set, u8* dst, u32 dstSize, ZGLGlyphMetrics* out, u32 code);

    u32 GetSetCount() const { return sets.GetLength(); }
    const GlyphSet* GetSet(int index) const;
    u32 GetPageCount() const { return pageCount; }
    int GetSelectedSet() const { return selectedSet; }

private:
    struct Page {
        u32 index = 0;  // offset >> 16
        i32 lockCount = 0;
        Page* previous = nullptr;
        Page* next = nullptr;
        u8 data[kPageSize];
    };

    // Under `lock`: the page holding `offset`, moved to the front of the
    // list; null when no page can be had.
    Page* GetPage(u32 offset);
    void ReleasePage(Page* page);
    void Unlink(Page* page);
    void PushFront(Page* page);
    // Fills a page from the glyph data (zeros past its end).
    void LoadPage(Page* page, u32 index);
    [[nodiscard]] NBXError ReadSet(u64 chunkLength);

    SSystem::SCriticalSection lock;
    SSystem::SChunkFile* file = nullptr;
    SSystem::SObjectArray<GlyphSet> sets;
    u32 pageCount = 0;
    const u32 maxPages = kMaxPages;
    Page* front = nullptr;  // most recently used
    Page* back = nullptr;
    ZGLFontStyle style;
    int selectedSet = -1;
};

// A font of a bitmap-font loader at one size: it keeps a synchronised
// reference to its loader (empty once the loader is gone).
class ZGLBitmapFontLoader::ZGLReferenceFont : public ZGLFontObject {
    NBX_DECLARE_CLASS()

public:
    explicit ZGLReferenceFont(ZGLBitmapFontLoader* loader) : loader(loader) {}

    // Another reference font of the same loader, or a ZGLFont when the
    // loader is gone; configured with `style`.
    ZGLFontObject* NewFont(const ZGLFontStyle* style) override;
    [[nodiscard]] NBXError CreateFont(const ZGLFontStyle* style) override;
    // The glyph of the selected set, scaled from its nominal size to the
    // size asked for (a size of 0 or less draws at the nominal size).
    [[nodiscard]] NBXError DrawGlyph(u8* dst, u32 dstSize, ZGLGlyphMetrics* out, u32 code) override;

private:
    SSystem::SSmartReference<ZGLBitmapFontLoader> loader;
    int selectedSet = -1;
    ZGLFontStyle style;
    SSystem::SArray<u8> scaling;
};

// Bilinear scaling of an 8-bit glyph in 16.16 fixed point: output pixel
// (j, i) samples the source at (x0 + j stepX, y0 + i stepY); samples
// outside the source count as 0.
void zglScaleGlyphBilinear(u8* dst, i32 dstWidth, i32 dstHeight, const u8* src, i32 srcWidth,
                           i32 srcHeight, float x0, float y0, float stepX, float stepY);

}  // namespace ZerovaGL
