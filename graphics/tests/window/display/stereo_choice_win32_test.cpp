// Choosing a stereo display method on an engine window: a method the
// producer lacks wraps it in a display-method producer, any other id puts
// the producer back; the window keeps one producer throughout.
#include <gtest/gtest.h>

#include "graphics/tests/support/fake_view_producer.h"
#include "graphics/window/core/generic_window.h"
#include "graphics/window/display/display_method_producer.h"

namespace {

using namespace ZerovaGL;

TEST(StereoChoice, AnaglyphWrapsTheProducerAndMonoUnwrapsIt) {
    auto* producer = new window_testing::FakeViewProducer;
    ZGLGenericWindow window(producer);
    // Without a native window nothing is chosen.
    EXPECT_EQ(window.SetStereoDisplayMode(kAnaglyphViewId, 0), NBX_FAILURE);
    ASSERT_EQ(window.CreateDisplay(u"stereo", 0, 160, 120, 0, 0), NBX_SUCCESS);

    EXPECT_EQ(window.SetStereoDisplayMode(kAnaglyphViewId, 0), NBX_SUCCESS);
    auto* wrapper = nbxCast<ZGLWindowDisplayMethodProducer>(window.GetViewProducer());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetInnerProducer(), producer);
    ASSERT_NE(wrapper->GetDisplayMethod(), nullptr);
    EXPECT_TRUE(wrapper->GetDisplayMethod()->IsKindOf(&ZGLAnaglyphGDIDisplayMethod::classInfo));
    // The sizes were handed on: the views have the client size.
    ZGLImageBufferInfo info;
    ASSERT_EQ(wrapper->GetFirstView()->GetImageInfo(&info), NBX_SUCCESS);
    EXPECT_EQ(info.width, producer->clientWidth);
    EXPECT_GT(info.width, 0);
    EXPECT_TRUE(window.GetViewProducer()->IsStereo());

    // Another known method replaces the first in the same wrapper.
    EXPECT_EQ(window.SetStereoDisplayMode(kInterleavedViewId, 0), NBX_SUCCESS);
    EXPECT_EQ(window.GetViewProducer(), wrapper);
    EXPECT_TRUE(wrapper->GetDisplayMethod()->IsKindOf(&ZGLInterleavedGDIDisplayMethod::classInfo));

    // "MonoView" names no method: the producer is put back, and then
    // answers the call itself (this one refuses every mode).
    EXPECT_EQ(window.SetStereoDisplayMode(u"MonoView", 0), NBX_FAILURE);
    EXPECT_EQ(window.GetViewProducer(), producer);
    EXPECT_EQ(window.SetStereoDisplayMode(u"MonoView", 0), NBX_FAILURE);
    EXPECT_EQ(window.GetViewProducer(), producer);
    EXPECT_EQ(window.CloseDisplay(), NBX_SUCCESS);
}

}  // namespace
