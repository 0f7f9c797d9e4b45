/*
 * Turns a height picture into a bump texture of four bytes a pixel and gets the heights back out
 * of one. S3DMakeBumpTexture works on an 8-bit grey copy of its source and stores the slope to the
 * left, the slope upwards, the height itself and 255. S3DExtractBumpHeight reads only the third of
 * those bytes, so both functions must agree on the byte order. Neither returns an error code: on
 * failure they hand back out early.
 */
#include "model3d/library/bump_texture.h"

#include "pixel/image_buffer.h"
#include "pixel/pixel_convert.h"

namespace ZerovaGL {

namespace {

// Equal heights give 128. The halved difference lies between -128 and 127, so the sum always fits
// a byte: 255 beside 0 gives 128 + 127 = 255, and 0 beside 255 gives 128 - 128 = 0.
u8 Slope(int height, int neighbour) {
    // Arithmetic shift of the signed difference, then modulo 256.
    return static_cast<u8>(128 + ((height - neighbour) >> 1));
}

// The height picture converted to a fresh 8-bit grey buffer, or null.
ZGLImageBuffer* GreyCopyOf(ZGLImageObject* height) {
    ZGLImageBufferInfo info;
    u8* pixels = height->LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
    if (!pixels)
        return nullptr;
    // Created only once the lock has succeeded; it releases the lock on every return below.
    ZGLImageLockHolder unlock(height, ZGLImageObject::lockRead);
    ZGLImageBuffer source;
    source.InitFromInfo(info);
    source.pixels = pixels;
    // The source buffer borrows this table and the locked pixels, so it is usable only within this
    // function.
    u32 palette[256] = {};
    if (info.format & formatFlagPalette) {
        height->GetPaletteTable(palette, 256);
        source.palette = palette;
    }
    ZGLImageBufferInfo greyInfo;
    greyInfo.format = formatGray;
    greyInfo.depth = 8;
    greyInfo.width = info.width;
    greyInfo.height = info.height;
    // The caller owns the result and must give it back with zglReleaseImageBuffer.
    ZGLImageBuffer* grey = zglCreateImageBuffer(&greyInfo, 0);
    if (grey)
        (void)zglConvertImageBuffer(grey, &source, 0, 0, nullptr);
    return grey;
}

}  // namespace

ZGLImage& S3DMakeBumpTexture(ZGLImage& out, ZGLImageObject* height) {
    if (!height)
        return out;
    ZGLImageBuffer* grey = GreyCopyOf(height);
    if (!grey)
        return out;
    const i32 width = grey->width;
    const i32 rows = grey->height;
    ZGLImageBufferInfo info;
    // Stays null when the picture is empty or out cannot be created or locked; the loop is then
    // skipped, but the grey copy is still released.
    u8* target = nullptr;
    if (width > 0 && rows > 0 &&
        out.CreateImage(width, rows, formatABGR, 32, 0, 1, 0) == NBX_SUCCESS)
        target = out.LockBuffer(&info, ZGLImageObject::lockReadWrite, nullptr);
    if (target) {
        auto heightAt = [&](i32 x, i32 y) -> int {
            return grey->pixels[i64{y} * grey->pitchLine + i64{x} * grey->pitchPixel];
        };
        for (i32 y = 0; y < rows; ++y) {
            // Neighbours wrap round the edges, so row 0 is compared with the last row and column 0
            // with the last column, which lets the texture tile without a seam.
            const i32 up = y == 0 ? rows - 1 : y - 1;
            u8* pixel = target + i64{y} * info.pitchLine;
            for (i32 x = 0; x < width; ++x, pixel += info.pitchPixel) {
                const i32 left = x == 0 ? width - 1 : x - 1;
                const int h = heightAt(x, y);
                pixel[0] = Slope(h, heightAt(left, y));
                pixel[1] = Slope(h, heightAt(x, up));
                pixel[2] = static_cast<u8>(h);
                pixel[3] = 255;
            }
        }
        (void)out.UnlockBuffer(ZGLImageObject::lockReadWrite);
    }
    (void)zglReleaseImageBuffer(grey);
    return out;
}

ZGLImage& S3DExtractBumpHeight(ZGLImage& out, ZGLImageObject* bump) {
    if (!bump)
        return out;
    ZGLImageBufferInfo info;
    const u8* source = bump->LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
    if (!source)
        return out;
    ZGLImageLockHolder unlockBump(bump, ZGLImageObject::lockRead);
    // The height is the third byte of a pixel, so narrower pixels cannot hold one.
    if (info.pitchPixel < 3 || info.width <= 0 || info.height <= 0)
        return out;
    if (out.CreateImage(info.width, info.height, formatGray, 8, 0, 1, 0) != NBX_SUCCESS)
        return out;
    ZGLImageBufferInfo greyInfo;
    u8* target = out.LockBuffer(&greyInfo, ZGLImageObject::lockReadWrite, nullptr);
    if (!target)
        return out;
    for (i32 y = 0; y < info.height; ++y) {
        // The 2 skips both slope bytes and must match the pixel[2] written by S3DMakeBumpTexture.
        const u8* from = source + i64{y} * info.pitchLine + 2;
        u8* to = target + i64{y} * greyInfo.pitchLine;
        for (i32 x = 0; x < info.width; ++x, from += info.pitchPixel, to += greyInfo.pitchPixel)
            *to = *from;
    }
    (void)out.UnlockBuffer(ZGLImageObject::lockReadWrite);
    return out;
}

}  // namespace ZerovaGL
