// The display-method producer: what it forwards to the inner producer,
// the views it hands out in place of the caller's targets, the method's
// share (presenting, modes, stereo) and the methods made by id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/tests/support/fake_view_producer.h"
#include "graphics/window/display/display_method_producer.h"
#include "graphics/window/display/stereo_display_method.h"

namespace display_method_producer_test {
namespace {

using namespace ZerovaGL;

// A method that writes down what it is asked.
class RecordingMethod : public ZGLWindowDisplayMethod {
public:
    // The log is borrowed, so it must outlive the method. The test that uses it declares the log
    // before the producer, which means it is destroyed after the producer.
    explicit RecordingMethod(std::vector<std::string>* log, bool stereo = true)
        : log(log), stereo(stereo) {}
    void Resize(ZGLAbstractWindow*, i32 w, i32 h) override {
        // The size is written as one entry, so 40 by 30 becomes "resize 40x30" and can be compared
        // together with its place in the call order.
        log->push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
    }
    void Attach(ZGLAbstractWindow*) override { log->push_back("attach"); }
    void Detach(ZGLAbstractWindow*) override { log->push_back("detach"); }
    void OnWindowMoved(ZGLAbstractWindow*) override { log->push_back("moved"); }
    // Keeps the two image pointers instead of logging the call, so the test can compare them with
    // the producer's views by address. The images are not read.
    int Present(ZGLAbstractWindow*, ZGLImageObject* first, ZGLImageObject* second) override {
        presented[0] = first;
        presented[1] = second;
        return 0;
    }
    // The log takes the parameter and leaves out the id: a parameter of 9 gives "mode 9". The 0
    // returned here is what the caller of the producer's SetStereoDisplayMode expects to see.
    int SetMode(ZGLAbstractWindow*, const char16_t*, i64 parameter) override {
        log->push_back("mode " + std::to_string(parameter));
        return 0;
    }
    bool IsStereo() override { return stereo; }
    bool IsSupported(ZGLAbstractWindow*, const char16_t*) override { return true; }

    std::vector<std::string>* log;
    bool stereo;
    ZGLImageObject* presented[2] = {};
};

// The inner producer, recording the targets it is given.
class Inner : public window_testing::FakeViewProducer {
public:
    // Stores the image arguments in signature order: 0 is the first view, 1 its depth image, 2 the
    // second view, 3 the depth image of the second view. They are kept as bare pointers, so a test
    // may pass an address that is no image at all.
    ZGLPaintContextInterface* GetRenderContext(ZGLAbstractWindow*, i32, u32, ZGLImageObject* t,
                                               ZGLImageObject* d, ZGLImageObject* s,
                                               ZGLImageObject* sd) override {
        targets[0] = t;
        targets[1] = d;
        targets[2] = s;
        targets[3] = sd;
        return Context();
    }
    void Present(ZGLAbstractWindow*, bool, i32) override { ++presents; }
    ZGLImageObject* targets[4] = {};
    int presents = 0;
};

TEST(DisplayMethodProducer, WithoutMethodItForwardsTheCallersTargets) {
    auto* inner = new Inner;
    ZGLWindowDisplayMethodProducer producer(nullptr, inner);
    // The address is just a non-null value to recognise again. It must not be dereferenced, and
    // Inner merely stores it.
    ZGLImageObject* mine = reinterpret_cast<ZGLImageObject*>(&producer);  // a token
    EXPECT_NE(producer.GetRenderContext(nullptr, 1, 0, mine, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(inner->targets[0], mine);
    EXPECT_FALSE(producer.IsStereo());
    EXPECT_FALSE(producer.IsSupportedStereoDisplayMode(nullptr, kAnaglyphViewId));
    // With no method set the answer is 1; the next test gets 0 for the same id once a method
    // accepts it.
    EXPECT_EQ(producer.SetStereoDisplayMode(nullptr, kAnaglyphViewId, 0), 1);
    producer.Present(nullptr, false, 0);
    EXPECT_EQ(inner->presents, 0);  // the inner producer never presents
    // Coordinates are the inner producer's (its transform: x 2 + 10).
    Vector2D p{5, 7};
    // The point is changed in place: 5 * 2 + 10 = 20 and 7 * 2 + 10 = 24. ClientToView below
    // undoes it, (24 - 10) / 2 = 7.
    producer.ViewToClient(&p);
    EXPECT_EQ(p.x, 20);
    EXPECT_EQ(p.y, 24);
    producer.ClientToView(&p);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 7);
}

TEST(DisplayMethodProducer, AMethodGetsTheViewsAndPresentsThem) {
    std::vector<std::string> log;
    auto* inner = new Inner;
    ZGLWindowDisplayMethodProducer producer(nullptr, inner);
    // The size is set before a method exists, so the resize logged below shows that the producer
    // keeps it and hands it to a method that arrives later.
    producer.SetClientSize(nullptr, 40, 30);
    EXPECT_EQ(inner->clientWidth, 40);
    auto* method = new RecordingMethod(&log);
    producer.SetDisplayMethod(method);
    // The order is part of the check: the method is attached before it hears its size, and hears
    // of the window's position last.
    EXPECT_EQ(log, (std::vector<std::string>{"attach", "resize 40x30", "moved"}));
    ZGLImageBufferInfo info;
    ASSERT_EQ(producer.GetFirstView()->GetImageInfo(&info), 0);
    EXPECT_EQ(info.width, 40);
    EXPECT_EQ(info.format, formatABGR);
    ASSERT_EQ(producer.GetDepthView()->GetImageInfo(&info), 0);
    EXPECT_EQ(info.format, formatDepth);

    // Stereo: both views, one shared depth image; the caller's targets go.
    (void)producer.GetRenderContext(nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr);
    // All targets passed in were null, so the pointers found in the inner producer can only be the
    // producer's own. Slots 1 and 3 hold the same depth image.
    EXPECT_EQ(inner->targets[0], producer.GetFirstView());
    EXPECT_EQ(inner->targets[1], producer.GetDepthView());
    EXPECT_EQ(inner->targets[2], producer.GetSecondView());
    EXPECT_EQ(inner->targets[3], producer.GetDepthView());
    EXPECT_TRUE(producer.IsStereo());
    producer.Present(nullptr, false, 0);
    EXPECT_EQ(method->presented[0], producer.GetFirstView());
    EXPECT_EQ(method->presented[1], producer.GetSecondView());
    EXPECT_EQ(producer.SetStereoDisplayMode(nullptr, kAnaglyphViewId, 9), 0);
    EXPECT_EQ(log.back(), "mode 9");
    EXPECT_EQ(producer.EnableZBuffer(nullptr, true), 0);

    // A mono method: one view.
    log.clear();
    // The log was cleared first, so its front entry is the first call caused by the switch. The
    // old method writes to the same log, and its detach comes before the new method's attach.
    auto* mono = new RecordingMethod(&log, false);
    producer.SetDisplayMethod(mono);
    EXPECT_EQ(log.front(), "detach");  // the old method went
    (void)producer.GetRenderContext(nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(inner->targets[2], nullptr);
    producer.Present(nullptr, false, 0);
    EXPECT_EQ(mono->presented[1], nullptr);
}

TEST(DisplayMethodProducer, MethodsByTheirIds) {
    struct Case {
        const char16_t* id;
        const NBXClassInfo* made;
    } cases[] = {
        {kAnaglyphViewId, &ZGLAnaglyphGDIDisplayMethod::classInfo},
        {kInterleavedViewId, &ZGLInterleavedGDIDisplayMethod::classInfo},
        {kNVStereoBltId, &ZGLNvidia3DVisionDisplayMethod::classInfo},
        {u"MonoView", nullptr},
        {u"", nullptr},
        {nullptr, nullptr},
    };
    // A row with a null class expects no method at all. Deleting the null result is harmless, so
    // the loop needs no branch; a method that was made belongs to the caller.
    for (const Case& c : cases) {
        ZGLWindowDisplayMethod* method = ZGLWindowDisplayMethodProducer::MakeDisplayMethod(c.id);
        EXPECT_EQ(method ? method->GetClassInfo() : nullptr, c.made);
        delete method;
    }
    // The cast is unchecked and relies on the table above, which has shown that this id makes this
    // class.
    auto* interleaved = static_cast<ZGLInterleavedGDIDisplayMethod*>(
        ZGLWindowDisplayMethodProducer::MakeDisplayMethod(kInterleavedViewId));
    EXPECT_EQ(interleaved->GetParameter(), 0u);
    EXPECT_EQ(interleaved->GetParity(), 0);
    delete interleaved;
}

}  // namespace
}  // namespace display_method_producer_test
