/*
 * Drives ZGLMultiImage, an image object that holds several frames, and checks its timing, frame
 * layout, selection, copies and format changes. CreateBuffer lays the frames out as separate
 * buffers or, with a flag, as views stacked in one root buffer. The tests then look at the frames
 * through GetFrame and the parent and viewRect fields. SelectFrame decides which frame LockBuffer
 * and the size queries see. The Normalize calls may replace the buffers, so frame pointers are
 * fetched again after them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "graphics/object/multi_image.h"
#include "pixel/tests/support/test_picture.h"

namespace {

using image_test::AllocationCounter;
using image_test::Info;
using image_test::PixelOf;
using ZerovaGL::ZGLImageObject;
using ZerovaGL::ZGLMultiImage;

TEST(MultiImage, FrameFromMilliSec) {
    ZGLMultiImage image;
    const ZGLImageBufferInfo info = Info(formatARGB, 32, 2, 2);
    // Ten frames over 1000 ms give 100 ms a frame: 999 * 10 / 1000 is 9. A time past the end, such
    // as 5000, stays on the last frame and does not wrap round to 0.
    ASSERT_EQ(image.CreateBuffer(&info, 0, 10, 1000), 0);
    EXPECT_EQ(image.GetTotalTime(), 1000u);
    EXPECT_EQ(image.FrameFromMilliSec(0), 0);
    EXPECT_EQ(image.FrameFromMilliSec(999), 9);
    EXPECT_EQ(image.FrameFromMilliSec(5000), 9);
    const i32 sequence[3] = {3, 1, 2};
    image.SetSequenceTable(sequence, 3);
    image.SetAnimationDuration(300);
    // The table length now takes the place of the frame count: 150 * 3 / 300 is position 1, where
    // the table also holds 1.
    EXPECT_EQ(image.FrameFromMilliSec(150), 1);
    EXPECT_EQ(image.GetSequenceLength(), 3);
    i32 copy[5] = {};
    // The return value is the number of entries in the table, 3, not the room of 5 offered by the
    // caller.
    EXPECT_EQ(image.GetSequenceTable(copy, 5), 3);
    EXPECT_EQ(copy[0], 3);
    // A duration set from a negative value is huge; the index stays inside.
    image.SetAnimationDuration(-1);
    EXPECT_EQ(image.GetTotalTime(), ~u64{0});
    // A plain 64-bit product of this time and 3 would wrap to 2^64 - 18, and dividing that by the
    // total would give 0. The expected 2 needs arithmetic that does not overflow.
    EXPECT_EQ(image.FrameFromMilliSec(~u64{0} - 5), 2);
    // A zero duration must not be used as a divisor. The answer is then 0, although the first
    // table entry is 3.
    image.SetAnimationDuration(0);
    EXPECT_EQ(image.FrameFromMilliSec(12), 0);
}

TEST(MultiImage, CubeFacesAndStrips) {
    ZGLMultiImage cube;
    const ZGLImageBufferInfo info = Info(formatARGB, 32, 8, 4);
    // The requested count of 2 gives way to the six faces of a cube. They are stacked downwards in
    // one root, so its height is 6 * 4 = 24 and face i starts at row 4 * i.
    ASSERT_EQ(cube.CreateBuffer(&info, ZGLImageObject::bufferCubeFaces, 2, 0), 0);
    ASSERT_EQ(cube.GetFrameCount(), 6);
    ZGLImageBuffer* root = cube.GetFrame(0)->parent;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->height, 24);
    EXPECT_EQ(root->frameCount, 6);
    EXPECT_EQ(root->frameHeight, 4);
    EXPECT_NE(root->creationFlags & kImageCreateCubeFaces, 0u);
    for (int i = 0; i < 6; ++i) {
        ZGLImageBuffer* face = cube.GetFrame(i);
        EXPECT_EQ(face->parent, root);
        EXPECT_EQ(face->viewRect.y, 4 * i);
        // Three bits of the creation flags carry the face number, so face 5 reads back as 5.
        EXPECT_EQ((face->creationFlags >> kImageCreateFaceShift) & 7, u64(i));
    }
    // The faces share the root: one animation reference covers them all.
    Rect rects[6];
    ZGLImageObject* sheet = cube.NewAnimationReference(rects, 6);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(rects[5].y, 20);
    EXPECT_EQ(sheet->GetImageHeight(), 24);
    // The caller owns the returned reference and deletes it.
    delete sheet;

    ZGLMultiImage strip;
    // A strip keeps the requested count and stacks its frames in one root like the cube, but its
    // frames carry no face number.
    ASSERT_EQ(strip.CreateBuffer(&info, ZGLImageObject::bufferFrameStrip, 3, 0), 0);
    EXPECT_EQ(strip.GetFrameCount(), 3);
    EXPECT_NE(strip.GetFrame(2)->parent->creationFlags & kImageCreateFrameStrip, 0u);
    EXPECT_EQ(strip.GetFrame(2)->creationFlags & kImageCreateFaceMask, 0u);
    ZGLMultiImage separate;
    // Without a layout flag the two frames have separate roots. One sheet cannot cover both, while
    // a reference to a single frame still works.
    ASSERT_EQ(separate.CreateBuffer(&info, 0, 2, 0), 0);
    EXPECT_EQ(separate.NewAnimationReference(rects, 2), nullptr);  // two roots
    EXPECT_EQ(separate.NewAnimationReference(rects, 3), nullptr);
    ZGLImageObject* one = separate.NewAnimationReference(rects, 1);
    ASSERT_NE(one, nullptr);
    delete one;
}

TEST(MultiImage, SelectionAndReferences) {
    // Stands outside the inner scope so that the image is destroyed before the outstanding
    // allocations are compared with zero.
    AllocationCounter counter;
    {
        ZGLMultiImage image;
        const ZGLImageBufferInfo info = Info(formatARGB, 32, 4, 3);
        ASSERT_EQ(image.CreateBuffer(&info, 0, 3, 0), 0);
        // Starts at 9 so that the check for 0 proves the call wrote the value.
        int side = 9;
        EXPECT_EQ(image.GetSelectedFrame(&side), 0);
        EXPECT_EQ(side, 0);
        for (int i = 0; i < 3; ++i) {
            // All four bytes of the pixel are i + 1, so any byte read back names its frame,
            // whatever the channel order.
            const u32 v = 0x01010101u * (i + 1);
            ASSERT_EQ(zglFillImageBuffer(image.GetFrame(i), &v, nullptr), 0);
        }
        ASSERT_EQ(image.SelectFrame(2, 0), 0);
        ZGLImageBufferInfo out;
        u8* p = image.LockBuffer(&out, ZGLImageObject::lockRead, nullptr);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[0], 3);
        EXPECT_EQ(image.UnlockBuffer(ZGLImageObject::lockRead), 0);
        // Selecting an index outside the frames succeeds. The effect shows later, when LockBuffer
        // returns null, and no unlock follows that failed lock.
        ASSERT_EQ(image.SelectFrame(7, 0), 0);  // outside: no picture
        EXPECT_EQ(image.LockBuffer(&out, ZGLImageObject::lockRead, nullptr), nullptr);
        ASSERT_EQ(image.SelectFrame(1, 0), 0);

        const Rect part = {1, 1, 2, 2};
        // An index of -1 takes all frames and keeps the selection, here cropped to 2 x 2. A frame
        // index of 2 instead gives a plain single image, whose frame count is 0.
        ZGLImageObject* copy = image.NewReference(&part, -1, -1);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetFrameCount(), 3);
        EXPECT_EQ(copy->GetImageWidth(), 2);
        EXPECT_EQ(copy->GetSelectedFrame(nullptr), 1);
        ZGLImageObject* one = image.NewReference(nullptr, 2, 0);
        ASSERT_NE(one, nullptr);
        EXPECT_EQ(one->GetFrameCount(), 0);
        EXPECT_EQ(image.NewReference(nullptr, 3, 0), nullptr);
        u32 pixels[12] = {};
        ZGLImageBufferInfo target = info;
        // The caller describes its own memory: 4 bytes a pixel and 4 * 4 = 16 bytes a line. Index
        // 11 is then the last pixel of the 4 x 3 frame.
        target.pitchPixel = 4;
        target.pitchLine = 16;
        ASSERT_EQ(image.ReadFrameBuffer(&target, pixels, 2, 0), 0);
        EXPECT_EQ(pixels[11], 0x03030303u);
        EXPECT_EQ(image.ReadFrameBuffer(&target, pixels, 3, 0), 1);
        // Another layout is converted.
        ZGLImageBufferInfo rgb = Info(formatRGB, 24, 4, 3);
        rgb.pitchPixel = 3;
        rgb.pitchLine = 12;
        u8 bytes[36] = {};
        ASSERT_EQ(image.ReadFrameBuffer(&rgb, bytes, 0, 0), 0);
        EXPECT_EQ(bytes[35], 1);
        delete copy;
        delete one;
        image.ReleaseBuffer();
        EXPECT_EQ(image.GetFrameCount(), 0);
        EXPECT_EQ(image.GetTotalTime(), 0u);
    }
    EXPECT_EQ(counter.Outstanding(), 0);
}

TEST(MultiImage, SideBySideFramesSelectASide) {
    ZGLMultiImage image;
    const ZGLImageBufferInfo info = Info(formatARGB | formatFlagSideBySide, 32, 4, 2);
    ASSERT_EQ(image.CreateBuffer(&info, 0, 1, 0), 0);
    ZGLImageBuffer* frame = image.GetFrame(0);
    ASSERT_EQ(image.SelectFrame(0, 1), 0);
    ZGLImageBufferInfo out;
    u8* p = image.LockBuffer(&out, ZGLImageObject::lockRead, nullptr);
    // Both sides share each line, so side 1 begins 4 pixels * 4 bytes = 16 bytes in. Side -1
    // selects the whole picture, 8 pixels wide.
    EXPECT_EQ(p, frame->pixels + 16);
    EXPECT_EQ(image.UnlockBuffer(ZGLImageObject::lockRead), 0);
    ASSERT_EQ(image.SelectFrame(0, -1), 0);
    EXPECT_EQ(image.GetImageWidth(), 8);
    int side = 0;
    EXPECT_EQ(image.GetSelectedFrame(&side), 0);
    EXPECT_EQ(side, -1);
}

TEST(MultiImage, PacksFramesIntoASheet) {
    ZGLMultiImage image;
    const ZGLImageBufferInfo info = Info(formatRGB, 24, 30, 30);
    ASSERT_EQ(image.CreateBuffer(&info, 0, 20, 0), 0);
    for (int i = 0; i < 20; ++i) {
        ZGLImageBuffer* f = image.GetFrame(i);
        for (i32 y = 0; y < 30; ++y)
            for (i32 x = 0; x < 30; ++x) {
                u8* p = f->pixels + y * f->pitchLine + x * 3;
                // Frame number, column and row go into separate channels, so a converted pixel
                // shows both its frame and its position.
                p[0] = static_cast<u8>(i);
                p[1] = static_cast<u8>(x);
                p[2] = static_cast<u8>(y);
            }
    }
    ASSERT_EQ(image.NormalizeFormat(formatARGB, 32, 1, 0, 0), 0);
    ZGLImageBuffer* sheet = image.GetFrame(0)->parent;
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->width, 128);
    EXPECT_EQ(sheet->height, 256);
    EXPECT_EQ(sheet->format, formatARGB);
    EXPECT_EQ(image.GetFrame(0)->viewRect.x, 1);
    EXPECT_EQ(image.GetFrame(0)->viewRect.y, 1);
    // Frames are 30 wide with a one-pixel border: 1 + 30 + 1 = 32. Four fit in 128 pixels, so
    // frame 4 opens the next row at y = 33.
    EXPECT_EQ(image.GetFrame(1)->viewRect.x, 32);
    EXPECT_EQ(image.GetFrame(1)->viewRect.y, 1);
    EXPECT_EQ(image.GetFrame(4)->viewRect.x, 1);
    EXPECT_EQ(image.GetFrame(4)->viewRect.y, 33);
    for (int i = 0; i < 20; ++i) {
        ZGLImageBuffer* f = image.GetFrame(i);
        EXPECT_EQ(f->parent, sheet);
        EXPECT_EQ(f->width, 30);
        // The source had no alpha, so the conversion must supply 0xFF.
        EXPECT_EQ(PixelOf(f, 7, 9), 0xFF000000u | 9u << 16 | 7u << 8 | u32(i));
    }
    // The border of a frame without alpha repeats its outermost pixels.
    const u32 corner = PixelOf(sheet, 1, 1);
    EXPECT_EQ(PixelOf(sheet, 0, 0), corner);
    EXPECT_EQ(PixelOf(sheet, 0, 5), PixelOf(sheet, 1, 5));
    EXPECT_EQ(PixelOf(sheet, 5, 0), PixelOf(sheet, 5, 1));
    // The selection follows the new frame.
    EXPECT_EQ(image.GetImageWidth(), 30);
    Rect where;
    ASSERT_NE(image.GetRootImage(&where, 1), nullptr);
    EXPECT_EQ(where.x, 32);
}

TEST(MultiImage, SheetLimitsAndLargeFrames) {
    ZGLMultiImage image;
    const ZGLImageBufferInfo small = Info(formatARGB, 32, 10, 10);
    ASSERT_EQ(image.CreateBuffer(&small, 0, 5, 0), 0);
    // A 32 x 32 sheet holds two frames a row and two rows: the fifth frame
    // starts a second sheet.
    ASSERT_EQ(image.NormalizeFormat(0, 0, 1, 32, 32), 0);
    ZGLImageBuffer* first = image.GetFrame(0)->parent;
    EXPECT_EQ(image.GetFrame(3)->parent, first);
    EXPECT_NE(image.GetFrame(4)->parent, first);
    // The second column starts at 1 + 10 + 1 = 12 and the second row at 1 + 12 = 13. A third
    // column would run from 23 to 33, past the limit of 32.
    EXPECT_EQ(image.GetFrame(3)->viewRect.x, 12);
    EXPECT_EQ(image.GetFrame(3)->viewRect.y, 13);
    // A frame too big for the sheet is re-formatted alone.
    ZGLMultiImage big;
    const ZGLImageBufferInfo large = Info(formatRGB, 24, 30, 4);
    ASSERT_EQ(big.CreateBuffer(&large, 0, 1, 0), 0);
    ASSERT_EQ(big.NormalizeFormat(formatARGB, 32, 1, 32, 32), 0);
    EXPECT_EQ(big.GetFrame(0)->parent, nullptr);
    EXPECT_EQ(big.GetFrame(0)->depth, 32u);
}

TEST(MultiImage, ReformatAndCrop) {
    ZGLMultiImage image;
    const ZGLImageBufferInfo info = Info(formatARGB, 32, 6, 8);
    ASSERT_EQ(image.CreateBuffer(&info, 0, 2, 0), 0);
    for (i32 y = 0; y < 8; ++y) {
        const u32 v = 0xFF000000u | u32(y);
        const Rect row = {0, y, 6, 1};
        ASSERT_EQ(zglFillImageBuffer(image.GetFrame(1), &v, &row), 0);
    }
    // Crop to the bottom 3 rows (flags 0x02 | 0x04), keeping the format.
    ASSERT_EQ(image.NormalizeFormat(0, 0, 0x06, 4, 3), 0);
    EXPECT_EQ(image.GetFrame(1)->width, 4);
    EXPECT_EQ(image.GetFrame(1)->height, 3);
    // Eight rows cropped to the bottom three start at source row 5, and each row was filled with
    // its own number.
    EXPECT_EQ(PixelOf(image.GetFrame(1), 0, 0), 0xFF000005u);
    // Another format: a new root with the pixels converted.
    ASSERT_EQ(image.NormalizeFormat(formatRGB, 24, 0, 0, 0), 0);
    ZGLImageBuffer* f = image.GetFrame(1);
    EXPECT_EQ(f->depth, 24u);
    // Row 2 of the crop is source row 5 + 2 = 7, and its low byte comes first in the 24-bit pixel.
    EXPECT_EQ(f->pixels[2 * f->pitchLine], 7);
}

TEST(MultiImage, TextureNormalisationRestacksCubeFaces) {
    ZGLMultiImage image;
    const ZGLImageBufferInfo info = Info(formatRGB, 24, 3, 3);
    ASSERT_EQ(image.CreateBuffer(&info, 0, 2, 0), 0);
    const u8 grey[3] = {9, 9, 9};
    ASSERT_EQ(zglFillImageBuffer(image.GetFrame(1), grey, nullptr), 0);
    ASSERT_EQ(image.NormalizeToTexture(ZGLImageObject::bufferCubeFaces), 0);
    ASSERT_EQ(image.GetFrameCount(), 6);
    ZGLImageBuffer* root = image.GetFrame(0)->parent;
    ASSERT_NE(root, nullptr);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(image.GetFrame(i)->parent, root);
        // The 3 x 3 frames with 3-byte pixels become 4 x 4 with 4-byte pixels, and the two frames
        // are extended to six faces.
        EXPECT_EQ(image.GetFrame(i)->width, 4);
        EXPECT_EQ(image.GetFrame(i)->pitchPixel, 4);
    }
    EXPECT_EQ(PixelOf(image.GetFrame(1), 2, 2) & 0xFFFFFF, 0x090909u);
    // Already stacked: nothing moves.
    ASSERT_EQ(image.NormalizeToTexture(ZGLImageObject::bufferCubeFaces), 0);
    EXPECT_EQ(image.GetFrame(0)->parent, root);
    ASSERT_EQ(image.NormalizeToMipmapTexture(0), 0);
    ASSERT_EQ(image.NormalizeToRenderTarget(0), 0);
}

}  // namespace
