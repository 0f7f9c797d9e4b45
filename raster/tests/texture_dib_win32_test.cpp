/*
 * Checks through GDI that textures reach a device context with the right pixels in the right
 * place, both for a texture with a DC of its own and for one that has none. Each test blits to a
 * Canvas and reads the result straight from the bitmap's memory.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "raster/e3d_device.h"

namespace {

// A 32-bit top-down DIB section in a memory DC to draw into.
struct Canvas {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = nullptr;
    u32* bits = nullptr;

    Canvas(int width, int height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        // A negative height makes the section top-down, so bits[y * width + x] is the pixel at (x,
        // y).
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* pixels = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
        bits = static_cast<u32*>(pixels);
        SelectObject(dc, bitmap);
    }
    ~Canvas() {
        // The bitmap is still selected into dc, and GDI does not delete a selected bitmap, so the
        // DC goes first.
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    u32 At(int x, int y, int width) const {
        // GDI may batch drawing calls, so they are flushed before the memory is read directly.
        GdiFlush();
        return bits[y * width + x] & 0xFFFFFF;
    }
};

TEST(TextureDIB, DIBTextureDrawsThroughItsOwnDC) {
    E3DTexture* texture = e3dCreateTexture(formatRGB, 6, 4, 32, kE3DTextureDIB);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->textureFlags, kE3DTextureDIB);
    ASSERT_NE(e3dGetTextureDC(texture), nullptr);
    EXPECT_EQ(e3dFillTexture(texture, 0x00336699), 0);
    Canvas canvas(8, 8);
    ASSERT_NE(canvas.bits, nullptr);
    EXPECT_EQ(e3dBlitTextureToDC(canvas.dc, texture, 1, 2, nullptr, nullptr), 0);
    EXPECT_EQ(canvas.At(1, 2, 8), 0x336699u);
    // 6 x 4 pixels placed at (1, 2) end at (6, 5).
    EXPECT_EQ(canvas.At(6, 5, 8), 0x336699u);
    EXPECT_EQ(canvas.At(0, 0, 8), 0u);
    const E3DSize doubled{12, 8};
    EXPECT_EQ(e3dBlitTextureToDC(canvas.dc, texture, 0, 0, &doubled, nullptr), 0);
    EXPECT_EQ(canvas.At(7, 7, 8), 0x336699u);
    // Right and bottom lie before left and top, so there is nothing to draw, which still counts as
    // success.
    const ZGLRect nothing{3, 3, 2, 2};
    EXPECT_EQ(e3dBlitTextureToDC(canvas.dc, texture, 0, 0, nullptr, &nothing), 0);
    EXPECT_EQ(e3dReleaseTexture(texture), 0);
}

TEST(TextureDIB, HeapTextureDrawsItsRowsTopDown) {
    E3DTexture* texture = e3dCreateTexture(formatRGB, 4, 3, 32, 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(e3dGetTextureDC(texture), nullptr);
    for (i32 y = 0; y < 3; ++y) {
        for (i32 x = 0; x < 4; ++x)
            ASSERT_EQ(e3dSetPixel(texture, x, y, 0x10u * (y + 1) + x), 0);
    }
    // Drawn through GDI, which reads lines from the bottom up.
    e3dFlipTexture(texture);
    Canvas canvas(4, 3);
    ASSERT_EQ(e3dBlitTextureToDC(canvas.dc, texture, 0, 0, nullptr, nullptr), 0);
    for (i32 y = 0; y < 3; ++y) {
        for (i32 x = 0; x < 4; ++x)
            EXPECT_EQ(canvas.At(x, y, 4), e3dGetPixel(texture, x, y)) << x << "," << y;
    }
    EXPECT_EQ(e3dReleaseTexture(texture), 0);
}

}  // namespace
