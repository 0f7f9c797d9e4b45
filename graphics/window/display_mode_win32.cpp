// The display-mode object over the Win32 monitor, display-settings and
// DirectDraw enumeration calls (wide forms; the optional ones looked up by
// name on first use).
#include <windows.h>

#include "graphics/window/display_mode.h"

namespace ZerovaGL {

namespace {

using EnumDisplayMonitorsFn = BOOL(WINAPI*)(HDC, LPCRECT, MONITORENUMPROC, LPARAM);
using MonitorFromRectFn = HMONITOR(WINAPI*)(LPCRECT, DWORD);
using GetMonitorInfoFn = BOOL(WINAPI*)(HMONITOR, LPMONITORINFO);
using ChangeDisplaySettingsExFn = LONG(WINAPI*)(LPCWSTR, DEVMODEW*, HWND, DWORD, LPVOID);
// DirectDrawEnumerateExW's callback: GUID, description, name, context,
// monitor.
using DDEnumCallbackEx = BOOL(WINAPI*)(GUID*, LPWSTR, LPWSTR, LPVOID, HMONITOR);
using DirectDrawEnumerateExFn = HRESULT(WINAPI*)(DDEnumCallbackEx, LPVOID, DWORD);
constexpr DWORD kEnumAttachedSecondaryDevices = 0x1;  // DDENUM_ATTACHEDSECONDARYDEVICES
// The members of DEVMODEW that ApplyDisplayMode asks the system to heed. dmDisplayFlags is among
// them and stays zero from the initialization there.
constexpr DWORD kModeFields =
    DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;

// Both character types are 16 bits wide on Windows, so the pointer is only reinterpreted; a null
// device name stays null.
const wchar_t* Wide(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

// False marks the end of the list for the walk, and `out` is then left as it was.
bool SystemEnumMode(const char16_t* device, u32 index, ZGLModeEntry* out) {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsW(Wide(device), index, &mode))
        return false;
    out->width = mode.dmPelsWidth;
    out->height = mode.dmPelsHeight;
    out->bits = mode.dmBitsPerPel;
    out->frequency = mode.dmDisplayFrequency;
    return true;
}

// Asks a memory device context made to match the screen, and falls back to 32 when either context
// cannot be had. The two are given back differently: a created one is deleted, one from GetDC is
// released.
u32 SystemDesktopBits() {
    HDC screen = GetDC(nullptr);
    HDC dc = screen ? CreateCompatibleDC(screen) : nullptr;
    const u32 bits = dc ? static_cast<u32>(GetDeviceCaps(dc, BITSPIXEL)) : 32;
    if (dc)
        DeleteDC(dc);
    if (screen)
        ReleaseDC(nullptr, screen);
    return bits;
}

struct ModeWalkContext {
    const char16_t* device;
};

// The walk and the second reading in FindDisplayMode both come through here, so an index means the
// same mode in both, whether the list is a test's or the system's.
bool WalkSource(void* context, u32 index, ZGLModeEntry* out) {
    const ZGLDisplayModeCalls& calls = zglDisplayModeCalls();
    const char16_t* device = static_cast<ModeWalkContext*>(context)->device;
    return calls.enumMode ? calls.enumMode(device, index, out) : SystemEnumMode(device, index, out);
}

// Turns edges into origin and size: left 1920 and right 3840 become x 1920 and width 1920. The
// origin can be negative for a monitor left of or above the primary one.
ZGLDisplayMode::Rect FromRect(const RECT& r) {
    return {static_cast<i32>(r.left), static_cast<i32>(r.top), static_cast<i32>(r.right - r.left),
            static_cast<i32>(r.bottom - r.top)};
}

// Carries the query into the enumeration and the answer out. `found` stays null until a name
// matches, and `info` is kept with it so that the rectangles need no second query.
struct MonitorSearch {
    GetMonitorInfoFn getInfo;
    const char16_t* name;
    HMONITOR found;
    MONITORINFOEXW info;
};

BOOL CALLBACK MatchMonitorName(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto* search = reinterpret_cast<MonitorSearch*>(data);
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (search->getInfo(monitor, &info) &&
        SSystem::SString::CompareStrings(reinterpret_cast<const char16_t*>(info.szDevice),
                                         search->name) == 0) {
        search->found = monitor;
        search->info = info;
        // FALSE ends the enumeration at the first match; a monitor whose information cannot be
        // read is passed over like one with another name.
        return FALSE;
    }
    return TRUE;
}

// `count` is the number of callbacks passed over before the match, which FindAdapterOrdinal turns
// into the ordinal.
struct AdapterSearch {
    HMONITOR monitor;
    int count;
    bool found;
    GUID guid;
};

BOOL WINAPI MatchAdapter(GUID* guid, LPWSTR, LPWSTR, LPVOID context, HMONITOR monitor) {
    auto* search = static_cast<AdapterSearch*>(context);
    // An entry without a GUID, as the primary display driver's entry comes, can't match but still
    // raises the count. If it comes first and the next entry matches, the count is 1 and the
    // ordinal 0.
    if (guid && monitor == search->monitor) {
        search->guid = *guid;
        search->found = true;
        return FALSE;
    }
    ++search->count;
    return TRUE;
}

}  // namespace

ZGLDisplayModeCalls& zglDisplayModeCalls() {
    // One table for the whole process, built on first use with null entries. Callers hold a
    // reference, so a replaced entry takes effect at the next mode reading.
    static ZGLDisplayModeCalls calls;
    return calls;
}

ZGLDisplayMode::ZGLDisplayMode() = default;

ZGLDisplayMode::~ZGLDisplayMode() {
    // Only a successful ApplyDisplayMode sets the mark, so an object that merely looked up modes
    // does not touch the display. A destructor has no way to report the status, hence the cast.
    if (changed)
        static_cast<void>(RestoreDisplayMode());
    if (user32)
        FreeLibrary(static_cast<HMODULE>(user32));
    if (ddraw)
        FreeLibrary(static_cast<HMODULE>(ddraw));
}

// The module handle doubles as the mark that the lookups were done; a failed load leaves it null
// and the next call tries again. True means only that the module is loaded: an entry that was not
// found stays null, so each caller must test the pointers it uses.
bool ZGLDisplayMode::LoadUser32() {
    if (!user32) {
        HMODULE module = LoadLibraryW(L"user32.dll");
        if (!module)
            return false;
        user32 = module;
        enumDisplayMonitors =
            reinterpret_cast<void*>(GetProcAddress(module, "EnumDisplayMonitors"));
        monitorFromRect = reinterpret_cast<void*>(GetProcAddress(module, "MonitorFromRect"));
        getMonitorInfo = reinterpret_cast<void*>(GetProcAddress(module, "GetMonitorInfoW"));
        changeDisplaySettingsEx =
            reinterpret_cast<void*>(GetProcAddress(module, "ChangeDisplaySettingsExW"));
    }
    return true;
}

const char16_t* ZGLDisplayMode::FindMonitorDevice(SSystem::SString& name, const Rect* rect,
                                                  void** monitor) {
    if (!rect || !LoadUser32() || !monitorFromRect || !getMonitorInfo)
        return nullptr;
    const RECT r{rect->x, rect->y, rect->x + rect->width, rect->y + rect->height};
    // With the nearest-monitor flag a rectangle lying outside every monitor still gets one.
    HMONITOR found =
        reinterpret_cast<MonitorFromRectFn>(monitorFromRect)(&r, MONITOR_DEFAULTTONEAREST);
    MONITORINFOEXW info{};
    // The size tells the call that this is the extended structure; with the plain size it would
    // not fill in szDevice.
    info.cbSize = sizeof info;
    if (!found || !reinterpret_cast<GetMonitorInfoFn>(getMonitorInfo)(found, &info))
        return nullptr;
    name = reinterpret_cast<const char16_t*>(info.szDevice);
    if (monitor)
        *monitor = found;
    return name.GetText();
}

NBXError ZGLDisplayMode::GetMonitorRects(void* monitor, Rect* monitorRect, Rect* workRect) {
    // Either rectangle may be null when the caller does not want it, and neither is written on
    // failure.
    if (!LoadUser32() || !getMonitorInfo || !monitor)
        return NBX_FAILURE;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!reinterpret_cast<GetMonitorInfoFn>(getMonitorInfo)(static_cast<HMONITOR>(monitor), &info))
        return NBX_FAILURE;
    if (monitorRect)
        *monitorRect = FromRect(info.rcMonitor);
    if (workRect)
        *workRect = FromRect(info.rcWork);
    return NBX_SUCCESS;
}

NBXError ZGLDisplayMode::FindMonitorByName(const char16_t* name, Rect* monitorRect, Rect* workRect,
                                           void** monitor) {
    if (!name || !LoadUser32() || !enumDisplayMonitors || !getMonitorInfo)
        return NBX_FAILURE;
    MonitorSearch search{reinterpret_cast<GetMonitorInfoFn>(getMonitorInfo), name, nullptr, {}};
    reinterpret_cast<EnumDisplayMonitorsFn>(enumDisplayMonitors)(nullptr, nullptr, MatchMonitorName,
                                                                 reinterpret_cast<LPARAM>(&search));
    // The enumeration's own result is not used, because stopping early at a match makes it return
    // FALSE too; `found` tells the two cases apart.
    if (!search.found)
        return NBX_FAILURE;
    if (monitorRect)
        *monitorRect = FromRect(search.info.rcMonitor);
    if (workRect)
        *workRect = FromRect(search.info.rcWork);
    if (monitor)
        *monitor = search.found;
    return NBX_SUCCESS;
}

void ZGLDisplayMode::ClampToMonitor(Point* position, Size* size, bool keepSize) {
    // The primary screen has its origin at 0,0. This area stays in force unless both the monitor
    // and its rectangles are found below.
    Rect area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const Rect rect{position->x, position->y, size->width, size->height};
    SSystem::SString name;
    void* monitor = nullptr;
    Rect found;
    if (FindMonitorDevice(name, &rect, &monitor) &&
        GetMonitorRects(monitor, &found, nullptr) == NBX_SUCCESS)
        area = found;
    zglClampToArea(area.x, area.y, area.width, area.height, position->x, position->y, size->width,
                   size->height, keepSize);
}

void* ZGLDisplayMode::FindAdapterOrdinal(void* guidOut, void* monitor, int* ordinal) {
    // Loaded on first need and kept for the object's life; the entry stays null if the library
    // lacks it, and every later call then returns null.
    if (!ddraw) {
        HMODULE module = LoadLibraryW(L"ddraw.dll");
        if (!module)
            return nullptr;
        ddraw = module;
        directDrawEnumerateEx =
            reinterpret_cast<void*>(GetProcAddress(module, "DirectDrawEnumerateExW"));
    }
    if (!directDrawEnumerateEx || !guidOut)
        return nullptr;
    AdapterSearch search{static_cast<HMONITOR>(monitor), 0, false, {}};
    reinterpret_cast<DirectDrawEnumerateExFn>(directDrawEnumerateEx)(MatchAdapter, &search,
                                                                     kEnumAttachedSecondaryDevices);
    if (!search.found)
        return nullptr;
    *static_cast<GUID*>(guidOut) = search.guid;
    // A match on the very first callback leaves the count at 0 and the caller's ordinal untouched,
    // so callers should set it beforehand. A match on the third gives 1.
    if (ordinal && search.count > 0)
        *ordinal = search.count - 1;
    return guidOut;
}

u32 ZGLDisplayMode::GetDisplayFrequency(const char16_t* deviceName) {
    // Reads the mode in force, not one from the list. On failure the 0 goes on to the walk as the
    // frequency to match.
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsW(Wide(deviceName), ENUM_CURRENT_SETTINGS, &mode))
        return 0;
    return mode.dmDisplayFrequency;
}

int ZGLDisplayMode::FindDisplayMode(u32 width, u32 height, u32 bits, u32 frequency,
                                    const char16_t* deviceName) {
    const ZGLDisplayModeCalls& calls = zglDisplayModeCalls();
    if (bits == 0)
        bits = calls.desktopBits ? calls.desktopBits() : SystemDesktopBits();
    if (frequency == 0)
        frequency = GetDisplayFrequency(deviceName);
    ModeWalkContext context{deviceName};
    u32 taken = 0;
    ZGLModeEntry mode;
    const int level =
        zglWalkDisplayModes(WalkSource, &context, width, height, bits, frequency, &taken);
    // The walk hands back only an index, so the mode is read once more. At level 0, or if this
    // reading fails, `chosen` keeps its earlier value; check the level before calling
    // ApplyDisplayMode.
    if (level != 0 && WalkSource(&context, taken, &mode))
        chosen = mode;
    return level;
}

// Applies whatever FindDisplayMode last stored in `chosen`, so that call must come first and for
// the same device.
NBXError ZGLDisplayMode::ApplyDisplayMode(const char16_t* deviceName) {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = kModeFields;
    mode.dmPelsWidth = chosen.width;
    mode.dmPelsHeight = chosen.height;
    mode.dmBitsPerPel = chosen.bits;
    mode.dmDisplayFrequency = chosen.frequency;
    LONG result;
    // Only the Ex call can name a device. Without a name or without the entry, the plain call
    // changes the primary display instead.
    if (LoadUser32() && changeDisplaySettingsEx && deviceName)
        result = reinterpret_cast<ChangeDisplaySettingsExFn>(changeDisplaySettingsEx)(
            Wide(deviceName), &mode, nullptr, CDS_FULLSCREEN, nullptr);
    else
        result = ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN);
    if (result != DISP_CHANGE_SUCCESSFUL)
        return NBX_FAILURE;
    changed = true;
    return NBX_SUCCESS;
}

NBXError ZGLDisplayMode::RestoreDisplayMode() {
    // A null mode means the settings stored in the registry. On failure `changed` stays set, so
    // the destructor tries again.
    if (ChangeDisplaySettingsW(nullptr, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL)
        return NBX_FAILURE;
    changed = false;
    return NBX_SUCCESS;
}

}  // namespace ZerovaGL
