// ZGLDisplayMode: finds monitors, clamps window rectangles to them, chooses
// and applies full-screen display modes and maps a monitor to its
// Direct3D adapter. Every generic window owns one. Monitor and handle types
// are the system's (HMONITOR, HMODULE) kept as plain pointers.
#pragma once

#include "base/types.h"
#include "graphics/window/core/window_geometry.h"
#include "graphics/window/display/display_mode_walk.h"
#include "runtime/string/string.h"

namespace ZerovaGL {

// A 16-byte GUID as the system lays it out.
struct ZGLGuid {
    u32 data1;
    u16 data2;
    u16 data3;
    u8 data4[8];
};

// Moves (and unless keepSize, shrinks) the rectangle (position, size) into
// `area`: past the right or bottom edge it moves back, past the left or top
// edge it moves forward; then a size that still does not fit is cut.
void ClampRectToArea(Point* position, Size* size, const Rect& area, bool keepSize);

// Replaceable platform entries of the mode choice (null: the system's), so
// tests can offer their own mode lists: a virtual X server has one mode.
struct ZGLDisplayModeCalls {
    // The device's mode at `index` in EnumDisplaySettings order; false past
    // the end. deviceName null: the primary device.
    bool (*enumMode)(const char16_t* deviceName, u32 index, ZGLModeEntry* out) = nullptr;
    // The desktop's bits per pixel.
    u32 (*desktopBits)() = nullptr;
};
ZGLDisplayModeCalls& zglDisplayModeCalls();

class ZGLDisplayMode {
public:
    ZGLDisplayMode();
    // Restores the display settings when this object changed them and frees
    // the modules it loaded.
    ~ZGLDisplayMode();
    ZGLDisplayMode(const ZGLDisplayMode&) = delete;
    ZGLDisplayMode& operator=(const ZGLDisplayMode&) = delete;

    // The device name of the monitor nearest to the rectangle (null when it
    // cannot be found); its handle is kept and written to `monitor`.
    const char16_t* FindMonitorDevice(SSystem::SString& name, const Rect* rect, void** monitor);
    // The monitor's rectangle and work area, as x, y, width, height.
    [[nodiscard]] NBXError GetMonitorRects(void* monitor, Rect* monitorRect, Rect* workRect);
    // 0 when a monitor with the device name exists.
    [[nodiscard]] NBXError FindMonitorByName(const char16_t* name, Rect* monitorRect,
                                             Rect* workRect, void** monitor);
    // Into the rectangle of the monitor nearest to it (the whole screen when
    // none is found).
    void ClampToMonitor(Point* position, Size* size, bool keepSize);
    ZGLGuid* FindAdapterOrdinal(ZGLGuid* out, void* monitor, i32* ordinal);
    // Hz of the device's current mode; 0 on failure.
    i32 GetDisplayFrequency(const char16_t* deviceName);
    // 0 (none at least as large) to 4 (exact size, bits and frequency).
    i32 FindDisplayMode(i32 width, i32 height, i32 bitsPerPixel, i32 frequency,
                        const char16_t* deviceName);
    [[nodiscard]] NBXError ApplyDisplayMode(const char16_t* deviceName);
    // Puts the registry's display settings back; clears the changed mark on
    // success.
    [[nodiscard]] NBXError RestoreDisplayMode();
    bool IsDisplaySettingsChanged() const { return settingsChanged; }

    // The display mode chosen by FindDisplayMode (a DEVMODE record).
    alignas(8) u8 chosenMode[220] = {};
    bool settingsChanged = false;
    void* lastMonitor = nullptr;
    // Looked up on first use.
    void* user32Module = nullptr;
    void* enumDisplayMonitors = nullptr;
    void* monitorFromRect = nullptr;
    void* getMonitorInfo = nullptr;
    void* changeDisplaySettingsEx = nullptr;
    void* ddrawModule = nullptr;
    void* directDrawEnumerateEx = nullptr;

private:
    // Loads user32 and its entry points once; false without them.
    bool LoadMonitorFunctions();
};

}  // namespace ZerovaGL
