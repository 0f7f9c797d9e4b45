// Input devices that scripts reach through their own classes: two
// joysticks through the multimedia joystick calls, and a vibrator and a
// posture sensor that this platform does not have. The joystick calls go
// through ZGLJoyStickDriver so tests can offer a device (wine has none).
#pragma once

#include <vector>

#include "base/types.h"
#include "graphics/object/zgl_object.h"
#include "runtime/time/time_clock.h"

namespace ZerovaGL {

class ZGLAbstractWindow;

// What the joystick code reads of a device's capabilities and position.
struct ZGLJoyCaps {
    u32 xMin = 0, xMax = 0;
    u32 yMin = 0, yMax = 0;
    u32 zMin = 0, zMax = 0;
    u32 rMin = 0, rMax = 0;
    bool hasZ = false;
    bool hasR = false;
};
struct ZGLJoyPosition {
    u32 x = 0, y = 0, z = 0, r = 0;
    u32 buttons = 0;
};

// The replaceable joystick calls; the defaults are the system's (none
// outside Windows).
struct ZGLJoyStickDriver {
    u32 (*deviceCount)() = nullptr;
    // false when the device has no capabilities.
    bool (*capabilities)(u32 id, ZGLJoyCaps* out) = nullptr;
    // Captures the device for the window (15 ms period); false on failure.
    bool (*capture)(void* window, u32 id) = nullptr;
    // The current position; false on failure.
    bool (*position)(u32 id, ZGLJoyPosition* out) = nullptr;
};
ZGLJoyStickDriver& zglJoyStickDriver();

// A position on an axis as -1 .. 1; 0 for a range of 0.
float zglJoyAxis(u32 position, u32 minimum, u32 maximum);

namespace UI {

class ZGLJoyStick : public ZGLObject {
    NBX_DECLARE_CLASS()

public:
    // The state handed to callers: axes in [-1, 1], bit n = button n + 1.
    struct State {
        float x = 0, y = 0, z = 0, r = 0;
        u32 buttons = 0;
    };
    static_assert(sizeof(State) == 20);

    class BeginJoyStickProc;

    // 0 started; 1 null window or capture already on; -1 no joystick
    // devices; 5 the window's thread did not answer within 100 ms.
    // Virtual so that a holder can note the window it captured on.
    virtual int BeginCapture(ZGLAbstractWindow* window);
    // 1 for a null window; else the capture flags are cleared, 0.
    virtual int ReleaseCapture(ZGLAbstractWindow* window);
    // 0 and the state; -1 for index 2 or more or when the position cannot
    // be read.
    int PollJoyStick(State* state, u32 index);

    u32 GetCaptureFlags() const { return captureFlags; }

private:
    u32 captureFlags = 0;
    ZGLJoyCaps caps[2];
    State states[2];
};

class ZGLVibrator : public ZGLObject {
    NBX_DECLARE_CLASS()

public:
    void SetPattern(const u32* durations, u32 count, u8 flag, i32 value);
    // Not available here: 1.
    int Start() { return 1; }
    void Stop() {}
    bool IsInstalled() { return false; }

    const std::vector<u32>& GetPattern() const { return pattern; }

private:
    std::vector<u32> pattern;
    u8 flag = 1;
    i32 value = 0;
};

// A sensor object of the system's component model (reference counted, its
// release third in its table); the posture sensor only releases the ones
// it holds.
class ZGLSensorObject {
public:
    virtual long QueryInterface(const void* interfaceId, void** out) = 0;
    virtual u32 AddRef() = 0;
    virtual u32 Release() = 0;

protected:
    ~ZGLSensorObject() = default;
};

class ZGLPostureSensor : public ZGLObject {
    NBX_DECLARE_CLASS()

public:
    static constexpr u32 kSensorSlots = 7;

    ZGLPostureSensor();
    // Releases every sensor still held.
    ~ZGLPostureSensor() override;
    ZGLPostureSensor(const ZGLPostureSensor&) = delete;
    ZGLPostureSensor& operator=(const ZGLPostureSensor&) = delete;

    const double (&GetOrientation() const)[3][3] { return orientation; }
    double GetGravity() const { return gravity; }
    // Time since the sensor was made.
    const SSystem::SStopwatch& GetStopwatch() const { return stopwatch; }
    // Takes over the sensor's reference (null empties the slot); the one
    // held there before is released. Nothing on this platform has sensors:
    // a platform layer that does hands them over here.
    void SetSensor(u32 slot, ZGLSensorObject* sensor);
    ZGLSensorObject* GetSensor(u32 slot) const {
        return slot < kSensorSlots ? sensors[slot] : nullptr;
    }

private:
    double orientation[3][3];
    SSystem::SStopwatch stopwatch;
    double gravity = 9.80665;
    [[maybe_unused]] double acceleration[3] = {};
    [[maybe_unused]] double rotation[3] = {};
    ZGLSensorObject* sensors[kSensorSlots] = {};
};

}  // namespace UI

}  // namespace ZerovaGL
