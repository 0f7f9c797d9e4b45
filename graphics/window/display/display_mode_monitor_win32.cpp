// The display-mode object's monitors: finding the one under a rectangle,
// its rectangles, clamping to it, its refresh rate, and putting the
// display settings back.
#include "graphics/window/core/window_win32.h"

namespace ZerovaGL {

using nbx::platform::AsUnits;
using nbx::platform::AsWide;

namespace {

using MonitorFromRectFunction = HMONITOR(WINAPI*)(LPCRECT, DWORD);
using GetMonitorInfoFunction = BOOL(WINAPI*)(HMONITOR, LPMONITORINFO);

// Right and bottom lie one past the last pixel, so plain differences give width and height.
Rect FromRECT(const RECT& r) {
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

}  // namespace

ZGLDisplayMode::ZGLDisplayMode() = default;

ZGLDisplayMode::~ZGLDisplayMode() {
    if (settingsChanged)
        NBX_IGNORE_STATUS(RestoreDisplayMode(), "nothing more can be done while going");
    // Balances the load in LoadMonitorFunctions; the looked-up function pointers are invalid from
    // here on.
    if (user32Module)
        FreeLibrary(static_cast<HMODULE>(user32Module));
    if (ddrawModule)
        FreeLibrary(static_cast<HMODULE>(ddrawModule));
}

bool ZGLDisplayMode::LoadMonitorFunctions() {
    // The handle marks the lookup as done, so the names are resolved once per object. Only a
    // failed load is repeated on a later call.
    if (!user32Module) {
        HMODULE user32 = LoadLibraryW(L"user32.dll");
        if (!user32)
            return false;
        user32Module = user32;
        enumDisplayMonitors =
            reinterpret_cast<void*>(GetProcAddress(user32, "EnumDisplayMonitors"));
        monitorFromRect = reinterpret_cast<void*>(GetProcAddress(user32, "MonitorFromRect"));
        getMonitorInfo = reinterpret_cast<void*>(GetProcAddress(user32, "GetMonitorInfoW"));
        changeDisplaySettingsEx =
            reinterpret_cast<void*>(GetProcAddress(user32, "ChangeDisplaySettingsExW"));
    }
    // Just the two functions needed for finding and describing a monitor are required. The other
    // two may be null, and their users test them first.
    return monitorFromRect && getMonitorInfo;
}

const char16_t* ZGLDisplayMode::FindMonitorDevice(SSystem::SString& name, const Rect* rect,
                                                  void** monitor) {
    if (!rect || !LoadMonitorFunctions())
        return nullptr;
    const RECT r = {rect->x, rect->y, rect->x + rect->w, rect->y + rect->h};
    // With the nearest-monitor flag a rectangle lying wholly off screen still yields a monitor.
    HMONITOR found =
        reinterpret_cast<MonitorFromRectFunction>(monitorFromRect)(&r, MONITOR_DEFAULTTONEAREST);
    MONITORINFOEXW info = {};
    // Announces the extended record; with the plain size the device name would not be filled in.
    info.cbSize = sizeof(info);
    if (!found || !reinterpret_cast<GetMonitorInfoFunction>(getMonitorInfo)(found, &info))
        return nullptr;
    name = AsUnits(info.szDevice);
    lastMonitor = found;
    if (monitor)
        *monitor = found;
    // The text belongs to the caller's string, which must stay alive and unchanged while the
    // pointer is used.
    return name.GetText();
}

NBXError ZGLDisplayMode::GetMonitorRects(void* monitor, Rect* monitorRect, Rect* workRect) {
    if (!LoadMonitorFunctions())
        return NBX_FAILURE;
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    // Both outputs are written only after this succeeds, so a failure leaves them untouched.
    if (!reinterpret_cast<GetMonitorInfoFunction>(getMonitorInfo)(static_cast<HMONITOR>(monitor),
                                                                  &info))
        return NBX_FAILURE;
    if (monitorRect)
        *monitorRect = FromRECT(info.rcMonitor);
    if (workRect)
        *workRect = FromRECT(info.rcWork);
    return NBX_SUCCESS;
}

void ZGLDisplayMode::ClampToMonitor(Point* position, Size* size, bool keepSize) {
    const Rect rect = {position->x, position->y, size->width, size->height};
    SSystem::SString name;
    void* monitor = nullptr;
    Rect area;
    // The second call runs only when the first has set the monitor. The area is the full monitor,
    // not its work area, so a window may end up beneath the taskbar. The fallback is the primary
    // screen at the origin.
    if (!FindMonitorDevice(name, &rect, &monitor) ||
        GetMonitorRects(monitor, &area, nullptr) != NBX_SUCCESS)
        area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    ClampRectToArea(position, size, area, keepSize);
}

i32 ZGLDisplayMode::GetDisplayFrequency(const char16_t* deviceName) {
    DEVMODEW mode = {};
    mode.dmSize = sizeof(mode);
    // Asks for the mode in force now rather than one from the list, which is why no index is
    // passed.
    if (!EnumDisplaySettingsW(deviceName ? AsWide(deviceName) : nullptr, ENUM_CURRENT_SETTINGS,
                              &mode))
        return 0;
    return static_cast<i32>(mode.dmDisplayFrequency);
}

NBXError ZGLDisplayMode::RestoreDisplayMode() {
    // A null mode means the settings stored in the registry.
    if (ChangeDisplaySettingsW(nullptr, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL)
        return NBX_FAILURE;
    // Cleared only on success, so after a failure the destructor tries once more.
    settingsChanged = false;
    return NBX_SUCCESS;
}

}  // namespace ZerovaGL
