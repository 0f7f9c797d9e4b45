/*
 * Checks two contexts that pass their work on to others: S3DRenderContext, which forwards to one
 * inner context, and the hybrid, which switches between a standard context and a second renderer.
 * The fixture makes the standard maker hand out recording doubles, so constructing a context under
 * test leaves its inner double in made. Tests then call the outer object and read the double's
 * recorded calls and state. Debug output is caught as well, because a failed unwrapping of an
 * image is reported there and not always in the result.
 */
#include "render3d/render_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/platform/platform.h"
#include "graphics/object/image_holder.h"
#include "graphics/object/smart_image.h"
#include "pixel/image_buffer.h"
#include "render3d/tests/support/recording_context.h"

namespace ZerovaGL {
namespace {

using testing::RecordingContext;

// The hook is a plain function with no object of its own, so the fixture's list is reached through
// this pointer. It is null outside a test, and the hook then drops the text.
std::vector<std::string>* debugLines = nullptr;
void CatchDebugOutput(const char* text) {
    if (debugLines)
        debugLines->emplace_back(text);
}

// Catches the debug output and installs a standard maker that makes
// recording doubles, for the life of the fixture.
class ForwardingContexts : public ::testing::Test {
protected:
    // The list is set before the hook, so no line is lost. Clearing made matters because it is
    // static and would otherwise still point to the double of an earlier test.
    void SetUp() override {
        debugLines = &lines;
        oldHook = nbx::platform::SetDebugOutputHook(CatchDebugOutput);
        oldMaker = SetRenderContextMaker(S3DContextMaker::kStandard, MakeRecording);
        made = nullptr;
        ASSERT_EQ(target.CreateImage(16, 8, formatARGB, 32, 0, 1, 0), 0);
    }
    // The old hook must be back before the fixture and its list are destroyed, or later output
    // would be written to a dead vector.
    void TearDown() override {
        SetRenderContextMaker(S3DContextMaker::kStandard, oldMaker);
        nbx::platform::SetDebugOutputHook(oldHook);
        debugLines = nullptr;
    }
    // Static because a maker is a plain function pointer. Only the address of the latest double is
    // kept here; the fixture never deletes it.
    static S3DRenderContextInterface* MakeRecording() {
        made = new RecordingContext;
        return made;
    }

    static inline RecordingContext* made = nullptr;
    std::vector<std::string> lines;
    nbx::platform::DebugOutputHook oldHook = nullptr;
    S3DRenderContextMakerProc oldMaker = nullptr;
    ZGLSmartImage target;
    ZGLImage emptyWrapper;  // GetImageObject fails
};

TEST_F(ForwardingContexts, ImagesAreUnwrappedGoingInAndWrappedComingOut) {
    S3DRenderContext context;
    // Stops the test before the dereference below if the constructor did not go through the maker.
    ASSERT_NE(made, nullptr);
    RecordingContext& inner = *made;
    ZGLImage wrapper;
    wrapper.AttachImageObject(&target);
    EXPECT_EQ(context.AttachTargetImage(&wrapper, nullptr, nullptr), 0);
    EXPECT_EQ(inner.attachedTarget, &target);
    EXPECT_EQ(context.GetTargetImage(), &wrapper);  // the caller's own object
    EXPECT_EQ(context.DetachTargetImage(), 0);
    // Sets the inner target behind the outer context's back, so there is no caller's object to
    // return and the context has to wrap the image itself.
    inner.attachedTarget = &target;
    ZGLImageObject* out = context.GetTargetImage();
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out, &target);
    EXPECT_EQ(out->GetImageObject(), &target);  // a wrapper around the inner's target
    EXPECT_EQ(context.GetTargetImage(), out);   // the same wrapper each time

    // A wrapper that cannot be unwrapped: attached with null, one report.
    EXPECT_EQ(context.AttachTargetImage(&emptyWrapper, &emptyWrapper, nullptr), 0);
    // The attach still succeeds when unwrapping fails. The inner receives null in place of the
    // previous target, and each of the two images adds its own line to the output.
    EXPECT_EQ(inner.attachedTarget, nullptr);
    const std::vector<std::string> attachLines = {
        "failed to GetImageObject for target at S3DRenderContext::AttachTargetImage\n",
        "failed to GetImageObject for z buffer at S3DRenderContext::AttachTargetImage\n"};
    EXPECT_EQ(lines, attachLines);
    // Empties the list so that the next comparison sees only the lines of the draw calls.
    lines.clear();

    ZGLPaintParameter param;
    inner.calls.clear();
    // The two draws treat a failed unwrapping differently: DrawImage stops with 1 before it
    // reaches the inner, while DrawMesh goes on with a null image and returns the inner's result.
    EXPECT_EQ(context.DrawImage(&param, &emptyWrapper, nullptr), 1);
    EXPECT_TRUE(inner.calls.empty());
    EXPECT_EQ(context.DrawMesh(nullptr, nullptr, 1, 1, &param, &emptyWrapper, nullptr), 0);
    EXPECT_EQ(inner.calls, std::vector<std::string>{"DrawMesh"});
    EXPECT_EQ(inner.drawnImage, nullptr);
    const std::vector<std::string> drawLines = {
        "failed to GetImageObject at S3DRenderContext::DrawImage\n",
        "failed to GetImageObjectat S3DRenderContext::DrawMesh\n"};
    EXPECT_EQ(lines, drawLines);
    EXPECT_EQ(context.DrawImage(&param, &wrapper, nullptr), 0);
    EXPECT_EQ(inner.drawnImage, &target);
}

TEST_F(ForwardingContexts, EveryOperationReachesTheInnerOrAnswersWithoutOne) {
    S3DRenderContext context;
    RecordingContext& inner = *made;
    const S3DMatrix identity = S3DMatrix::Identity();
    const S3DVector position = {1, 2, 3};
    context.SetCamera(&identity, &position);
    EXPECT_EQ(inner.position.z, 3);
    // Calls made through the buffer interface must reach the same inner context as those made on
    // the context itself.
    S3DRenderBufferInterface* buffer = context.GetRenderBufferInterface();
    EXPECT_EQ(buffer->SetMatrixTransformation(&identity, &position, nullptr, 7), 0);
    EXPECT_EQ(inner.transparency, 7u);
    EXPECT_EQ(buffer->PopTransformation(), 1);  // the inner's answer
    inner.parallax[0] = 2.5;
    EXPECT_EQ(context.GetParallax(), 2.5);
    // A cast to the inner's own records passes through.
    EXPECT_TRUE(
        static_cast<ZGLPaintContextInterface&>(context).IsKindOf(&S3DRenderContext::classInfo));

    // Without an inner context: 1, null, 0, and owned objects are deleted.
    S3DRenderContext empty(nullptr, false);
    // The attach fails for lack of an inner context, yet the caller's image is remembered and
    // returned. The detach also answers 1 but does forget it.
    EXPECT_EQ(empty.AttachTargetImage(&target, nullptr, nullptr), 1);
    EXPECT_EQ(empty.GetTargetImage(), &target);
    EXPECT_EQ(empty.DetachTargetImage(), 1);
    EXPECT_EQ(empty.GetTargetImage(), nullptr);
    EXPECT_EQ(empty.Flush(), 1);
    EXPECT_EQ(empty.GetPaintFlags(), 0u);
    EXPECT_EQ(empty.GetRenderBufferInterface()->AddTriangleStrip(nullptr, 0, 1, nullptr, nullptr,
                                                                 nullptr, nullptr),
              1);
    EXPECT_EQ(empty.CurrentParallaxView(), -1);
    S3DRenderingCapacity capacity;
    // Filled in beforehand to show that the structure is cleared even when there is nobody to ask.
    capacity.features = 5;
    empty.GetRenderingCapacity(&capacity);
    EXPECT_EQ(capacity.features, 0u);
    EXPECT_FALSE(empty.IsSphereVisible(&position, 1));
    // The shared projection reads what answers it gets: the defaults.
    double out[2];
    // The point lies on the z axis, so the result shows the projection's centre, (320, 240),
    // without depending on a scale.
    const S3DVector ahead = {0, 0, 512};
    EXPECT_TRUE(empty.ProjectPoint(out, &ahead, 10));
    EXPECT_EQ(out[0], 320);
    EXPECT_EQ(out[1], 240);
    empty.AddOwnedObject(new NBXObject);  // deleted, not leaked
}

TEST_F(ForwardingContexts, HybridPaintsWithTheSecondOutsideTheBracket) {
    S3DHybridRenderContext hybrid;
    RecordingContext& standard = *made;
    auto* second = new RecordingContext;
    // The hybrid gets the second renderer by pointer, and the test does not delete it afterwards.
    hybrid.SetSecondRenderer(second);
    // The view is checked again after each switch by its width of 3 or height of 4, since the
    // hybrid has to hand it on with the target.
    const Rect view = {1, 2, 3, 4};
    ZGLImage wrapper;
    wrapper.AttachImageObject(&target);
    EXPECT_EQ(hybrid.AttachTargetImage(&wrapper, nullptr, &view), 0);
    EXPECT_EQ(second->attachedTarget, &wrapper);  // unchanged for the second
    EXPECT_EQ(standard.attachedTarget, nullptr);

    // Makes one call on the context and one through its buffer interface, then checks that both
    // reached the expected double and neither the other. Both logs are cleared first, so calls
    // made by the switching itself do not count.
    auto paint = [&](RecordingContext* expected) {
        second->calls.clear();
        standard.calls.clear();
        EXPECT_EQ(hybrid.FillClearTarget(0, 0), 0);
        EXPECT_EQ(hybrid.GetRenderBufferInterface()->Flush(), 0);
        RecordingContext* other = expected == second ? &standard : second;
        EXPECT_EQ(expected->calls, (std::vector<std::string>{"FillClearTarget", "Flush"}));
        EXPECT_TRUE(other->calls.empty());
    };
    paint(second);

    second->calls.clear();
    EXPECT_EQ(hybrid.Begin3DRenderer(0), 0);
    // The second renderer has to finish and let go of the target before the standard context
    // attaches the same image; otherwise both would hold it at once.
    EXPECT_EQ(second->calls, (std::vector<std::string>{"Finish", "DetachTargetImage"}));
    EXPECT_EQ(standard.attachedTarget, &target);  // unwrapped
    EXPECT_TRUE(standard.attachedWithView);
    EXPECT_EQ(standard.attachedView.w, 3);
    paint(&standard);

    // Clears the painting calls, so that the list below holds only what ending the bracket causes.
    standard.calls.clear();
    EXPECT_EQ(hybrid.End3DRenderer(0), 0);
    // The way back mirrors the way in: the standard context ends, finishes and detaches, and then
    // the second gets the original wrapper and view again.
    EXPECT_EQ(standard.calls,
              (std::vector<std::string>{"End3DRenderer", "Finish", "DetachTargetImage"}));
    EXPECT_EQ(second->attachedTarget, &wrapper);
    EXPECT_EQ(second->attachedView.h, 4);
    paint(second);

    // Transformations reach both.
    const ZGLAffine moved = {1, 0, 0, 1, 5, 6};
    // Sent to both whichever is painting, so a later switch keeps the same placement; a13 is the 5
    // in the matrix above.
    EXPECT_EQ(hybrid.SetTransformation(&moved, 0), 0);
    EXPECT_EQ(second->affine.a13, 5);
    EXPECT_EQ(standard.affine.a13, 5);

    // The second renderer's image reaches it unwrapped-as-given.
    ZGLPaintParameter param;
    // The same empty wrapper makes a plain S3DRenderContext return 1. Here the second renderer
    // receives it as it is, so nothing fails and nothing is reported.
    EXPECT_EQ(hybrid.DrawImage(&param, &emptyWrapper, nullptr), 0);
    EXPECT_EQ(second->drawnImage, &emptyWrapper);
    EXPECT_TRUE(lines.empty());
}

TEST_F(ForwardingContexts, HybridStandardTargetsAndNoSecondStayWithTheStandard) {
    S3DHybridRenderContext hybrid;
    RecordingContext& standard = *made;
    EXPECT_EQ(hybrid.AttachTargetImage(&target, nullptr, nullptr), 0);
    EXPECT_EQ(standard.attachedTarget, &target);
    standard.calls.clear();
    // Without a second renderer the bracket is simply forwarded: the target stays attached, with
    // no Finish or DetachTargetImage around it.
    EXPECT_EQ(hybrid.Begin3DRenderer(0), 0);
    EXPECT_EQ(hybrid.End3DRenderer(0), 0);
    EXPECT_EQ(standard.calls, (std::vector<std::string>{"Begin3DRenderer", "End3DRenderer"}));

    ZGLSmartImage flagged;
    ASSERT_EQ(flagged.CreateImage(4, 4, formatARGB, 32, 0x100, 1, 0), 0);
    // The rest of the test depends on the created image really carrying flag 0x100, so it stops
    // here if the flag was not kept.
    ASSERT_TRUE(flagged.GetBufferFlags() & 0x100);
    auto* second = new RecordingContext;
    hybrid.SetSecondRenderer(second);
    EXPECT_EQ(hybrid.AttachTargetImage(&flagged, nullptr, nullptr), 0);
    // A target with flag 0x100 goes to the standard context even though a second renderer is now
    // set, and painting follows it there.
    EXPECT_EQ(standard.attachedTarget, &flagged);
    EXPECT_EQ(second->attachedTarget, nullptr);
    EXPECT_EQ(hybrid.FillClearTarget(0, 0), 0);
    EXPECT_EQ(second->calls.size(), 0u);
    // A z-buffer without the flag sends the pair to the second renderer.
    EXPECT_EQ(hybrid.AttachTargetImage(&flagged, &target, nullptr), 0);
    // When a z-buffer is given, both images need the flag for the pair to stay with the standard
    // context.
    EXPECT_EQ(second->attachedTarget, &flagged);

    ZGLPaintContextInterface& object = hybrid;
    EXPECT_EQ(object.DynamicCast(&S3DHybridRenderContext::classInfo), &object);
    EXPECT_EQ(object.DynamicCast(&S3DRenderContext::classInfo), &object);
    // Expects the address of the buffer sub-object, which the static_cast works out, whereas the
    // two class records above give the object itself.
    EXPECT_EQ(object.DynamicCast(&S3DRenderBufferInterface::classInfo),
              static_cast<S3DRenderBufferInterface*>(&hybrid));
}

}  // namespace
}  // namespace ZerovaGL
