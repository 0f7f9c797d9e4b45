/*
 * Tests image buffers from creation to release: layouts, views on a shared root, reference counts,
 * attached interfaces, pixel access and normalising, with a few rectangle and triangle helpers at
 * the end. Each test builds its own buffers and releases them, so the tests share no state and can
 * run in any order. Where leaks matter, an AllocationCounter is set up before the first buffer and
 * must read 0 once the last reference is gone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pixel/image_buffer.h"
#include "pixel/image_buffer_interface.h"
#include "pixel/tests/support/test_picture.h"

namespace {

using image_test::AllocationCounter;
using image_test::Info;
using image_test::PixelOf;
using ZerovaGL::ZGLImageBufferInterface;

// Creates one buffer per row of a table and compares the record with the expected fields. Pitches
// are in bytes: three 24-bit pixels need 9, which becomes 16, while 20 one-bit pixels need 3,
// which becomes 8.
TEST(ImageBufferLife, CreationLayouts) {
    struct Case {
        ZGLImageBufferInfo desc;
        u32 flags;
        u32 format, depth;
        i32 width, height, pitchPixel, pitchLine;
    } cases[] = {
        // The default type becomes 32-bit ARGB.
        {Info(0, 8, 3, 2), 0, formatARGB, 32, 3, 2, 4, 16},
        // Packed 24-bit lines rounded up to a multiple of 8.
        {Info(formatRGB, 24, 3, 2), 0, formatRGB, 24, 3, 2, 3, 16},
        // Exactly the packed bytes with flag 0x04; forced 32 bits with 0x01.
        {Info(formatRGB, 24, 3, 2), 0x04, formatRGB, 24, 3, 2, 3, 9},
        {Info(formatRGB, 24, 3, 2), 0x01, formatRGB, 32, 3, 2, 4, 16},
        // A larger given pitch is kept; 0 x 0 becomes 1 x 1.
        {Info(formatGray, 8, 5, 1, 0, 40), 0, formatGray, 8, 5, 1, 1, 40},
        {Info(formatARGB, 32, 0, 0), 0, formatARGB, 32, 1, 1, 4, 4},
        // 1-bit lines hold their packed bits.
        {Info(formatGray, 1, 20, 2), 0, formatGray, 1, 20, 2, 1, 8},
        // A wider pixel pitch widens the line so pixels never overlap lines.
        {Info(formatRGB, 24, 3, 2, 4), 0, formatRGB, 24, 3, 2, 4, 16},
    };
    for (const Case& c : cases) {
        ZGLImageBuffer* b = zglCreateImageBuffer(&c.desc, c.flags);
        // Stops the test here, since the checks below read through the pointer.
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->parent, nullptr);
        EXPECT_EQ(b->format, c.format);
        EXPECT_EQ(b->depth, c.depth);
        EXPECT_EQ(b->width, c.width);
        EXPECT_EQ(b->height, c.height);
        EXPECT_EQ(b->pitchPixel, c.pitchPixel);
        EXPECT_EQ(b->pitchLine, c.pitchLine);
        // The creator holds the single reference, so the one release at the end of the loop frees
        // the buffer.
        EXPECT_EQ(b->referenceCount, 1);
        ASSERT_NE(b->pixels, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b->pixels) % 16, 0u);
        // Runs over pitchLine times height, so the padding at the end of each line must be zero
        // too.
        for (i32 i = 0; i < b->pitchLine * b->height; ++i)
            ASSERT_EQ(b->pixels[i], 0);
        EXPECT_EQ(zglReleaseImageBuffer(b), 0);
    }
}

// With flag 0x02 the caller gets a view of the requested 100 x 50 on a root rounded up to 128 x
// 64, whose line is 128 * 4 = 512 bytes. The caller never releases the root itself.
TEST(ImageBufferLife, PowerOfTwoViewHoldsTheOnlyReferenceOfItsRoot) {
    AllocationCounter counter;
    ZGLImageBufferInfo desc = Info(formatARGB, 32, 100, 50);
    ZGLImageBuffer* view = zglCreateImageBuffer(&desc, 0x02);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->parent, nullptr);
    EXPECT_EQ(view->width, 100);
    EXPECT_EQ(view->height, 50);
    EXPECT_EQ(view->parent->width, 128);
    EXPECT_EQ(view->parent->height, 64);
    EXPECT_EQ(view->parent->pitchLine, 512);
    // This reference belongs to the view, which is why one release below brings the count of
    // blocks from 3 to 0.
    EXPECT_EQ(view->parent->referenceCount, 1);
    EXPECT_EQ(view->pixels, view->parent->pixels);
    EXPECT_EQ(counter.Outstanding(), 3);  // view, root and pixel block
    EXPECT_EQ(zglReleaseImageBuffer(view), 0);
    EXPECT_EQ(counter.Outstanding(), 0);
}

TEST(ImageBufferLife, AbsurdSizesGiveNull) {
    AllocationCounter counter;
    // Sizes whose byte counts do not fit 32 bits, and negative ones. 1 << 30 pixels of 4 bytes are
    // 2^32 bytes in one line; 1 << 20 pixels give a line of 2^22 bytes that fits, but 1 << 12 such
    // lines make 2^34. The side-by-side row has a width that no longer fits an i32 once doubled.
    const ZGLImageBufferInfo cases[] = {
        Info(formatARGB, 32, 1 << 30, 1),
        Info(formatARGB, 32, 1 << 20, 1 << 12),
        Info(formatARGB, 32, -1, 4),
        Info(formatARGB, 32, 4, -1),
        Info(formatRGB, 24, 1, 0x7FFFFFFF, 0, 0x7FFFFFF8),
        Info(formatARGB | formatFlagSideBySide, 32, 0x7FFFFFFF, 1),
    };
    for (const ZGLImageBufferInfo& desc : cases) {
        EXPECT_EQ(zglCreateImageBuffer(&desc, 0), nullptr) << desc.width << "x" << desc.height;
        // The same sizes with rounding to powers of two, which must not turn them into something
        // that seems to fit.
        EXPECT_EQ(zglCreateImageBuffer(&desc, 0x02), nullptr);
    }
    // A refused creation must not leave a record or a root behind.
    EXPECT_EQ(counter.Outstanding(), 0);
}

// The width of a side-by-side buffer counts one side, while its line holds both: 2 * 64 pixels of
// 4 bytes. The right side comes first in memory and the left one starts 64 pixels later.
TEST(ImageBufferLife, SideBySideSides) {
    ZGLImageBufferInfo desc = Info(formatARGB | formatFlagSideBySide, 32, 64, 4);
    ZGLImageBuffer* root = zglCreateImageBuffer(&desc, 0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->width, 64);
    EXPECT_EQ(root->pitchLine, 128 * 4);
    ZGLImageBuffer* right = zglCreateImageBufferReference(root, nullptr, stereoRight);
    ZGLImageBuffer* left = zglCreateImageBufferReference(root, nullptr, stereoLeft);
    ZGLImageBuffer* both = zglCreateImageBufferReference(root, nullptr, stereoBoth);
    EXPECT_EQ(right->pixels, root->pixels);
    EXPECT_EQ(left->pixels, root->pixels + 64 * 4);
    EXPECT_EQ(left->width, 64);
    EXPECT_EQ(both->width, 128);
    // One reference from the creation and one for each of the three views.
    EXPECT_EQ(root->referenceCount, 4);
    // A power-of-two side-by-side buffer keeps its second side in the line.
    ZGLImageBufferInfo odd = Info(formatARGB | formatFlagSideBySide, 32, 24, 3);
    ZGLImageBuffer* rounded = zglCreateImageBuffer(&odd, 0x02);
    ASSERT_NE(rounded, nullptr);
    // The second side starts after the rounded width of 32 pixels, 128 bytes in, and not after the
    // requested 24.
    ZGLImageBuffer* second = zglCreateImageBufferReference(rounded, nullptr, stereoLeft);
    EXPECT_EQ(rounded->parent->width, 32);
    EXPECT_EQ(second->pixels, rounded->parent->pixels + 32 * 4);
    for (ZGLImageBuffer* b : {right, left, both, root, second, rounded})
        EXPECT_EQ(zglReleaseImageBuffer(b), 0);
}

// Views of views are attached to the root directly, with rectangles in root coordinates. The test
// checks the cutting and moving of rectangles, then that the references balance.
TEST(ImageBufferLife, ViewsAreMadeOnTheRoot) {
    AllocationCounter counter;
    ZGLImageBufferInfo desc = Info(formatARGB, 32, 20, 10);
    ZGLImageBuffer* root = zglCreateImageBuffer(&desc, 0);
    const Rect a = {5, 2, 10, 6};
    ZGLImageBuffer* view = zglCreateImageBufferReference(root, &a, 0);
    // A view of the view: moved by its origin, cut by its rectangle.
    const Rect b = {-3, 4, 20, 20};
    // In the view's own coordinates `b` is cut to x 0 to 10 and y 4 to 6, which leaves 10 x 2.
    // Adding the view's origin (5, 2) puts it at (5, 6) on the root.
    ZGLImageBuffer* inner = zglCreateImageBufferReference(view, &b, 0);
    EXPECT_EQ(inner->parent, root);
    EXPECT_EQ(inner->viewRect.x, 5);
    EXPECT_EQ(inner->viewRect.y, 6);
    EXPECT_EQ(inner->width, 10);
    EXPECT_EQ(inner->height, 2);
    EXPECT_EQ(inner->pixels, root->pixels + 6 * root->pitchLine + 5 * 4);
    ZGLImageBuffer* whole = zglCreateImageBufferReference(view, nullptr, 0);
    EXPECT_EQ(whole->viewRect.x, 5);
    EXPECT_EQ(whole->width, 10);
    const Rect outside = {30, 0, 4, 4};
    // A rectangle wholly outside gives a view of width 0, not null. It still holds a reference and
    // must be released.
    ZGLImageBuffer* empty = zglCreateImageBufferReference(root, &outside, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->width, 0);
    // The creation's reference plus the views `view`, `inner`, `whole` and `empty`.
    EXPECT_EQ(root->referenceCount, 5);
    EXPECT_EQ(zglAddRefImageBuffer(view), 0);
    // `view` is listed twice because of the extra reference taken just above.
    for (ZGLImageBuffer* r : {view, view, inner, whole, empty})
        EXPECT_EQ(zglReleaseImageBuffer(r), 0);
    EXPECT_EQ(root->referenceCount, 1);
    EXPECT_EQ(zglReleaseImageBuffer(root), 0);
    EXPECT_EQ(counter.Outstanding(), 0);
    // Null is refused with 3 by both calls, without a crash.
    EXPECT_EQ(zglReleaseImageBuffer(nullptr), 3);
    EXPECT_EQ(zglAddRefImageBuffer(nullptr), 3);
}

// Entry i repeats i in all four bytes, alpha included, so entry 0 is 0 and not an opaque black.
TEST(ImageBufferLife, PaletteStartsAsAGreyRamp) {
    ZGLImageBufferInfo desc = Info(formatRGB | formatFlagPalette, 8, 4, 4);
    ZGLImageBuffer* b = zglCreateImageBuffer(&desc, 0);
    ASSERT_NE(b->palette, nullptr);
    EXPECT_EQ(b->palette[0], 0u);
    EXPECT_EQ(b->palette[0x7F], 0x7F7F7F7Fu);
    EXPECT_EQ(b->palette[255], 0xFFFFFFFFu);
    ZGLImageBuffer* view = zglCreateImageBufferReference(b, nullptr, 0);
    // The view points at the same palette, so a change to the entries shows through both records.
    EXPECT_EQ(view->palette, b->palette);
    EXPECT_EQ(zglReleaseImageBuffer(view), 0);
    EXPECT_EQ(zglReleaseImageBuffer(b), 0);
}

// A caller can hold the pixel memory beyond the life of its records. The block has its own count,
// which zglReleasePixelBlock lowers.
TEST(ImageBufferLife, PixelBlockOutlivesItsRecordWhileReferenced) {
    AllocationCounter counter;
    ZGLImageBufferInfo desc = Info(formatARGB, 32, 8, 8);
    ZGLImageBuffer* root = zglCreateImageBuffer(&desc, 0);
    const Rect r = {2, 2, 2, 2};
    ZGLImageBuffer* view = zglCreateImageBufferReference(root, &r, 0);
    u8* block = zglReferencePixelBlock(view);
    // The block is the root's first byte, although the view asked for starts at (2, 2).
    EXPECT_EQ(block, root->pixels);
    EXPECT_EQ(zglReleaseImageBuffer(view), 0);
    EXPECT_EQ(zglReleaseImageBuffer(root), 0);
    // Both records are gone and the pixel block alone remains.
    EXPECT_EQ(counter.Outstanding(), 1);
    block[63] = 0x5A;  // still ours (ASan would object otherwise)
    zglReleasePixelBlock(block);
    EXPECT_EQ(counter.Outstanding(), 0);
    // Flag 0x08 creates a record without pixels, so there is no block to reference.
    ZGLImageBuffer* none = zglCreateImageBuffer(&desc, 0x08);
    EXPECT_EQ(none->pixels, nullptr);
    EXPECT_EQ(zglReferencePixelBlock(none), nullptr);
    EXPECT_EQ(zglReleaseImageBuffer(none), 0);
}

// An interface that logs what it is told.
class Probe : public ZGLImageBufferInterface {
public:
    // `result` is what both notifications return, so that a test can tell whose result came
    // through. The log must outlive the probe, because the destructor still writes to it.
    Probe(u32 kind, std::vector<std::string>* log, const char* name, NBXError result = 0,
          bool onReformat = false)
        : ZGLImageBufferInterface(kind),
          log_(log),
          name_(name),
          result_(result),
          onReformat_(onReformat) {}
    // Logging the deletion shows when a buffer destroys an interface attached to it.
    ~Probe() override { log_->push_back(name_ + " deleted"); }
    NBXError NotifyModified(ZGLImageBuffer* record, const Rect* rect) override {
        log_->push_back(name_ + " modified " + Describe(record, rect));
        return result_;
    }
    NBXError CommitBuffer(ZGLImageBuffer* record) override {
        log_->push_back(name_ + " commit w" + std::to_string(record->width));
        return result_;
    }
    bool IsReleasedOnReformat(ZGLImageBuffer*) override { return onReformat_; }
    // The probe's own address serves as the image's identity and is only compared here, so a test
    // can pick out one probe for release.
    bool IsReleasedWithImage(ZerovaGL::ZGLImageObject* image) override {
        return image == reinterpret_cast<ZerovaGL::ZGLImageObject*>(this);
    }

private:
    // The width tells which record was passed on, and a null rectangle is written as "all".
    static std::string Describe(ZGLImageBuffer* record, const Rect* rect) {
        std::string s = "w" + std::to_string(record->width);
        if (!rect)
            return s + " all";
        return s + " " + std::to_string(rect->x) + "," + std::to_string(rect->y) + "," +
               std::to_string(rect->w) + "," + std::to_string(rect->h);
    }
    std::vector<std::string>* log_;
    std::string name_;
    NBXError result_;
    bool onReformat_;
};

// Changes to a view are reported to the view's interfaces and then to the root's, with the
// rectangle moved to root coordinates. The test goes on to searching, detaching and deletion.
TEST(ImageBufferLife, InterfacesAreToldAlongTheViewChain) {
    std::vector<std::string> log;
    ZGLImageBufferInfo desc = Info(formatARGB, 32, 20, 10);
    ZGLImageBuffer* root = zglCreateImageBuffer(&desc, 0);
    const Rect area = {4, 3, 8, 5};
    ZGLImageBuffer* view = zglCreateImageBufferReference(root, &area, 0);
    // Attached interfaces belong to their buffer, which deletes them. The results 7, 5 and 0
    // differ so that the one returned can be recognised.
    auto* onRoot = new Probe(256, &log, "root", 7);
    auto* onView = new Probe(16, &log, "view", 5);
    auto* second = new Probe(256, &log, "second");
    zglAttachBufferInterface(root, onRoot);
    zglAttachBufferInterface(view, onView);
    zglAttachBufferInterface(view, second);

    // The view lies at (4, 3), so the root must hear of this rectangle as 5,4,2,2.
    const Rect written = {1, 1, 2, 2};
    EXPECT_EQ(zglNotifyImageBufferModified(view, &written), 7);  // the root's result
    // Null means the whole view, so the root is told 4,3,8,5 and not that all of it changed.
    EXPECT_EQ(zglNotifyImageBufferModified(view, nullptr), 7);
    EXPECT_EQ(zglCommitImageBufferInterfaces(view), 7);
    // Within a record the interface attached last is told first, hence "second" before "view".
    EXPECT_EQ(log,
              (std::vector<std::string>{"second modified w8 1,1,2,2", "view modified w8 1,1,2,2",
                                        "root modified w20 5,4,2,2", "second modified w8 all",
                                        "view modified w8 all", "root modified w20 4,3,8,5",
                                        "second commit w8", "view commit w8", "root commit w20"}));

    ZGLImageBuffer* owner = nullptr;
    Rect found;
    // Both `second` and `onRoot` have kind 256. The view's own interface is found before the
    // search climbs to the root.
    EXPECT_EQ(zglFindBufferInterface(view, 256, &owner, &found, false), second);
    EXPECT_EQ(owner, view);
    EXPECT_EQ(found.w, 8);
    // Detaching does not delete: the probe goes back to the test, which deletes it below. A second
    // attempt finds nothing and returns false.
    EXPECT_EQ(zglDetachBufferInterface(view, second), true);
    EXPECT_EQ(zglDetachBufferInterface(view, second), false);
    // Now the root's interface is the nearest match, and `found` is the view's area on the root.
    EXPECT_EQ(zglFindBufferInterface(view, 256, &owner, &found, false), onRoot);
    EXPECT_EQ(found.x, 4);
    EXPECT_EQ(found.y, 3);
    EXPECT_EQ(found.h, 5);
    // With the last argument true the search stays on the view, where no interface of kind 256 is
    // left.
    EXPECT_EQ(zglFindBufferInterface(view, 256, &owner, &found, true), nullptr);
    delete second;

    // Dropped on request, and with the record.
    log.clear();
    // Only `onView` answers to this address, so it is deleted while the view itself lives on.
    zglReleaseInterfacesWithImage(view, reinterpret_cast<ZerovaGL::ZGLImageObject*>(onView));
    EXPECT_EQ(log, (std::vector<std::string>{"view deleted"}));
    EXPECT_EQ(zglReleaseImageBuffer(view), 0);
    EXPECT_EQ(zglReleaseImageBuffer(root), 0);
    // The view's probe was already gone when the view was released, so the root's deletion is the
    // only new entry.
    EXPECT_EQ(log, (std::vector<std::string>{"view deleted", "root deleted"}));
}

// A buffer made with 0x08 has no system memory until it is first opened for writing. Reading
// before that gives null.
TEST(ImageBufferLife, DeviceOnlyBuffersLockThroughASystemMemoryCopy) {
    ZGLImageBufferInfo desc = Info(formatRGB, 24, 5, 3);
    ZGLImageBuffer* b = zglCreateImageBuffer(&desc, 0x08);
    ASSERT_NE(b, nullptr);
    ZGLImageBufferInfo out;
    EXPECT_EQ(zglGetReadablePixels(b, &out), nullptr);
    u8* w = zglGetWritablePixels(b, &out);
    ASSERT_NE(w, nullptr);
    // The copy is packed, 5 * 3 bytes per line without rounding to 16, so 45 bytes can be filled
    // below.
    EXPECT_EQ(out.pitchLine, 15);
    EXPECT_EQ(out.width, 5);
    std::memset(w, 0x33, 15 * 3);
    // Once written, the copy also serves readers, and it is the same memory.
    EXPECT_EQ(zglGetReadablePixels(b, &out), w);
    EXPECT_EQ(zglGetWritablePixels(b, &out), w);  // the same copy again
    EXPECT_EQ(zglReleaseImageBuffer(b), 0);
}

// Normalising replaces the pixel memory of an existing record by one with 32 bits and power-of-two
// sizes. The caller's pointer stays valid and the picture must be unchanged.
TEST(ImageBufferLife, NormalizeMovesTheRootAndKeepsThePicture) {
    ZGLImageBufferInfo desc = Info(formatRGB, 24, 3, 3);
    ZGLImageBuffer* b = zglCreateImageBuffer(&desc, 0);
    // Gives each byte of the 3 x 3 picture a different value, at most 60 + 20 + 2 = 82, so a
    // swapped channel or a shifted pixel would show.
    for (i32 y = 0; y < 3; ++y)
        for (i32 x = 0; x < 3; ++x)
            for (i32 c = 0; c < 3; ++c)
                b->pixels[y * b->pitchLine + x * 3 + c] = static_cast<u8>(y * 30 + x * 10 + c);
    std::vector<std::string> log;
    // The two probes differ in their answer to IsReleasedOnReformat: "dib" must be deleted by the
    // change and "back" must survive it.
    zglAttachBufferInterface(b, new Probe(256, &log, "dib", 0, true));
    zglAttachBufferInterface(b, new Probe(4, &log, "back", 0, false));
    EXPECT_EQ(zglNormalizeImageBuffer(b, 0x03 | 0x100), 0);
    // The record has become a view on a new 4 x 4 root.
    ASSERT_NE(b->parent, nullptr);
    EXPECT_EQ(b->parent->width, 4);
    EXPECT_EQ(b->parent->height, 4);
    EXPECT_EQ(b->parent->pitchPixel, 4);
    // The record takes the rounded width as well, unlike a view created with 0x02, which keeps the
    // requested size.
    EXPECT_EQ(b->width, 4);
    EXPECT_EQ(b->pitchPixel, 4);
    EXPECT_NE(b->creationFlags & 0x100, 0u);
    EXPECT_NE(b->parent->creationFlags & 0x100, 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"dib deleted"}));
    // Only the original 3 x 3 pixels are compared. At (1, 2) the bytes 70, 71, 72 become
    // 0xFF484746: blue lowest, alpha 255.
    for (i32 y = 0; y < 3; ++y)
        for (i32 x = 0; x < 3; ++x)
            EXPECT_EQ(PixelOf(b, x, y), 0xFF000000u | u32(y * 30 + x * 10 + 2) << 16 |
                                            u32(y * 30 + x * 10 + 1) << 8 | u32(y * 30 + x * 10));
    EXPECT_EQ(zglNormalizeImageBuffer(b, 0x03), 0);  // already so: nothing to do
    // Kept to show that asking for 0x07 on a buffer that is already normalised allocates no new
    // root.
    ZGLImageBuffer* parent = b->parent;
    EXPECT_EQ(zglNormalizeImageBuffer(b, 0x07), 0);
    EXPECT_EQ(b->parent, parent);
    EXPECT_EQ(zglReleaseImageBuffer(b), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"dib deleted", "back deleted"}));

    // A root that views show is not moved under them.
    ZGLImageBuffer* shared = zglCreateImageBuffer(&desc, 0);
    ZGLImageBuffer* view = zglCreateImageBufferReference(shared, nullptr, 0);
    // The result 1 means that nothing was done, because `view` still points into these pixels.
    EXPECT_EQ(zglNormalizeImageBuffer(shared, 0x01), 1);
    EXPECT_EQ(shared->parent, nullptr);
    // The view can be normalised: it moves to pixels of its own and leaves `shared` without views,
    // so the next attempt on `shared` succeeds.
    EXPECT_EQ(zglNormalizeImageBuffer(view, 0x01), 0);
    EXPECT_EQ(view->pitchPixel, 4);
    EXPECT_EQ(shared->viewCount, 0);
    EXPECT_EQ(zglNormalizeImageBuffer(shared, 0x01), 0);
    EXPECT_EQ(zglReleaseImageBuffer(view), 0);
    EXPECT_EQ(zglReleaseImageBuffer(shared), 0);
}

// Right and bottom are inclusive, so an empty rectangle is 0, 0, -1, -1. The second call has left
// 10 beyond right 9: it returns false and resets the rectangle to that form.
TEST(ImageBufferLife, RectangleIntersection) {
    ZGLRect a = {0, 0, 9, 9};
    EXPECT_TRUE(a.Intersect({5, -3, 20, 4}));
    EXPECT_EQ(a.left, 5);
    EXPECT_EQ(a.top, 0);
    EXPECT_EQ(a.right, 9);
    EXPECT_EQ(a.bottom, 4);
    EXPECT_FALSE(a.Intersect({10, 0, 12, 2}));
    EXPECT_EQ(a.left, 0);
    EXPECT_EQ(a.right, -1);
    EXPECT_EQ(a.bottom, -1);
}

// Takes the smaller left and top and the larger right and bottom. In the second row these are
// min(5, -1) = -1, min(-3, 0) = -3, max(6, 3) = 6 and max(2, 10) = 10.
TEST(ImageBufferLife, RectangleUnionTakesTheOuterEdges) {
    struct Case {
        ZGLRect a, b, expected;
    };
    const Case cases[] = {
        {{0, 0, 9, 9}, {20, 20, 24, 24}, {0, 0, 24, 24}},
        {{5, -3, 6, 2}, {-1, 0, 3, 10}, {-1, -3, 6, 10}},
        {{2, 2, 4, 4}, {0, 0, 9, 9}, {0, 0, 9, 9}},
        // The empty rectangle is not skipped: its corners count.
        {{0, 0, -1, -1}, {5, 5, 7, 7}, {0, 0, 7, 7}},
    };
    for (const Case& c : cases) {
        // Union changes its object, so it works on a copy of the constant row.
        ZGLRect r = c.a;
        r.Union(c.b);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

// The matrix maps x to m[0] * x + m[2] * y + m[4] and y to m[1] * x + m[3] * y + m[5]. Here (0, 0)
// fixes the offset at (5, 7), and (10, 0) going to (25, 9) gives m[0] = 2 and m[1] = 0.2.
TEST(ImageBufferLife, MapTriangleTakesEachSourcePointToItsDestination) {
    const float src[6] = {0, 0, 10, 0, 0, 20};
    const float dst[6] = {5, 7, 25, 9, 3, 47};
    float m[6];
    zglMapTriangle(m, dst, src);
    for (int i = 0; i < 3; ++i) {
        const float x = src[2 * i], y = src[2 * i + 1];
        EXPECT_NEAR(m[0] * x + m[2] * y + m[4], dst[2 * i], 1e-4);
        EXPECT_NEAR(m[1] * x + m[3] * y + m[5], dst[2 * i + 1], 1e-4);
    }
    // A degenerate source multiplies by its determinant: finite results.
    const float line[6] = {0, 0, 1, 1, 2, 2};
    // The three points lie on one line, so the determinant is 1 * 2 - 1 * 2 = 0. Dividing by it
    // would give infinities or NaN.
    zglMapTriangle(m, dst, line);
    for (float v : m)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(m[0], 0.0f);
}

}  // namespace
