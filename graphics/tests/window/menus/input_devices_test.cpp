#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "graphics/object/object_registration.h"
#include "graphics/window/core/window_link.h"
#include "graphics/window/menus/joystick.h"
#include "runtime/string/string.h"
#include "runtime/thread/procedure.h"

namespace input_devices_test {
namespace {

using namespace ZerovaGL;
using ZerovaGL::UI::ZGLJoyStick;

TEST(JoyStickAxis, RangeEndsMiddleAndEmptyRange) {
    EXPECT_EQ(zglJoyAxis(0, 0, 65534), -1.0f);
    EXPECT_EQ(zglJoyAxis(65534, 0, 65534), 1.0f);
    EXPECT_EQ(zglJoyAxis(32767, 0, 65534), 0.0f);
    EXPECT_EQ(zglJoyAxis(100, 100, 300), -1.0f);
    // An empty range gives 0, never inf or NaN.
    EXPECT_EQ(zglJoyAxis(5, 7, 7), 0.0f);
}

// A fake device and a fake window thread: the driver and the window link
// are replaced for the test and put back afterwards.
struct FakeDevices {
    static inline u32 count = 1;
    static inline ZGLJoyPosition position;
    static inline bool answer = true;  // the window thread runs posted work
    static inline std::atomic<int> captures{0};
    // A silent window thread runs the work only once the waiter has given
    // up (however late the machine lets the waiter see its time-out), and
    // before the fixture puts the link back.
    static inline std::atomic<bool> waiterGaveUp{false};
    static inline std::vector<std::thread> lateRuns;
};

class JoyStickCapture : public ::testing::Test {
protected:
    void SetUp() override {
        savedDriver = zglJoyStickDriver();
        savedLink = zglWindowLink();
        FakeDevices::count = 1;
        FakeDevices::answer = true;
        FakeDevices::captures = 0;
        FakeDevices::waiterGaveUp = false;
        ZGLJoyStickDriver& driver = zglJoyStickDriver();
        driver.deviceCount = [] { return FakeDevices::count; };
        driver.capabilities = [](u32 id, ZGLJoyCaps* out) {
            if (id != 0)
                return false;
            *out = ZGLJoyCaps{0, 1000, 0, 1000, 0, 1000, 10, 10, false, true};
            return true;
        };
        driver.capture = [](void*, u32 id) {
            ++FakeDevices::captures;
            return id == 0;
        };
        driver.position = [](u32 id, ZGLJoyPosition* out) {
            if (id != 0)
                return false;
            *out = FakeDevices::position;
            return true;
        };
        ZGLWindowLink& link = zglWindowLink();
        link.windowHandle = [](ZGLAbstractWindow*) -> void* { return nullptr; };
        link.postUIThread = [](ZGLAbstractWindow*, SSystem::SProcedure* procedure) -> NBXError {
            // The window's thread: runs the work now (as a post made on
            // that thread does), or on a thread of its own only after the
            // waiter gave up (at the test's end).
            const auto run = [](SSystem::SProcedure* work) {
                work->OnBegin();
                static_cast<void>(work->Run());
                work->OnEnd();
            };
            if (FakeDevices::answer) {
                run(procedure);
                return NBX_SUCCESS;
            }
            FakeDevices::lateRuns.emplace_back([procedure, run] {
                while (!FakeDevices::waiterGaveUp.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                run(procedure);
            });
            return NBX_SUCCESS;
        };
    }
    void TearDown() override {
        // Late work runs now, after every wait of the test, and ends before
        // the link goes back.
        FakeDevices::waiterGaveUp = true;
        for (std::thread& late : FakeDevices::lateRuns)
            late.join();
        FakeDevices::lateRuns.clear();
        zglJoyStickDriver() = savedDriver;
        zglWindowLink() = savedLink;
    }
    ZGLAbstractWindow* window() { return reinterpret_cast<ZGLAbstractWindow*>(&windowToken); }

    ZGLJoyStickDriver savedDriver;
    ZGLWindowLink savedLink;
    int windowToken = 0;
};

TEST_F(JoyStickCapture, BeginTwiceReleaseAndBeginAgain) {
    ZGLJoyStick stick;
    EXPECT_EQ(stick.BeginCapture(nullptr), 1);
    ASSERT_EQ(stick.BeginCapture(window()), 0);
    EXPECT_EQ(stick.GetCaptureFlags(), 1u);
    EXPECT_EQ(stick.BeginCapture(window()), 1);
    EXPECT_EQ(stick.ReleaseCapture(nullptr), 1);
    EXPECT_EQ(stick.ReleaseCapture(window()), 0);
    EXPECT_EQ(stick.BeginCapture(window()), 0);
}

TEST_F(JoyStickCapture, NoDevicesAndSilentWindowThread) {
    ZGLJoyStick stick;
    FakeDevices::count = 0;
    EXPECT_EQ(stick.BeginCapture(window()), -1);
    FakeDevices::count = 1;
    FakeDevices::answer = false;
    EXPECT_EQ(stick.BeginCapture(window()), 5);
}

TEST_F(JoyStickCapture, PollScalesAxesAndSkipsMissingOnes) {
    ZGLJoyStick stick;
    ASSERT_EQ(stick.BeginCapture(window()), 0);
    FakeDevices::position = ZGLJoyPosition{0, 1000, 777, 10, 0x80000001u};
    ZGLJoyStick::State state;
    ASSERT_EQ(stick.PollJoyStick(&state, 0), 0);
    EXPECT_EQ(state.x, -1.0f);
    EXPECT_EQ(state.y, 1.0f);
    EXPECT_EQ(state.z, 0.0f);  // no Z axis, whatever the position says
    EXPECT_EQ(state.r, 0.0f);  // an R axis with an empty range
    EXPECT_EQ(state.buttons, 0x80000001u);
    EXPECT_EQ(stick.PollJoyStick(&state, 1), -1);
    EXPECT_EQ(stick.PollJoyStick(&state, 2), -1);
}

TEST(InputDeviceClasses, MadeByNameAndInert) {
    ASSERT_EQ(zglRegisterGraphicsClasses(), NBX_SUCCESS);
    for (const char16_t* name : {u"ZerovaGL::UI::ZGLJoyStick", u"ZerovaGL::UI::ZGLVibrator",
                                 u"ZerovaGL::UI::ZGLPostureSensor"}) {
        std::unique_ptr<SSystem::SObject> object(ZGLObject::CreateObjectByName(name));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(SSystem::SString(object->GetClassName()).CompareWide(name), 0);
    }
    UI::ZGLVibrator vibrator;
    EXPECT_FALSE(vibrator.IsInstalled());
    EXPECT_EQ(vibrator.Start(), 1);
    const u32 pattern[] = {100, 50, 100};
    vibrator.SetPattern(pattern, 3, 0, 2);
    EXPECT_EQ(vibrator.GetPattern(), (std::vector<u32>{100, 50, 100}));
    UI::ZGLPostureSensor sensor;
    EXPECT_EQ(sensor.GetOrientation()[1][1], 1.0);
    EXPECT_EQ(sensor.GetOrientation()[0][1], 0.0);
    EXPECT_EQ(sensor.GetGravity(), 9.80665);
    EXPECT_EQ(sensor.GetSensor(0), nullptr);
}

// Counts its releases as a system sensor object would.
class CountedSensor final : public UI::ZGLSensorObject {
public:
    long QueryInterface(const void*, void** out) override {
        *out = nullptr;
        return -1;
    }
    u32 AddRef() override { return ++references; }
    u32 Release() override { return --references; }
    u32 references = 1;
};

TEST(InputDeviceClasses, ThePostureSensorReleasesTheSensorsItHolds) {
    CountedSensor first, second, replaced;
    {
        UI::ZGLPostureSensor sensor;
        sensor.SetSensor(0, &first);
        sensor.SetSensor(6, &second);
        sensor.SetSensor(7, &replaced);  // no such slot: not taken
        EXPECT_EQ(sensor.GetSensor(7), nullptr);
        sensor.SetSensor(3, &replaced);
        sensor.SetSensor(3, &replaced);  // the same again: kept, not released
        EXPECT_EQ(replaced.references, 1u);
        sensor.SetSensor(3, nullptr);
        EXPECT_EQ(replaced.references, 0u);
        EXPECT_EQ(sensor.GetSensor(6), &second);
        EXPECT_EQ(first.references, 1u);
    }
    EXPECT_EQ(first.references, 0u);
    EXPECT_EQ(second.references, 0u);
    EXPECT_EQ(replaced.references, 0u);
}

}  // namespace
}  // namespace input_devices_test
