// The paint context: its casts reach the owned paint buffer, it hands the
// pictures behind wrappers to the buffer and forwards the drawing.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/object/image_holder.h"
#include "graphics/object/smart_image.h"
#include "pixel/image_buffer.h"
#include "raster/buffer/paint_buffer.h"
#include "raster/paint/paint_context.h"
#include "runtime/object/object_cast.h"

namespace {

using ZerovaGL::ZGLDrawContextInterface;
using ZerovaGL::ZGLImage;
using ZerovaGL::ZGLImageObject;
using ZerovaGL::ZGLPaintBuffer;
using ZerovaGL::ZGLPaintContext;
using ZerovaGL::ZGLPaintContextInterface;
using ZerovaGL::ZGLPaintParameterContext;
using ZerovaGL::ZGLSmartImage;

// Reads one 32-bit pixel by locking the whole image and indexing with the returned pitches. The
// coordinates are not checked, so callers must stay inside the picture. A failed lock gives
// 0xDEADBEEF, a value no test here expects, so the comparison fails instead of a null pointer
// being read.
u32 PixelAt(ZGLImageObject* image, int x, int y) {
    ZGLImageBufferInfo info;
    const u8* pixels = image->LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
    if (!pixels)
        return 0xDEADBEEF;
    u32 value;
    // Rows are pitchLine bytes apart and pixels pitchPixel bytes apart. memcpy reads the four
    // bytes without needing the address to be aligned for u32.
    std::memcpy(&value, pixels + y * info.pitchLine + x * info.pitchPixel, 4);
    (void)image->UnlockBuffer(ZGLImageObject::lockRead);
    return value;
}

TEST(PaintContextForwarding, CastsReachTheOwnedBuffer) {
    ZGLPaintContext context;
    ASSERT_NE(nullptr, context.GetPaintBuffer());
    EXPECT_STREQ("ZerovaGL::ZGLPaintContext", context.GetClassName());
    // The list mixes the context's own records with those of the paint buffer, because IsKindOf
    // has to agree with what DynamicCast can hand out below.
    for (const NBXClassInfo* record :
         {&ZGLPaintContext::classInfo, &ZGLPaintContextInterface::classInfo,
          &SSystem::SObject::classInfo, &NBXObject::classInfo, &ZGLPaintBuffer::classInfo,
          &ZGLPaintParameterContext::classInfo, &ZGLDrawContextInterface::classInfo}) {
        EXPECT_TRUE(context.IsKindOf(record)) << record->className;
    }
    ZGLPaintContextInterface* asInterface = &context;
    EXPECT_EQ(&context, SSystem::DynamicCast<ZGLPaintContext>(asInterface));
    EXPECT_EQ(asInterface, SSystem::DynamicCast<ZGLPaintContextInterface>(asInterface));
    // The static_cast turns the buffer pointer into its draw interface part first, so both sides
    // compare as the same base type. The expected object is the buffer, not the context.
    EXPECT_EQ(static_cast<ZGLDrawContextInterface*>(context.GetPaintBuffer()),
              SSystem::DynamicCast<ZGLDrawContextInterface>(asInterface));
    EXPECT_EQ(context.GetPaintBuffer(), SSystem::DynamicCast<ZGLPaintBuffer>(asInterface));
    // Neither the context nor its buffer is an image, so the cast must give null and not fall back
    // to either of them.
    EXPECT_EQ(nullptr, SSystem::DynamicCast<ZGLImage>(asInterface));
}

TEST(PaintContextForwarding, WrappersReachTheBufferAsTheirPictures) {
    ZGLSmartImage picture;
    ASSERT_EQ(0, picture.CreateImage(16, 8, formatARGB, 32, 0, 1, 0));
    ZGLImage wrapper;
    wrapper.AttachImageObject(&picture);
    ZGLPaintContext context;
    ASSERT_EQ(0, context.AttachTargetImage(&wrapper, nullptr, nullptr));
    // The two levels hold different objects: the context gives back the wrapper it was handed,
    // while the buffer holds the picture inside it.
    EXPECT_EQ(&wrapper, context.GetTargetImage());
    EXPECT_EQ(&picture, context.GetPaintBuffer()->GetTargetImage());
    EXPECT_EQ(nullptr, context.GetTargetZBuffer());
    Rect port;
    ASSERT_EQ(0, context.GetViewPort(&port));
    EXPECT_EQ(16, port.w);
    EXPECT_EQ(8, port.h);

    ASSERT_EQ(0, context.FillClearTarget(0, 0));
    // Covers x 2 to 5 and y 3 to 4. The checks below read the first and last pixel inside, then
    // (6, 4) and (2, 5), just past the right and bottom edges, which keep the cleared 0.
    ASSERT_EQ(0, context.FillRectangle(2, 3, 4, 2, 0xFF112233, 0, 0));
    ASSERT_EQ(0, context.Flush());
    ASSERT_EQ(0, context.DetachTargetImage());
    EXPECT_EQ(nullptr, context.GetTargetImage());
    EXPECT_EQ(0xFF112233u, PixelAt(&picture, 2, 3));
    EXPECT_EQ(0xFF112233u, PixelAt(&picture, 5, 4));
    EXPECT_EQ(0u, PixelAt(&picture, 6, 4));
    EXPECT_EQ(0u, PixelAt(&picture, 2, 5));

    // A target attached to the buffer itself is handed out in a wrapper.
    ASSERT_EQ(0, context.GetPaintBuffer()->AttachTargetImage(&picture, nullptr, nullptr));
    // The buffer was given its target directly, so the context has no caller's wrapper to return
    // and must supply one whose GetImageObject leads to the picture.
    ZGLImageObject* seen = context.GetTargetImage();
    ASSERT_NE(nullptr, seen);
    EXPECT_NE(&picture, seen);
    EXPECT_EQ(&picture, seen->GetImageObject());
    ASSERT_EQ(0, context.DetachTargetImage());
}

TEST(PaintContextForwarding, MissingPicturesAndTheRestForwarded) {
    ZGLSmartImage picture;
    ASSERT_EQ(0, picture.CreateImage(8, 8, formatARGB, 32, 0, 1, 0));
    ZGLPaintContext context;
    ASSERT_EQ(0, context.AttachTargetImage(&picture, nullptr, nullptr));
    // An empty wrapper holds no picture: the buffer sees no source.
    ZGLImage empty;
    ZerovaGL::ZGLPaintParameter param;
    EXPECT_EQ(3, context.DrawImage(&param, &empty, nullptr));
    const float mesh[] = {0, 0, 4, 0, 0, 4, 4, 4};
    EXPECT_EQ(3, context.DrawMesh(mesh, nullptr, 1, 1, &param, &empty, nullptr));
    // Only the first two points of the mesh array are passed, too few for a polygon, and the
    // context passes on the result 3.
    EXPECT_EQ(3, context.FillPolygon(mesh, 2, 0xFFFFFFFF, 0, 0));
    // Stack and flags live in the buffer.
    ASSERT_EQ(0, context.SetTransformation(nullptr, 300));
    // The 300 passed above is limited to 256, and both objects report the same value.
    EXPECT_EQ(256, context.CurrentTransparency());
    EXPECT_EQ(256, context.GetPaintBuffer()->CurrentTransparency());
    ASSERT_EQ(0, context.PopTransformation());
    // The single push was already undone by the pop before, so a second pop finds nothing to
    // remove and returns 1.
    EXPECT_EQ(1, context.PopTransformation());
    context.SetPaintFlags(0x30);
    EXPECT_EQ(0x30u, context.GetPaintBuffer()->GetPaintFlags());
    ASSERT_EQ(0, context.DetachTargetImage());
}

}  // namespace
