/*
 * Turns a font's coverage bitmap into a coloured picture. The virtual DrawGlyph runs twice, first
 * without a buffer to learn the size and then with one to get the coverage; only after both
 * succeed is the image created, locked, filled and unlocked.
 */
#include "graphics/font/font_object.h"

#include <vector>

#include "graphics/object/image_object.h"
#include "pixel/image_buffer.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLFontObject, SSystem::SObject);

namespace ZerovaGL {

NBXError ZGLFontObject::DrawGlyphImage(ZGLImageObject* image, ZGLGlyphMetrics* out, u32 code,
                                       u32 argb) {
    if (!image || !out)
        return NBX_FAILURE;
    NBXError error = DrawGlyph(nullptr, 0, out, code);
    if (error != NBX_SUCCESS)
        return error;
    const u64 bytes = u64(out->width > 0 ? out->width : 0) * u64(out->height > 0 ? out->height : 0);
    // The picture takes four bytes a pixel against one for coverage, hence the quarter of the
    // limit.
    if (bytes > kMaxPixelBlockBytes / 4)
        return NBX_FAILURE;
    std::vector<u8> coverage(static_cast<std::size_t>(bytes));
    error = DrawGlyph(coverage.data(), static_cast<u32>(bytes), out, code);
    if (error != NBX_SUCCESS)
        return error;
    if (image->CreateImage(out->width, out->height, formatARGB, 32, 0, 1, 0) != NBX_SUCCESS)
        return NBX_FAILURE;
    ZGLImageBufferInfo locked;
    u8* pixels = image->LockBuffer(&locked, ZGLImageObject::lockWrite, nullptr);
    if (!pixels)
        return NBX_FAILURE;
    for (i32 y = 0; y < out->height; ++y) {
        u8* p = pixels + i64{y} * locked.pitchLine;
        const u8* c = coverage.data() + u64(y) * u64(out->width);
        for (i32 x = 0; x < out->width; ++x, p += locked.pitchPixel) {
            // Adding one makes full coverage exact: 255 gives 256, and 0xFF * 256 >> 8 is 0xFF
            // again. Coverage 0 gives 0xFF * 1 >> 8, which is 0.
            const u32 scale = c[x] + 1u;
            for (int k = 0; k < 4; ++k)
                p[k] = static_cast<u8>((((argb >> (8 * k)) & 0xFF) * scale) >> 8);
        }
    }
    return image->UnlockBuffer(ZGLImageObject::lockWrite);
}

}  // namespace ZerovaGL
