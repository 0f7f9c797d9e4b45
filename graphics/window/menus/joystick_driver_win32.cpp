// The multimedia joystick calls behind ZGLJoyStickDriver.
#include <windows.h>

#include <mmsystem.h>

#include "graphics/window/menus/joystick.h"

namespace ZerovaGL {

namespace {

u32 DeviceCount() {
    // This is the number of joysticks the driver can handle, not the number plugged in, so an id
    // below it can still fail in Position.
    return joyGetNumDevs();
}

bool Capabilities(u32 id, ZGLJoyCaps* out) {
    JOYCAPSW caps{};
    // On failure nothing is written to out, so the caller's structure keeps what it held.
    if (joyGetDevCapsW(id, &caps, sizeof caps) != JOYERR_NOERROR)
        return false;
    out->xMin = caps.wXmin;
    out->xMax = caps.wXmax;
    out->yMin = caps.wYmin;
    out->yMax = caps.wYmax;
    out->zMin = caps.wZmin;
    out->zMax = caps.wZmax;
    out->rMin = caps.wRmin;
    out->rMax = caps.wRmax;
    out->hasZ = (caps.wCaps & JOYCAPS_HASZ) != 0;
    out->hasR = (caps.wCaps & JOYCAPS_HASR) != 0;
    return true;
}

bool Capture(void* window, u32 id) {
    // With FALSE the window gets a message every 15 milliseconds whether or not the stick has
    // moved.
    return joySetCapture(static_cast<HWND>(window), id, 15, FALSE) == JOYERR_NOERROR;
}

bool Position(u32 id, ZGLJoyPosition* out) {
    JOYINFOEX info{};
    // joyGetPosEx needs dwSize filled in before the call to know which structure it was given.
    info.dwSize = sizeof info;
    info.dwFlags = JOY_RETURNALL;
    if (joyGetPosEx(id, &info) != JOYERR_NOERROR)
        return false;
    out->x = info.dwXpos;
    out->y = info.dwYpos;
    out->z = info.dwZpos;
    out->r = info.dwRpos;
    out->buttons = info.dwButtons;
    return true;
}

}  // namespace

ZGLJoyStickDriver& zglJoyStickDriver() {
    static ZGLJoyStickDriver driver{DeviceCount, Capabilities, Capture, Position};
    return driver;
}

}  // namespace ZerovaGL
