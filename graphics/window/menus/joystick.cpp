// Joystick capture and polling, and the vibrator and posture sensor that
// this platform lacks.
#include "graphics/window/menus/joystick.h"

#include "graphics/window/core/window_link.h"
#include "runtime/thread/procedure.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::UI::ZGLJoyStick, ZerovaGL::ZGLObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::UI::ZGLVibrator, ZerovaGL::ZGLObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::UI::ZGLPostureSensor, ZerovaGL::ZGLObject);

namespace ZerovaGL {

float zglJoyAxis(u32 position, u32 minimum, u32 maximum) {
    // A device that reports an empty range has no meaningful position.
    if (maximum == minimum)
        return 0.0f;
    const double span = static_cast<double>(maximum) - static_cast<double>(minimum);
    return static_cast<float>((static_cast<double>(position) - minimum) * 2.0 / span - 1.0);
}

namespace UI {

// Captures both joysticks for the window; runs on the window's thread,
// which joySetCapture requires. The results stay in the request until the
// waiting side takes them, so a run that comes after the wait gave up never
// writes into a joystick that may be gone.
class ZGLJoyStick::BeginJoyStickProc : public SSystem::SSyncProcedure {
public:
    explicit BeginJoyStickProc(void* window) : window_(window) {}
    NBXError Run() override {
        const ZGLJoyStickDriver& driver = zglJoyStickDriver();
        for (u32 id = 0; id < 2; ++id)
            if (driver.capabilities)
                static_cast<void>(driver.capabilities(id, &caps[id]));
        for (u32 id = 0; id < 2; ++id)
            if (driver.capture && driver.capture(window_, id))
                flags |= 1u << id;
        return NBX_SUCCESS;
    }

    ZGLJoyCaps caps[2];
    u32 flags = 0;

private:
    void* window_;
};

int ZGLJoyStick::BeginCapture(ZGLAbstractWindow* window) {
    if (!window || captureFlags)
        return 1;
    const ZGLJoyStickDriver& driver = zglJoyStickDriver();
    if (!driver.deviceCount || driver.deviceCount() == 0)
        return -1;
    auto* request = new BeginJoyStickProc(zglWindowHandleOf(window));
    if (zglPostToWindowThread(window, request) != NBX_SUCCESS) {
        // Never handed over: nothing else holds it.
        delete request;
        return 5;
    }
    if (request->WaitForCompletion(100) != NBX_SUCCESS) {
        request->Abandon();  // the running side deletes it
        return 5;
    }
    caps[0] = request->caps[0];
    caps[1] = request->caps[1];
    captureFlags = request->flags;
    if (captureFlags) {
        states[0] = State{};
        states[1] = State{};
    }
    request->Abandon();
    return 0;
}

int ZGLJoyStick::ReleaseCapture(ZGLAbstractWindow* window) {
    if (!window)
        return 1;
    captureFlags = 0;
    return 0;
}

int ZGLJoyStick::PollJoyStick(State* state, u32 index) {
    if (index >= 2)
        return -1;
    const ZGLJoyStickDriver& driver = zglJoyStickDriver();
    ZGLJoyPosition position;
    if (!driver.position || !driver.position(index, &position))
        return -1;
    const ZGLJoyCaps& c = caps[index];
    State s;
    s.x = zglJoyAxis(position.x, c.xMin, c.xMax);
    s.y = zglJoyAxis(position.y, c.yMin, c.yMax);
    s.z = c.hasZ ? zglJoyAxis(position.z, c.zMin, c.zMax) : 0.0f;
    s.r = c.hasR ? zglJoyAxis(position.r, c.rMin, c.rMax) : 0.0f;
    s.buttons = position.buttons;
    states[index] = s;
    if (state)
        *state = s;
    return 0;
}

void ZGLVibrator::SetPattern(const u32* durations, u32 count, u8 newFlag, i32 newValue) {
    pattern.assign(durations, durations ? durations + count : durations);
    flag = newFlag;
    value = newValue;
}

ZGLPostureSensor::ZGLPostureSensor() {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            orientation[i][j] = i == j ? 1.0 : 0.0;
}

ZGLPostureSensor::~ZGLPostureSensor() {
    for (u32 slot = 0; slot < kSensorSlots; ++slot)
        SetSensor(slot, nullptr);
}

void ZGLPostureSensor::SetSensor(u32 slot, ZGLSensorObject* sensor) {
    if (slot >= kSensorSlots)
        return;
    ZGLSensorObject* previous = sensors[slot];
    sensors[slot] = sensor;
    if (previous && previous != sensor)
        previous->Release();
}

}  // namespace UI

}  // namespace ZerovaGL
