/*
 * Checks that a picture and the Windows DIB made for it show the same pixels, reading the DIB back
 * through GDI. Writes to the picture reach the DIB by way of a dirty rectangle, which is fed by
 * modification notices and write locks; in the other direction, drawing done by GDI is fetched by
 * an explicit read-back. The DIB belongs to its picture, so the tests never delete it.
 */
#include <windows.h>
#undef GetClassInfo  // the engine's, not the Win32 macros
#undef GetClassName

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "graphics/dib/dib_bitmap.h"
#include "graphics/object/smart_image.h"
#include "pixel/tests/support/test_picture.h"

namespace {

using image_test::PixelOf;
using ZerovaGL::ZGLImageObject;
using ZerovaGL::ZGLImageWin32DIBitmap;
using ZerovaGL::ZGLSmartImage;

// The DIB's pixels read back by GDI as 32-bit top-down BGRA.
std::vector<u32> ReadBack(ZGLImageWin32DIBitmap* dib, i32 w, i32 h) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    // A negative height asks GDI for the top line first, so out[y * w + x] is the pixel at (x, y).
    // Lines of 32-bit pixels need no padding.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<u32> out(static_cast<std::size_t>(w * h));
    HDC screen = GetDC(nullptr);
    // GetDIBits wants the bitmap not selected into a DC: read through a copy.
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP copy = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(dc, copy);
    BitBlt(dc, 0, 0, w, h, static_cast<HDC>(dib->GetDeviceContext()), 0, 0, SRCCOPY);
    // Takes the copy out of the DC again: GetDIBits needs that, and DeleteObject fails on a bitmap
    // still selected.
    SelectObject(dc, old);
    const int lines =
        GetDIBits(dc, copy, 0, static_cast<UINT>(h), out.data(), &info, DIB_RGB_COLORS);
    EXPECT_EQ(lines, h);
    DeleteObject(copy);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    // The fourth byte carries no colour in this format, so it is cleared before pixels are
    // compared.
    for (u32& p : out)
        p &= 0xFFFFFF;
    return out;
}

TEST(DIBitmap, TwentyFourBitLinesAreBottomUp) {
    ZGLSmartImage image;
    ASSERT_EQ(image.CreateImage(3, 2, formatBGR, 24, 0, 1, 0), 0);
    ZGLImageWin32DIBitmap* dib = zglGetImageDIBitmap(&image);
    ASSERT_NE(dib, nullptr);
    // Three pixels of 3 bytes are 9, padded to 12; the minus sign means that the next line down
    // lies earlier in memory.
    EXPECT_EQ(dib->GetRecord().pitchLine, -12);
    // The DIB has its own channel order, so a formatBGR picture gets a formatRGB record and the
    // copy exchanges red and blue.
    EXPECT_EQ(dib->GetRecord().format, formatRGB);
    ASSERT_NE(dib->GetDeviceContext(), nullptr);
    ASSERT_NE(dib->GetBitmap(), nullptr);
    EXPECT_EQ(zglGetImageDIBitmap(&image), dib);  // one per image
    EXPECT_EQ(zglGetImageDIBitmap(nullptr), nullptr);
}

TEST(DIBitmap, CopiesTheUnionOfWhatWasWritten) {
    ZGLSmartImage image;
    ASSERT_EQ(image.CreateImage(40, 30, formatARGB, 32, 0, 1, 0), 0);
    ZGLImageWin32DIBitmap* dib = zglGetImageDIBitmap(&image);
    ASSERT_NE(dib, nullptr);
    // Paint the whole picture without telling anyone, then report two
    // rectangles: only their bounding rectangle reaches the DIB.
    const u32 white = 0xFFFFFFFF;
    // Writes straight into the buffer, so the DIB learns nothing of it until NotifyModified is
    // called.
    ASSERT_EQ(zglFillImageBuffer(image.GetBuffer(), &white, nullptr), 0);
    const Rect a = {0, 0, 10, 10}, b = {20, 20, 5, 5};
    ASSERT_EQ(image.NotifyModified(&a), 0);
    ASSERT_EQ(image.NotifyModified(&b), 0);
    // The columns 0 to 9 and 20 to 24 join into one span from 0 to 24, hence 25.
    EXPECT_EQ(dib->GetDirtyRegion().GetRect().w, 25);
    image.FlushImageObject();
    const std::vector<u32> shown = ReadBack(dib, 40, 30);
    // The corners between the two rectangles turn white as well, since they lie within the 25 x 25
    // bounds. Beyond them the DIB still shows 0 although the picture is white.
    for (i32 y = 0; y < 30; ++y)
        for (i32 x = 0; x < 40; ++x)
            ASSERT_EQ(shown[y * 40 + x], x < 25 && y < 25 ? 0xFFFFFFu : 0u) << x << "," << y;
}

TEST(DIBitmap, ALockReachingOutsideLandsInPlace) {
    ZGLSmartImage image;
    ASSERT_EQ(image.CreateImage(16, 16, formatARGB, 32, 0, 1, 0), 0);
    ZGLImageWin32DIBitmap* dib = zglGetImageDIBitmap(&image);
    ASSERT_NE(dib, nullptr);
    ZGLImageBufferInfo out;
    // Five columns and five lines lie outside the picture, which leaves the 5 x 5 area at its top
    // left corner.
    const Rect r = {-5, -5, 10, 10};
    u8* p = image.LockBuffer(&out, ZGLImageObject::lockWrite, &r);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(out.width, 5);
    for (i32 y = 0; y < out.height; ++y)
        for (i32 x = 0; x < out.width; ++x) {
            // The colour differs along x and along y, so a copy shifted either way would fail the
            // comparison. The largest value, 4 x 40 = 160, fits a byte.
            const u32 v = 0xFF000000u | u32(x * 40) << 8 | u32(y * 40);
            std::memcpy(p + y * out.pitchLine + x * 4, &v, 4);
        }
    // Ending the write lock is the only notice given; no flush is called before the DIB is read.
    ASSERT_EQ(image.UnlockBuffer(ZGLImageObject::lockWrite), 0);
    const std::vector<u32> shown = ReadBack(dib, 16, 16);
    for (i32 y = 0; y < 16; ++y)
        for (i32 x = 0; x < 16; ++x)
            ASSERT_EQ(shown[y * 16 + x], PixelOf(image.GetBuffer(), x, y) & 0xFFFFFF)
                << x << "," << y;
}

TEST(DIBitmap, EightAndSixteenBitPictures) {
    // 8 bits: every index shows its palette colour (the full table).
    ZGLSmartImage indexed;
    ASSERT_EQ(indexed.CreateImage(16, 16, formatRGB | formatFlagPalette, 8, 0, 1, 0), 0);
    u32 palette[256];
    // 7 is odd, so i * 7 % 256 takes a different value for each index. The three channels run
    // differently, which exposes exchanged ones.
    for (u32 i = 0; i < 256; ++i)
        palette[i] = 0xFF000000u | (i * 7 % 256) << 16 | (255 - i) << 8 | i;
    ASSERT_EQ(indexed.SetPaletteTable(palette, 256), 256);
    ZGLImageBuffer* b = indexed.GetBuffer();
    // Lays the indices out as 16 lines of 16, going through pitchLine because lines may be padded.
    for (i32 i = 0; i < 256; ++i)
        b->pixels[(i / 16) * b->pitchLine + i % 16] = static_cast<u8>(i);
    ZGLImageWin32DIBitmap* dib = zglGetImageDIBitmap(&indexed);
    ASSERT_NE(dib, nullptr);
    std::vector<u32> shown = ReadBack(dib, 16, 16);
    for (u32 i = 0; i < 256; ++i)
        ASSERT_EQ(shown[i], palette[i] & 0xFFFFFF) << i;

    // 16 bits are 5-6-5 (read as GDI's plain 5-5-5 the middle green bit
    // would turn into red and the top red bit would vanish).
    const u16 words[5] = {0xF800, 0x07E0, 0x001F, 0x0400, 0x8410};
    ZGLSmartImage rgb16;
    ASSERT_EQ(rgb16.CreateImage(5, 1, formatRGB, 16, 0, 1, 0), 0);
    std::memcpy(rgb16.GetBuffer()->pixels, words, sizeof words);
    dib = zglGetImageDIBitmap(&rgb16);
    ASSERT_NE(dib, nullptr);
    shown = ReadBack(dib, 5, 1);
    for (int i = 0; i < 5; ++i) {
        const u32 r5 = words[i] >> 11, g6 = (words[i] >> 5) & 63, b5 = words[i] & 31;
        // Blue, green, red, to match bytes 0, 1 and 2 of the pixel. Repeating the top bits widens
        // each channel to 8 bits: 0x8410 has 16, 32, 16, giving 132, 130, 132. A difference of up
        // to 8 is allowed for another way of widening.
        const u32 want[3] = {(b5 << 3) | (b5 >> 2), (g6 << 2) | (g6 >> 4), (r5 << 3) | (r5 >> 2)};
        for (int c = 0; c < 3; ++c)
            EXPECT_LE(std::abs(int((shown[i] >> (8 * c)) & 0xFF) - int(want[c])), 8)
                << i << " " << std::hex << shown[i];
    }
}

TEST(DIBitmap, ReadBackCopiesTheDIBIntoThePicture) {
    ZGLSmartImage image;
    ASSERT_EQ(image.CreateImage(4, 4, formatBGR, 24, 0, 1, 0), 0);
    ZGLImageWin32DIBitmap* dib = zglGetImageDIBitmap(&image);
    ASSERT_NE(dib, nullptr);
    HDC dc = static_cast<HDC>(dib->GetDeviceContext());
    SetPixel(dc, 1, 2, RGB(10, 20, 30));
    // GDI may hold drawing calls back in a batch; they must be carried out before the DIB's memory
    // is read directly.
    GdiFlush();
    ASSERT_EQ(image.ReadBackBufferInterface(ZerovaGL::kInterfaceDIBitmap), 0);
    const u8* p = image.GetBuffer()->pixels + 2 * image.GetBuffer()->pitchLine + 3;
    // The picture keeps red and blue exchanged against the DIB's order.
    EXPECT_EQ(p[0], 10);
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 30);
    // An interface number the picture does not know gives an error.
    EXPECT_EQ(image.ReadBackBufferInterface(0x77), 1);
}

}  // namespace
