// ZGLDisplayMode: monitors, window clamping, full-screen display modes and
// the Direct3D adapter of a monitor. Every generic window owns one. The
// platform calls go through ZGLDisplayModeCalls so tests can offer their
// own mode lists (a virtual X server has a single mode). Built on Windows.
#pragma once

#include "base/types.h"
#include "graphics/window/display_mode_walk.h"
#include "runtime/string/string.h"

namespace ZerovaGL {

// The replaceable platform entries; null entries fall back to the system.
struct ZGLDisplayModeCalls {
    // The device's mode at `index` (EnumDisplaySettings order); false past
    // the end. deviceName null: the primary device.
    bool (*enumMode)(const char16_t* deviceName, u32 index, ZGLModeEntry* out) = nullptr;
    // The desktop's bits per pixel.
    u32 (*desktopBits)() = nullptr;
};
ZGLDisplayModeCalls& zglDisplayModeCalls();

class ZGLDisplayMode {
public:
    ZGLDisplayMode();
    // Restores the display settings when this object changed them and
    // frees the modules it loaded.
    ~ZGLDisplayMode();
    ZGLDisplayMode(const ZGLDisplayMode&) = delete;
    ZGLDisplayMode& operator=(const ZGLDisplayMode&) = delete;

    struct Point {
        i32 x = 0;
        i32 y = 0;
    };
    struct Size {
        i32 width = 0;
        i32 height = 0;
    };
    struct Rect {
        i32 x = 0;
        i32 y = 0;
        i32 width = 0;
        i32 height = 0;
    };

    // The device name of the monitor nearest the rectangle (stored in
    // `name`, whose text is returned) and its handle; null on failure.
    const char16_t* FindMonitorDevice(SSystem::SString& name, const Rect* rect, void** monitor);
    [[nodiscard]] NBXError GetMonitorRects(void* monitor, Rect* monitorRect, Rect* workRect);
    [[nodiscard]] NBXError FindMonitorByName(const char16_t* name, Rect* monitorRect,
                                             Rect* workRect, void** monitor);
    // Keeps the rectangle on the nearest monitor (its whole rectangle, not
    // the work area); the primary screen's size when there is none.
    void ClampToMonitor(Point* position, Size* size, bool keepSize);
    // The Direct3D adapter of the monitor: its GUID (16 bytes) and ordinal;
    // null when not found.
    void* FindAdapterOrdinal(void* guidOut, void* monitor, int* ordinal);
    u32 GetDisplayFrequency(const char16_t* deviceName);
    // Chooses the mode for the size, bits (0: the desktop's) and frequency
    // (0: the current one); the level as zglWalkDisplayModes gives it.
    int FindDisplayMode(u32 width, u32 height, u32 bits, u32 frequency, const char16_t* deviceName);
    [[nodiscard]] NBXError ApplyDisplayMode(const char16_t* deviceName);
    // Puts the registry's settings back; clears the changed mark.
    [[nodiscard]] NBXError RestoreDisplayMode();

    bool IsChanged() const { return changed; }
    const ZGLModeEntry& GetChosenMode() const { return chosen; }

private:
    bool LoadUser32();

    ZGLModeEntry chosen;
    bool changed = false;
    void* user32 = nullptr;
    void* ddraw = nullptr;
    void* enumDisplayMonitors = nullptr;
    void* monitorFromRect = nullptr;
    void* getMonitorInfo = nullptr;
    void* changeDisplaySettingsEx = nullptr;
    void* directDrawEnumerateEx = nullptr;
};

}  // namespace ZerovaGL
