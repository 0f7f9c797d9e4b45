// The display-mode object's monitor search by name, adapter lookup and the
// full-screen mode choice and change (wide calls; DirectDraw looked up by
// name on first use).
#include <windows.h>

#include <cstring>

#include "base/platform/wide_cast.h"
#include "graphics/window/display/display_mode.h"

namespace ZerovaGL {

namespace {

using EnumDisplayMonitorsFn = BOOL(WINAPI*)(HDC, LPCRECT, MONITORENUMPROC, LPARAM);
using GetMonitorInfoFn = BOOL(WINAPI*)(HMONITOR, LPMONITORINFO);
using ChangeDisplaySettingsExFn = LONG(WINAPI*)(LPCWSTR, DEVMODEW*, HWND, DWORD, LPVOID);
// DirectDrawEnumerateExW's callback: GUID, description, name, context,
// monitor.
using DDEnumCallbackEx = BOOL(WINAPI*)(GUID*, LPWSTR, LPWSTR, LPVOID, HMONITOR);
using DirectDrawEnumerateExFn = HRESULT(WINAPI*)(DDEnumCallbackEx, LPVOID, DWORD);
// Asks the enumeration for secondary devices attached to the desktop as well; without it only the
// primary entry would be offered and no monitor could match.
constexpr DWORD kEnumAttachedSecondaryDevices = 0x1;
// The members of a mode record that a mode change is to honour; a member whose flag is missing is
// ignored by the system.
constexpr DWORD kModeFields =
    DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
// FindDisplayMode and ApplyDisplayMode copy a whole record into and out of the byte array, so the
// array must be at least as large.
static_assert(sizeof(DEVMODEW) <= sizeof(ZGLDisplayMode::chosenMode));

bool SystemMode(const char16_t* device, u32 index, DEVMODEW* mode) {
    std::memset(mode, 0, sizeof *mode);
    // The system reads the record's size before filling it, so it has to be set after the clearing
    // and before the call.
    mode->dmSize = sizeof *mode;
    return EnumDisplaySettingsW(nbx::platform::AsWide(device), index, mode) != 0;
}

// The mode at `index` from the replaceable entry or the system, as a full
// record (fakes fill the four fields the choice reads).
bool ModeAt(const char16_t* device, u32 index, DEVMODEW* mode) {
    const ZGLDisplayModeCalls& calls = zglDisplayModeCalls();
    if (!calls.enumMode)
        return SystemMode(device, index, mode);
    // A replacement supplies four values; the rest of the record stays zero.
    ZGLModeEntry entry;
    if (!calls.enumMode(device, index, &entry))
        return false;
    std::memset(mode, 0, sizeof *mode);
    mode->dmSize = sizeof *mode;
    mode->dmPelsWidth = entry.width;
    mode->dmPelsHeight = entry.height;
    mode->dmBitsPerPel = entry.bits;
    mode->dmDisplayFrequency = entry.frequency;
    return true;
}

// Adapts ModeAt to the walk's callback form: the context is the device name itself, and null still
// stands for the primary device.
bool WalkSource(void* context, u32 index, ZGLModeEntry* out) {
    DEVMODEW mode;
    if (!ModeAt(static_cast<const char16_t*>(context), index, &mode))
        return false;
    *out = {mode.dmPelsWidth, mode.dmPelsHeight, mode.dmBitsPerPel, mode.dmDisplayFrequency};
    return true;
}

u32 DesktopBits() {
    if (const auto bits = zglDisplayModeCalls().desktopBits)
        return bits();
    HDC screen = GetDC(nullptr);
    HDC dc = screen ? CreateCompatibleDC(screen) : nullptr;
    // Falls back to 32 bits when no device context can be had, so the mode choice still has a
    // depth to compare with.
    const u32 result = dc ? static_cast<u32>(GetDeviceCaps(dc, BITSPIXEL)) : 32;
    if (dc)
        DeleteDC(dc);
    if (screen)
        ReleaseDC(nullptr, screen);
    return result;
}

// Turns edges into origin and extent: left 1920 and right 3840 become x 1920 and width 1920.
Rect FromRect(const RECT& r) {
    return {static_cast<i32>(r.left), static_cast<i32>(r.top), static_cast<i32>(r.right - r.left),
            static_cast<i32>(r.bottom - r.top)};
}

// Carries the wanted name into the enumeration callback and the match back out; found stays null
// when no monitor matches.
struct MonitorSearch {
    GetMonitorInfoFn getInfo;
    const char16_t* name;
    HMONITOR found;
    MONITORINFOEXW info;
};

// Runs once per monitor and ends the enumeration at the first whose device name equals the wanted
// one. A monitor whose information cannot be read is passed over.
BOOL CALLBACK MatchMonitorName(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto* search = reinterpret_cast<MonitorSearch*>(data);
    MONITORINFOEXW info{};
    // The size of the extended record tells the system to fill in szDevice too, which the
    // comparison needs.
    info.cbSize = sizeof info;
    if (search->getInfo(monitor, &info) &&
        SSystem::SString::CompareStrings(nbx::platform::AsUnits(info.szDevice), search->name) ==
            0) {
        search->found = monitor;
        search->info = info;
        return FALSE;
    }
    return TRUE;
}

// Here count is the number of entries passed over before the match, from which FindAdapterOrdinal
// derives the ordinal.
struct AdapterSearch {
    HMONITOR monitor;
    i32 count;
    bool found;
    GUID guid;
};

// An entry without a GUID, as the primary one is listed, never matches but is still counted. For a
// null-GUID entry, one other adapter and then the match, count is 2 and the ordinal becomes 1.
BOOL WINAPI MatchAdapter(GUID* guid, LPWSTR, LPWSTR, LPVOID context, HMONITOR monitor) {
    auto* search = static_cast<AdapterSearch*>(context);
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
    // One table serves the whole process; the returned reference lets a caller set entries that
    // later mode searches use.
    static ZGLDisplayModeCalls calls;
    return calls;
}

NBXError ZGLDisplayMode::FindMonitorByName(const char16_t* name, Rect* monitorRect, Rect* workRect,
                                           void** monitor) {
    // LoadMonitorFunctions does not vouch for the enumeration entry point, so it is checked
    // separately.
    if (!name || !LoadMonitorFunctions() || !enumDisplayMonitors)
        return NBX_FAILURE;
    MonitorSearch search{reinterpret_cast<GetMonitorInfoFn>(getMonitorInfo), name, nullptr, {}};
    reinterpret_cast<EnumDisplayMonitorsFn>(enumDisplayMonitors)(nullptr, nullptr, MatchMonitorName,
                                                                 reinterpret_cast<LPARAM>(&search));
    // The enumeration's own result is of no use here, since stopping early at a match also makes
    // it report zero; the search record decides.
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

ZGLGuid* ZGLDisplayMode::FindAdapterOrdinal(ZGLGuid* out, void* monitor, i32* ordinal) {
    // The module handle doubles as the mark that loading was done. A failed load is tried again on
    // the next call, while a missing entry point stays null and is not looked up again.
    if (!ddrawModule) {
        HMODULE module = LoadLibraryW(L"ddraw.dll");
        if (!module)
            return nullptr;
        ddrawModule = module;
        directDrawEnumerateEx =
            reinterpret_cast<void*>(GetProcAddress(module, "DirectDrawEnumerateExW"));
    }
    if (!directDrawEnumerateEx || !out)
        return nullptr;
    AdapterSearch search{static_cast<HMONITOR>(monitor), 0, false, {}};
    reinterpret_cast<DirectDrawEnumerateExFn>(directDrawEnumerateEx)(MatchAdapter, &search,
                                                                     kEnumAttachedSecondaryDevices);
    if (!search.found)
        return nullptr;
    static_assert(sizeof(ZGLGuid) == sizeof(GUID));
    std::memcpy(out, &search.guid, sizeof *out);
    // Takes off the leading entry without a GUID. When nothing was passed over, or no adapter
    // matched, the caller's ordinal keeps its earlier value, so it should be set beforehand.
    if (ordinal && search.count > 0)
        *ordinal = search.count - 1;
    return out;
}

i32 ZGLDisplayMode::FindDisplayMode(i32 width, i32 height, i32 bitsPerPixel, i32 frequency,
                                    const char16_t* deviceName) {
    // Zero means "as now": the desktop's depth here, and the device's current frequency below.
    const u32 bits = bitsPerPixel ? static_cast<u32>(bitsPerPixel) : DesktopBits();
    const u32 hz =
        frequency ? static_cast<u32>(frequency) : static_cast<u32>(GetDisplayFrequency(deviceName));
    u32 taken = 0;
    const int level =
        zglWalkDisplayModes(WalkSource, const_cast<char16_t*>(deviceName), static_cast<u32>(width),
                            static_cast<u32>(height), bits, hz, &taken);
    DEVMODEW mode;
    // The walk hands back only an index, so the full record is read again from the same source. At
    // level 0 the earlier chosenMode stays as it was.
    if (level != 0 && ModeAt(deviceName, taken, &mode)) {
        mode.dmSize = sizeof mode;
        mode.dmFields = kModeFields;
        std::memcpy(chosenMode, &mode, sizeof mode);
    }
    return level;
}

NBXError ZGLDisplayMode::ApplyDisplayMode(const char16_t* deviceName) {
    DEVMODEW mode;
    // Needs an earlier FindDisplayMode with a result other than 0; until then chosenMode is all
    // zero. The copy gives the call a properly typed record.
    std::memcpy(&mode, chosenMode, sizeof mode);
    LONG result;
    // A named device is changed through the looked-up function; without a name or that function
    // the change goes to the default device.
    if (LoadMonitorFunctions() && changeDisplaySettingsEx && deviceName)
        result = reinterpret_cast<ChangeDisplaySettingsExFn>(changeDisplaySettingsEx)(
            nbx::platform::AsWide(deviceName), &mode, nullptr, CDS_FULLSCREEN, nullptr);
    else
        result = ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN);
    // Any other result counts as failure, including the one that asks for a restart.
    if (result != DISP_CHANGE_SUCCESSFUL)
        return NBX_FAILURE;
    // Makes the destructor put the settings back if nobody calls RestoreDisplayMode before.
    settingsChanged = true;
    return NBX_SUCCESS;
}

}  // namespace ZerovaGL
