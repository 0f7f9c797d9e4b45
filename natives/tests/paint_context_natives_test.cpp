// Script paint contexts through their natives: targets come back as the
// script images they were attached from, drawings equal the engine's own
// painter called directly, the script paint parameter is read from
// unaligned memory, and the `this` and pointer checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "natives/image_object.h"
#include "natives/native_declarations.h"
#include "natives/paint_context_object.h"
#include "natives/tests/native_call_fixture.h"

namespace paint_context_natives_test {
namespace {

using namespace ULCZerova2;
using Testing::Bits;
using ZerovaGL::ZGLAffine;
using ZerovaGL::ZGLPaintBuffer;
using ZerovaGL::ZGLPaintParameter;

// Builds images, contexts and the records that natives read from script memory. The records are
// placed at odd addresses on purpose, so that a native reading them through an aligned pointer
// type would show up.
struct PaintFixture : Testing::NativeCallFixture {
    // Answers a script reference to a 32-bit image with each pixel set to fill.
    u64 NewImage(i32 width, i32 height, u32 fill) {
        const u64 image = New(ulc_new_object_ZerovaGL_Image);
        ULCImageObject* engine = Image(image);
        EXPECT_EQ(engine->CreateImage(width, height, formatARGB, 32, 0, 1, 0), 0);
        ZGLImageBuffer* rows = engine->GetBuffer();
        // Rows are pitchLine bytes apart, which may differ from width * 4, so each pixel's place
        // is worked out from the pitch.
        for (i32 y = 0; y < height; ++y)
            for (i32 x = 0; x < width; ++x)
                std::memcpy(rows->pixels + y * rows->pitchLine + x * 4, &fill, 4);
        return image;
    }
    // The result of DynamicCast is used unchecked by the callers here, so pass only references to
    // images.
    ULCImageObject* Image(u64 reference) {
        return static_cast<ULCImageObject*>(
            p.vm->GetObject(SlotHandle(reference))->DynamicCast(&ULCImageObject::classInfo));
    }
    // The pixels of an image, row by row.
    std::vector<u32> Pixels(ZerovaGL::ZGLImageObject* image) {
        // Collects width * height values and skips what lies between the rows, so images with
        // different pitches can still be compared.
        ZGLImageBuffer* rows = static_cast<ULCImageObject*>(image)->GetBuffer();
        std::vector<u32> out;
        for (i32 y = 0; y < rows->height; ++y)
            for (i32 x = 0; x < rows->width; ++x) {
                u32 v;
                std::memcpy(&v, rows->pixels + y * rows->pitchLine + x * 4, 4);
                out.push_back(v);
            }
        return out;
    }
    // A context painting into a new 16 x 12 target.
    u64 NewPainter(u64* target) {
        // Gives back two references: the context as the result and its target through the pointer.
        // The opaque black fill is what the drawing test's expected image starts from as well, so
        // change both together.
        const u64 paint = Call(ulc_nakedcall_ZerovaGL_PaintContext_NewContext, {});
        *target = NewImage(16, 12, 0xFF000000);
        EXPECT_EQ(
            Call(ulc_nakedcall_ZerovaGL_PaintContext_AttachTargetImage, {paint, *target, 0, 0}),
            0u);
        return paint;
    }
    // The script paint parameter at an odd address.
    u64 Parameter(u32 flags, i32 x, i32 y, i32 transparency, u64 affine, u64 vertices, u32 count) {
        // The block is 57 bytes and the record starts at byte 1, so its 56 bytes end exactly at
        // the block's end. A native that reads one byte too many leaves the block.
        const u64 block = p.NewBlock(57) + 1;
        u8 bytes[56] = {};
        // The flags take 8 bytes in the record; widening first keeps the upper half zero.
        const u64 wideFlags = flags;
        std::memcpy(bytes, &wideFlags, 8);
        // The layout written here is flags at 0, x at 8, y at 12, transparency at 16, the matrix
        // address at 32, the vertex address at 40 and the count at 48. Bytes 20 to 31 and 52 to 55
        // stay zero. It has to match what the natives read.
        std::memcpy(bytes + 8, &x, 4);
        std::memcpy(bytes + 12, &y, 4);
        std::memcpy(bytes + 16, &transparency, 4);
        std::memcpy(bytes + 32, &affine, 8);
        std::memcpy(bytes + 40, &vertices, 8);
        std::memcpy(bytes + 48, &count, 4);
        std::memcpy(p.Host<u8>(block, 56), bytes, 56);
        return block;
    }
    u64 Floats(std::initializer_list<float> values) {
        // One spare byte in front makes the address odd: six floats get a block of 25 bytes and
        // fill bytes 1 to 24.
        const u64 block = p.NewBlock(static_cast<u32>(values.size() * 4) + 1) + 1;
        std::memcpy(p.Host<u8>(block, static_cast<u32>(values.size() * 4)), values.begin(),
                    values.size() * 4);
        return block;
    }
};

TEST_F(PaintFixture, TargetsComeBackAsTheScriptImages) {
    const u64 paint = Call(ulc_nakedcall_ZerovaGL_PaintContext_NewContext, {});
    ASSERT_NE(paint, 0u);
    EXPECT_EQ(std::u16string(p.vm->GetObject(SlotHandle(paint))->GetScriptClassName()),
              u"ZerovaGL::PaintContext");
    // Without a target the answer is the null reference, not an error message.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_PaintContext_GetTargetImage, {paint}), 0u);
    const u64 target = NewImage(8, 8, 0);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_PaintContext_AttachTargetImage, {paint, target, 0, 0}),
              0u);
    // The very reference that was attached comes back, not a second one to the same image.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_PaintContext_GetTargetImage, {paint}), target);
    // The attach passed 0 for the depth buffer, so there is none to return.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_PaintContext_GetTargetZBuffer, {paint}), 0u);
    // 17 bytes with the rectangle at byte 1: unaligned, and exactly 16 bytes long. It is copied
    // out before use for the same reason.
    const u64 view = p.NewBlock(17) + 1;
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_PaintContext_GetViewPort, {paint, view}), 0u);
    i32 rect[4];
    std::memcpy(rect, p.Host<u8>(view, 16), 16);
    // Attaching alone sets the view port; its last two values follow the 8 x 8 target.
    EXPECT_EQ(rect[2], 8);
    EXPECT_EQ(rect[3], 8);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_PaintContext_DetachTargetImage, {paint}), 0u);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_PaintContext_GetTargetImage, {paint}), 0u);
}

TEST_F(PaintFixture, EmptyingTheHeapReleasesTheTargetBeforeAnyImageGoes) {
    // The target comes first in the heap, so it is deleted before the
    // context that still has it attached (the leak and address checkers
    // see a context that unlocks a deleted image).
    const u64 target = NewImage(8, 8, 0);
    const u64 paint = Call(ulc_nakedcall_ZerovaGL_PaintContext_NewContext, {});
    // The order matters: if the context came first, it would let go of its target before the
    // image's turn and the case would not be reached.
    ASSERT_LT(SlotHandle(target), SlotHandle(paint));
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_PaintContext_AttachTargetImage, {paint, target, 0, 0}),
              0u);
    // The attached context holds one lock on the image, which has to be given back while the image
    // still exists.
    EXPECT_EQ(Image(target)->GetLockCount(), 1);
    p.vm->Heap(7).ReleaseAll(p.vm, &c);
    EXPECT_EQ(p.vm->Heap(7).count, 0u);
}

// Uses a machine of its own instead of the fixture, as the reset at the end takes everything in it
// down.
TEST(PaintContextMachine, AMachineResetReleasesTheTargetBeforeAnyImageGoes) {
    Testing::MachineProgram p("f: ret\n");
    Context& c = p.Ctx();
    const u64 target = p.vm->NewReference(ulc_new_object_ZerovaGL_Image(&c, 0), 0);
    // The context comes from its factory and is registered after the image, which gives the same
    // order as in the test before.
    const u64 paint = p.vm->NewReference(ulc_new_object_ZerovaGL_PaintContext(&c, 0), 0);
    auto* image = static_cast<ULCImageObject*>(
        p.vm->GetObject(SlotHandle(target))->DynamicCast(&ULCImageObject::classInfo));
    ASSERT_EQ(image->CreateImage(4, 4, formatARGB, 32, 0, 1, 0), 0);
    // The native is called directly, so the slots are built by hand: this, target and two zeros.
    const u64 args[4] = {paint, target, 0, 0};
    // Two results are needed: no message and 0 in the accumulator. If the attach failed, no lock
    // would be held and the reset would prove nothing.
    ASSERT_EQ(ulc_nakedcall_ZerovaGL_PaintContext_AttachTargetImage(&c, args), nullptr);
    ASSERT_EQ(c.r[ULCZerova2Processor::kRegAcc], 0u);
    // The machine empties its heaps in index order: the image first.
    p.vm->StopAll();
}

TEST_F(PaintFixture, DrawingsEqualTheEnginePainterCalledDirectly) {
    u64 target = 0;
    const u64 paint = NewPainter(&target);
    const u64 source = NewImage(5, 4, 0xFF20A040);
    // The reference painter. It gets the same drawings in the same order on an equal target, so
    // any difference in the pixels comes from the way through the natives.
    ZGLPaintBuffer direct;
    const u64 expectedTarget = NewImage(16, 12, 0xFF000000);
    ASSERT_EQ(direct.AttachTargetImage(Image(expectedTarget), nullptr, nullptr), 0);

    // A rectangle.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_PaintContext_FillRectangle,
                   {paint, 1, 2, 6, 3, 0xFF0000FF, Bits(0.0), 0}),
              0u);
    ASSERT_EQ(direct.FillRectangle(1, 2, 6, 3, 0xFF0000FF, 0.0, 0), 0);
    // The source image moved and scaled by a matrix at an odd address.
    const u64 matrix = Floats({2, 0, 0, 1, 3, 1});
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_PaintContext_DrawImage,
                   {paint, Parameter(0, 1, 0, 0, matrix, 0, 0), source, 0}),
              0u);
    // The same six values as in the script's block, but aligned and passed as the engine's own
    // type.
    const ZGLAffine affine{2, 0, 0, 1, 3, 1};
    ZGLPaintParameter param;
    param.ptPaint = {1, 0};
    param.pAffine = &affine;
    ASSERT_EQ(direct.DrawImage(&param, Image(source), nullptr), 0);
    // An affine address and an outline address that do not translate:
    // drawn without the matrix, and with no outline (count 0, not null with
    // a count).
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_PaintContext_DrawImage,
                   {paint, Parameter(0, 9, 6, 64, 0x7FFF000000ull, 0x7FFF000010ull, 4), source, 0}),
              0u);
    // No matrix and no outline are set here, only the position and the transparency 64. Equal
    // pixels show that the native dropped both bad addresses and kept the rest of the record.
    ZGLPaintParameter plain;
    plain.ptPaint = {9, 6};
    plain.nTransparency = 64;
    ASSERT_EQ(direct.DrawImage(&plain, Image(source), nullptr), 0);
    // A polygon through unaligned vertices.
    const u64 square = Floats({10, 1, 15, 1, 15, 5, 10, 5});
    // The count is in points, not floats: 4 points are the 8 values of square.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_PaintContext_FillPolygon,
                   {paint, square, 4, 0xFFFFFF00, Bits(0.0), 0}),
              0u);
    const float points[8] = {10, 1, 15, 1, 15, 5, 10, 5};
    ASSERT_EQ(direct.FillPolygon(points, 4, 0xFFFFFF00, 0.0, 0), 0);

    // Both painters are flushed before the pixels are read, so that drawing still pending on
    // either side cannot make them differ.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_PaintContext_Flush, {paint}), 0u);
    ASSERT_EQ(direct.Flush(), 0);
    EXPECT_EQ(Pixels(Image(target)), Pixels(Image(expectedTarget)));
    // The drawings did change the target.
    EXPECT_NE(Pixels(Image(target)), std::vector<u32>(16 * 12, 0xFF000000));
}

TEST_F(PaintFixture, TransformationStackAndFlags) {
    u64 target = 0;
    const u64 paint = NewPainter(&target);
    // Values 4 and 5 of the matrix are the movement, so this one moves by 4 and 5 and is otherwise
    // the identity.
    const u64 matrix = Floats({1, 0, 0, 1, 4, 5});
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_PaintContext_SetTransformation, {paint, matrix, 32}), 0u);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_PaintContext_PushTransformation, {paint}), 0u);
    // Adds the same movement to the one already set: 4 + 4 = 8 and 5 + 5 = 10, as read back below.
    // Setting instead of adding would leave 4 and 5.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_PaintContext_AddTransformation, {paint, matrix, 0}), 0u);
    const u64 out = p.NewBlock(25) + 1;
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_PaintContext_CurrentAffine, {paint, out}), 0u);
    float current[6];
    std::memcpy(current, p.Host<u8>(out, 24), 24);
    EXPECT_EQ(current[4], 8.0f);
    EXPECT_EQ(current[5], 10.0f);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_PaintContext_PopTransformation, {paint}), 0u);
    // The 32 came with SetTransformation, before the push, and holds again after the pop.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_PaintContext_CurrentTransparency, {paint}), 32u);
    // The value has one bit above the lower 32 and one within them, so the flags must pass both
    // ways as a full 64-bit slot.
    Call(ulc_nakedcall_ZerovaGL_PaintContext_SetPaintFlags, {paint, 0x100000004ull});
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_PaintContext_GetPaintFlags, {paint}), 0x100000004ull);
}

TEST_F(PaintFixture, ArraysAndRecordsMustLieInTheirBlocks) {
    u64 target = 0;
    const u64 paint = NewPainter(&target);
    // Four points need 32 bytes.
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_PaintContext_FillPolygon,
                      {paint, p.NewBlock(24), 4, 0, Bits(0.0), 0}),
              u"invalid pointer for PaintContext::FillPolygon");
    // With count 0 no vertex is read, so even an address that does not translate is accepted.
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_PaintContext_FillPolygon,
                      {paint, 0x7FFF000000ull, 0, 0, Bits(0.0), 0}),
              u"(none)");
    // Names the slot that takes the pointer and the size of the record behind it. Each native is
    // tried with a block one byte too small and with one that just fits.
    struct Case {
        NativeFunction native;
        const char16_t* name;
        u32 slot;
        u32 bytes;
    };
    const Case cases[] = {
        {ulc_nakedcall_ZerovaGL_PaintContext_GetViewPort, u"GetViewPort", 1, 16},
        {ulc_nakedcall_ZerovaGL_PaintContext_AddTransformation, u"AddTransformation", 1, 24},
        {ulc_nakedcall_ZerovaGL_PaintContext_SetTransformation, u"SetTransformation", 1, 24},
        {ulc_nakedcall_ZerovaGL_PaintContext_CurrentAffine, u"CurrentAffine", 1, 24},
        {ulc_nakedcall_ZerovaGL_PaintContext_DrawImage, u"DrawImage", 1, 56},
        {ulc_nakedcall_ZerovaGL_PaintContext_DrawMesh, u"DrawMesh", 5, 56},
    };
    // Four corners, which is what a mesh of 1 x 1 cells needs: (1 + 1) * (1 + 1) points.
    const u64 mesh = Floats({0, 0, 4, 0, 0, 4, 4, 4});
    for (const Case& test : cases) {
        const std::u16string expected =
            std::u16string(u"invalid pointer for PaintContext::") + test.name;
        // One set of slots serves all the natives. The ones in slots 3 and 4 are the mesh's cell
        // counts.
        u64 slots[8] = {paint, 0, 0, 1, 1, 0, 0, 0};
        // Only DrawMesh takes its record in slot 5. It gets a good mesh in slot 1, so that the
        // message can come only from the record.
        if (test.slot == 5)
            slots[1] = mesh;
        slots[test.slot] = p.NewBlock(test.bytes - 1);
        EXPECT_EQ(Message(test.native, {slots[0], slots[1], slots[2], slots[3], slots[4], slots[5],
                                        slots[6], slots[7]}),
                  expected);
        slots[test.slot] = p.NewBlock(test.bytes);
        // Looks at the message alone. DrawImage and DrawMesh get no image here, and that is
        // reported in the accumulator and not as a message.
        EXPECT_EQ(Message(test.native, {slots[0], slots[1], slots[2], slots[3], slots[4], slots[5],
                                        slots[6], slots[7]}),
                  u"(none)");
    }
    // Nothing to draw with: refused with 3, never dereferenced.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_PaintContext_DrawImage, {paint, 0, 0, 0}), 3u);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_PaintContext_DrawMesh, {paint, mesh, 0, 1, 1, 0, 0, 0}),
              3u);
    // The mesh block has 31 bytes, one short of the 32 its four points need, and no image is
    // given. The answer is 3 and no message, unlike a short vertex block for FillPolygon.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_PaintContext_DrawMesh,
                   {paint, p.NewBlock(31), 0, 1, 1, Parameter(0, 0, 0, 0, 0, 0, 0), 0, 0}),
              3u);
}

TEST_F(PaintFixture, ThisMustAnswerThePaintInterface) {
    // A real object of another class: the natives have to ask for the paint interface and not
    // merely for a live object.
    const u64 image = NewImage(2, 2, 0);
    const NativeFunction natives[] = {
        ulc_nakedcall_ZerovaGL_PaintContext_GetTargetImage,
        ulc_nakedcall_ZerovaGL_PaintContext_GetTargetZBuffer,
        ulc_nakedcall_ZerovaGL_PaintContext_GetViewPort,
        ulc_nakedcall_ZerovaGL_PaintContext_AttachTargetImage,
        ulc_nakedcall_ZerovaGL_PaintContext_DetachTargetImage,
        ulc_nakedcall_ZerovaGL_PaintContext_AddTransformation,
        ulc_nakedcall_ZerovaGL_PaintContext_SetTransformation,
        ulc_nakedcall_ZerovaGL_PaintContext_CurrentAffine,
        ulc_nakedcall_ZerovaGL_PaintContext_CurrentTransparency,
        ulc_nakedcall_ZerovaGL_PaintContext_PushTransformation,
        ulc_nakedcall_ZerovaGL_PaintContext_PopTransformation,
        ulc_nakedcall_ZerovaGL_PaintContext_ResetTransformation,
        ulc_nakedcall_ZerovaGL_PaintContext_SetPaintFlags,
        ulc_nakedcall_ZerovaGL_PaintContext_GetPaintFlags,
        ulc_nakedcall_ZerovaGL_PaintContext_FillClearTarget,
        ulc_nakedcall_ZerovaGL_PaintContext_FillRectangle,
        ulc_nakedcall_ZerovaGL_PaintContext_FillPolygon,
        ulc_nakedcall_ZerovaGL_PaintContext_DrawImage,
        ulc_nakedcall_ZerovaGL_PaintContext_DrawMesh,
        ulc_nakedcall_ZerovaGL_PaintContext_Flush,
        ulc_nakedcall_ZerovaGL_PaintContext_Finish,
    };
    // Goes with natives by index: a native added to one list needs its name at the same place in
    // the other.
    const char16_t* names[] = {
        u"GetTargetImage",
        u"GetTargetZBuffer",
        u"GetViewPort",
        u"AttachTargetImage",
        u"DetachTargetImage",
        u"AddTransformation",
        u"SetTransformation",
        u"CurrentAffine",
        u"CurrentTransparency",
        u"PushTransformation",
        u"PopTransformation",
        u"ResetTransformation",
        u"SetPaintFlags",
        u"GetPaintFlags",
        u"FillClearTarget",
        u"FillRectangle",
        u"FillPolygon",
        u"DrawImage",
        u"DrawMesh",
        u"Flush",
        u"Finish",
    };
    // Catches a missing entry, not a swapped one; two names in the wrong order show up as failed
    // messages below.
    static_assert(std::size(natives) == std::size(names));
    for (std::size_t i = 0; i < std::size(natives); ++i) {
        const std::u16string expected =
            std::u16string(u"invalid this pointer at PaintContext::") + names[i];
        // Only this is passed and the other slots are zero, so the check of this has to come
        // before any other pointer is looked at.
        EXPECT_EQ(Message(natives[i], {0}), expected);
        EXPECT_EQ(Message(natives[i], {image}), expected);
    }
    // A context whose buffer could not be made answers no interface.
    auto* empty = new PaintContextOwnerObject(nullptr);
    // The heap takes over the object made with new, as it does for the objects of a factory, so
    // the test does not delete it.
    const u64 hollow = p.vm->NewReference(empty, 0);
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_PaintContext_Flush, {hollow}),
              u"invalid this pointer at PaintContext::Flush");
    // The wrapper answers its own records and the painter's.
    Object* made =
        p.vm->GetObject(SlotHandle(Call(ulc_nakedcall_ZerovaGL_PaintContext_NewContext, {})));
    // DynamicCast is how the natives tell a context from other objects. It must answer for the
    // painter's interface and the wrapper's own class, and give null for the unrelated image
    // class.
    EXPECT_NE(made->DynamicCast(&ZerovaGL::ZGLPaintContextInterface::classInfo), nullptr);
    EXPECT_NE(made->DynamicCast(&PaintContextObject::classInfo), nullptr);
    EXPECT_EQ(made->DynamicCast(&ULCImageObject::classInfo), nullptr);
}

}  // namespace
}  // namespace paint_context_natives_test
