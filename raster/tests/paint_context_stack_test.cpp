// The parameter context: transformation stack, view port and class records.
#include <gtest/gtest.h>

#include <climits>

#include "graphics/object/smart_image.h"
#include "pixel/image_buffer.h"
#include "raster/paint/paint_transform.h"
#include "raster/tests/support/recording_painter.h"
#include "runtime/object/object_cast.h"

namespace {

using raster_test::RecordingPainter;
using ZerovaGL::ZGLAffine;
using ZerovaGL::ZGLDrawContextInterface;
using ZerovaGL::ZGLPaintContextInterface;
using ZerovaGL::ZGLPaintParameterContext;

// The first four values are the linear part and the last two the shift, so this moves a point by
// 10 in x and leaves y alone.
constexpr ZGLAffine kTranslate10 = {1, 0, 0, 1, 10, 0};
constexpr ZGLAffine kScale2 = {2, 0, 0, 2, 0, 0};

// One call on the stack. The transparency is read for kAdd and kSet alone; kPush and kPop carry a
// 0 that is ignored.
struct Step {
    enum Kind { kAdd, kSet, kPush, kPop } kind;
    u32 transparency;
};

// Each case runs its steps on a fresh painter and compares the transparency left on top. The
// expected sums follow a + b - a * b / 256: 128 and 128 give 128 + 128 - 64 = 192, a 0 changes
// nothing (0 and 100 give 100), and 256 absorbs whatever it meets (64 and 256 give 256).
TEST(PaintContextStack, Transparencies) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        i32 expected;
    };
    const Case cases[] = {
        {"two additions of 128", {{Step::kAdd, 128}, {Step::kAdd, 128}}, 192},
        {"300 is held to 256", {{Step::kSet, 300}}, 256},
        {"-1 counts as 256", {{Step::kSet, 0xFFFFFFFFu}}, 256},
        {"-1 added", {{Step::kAdd, 64}, {Step::kAdd, 0xFFFFFFFFu}}, 256},
        {"set replaces the top", {{Step::kAdd, 128}, {Step::kSet, 10}}, 10},
        {"push keeps, pop returns",
         {{Step::kSet, 64}, {Step::kPush, 0}, {Step::kAdd, 128}, {Step::kPop, 0}},
         64},
        {"opaque over translucent", {{Step::kAdd, 0}, {Step::kAdd, 100}}, 100},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPainter p;
        // The matrix has no bearing on these results, so the same one serves for each add and set.
        // A step that fails ends the test at once, because the later steps build on its stack.
        for (const Step& s : c.steps) {
            switch (s.kind) {
                case Step::kAdd:
                    ASSERT_EQ(0, p.AddTransformation(&kTranslate10, s.transparency));
                    break;
                case Step::kSet:
                    ASSERT_EQ(0, p.SetTransformation(&kTranslate10, s.transparency));
                    break;
                case Step::kPush:
                    ASSERT_EQ(0, p.PushTransformation());
                    break;
                case Step::kPop:
                    ASSERT_EQ(0, p.PopTransformation());
                    break;
            }
        }
        EXPECT_EQ(c.expected, p.CurrentTransparency());
    }
}

// The order shows in the x value: scaling first takes 1 to 2 and then to 12, while moving first
// would take 1 to 11 and then to 22.
TEST(PaintContextStack, AddedMatrixAppliesFirst) {
    RecordingPainter p;
    ASSERT_EQ(0, p.AddTransformation(&kTranslate10, 0));
    ASSERT_EQ(0, p.AddTransformation(&kScale2, 0));
    ZGLAffine top;
    ASSERT_EQ(0, p.CurrentAffine(&top));
    float point[2] = {1, 1};
    // The one array is both source and destination, so this also relies on the transform working
    // in place.
    top.TransformVectors(point, point, 1);
    EXPECT_FLOAT_EQ(12, point[0]);  // scaled first, then moved
    EXPECT_FLOAT_EQ(2, point[1]);
}

TEST(PaintContextStack, EmptyStack) {
    RecordingPainter p;
    // Filled with nines so that the identity checked below must have been written by the call,
    // although it returns 1 for the empty stack.
    ZGLAffine a = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(1, p.CurrentAffine(&a));
    EXPECT_EQ(1, a.a11);
    EXPECT_EQ(0, a.a21);
    EXPECT_EQ(0, a.a13);
    EXPECT_EQ(1, p.PopTransformation());
    EXPECT_EQ(0, p.CurrentTransparency());
    // A push on the empty stack pushes the identity.
    ASSERT_EQ(0, p.PushTransformation());
    // The return value tells this apart from the empty stack: the matrix is the identity in both
    // cases, but 0 means a real element is on top.
    EXPECT_EQ(0, p.CurrentAffine(&a));
    EXPECT_EQ(1, a.a22);
    EXPECT_EQ(0, a.a23);
    ASSERT_EQ(0, p.AddTransformation(&kScale2, 5));
    ASSERT_EQ(0, p.PushTransformation());
    // Two elements are on the stack here, the composed one and its pushed copy. The 1 returned
    // next shows that the reset removes both, not just the top.
    ASSERT_EQ(0, p.ResetTransformation());
    EXPECT_EQ(1, p.CurrentAffine(&a));
    // The flags start as smooth stretching.
    EXPECT_EQ(ZerovaGL::paintSmoothStretch, p.GetPaintFlags());
}

void* RefuseAllocation(std::size_t) {
    return nullptr;
}

TEST(PaintContextStack, RefusedElementLeavesTheStackAndReportsFailure) {
    RecordingPainter p;
    ZerovaGL::ZGLPaintTransformAllocator previous =
        ZerovaGL::zglSetPaintTransformAllocator(RefuseAllocation);
    // The results are kept in locals and checked only after the previous allocator is back, so
    // that refusal covers just these three calls. The allocator is shared by all painters, and
    // leaving it replaced would disturb later tests.
    const NBXError add = p.AddTransformation(&kScale2, 0);
    const NBXError set = p.SetTransformation(&kScale2, 0);
    const NBXError push = p.PushTransformation();
    ZerovaGL::zglSetPaintTransformAllocator(previous);
    EXPECT_EQ(1, add);
    EXPECT_EQ(1, set);
    EXPECT_EQ(1, push);
    EXPECT_EQ(1, p.PopTransformation());  // still empty
    // With a top element, composing needs no allocation.
    ASSERT_EQ(0, p.AddTransformation(&kScale2, 0));
    previous = ZerovaGL::zglSetPaintTransformAllocator(RefuseAllocation);
    const NBXError composed = p.AddTransformation(&kTranslate10, 0);
    const NBXError pushed = p.PushTransformation();
    ZerovaGL::zglSetPaintTransformAllocator(previous);
    EXPECT_EQ(0, composed);
    EXPECT_EQ(1, pushed);
    // The first pop takes the composed element and the second finds nothing, which proves that the
    // refused push left no element behind.
    EXPECT_EQ(0, p.PopTransformation());
    EXPECT_EQ(1, p.PopTransformation());
}

// The view port is the requested view cut to the 40 x 30 image. For {-5, 20, 20, 20}, x runs from
// -5 to 15 and becomes 0 to 15, and y runs from 20 to 40 and becomes 20 to 30, giving {0, 20, 15,
// 10}. When nothing remains the result is 1 and the port is all zero.
TEST(PaintContextStack, ViewPort) {
    ZerovaGL::ZGLSmartImage target;
    ASSERT_EQ(0, target.CreateImage(40, 30, formatARGB, 32, 0, 1, 0));
    // No pixels are created for it; the test only compares its address.
    ZerovaGL::ZGLSmartImage depth;
    struct Case {
        const char* name;
        bool withView;
        Rect view;
        NBXError result;
        Rect port;
    };
    // In the last two cases the edges are the hazard: INT_MAX - 2 + 10 does not fit in an int,
    // while INT_MIN + INT_MAX is -1, which ends just before the image.
    const Case cases[] = {
        {"whole image", false, {}, 0, {0, 0, 40, 30}},
        {"inside", true, {5, 6, 10, 4}, 0, {5, 6, 10, 4}},
        {"cut by the image", true, {-5, 20, 20, 20}, 0, {0, 20, 15, 10}},
        {"outside", true, {50, 0, 10, 10}, 1, {0, 0, 0, 0}},
        {"empty", true, {3, 3, 0, 5}, 1, {0, 0, 0, 0}},
        {"at the end of the integers", true, {INT_MAX - 2, 0, 10, 10}, 1, {0, 0, 0, 0}},
        {"huge", true, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPainter p;
        EXPECT_EQ(c.result, p.AttachTargetImage(&target, &depth, c.withView ? &c.view : nullptr));
        // Starts at -1 so that the zeros expected for an empty port must come from the call.
        Rect port{-1, -1, -1, -1};
        ASSERT_EQ(0, p.GetViewPort(&port));
        EXPECT_EQ(c.port.x, port.x);
        EXPECT_EQ(c.port.y, port.y);
        EXPECT_EQ(c.port.w, port.w);
        EXPECT_EQ(c.port.h, port.h);
        // Checked for each case, so both images stay attached even when the view misses the target
        // and the call returns 1.
        EXPECT_EQ(&target, p.GetTargetImage());
        EXPECT_EQ(&depth, p.GetTargetZBuffer());
        ASSERT_EQ(0, p.DetachTargetImage());
        EXPECT_EQ(nullptr, p.GetTargetImage());
        EXPECT_EQ(nullptr, p.GetTargetZBuffer());
    }
    // Without a target: 3, the z-buffer stored anyway.
    RecordingPainter p;
    EXPECT_EQ(3, p.AttachTargetImage(nullptr, &depth, nullptr));
    EXPECT_EQ(&depth, p.GetTargetZBuffer());
}

TEST(PaintContextStack, ClassRecords) {
    RecordingPainter p;
    EXPECT_STREQ("ZerovaGL::ZGLPaintParameterContext",
                 ZGLPaintParameterContext::classInfo.className);
    EXPECT_STREQ("ZerovaGL::ZGLDrawContextInterface", ZGLDrawContextInterface::classInfo.className);
    // The list takes in records from both bases, so the query has to follow the second base as
    // well as the first.
    for (const NBXClassInfo* record :
         {&ZGLPaintParameterContext::classInfo, &ZGLPaintContextInterface::classInfo,
          &SSystem::SObject::classInfo, &NBXObject::classInfo,
          &ZGLDrawContextInterface::classInfo}) {
        EXPECT_TRUE(p.IsKindOf(record)) << record->className;
    }
    // The draw interface is the second base: the cast yields that part.
    ZGLPaintContextInterface* context = &p;
    // The static cast gives the address of the second base within the painter, so the dynamic cast
    // must adjust the pointer and not just return the one it was given.
    EXPECT_EQ(static_cast<ZGLDrawContextInterface*>(&p),
              SSystem::DynamicCast<ZGLDrawContextInterface>(context));
    EXPECT_EQ(static_cast<ZGLPaintParameterContext*>(&p),
              SSystem::DynamicCast<ZGLPaintParameterContext>(context));
    // The draw interface descends from NBXObject without passing through SObject, so the painter's
    // kinship with SObject above comes through its other base.
    EXPECT_TRUE(nbxRecordIsKindOf(&ZGLDrawContextInterface::classInfo, &NBXObject::classInfo));
    EXPECT_FALSE(
        nbxRecordIsKindOf(&ZGLDrawContextInterface::classInfo, &SSystem::SObject::classInfo));
}

}  // namespace
