// The edit sprite's glyph cache.
#include "sprite/widgets/edit/edit_glyph_cache.h"

#include <cstring>

namespace ZerovaGL {

NBXError EditGlyphCache::Use(const ZGLFontStyle& style) {
    if (!made || style.nStyles != current.nStyles || style.nSize != current.nSize ||
        style.strFace.CompareWide(current.strFace.GetText()) != 0)
        return CreateFont(&style);
    // The font is made again for each use: a registered face may have been
    // replaced (and its old provider freed) since the last one.
    madeResult = font.CreateFont(&current);
    return madeResult;
}

ZGLFontObject* EditGlyphCache::NewFont(const ZGLFontStyle* style) {
    return font.NewFont(style);
}

NBXError EditGlyphCache::CreateFont(const ZGLFontStyle* style) {
    glyphs.clear();
    made = true;
    current = *style;
    madeResult = font.CreateFont(style);
    return madeResult;
}

EditGlyphCache::Glyph& EditGlyphCache::Find(u32 code) {
    auto found = glyphs.find(code);
    if (found == glyphs.end()) {
        if (glyphs.size() >= kMaxGlyphs)
            glyphs.clear();
        Glyph fresh;
        fresh.measured = font.DrawGlyph(nullptr, 0, &fresh.metrics, code);
        found = glyphs.emplace(code, std::move(fresh)).first;
    }
    return found->second;
}

const ZGLGlyphMetrics* EditGlyphCache::Measure(u32 code) {
    const Glyph& g = Find(code);
    return g.measured == NBX_SUCCESS ? &g.metrics : nullptr;
}

bool EditGlyphCache::Renders(u32 code) {
    Glyph& g = Find(code);
    if (g.measured != NBX_SUCCESS)
        return false;
    if (!g.rendered) {
        const u64 bytes = u64(u32(g.metrics.width > 0 ? g.metrics.width : 0)) *
                          u32(g.metrics.height > 0 ? g.metrics.height : 0);
        std::vector<u8> coverage(static_cast<std::size_t>(bytes));
        ZGLGlyphMetrics m;
        g.renderResult = font.DrawGlyph(coverage.data(), static_cast<u32>(bytes), &m, code);
        g.rendered = true;
        // Large coverage is rendered by the font each time it is drawn.
        if (bytes <= kMaxCoverageBytes)
            g.coverage = std::move(coverage);
    }
    return g.renderResult == NBX_SUCCESS;
}

NBXError EditGlyphCache::DrawGlyph(u8* dst, u32 dstSize, ZGLGlyphMetrics* out, u32 code) {
    Glyph& g = Find(code);
    if (!dst || g.measured != NBX_SUCCESS) {
        *out = g.metrics;
        return g.measured;
    }
    const u64 bytes = u64(u32(g.metrics.width > 0 ? g.metrics.width : 0)) *
                      u32(g.metrics.height > 0 ? g.metrics.height : 0);
    // Large glyphs, and buffers that do not take the whole coverage (the
    // font decides what happens then), go to the font itself.
    if (bytes > kMaxCoverageBytes || dstSize < bytes)
        return font.DrawGlyph(dst, dstSize, out, code);
    if (!g.rendered) {
        g.coverage.resize(static_cast<std::size_t>(bytes));
        ZGLGlyphMetrics m;
        g.renderResult = font.DrawGlyph(g.coverage.data(), static_cast<u32>(bytes), &m, code);
        g.rendered = true;
    }
    *out = g.metrics;
    if (g.renderResult != NBX_SUCCESS)
        return g.renderResult;
    if (bytes > 0)
        std::memcpy(dst, g.coverage.data(), static_cast<std::size_t>(bytes));
    return NBX_SUCCESS;
}

}  // namespace ZerovaGL
