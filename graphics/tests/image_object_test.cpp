/*
 * Exercises image objects from creation through locking, views, palettes and copying to the holder
 * that wraps them. Pixels live in a reference-counted block: the image holds one reference and a
 * lock adds another, which is why a locked pointer can outlast the image's own buffer. Writing
 * follows the order lock, write, unlock, and the unlock tells attached interfaces what changed
 * before asking them to commit. Views made from an image lead back to a shared root object.
 * Failures show up as null pointers or nonzero codes rather than exceptions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/object/image_holder.h"
#include "graphics/object/multi_image.h"
#include "graphics/object/smart_image.h"
#include "pixel/image_buffer_interface.h"
#include "pixel/tests/support/test_picture.h"

namespace {

using image_test::AllocationCounter;
using ZerovaGL::ZGLImage;
using ZerovaGL::ZGLImageObject;
using ZerovaGL::ZGLMultiImage;
using ZerovaGL::ZGLSmartImage;

// Records what attached interfaces are told.
class Recorder : public ZerovaGL::ZGLImageBufferInterface {
public:
    // The log is borrowed from the test and must stay alive as long as notifications can arrive.
    explicit Recorder(std::vector<std::string>* log) : ZGLImageBufferInterface(256), log_(log) {}
    // A null rectangle stands for the whole image and is logged as "modified all"; otherwise the
    // text holds x, y, w, h in that order.
    NBXError NotifyModified(ZGLImageBuffer*, const Rect* r) override {
        log_->push_back(r ? "modified " + std::to_string(r->x) + "," + std::to_string(r->y) + "," +
                                std::to_string(r->w) + "," + std::to_string(r->h)
                          : "modified all");
        return 0;
    }
    NBXError CommitBuffer(ZGLImageBuffer*) override {
        log_->push_back("commit");
        return 0;
    }

private:
    std::vector<std::string>* log_;
};

TEST(ImageObject, LockWithARectanglePartlyOutside) {
    ZGLSmartImage image;
    ASSERT_EQ(image.CreateImage(20, 10, formatARGB, 32, 0, 1, 0), 0);
    std::vector<std::string> log;
    ASSERT_TRUE(image.AttachBufferInterface(new Recorder(&log), false));
    ZGLImageBufferInfo out;
    // Columns 15 to 24 are cut at width 20, leaving 5, and rows -3 to 2 are cut at 0, leaving 3.
    // The returned pointer therefore addresses column 15 of row 0, not row -3.
    const Rect r = {15, -3, 10, 6};
    u8* p = image.LockBuffer(&out, ZGLImageObject::lockWrite, &r);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(out.width, 5);
    EXPECT_EQ(out.height, 3);
    EXPECT_EQ(out.pitchPixel, 4);
    EXPECT_EQ(p, image.GetBuffer()->pixels + 15 * 4);
    EXPECT_EQ(image.UnlockBuffer(ZGLImageObject::lockWrite), 0);
    // The modified rectangle is reported as it was given.
    EXPECT_EQ(log, (std::vector<std::string>{"modified 15,-3,10,6", "commit"}));
    EXPECT_EQ(image.UnlockBuffer(ZGLImageObject::lockWrite), 1);  // no lock left
    // Column 20 is the first one past the right edge, so nothing is left after clipping and the
    // lock fails.
    const Rect outside = {20, 0, 4, 4};
    EXPECT_EQ(image.LockBuffer(&out, ZGLImageObject::lockRead, &outside), nullptr);
    // A read unlock tells nobody.
    log.clear();
    ASSERT_NE(image.LockBuffer(&out, ZGLImageObject::lockRead, nullptr), nullptr);
    EXPECT_EQ(image.UnlockBuffer(ZGLImageObject::lockRead), 0);
    EXPECT_TRUE(log.empty());
}

TEST(ImageObject, NestedLocksHoldOneBlockReferenceEach) {
    // The counter is created outside the inner scope so that it is still there to check the
    // balance once the image and its locks are gone.
    AllocationCounter counter;
    {
        auto* image = new ZGLSmartImage();
        ASSERT_EQ(image->CreateImage(8, 8, formatARGB, 32, 0, 1, 0), 0);
        ZGLImageBufferInfo out;
        u8* a = image->LockBuffer(&out, ZGLImageObject::lockReadWrite, nullptr);
        u8* b = image->LockBuffer(&out, ZGLImageObject::lockReadWrite, nullptr);
        // Nested locks share the same pixels; they only raise the lock count, and each needs its
        // own unlock.
        ASSERT_EQ(a, b);
        EXPECT_EQ(image->GetLockCount(), 2);
        EXPECT_EQ(image->UnlockBuffer(ZGLImageObject::lockReadWrite), 0);
        EXPECT_EQ(image->UnlockBuffer(ZGLImageObject::lockReadWrite), 0);
        a[0] = 1;  // the owner's reference is still there
        // Locked pixels outlive the record that held them.
        u8* c = image->LockBuffer(&out, ZGLImageObject::lockWrite, nullptr);
        u8* d = image->LockBuffer(&out, ZGLImageObject::lockWrite, nullptr);
        // Drops the image's own reference while two locks are open. The writes below stay valid
        // only because those locks still hold the block; index 255 is the last byte of 8 x 8 x 4.
        image->ReleaseBuffer();
        c[0] = 2;
        d[255] = 3;
        delete image;  // drops the two lock references
    }
    EXPECT_EQ(counter.Outstanding(), 0);
}

TEST(ImageObject, DeviceOnlyBuffers) {
    ZGLSmartImage image;
    ASSERT_EQ(image.CreateImage(4, 4, formatARGB, 32, ZGLImageObject::bufferOnDeviceOnly, 1, 0), 0);
    // Asking for a device-only buffer also brings the two access restrictions into the reported
    // flags.
    EXPECT_EQ(image.GetBufferFlags(), ZGLImageObject::bufferOnDeviceOnly |
                                          ZGLImageObject::bufferNoReadable |
                                          ZGLImageObject::bufferNoWritable);
    ZGLImageBufferInfo out;
    EXPECT_EQ(image.LockBuffer(&out, ZGLImageObject::lockRead, nullptr), nullptr);
    // A write lock still succeeds despite the reported bufferNoWritable flag, while the read lock
    // above is refused. The rows are tight: 4 pixels x 4 bytes = 16.
    u8* p = image.LockBuffer(&out, ZGLImageObject::lockWrite, nullptr);
    ASSERT_NE(p, nullptr);  // a system-memory copy
    EXPECT_EQ(out.pitchLine, 16);
    EXPECT_EQ(image.UnlockBuffer(ZGLImageObject::lockWrite), 0);
}

TEST(ImageObject, BufferFlagMapping) {
    using I = ZGLImageObject;
    struct Case {
        // The first value is the request, the second its translation into creation flags, and the
        // third what the finished image reports. The request and the report may differ: the
        // render-target row comes back as bufferForTexture | 2.
        u32 bufferFlags, creation, reported;
    } cases[] = {
        {I::bufferOnMemory, 0, 0},
        {I::bufferForTexture, 0x03, I::bufferForTexture},
        {I::bufferForTexture | I::bufferNonPowerOf2, 0x05,
         I::bufferForTexture | I::bufferNonPowerOf2},
        {I::bufferForRenderTarget | I::bufferNoReadable, 0x13, I::bufferForTexture | 2},
        {I::bufferNoWritable, 0x20, I::bufferNoWritable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZerovaGL::zglCreationFlagsFromBufferFlags(c.bufferFlags), c.creation);
        ZGLSmartImage image;
        ASSERT_EQ(image.CreateImage(6, 5, formatARGB, 32, c.bufferFlags, 1, 0), 0);
        EXPECT_EQ(image.GetBufferFlags(), c.reported) << c.bufferFlags;
    }
    ZGLSmartImage texture;
    // Asks for 24 bits but gets 32 in a texture. The image stays 6 wide, while the parent buffer
    // that contains it is widened to 8, the next power of two.
    ASSERT_EQ(texture.CreateImage(6, 5, formatRGB, 24, I::bufferForTexture, 1, 0), 0);
    ZGLImageBufferInfo info;
    ASSERT_EQ(texture.GetImageInfo(&info), 0);
    EXPECT_EQ(info.width, 6);
    EXPECT_EQ(info.depth, 32u);
    EXPECT_EQ(texture.GetBuffer()->parent->width, 8);
    // A failed creation is reported.
    EXPECT_EQ(texture.CreateImage(1 << 30, 4, formatARGB, 32, 0, 1, 0), 1);
    // The failed creation does not leave the earlier 6 x 5 picture in place; the object is now
    // empty. The size asked for needs 2^30 x 4 = 2^32 bytes for a single row.
    EXPECT_EQ(texture.GetImageInfo(&info), 1);
}

TEST(ImageObject, RootImageIsOneObjectPerRoot) {
    ZGLSmartImage image;
    ASSERT_EQ(image.CreateImage(16, 16, formatARGB, 32, 0, 1, 0), 0);
    Rect r;
    // An image that is not a view is its own root, so no extra object is made.
    EXPECT_EQ(image.GetRootImage(&r, 0), &image);
    const Rect part = {4, 5, 6, 7};
    ZGLImageObject* view = image.NewReference(&part, 0, 0);
    ASSERT_NE(view, nullptr);
    ZGLImageObject* root = view->GetRootImage(&r, 0);
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root, &image);  // the root's own object, not the creator
    // The rectangle receives the view's position inside the root, here the same values as part.
    EXPECT_EQ(r.x, 4);
    EXPECT_EQ(r.y, 5);
    EXPECT_EQ(r.w, 6);
    EXPECT_EQ(view->GetRootImage(nullptr, 0), root);
    // A view of a view does not form a chain: both lead to the same root object, which has the
    // full 16 x 16 size.
    ZGLImageObject* second = view->NewReference(nullptr, 0, 0);
    EXPECT_EQ(second->GetRootImage(nullptr, 0), root);
    EXPECT_EQ(root->GetImageWidth(), 16);
    // Deleting it empties the tie; the next request makes a new one.
    delete root;
    ZGLImageObject* again = second->GetRootImage(nullptr, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetImageHeight(), 16);
    // The test deletes the references it got from NewReference, and does so before the stack image
    // they came from goes away.
    delete second;
    delete view;
}

TEST(ImageObject, PaletteAndOrigin) {
    ZGLSmartImage image;
    ASSERT_EQ(image.CreateImage(4, 4, formatARGB | formatFlagPalette, 8, 0, 1, 0), 0);
    // Larger than a palette, so that asking for 300 entries has room and shows the count being
    // limited to 256.
    u32 entries[300];
    EXPECT_EQ(image.GetPaletteTable(entries, 300), 256);
    // A new palette starts as a ramp with the index in all four bytes: 200 = 0xC8.
    EXPECT_EQ(entries[200], 0xC8C8C8C8u);
    const u32 two[2] = {0x11, 0x22};
    EXPECT_EQ(image.SetPaletteTable(two, 2), 2);
    EXPECT_EQ(image.GetPaletteTable(entries, 2), 2);
    EXPECT_EQ(entries[1], 0x22u);
    ZGLSmartImage grey;
    ASSERT_EQ(grey.CreateImage(4, 4, formatGray, 8, 0, 1, 0), 0);
    // A grey image has no palette to set, yet reading gives the same ramp; setting entries returns
    // 0. The 24-bit image below returns 0 entries even for reading.
    EXPECT_EQ(grey.GetPaletteTable(entries, 3), 3);
    EXPECT_EQ(entries[2], 0x02020202u);
    EXPECT_EQ(grey.SetPaletteTable(two, 2), 0);
    ZGLSmartImage colour;
    ASSERT_EQ(colour.CreateImage(4, 4, formatRGB, 24, 0, 1, 0), 0);
    EXPECT_EQ(colour.GetPaletteTable(entries, 3), 0);
    colour.SetImageOrigin(3, -2);
    ZGLImageBufferInfo info;
    ASSERT_EQ(colour.GetImageInfo(&info), 0);
    EXPECT_EQ(info.ptOrigin.x, 3);
    EXPECT_EQ(info.ptOrigin.y, -2);
}

TEST(ImageObject, CopyBlendAndReadBack) {
    ZGLSmartImage a, b;
    ASSERT_EQ(a.CreateImage(4, 4, formatARGB, 32, 0, 1, 0), 0);
    ASSERT_EQ(b.CreateImage(2, 2, formatARGB, 32, 0, 1, 0), 0);
    // Opaque, so blending must reproduce the value exactly, while pixels of a outside the 2 x 2
    // area at (1, 1) stay 0.
    const u32 value = 0xFF102030;
    ASSERT_EQ(zglFillImageBuffer(b.GetBuffer(), &value, nullptr), 0);
    ASSERT_EQ(a.BlendImage(&b, 1, 1, nullptr), 0);
    EXPECT_EQ(image_test::PixelOf(a.GetBuffer(), 1, 1), value);
    EXPECT_EQ(image_test::PixelOf(a.GetBuffer(), 0, 0), 0u);
    // The smaller target keeps its 2 x 2 size and receives the upper left part of a, so only its
    // pixel (1, 1) carries the value.
    ASSERT_EQ(b.CopyImage(&a), 0);
    EXPECT_EQ(image_test::PixelOf(b.GetBuffer(), 1, 1), value);
    EXPECT_EQ(image_test::PixelOf(b.GetBuffer(), 0, 0), 0u);
    ZGLSmartImage empty;
    EXPECT_NE(a.CopyImage(&empty), 0);
    u32 frame[4] = {};
    ZGLImageBufferInfo info;
    ASSERT_EQ(b.GetImageInfo(&info), 0);
    // The frame is packed, two 4-byte pixels per row, so the pitch is set to 8 and pixel (1, 1)
    // lands at index 1 x 2 + 1 = 3.
    info.pitchLine = 8;
    ASSERT_EQ(b.ReadFrameBuffer(&info, frame, 0, 0), 0);
    EXPECT_EQ(frame[3], value);
}

TEST(ImageObject, HolderForwardsOrAnswersEmpty) {
    ZGLImage holder;
    ZGLImageBufferInfo info;
    Rect r = {1, 2, 3, 4};
    EXPECT_EQ(holder.GetImageInfo(&info), 1);
    EXPECT_EQ(holder.LockBuffer(&info, 1, nullptr), nullptr);
    EXPECT_EQ(holder.GetRootImage(&r, 0), nullptr);
    // Without an image object the holder marks the rectangle as empty through its width and leaves
    // x as it was.
    EXPECT_EQ(r.w, 0);
    EXPECT_EQ(r.x, 1);
    int side = 5;
    EXPECT_EQ(holder.GetSelectedFrame(&side), -1);
    // The output argument is overwritten too, so a caller does not go on with the old 5.
    EXPECT_EQ(side, -1);
    EXPECT_EQ(holder.GetImageObject(), nullptr);
    // Creating a picture makes an owned multi-frame image.
    ASSERT_EQ(holder.CreateImage(5, 3, formatARGB, 32, 0, 2, 100), 0);
    EXPECT_NE(nbxCast<ZGLMultiImage>(holder.GetImageObject()), nullptr);
    EXPECT_EQ(holder.GetFrameCount(), 2);
    EXPECT_EQ(holder.GetImageWidth(), 5);
    // Wrapping another object lets the owned one go.
    ZGLSmartImage other;
    ASSERT_EQ(other.CreateImage(7, 7, formatARGB, 32, 0, 1, 0), 0);
    // The new object lives on the stack, so the holder may only point to it and must not delete
    // it. As a ZGLSmartImage it yields a frame count of 0, where the multi-frame image gave 2.
    holder.AttachImageObject(&other);
    EXPECT_EQ(holder.GetImageWidth(), 7);
    EXPECT_EQ(holder.GetFrameCount(), 0);
}

}  // namespace
