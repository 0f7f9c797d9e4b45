// A joystick for tests: a fake device behind the replaceable joystick
// driver, a window stand-in whose thread runs posted work at once, and
// both restored when the fixture ends. The capture and polling code under
// test is the real one.
#pragma once

#include "graphics/window/core/abstract_window.h"
#include "graphics/window/core/window_link.h"
#include "graphics/window/menus/joystick.h"
#include "runtime/thread/procedure.h"

namespace sprite_test {

// An engine window that supports nothing; its thread is the fake link's.
class StandInWindow : public ZerovaGL::ZGLAbstractWindow {
public:
    NBXError CaptureMouse(i32) override { return 1; }
    NBXError ReleaseMouse(i32) override { return 1; }
    ZerovaGL::ZGLPaintContextInterface* GetRenderContext() override { return nullptr; }
    void ReleaseRenderContext(ZerovaGL::ZGLPaintContextInterface*) override {}
    i32 GetViewProducerStatus() override { return 0; }
    void* GetWindowHandle() override { return nullptr; }
};

// Two sticks over a range of 0 .. 1000 on every axis; `readable` per stick
// says whether a read succeeds.
struct FakeJoySticks {
    static inline ZerovaGL::ZGLJoyPosition position[2];
    static inline bool readable[2] = {true, true};
    static inline int captures = 0;

    // An axis value of -1 .. 1 as the device reports it.
    static u32 Axis(double value) { return static_cast<u32>((value + 1.0) * 500.0); }
};

class FakeJoyStickScope {
public:
    // With a fake window thread the window stand-in's posted work runs at
    // once; without, the window link stays (a real window's thread runs it).
    explicit FakeJoyStickScope(bool fakeWindowThread = true)
        : savedDriver(ZerovaGL::zglJoyStickDriver()), savedLink(ZerovaGL::zglWindowLink()) {
        FakeJoySticks::position[0] = FakeJoySticks::position[1] = Centre();
        FakeJoySticks::readable[0] = FakeJoySticks::readable[1] = true;
        FakeJoySticks::captures = 0;
        ZerovaGL::ZGLJoyStickDriver& driver = ZerovaGL::zglJoyStickDriver();
        driver.deviceCount = [] { return u32{2}; };
        driver.capabilities = [](u32, ZerovaGL::ZGLJoyCaps* out) {
            *out = ZerovaGL::ZGLJoyCaps{0, 1000, 0, 1000, 0, 1000, 0, 1000, true, true};
            return true;
        };
        driver.capture = [](void*, u32) {
            ++FakeJoySticks::captures;
            return true;
        };
        driver.position = [](u32 id, ZerovaGL::ZGLJoyPosition* out) {
            if (id >= 2 || !FakeJoySticks::readable[id])
                return false;
            *out = FakeJoySticks::position[id];
            return true;
        };
        if (!fakeWindowThread)
            return;
        ZerovaGL::ZGLWindowLink& link = ZerovaGL::zglWindowLink();
        link.windowHandle = [](ZerovaGL::ZGLAbstractWindow*) -> void* { return nullptr; };
        link.postUIThread = [](ZerovaGL::ZGLAbstractWindow*,
                               SSystem::SProcedure* work) -> NBXError {
            work->OnBegin();
            static_cast<void>(work->Run());
            work->OnEnd();
            return NBX_SUCCESS;
        };
    }
    ~FakeJoyStickScope() {
        ZerovaGL::zglJoyStickDriver() = savedDriver;
        ZerovaGL::zglWindowLink() = savedLink;
    }
    FakeJoyStickScope(const FakeJoyStickScope&) = delete;
    FakeJoyStickScope& operator=(const FakeJoyStickScope&) = delete;

    static ZerovaGL::ZGLJoyPosition Centre() { return {500, 500, 500, 500, 0}; }

private:
    ZerovaGL::ZGLJoyStickDriver savedDriver;
    ZerovaGL::ZGLWindowLink savedLink;
};

}  // namespace sprite_test
