// Win32 side of the platform utilities.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <string>

#include "base/platform/platform.h"
#include "base/platform/wide_cast.h"
#include "runtime/system/platform_utilities.h"

namespace SSystem {

namespace {

using nbx::platform::AsWide;

}  // namespace

// Tries the 64-bit record first and falls back to the older call when GlobalMemoryStatusEx is
// absent or fails. A null `status` is ignored.
void GetMemoryStatus(SMemoryStatus* status) {
    if (!status)
        return;
    using StatusEx = BOOL(WINAPI*)(LPMEMORYSTATUSEX);
    // Looked up once; every thread would store the same value.
    static const StatusEx statusEx = [] {
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        return kernel ? reinterpret_cast<StatusEx>(
                            reinterpret_cast<void*>(GetProcAddress(kernel, "GlobalMemoryStatusEx")))
                      : nullptr;
    }();
    MEMORYSTATUSEX extended{};
    // Windows checks dwLength to learn which record it was given, so it must be set before the
    // call; the fallback below follows the same rule.
    extended.dwLength = sizeof extended;
    if (statusEx && statusEx(&extended)) {
        *status = {extended.ullTotalPhys, extended.ullAvailPhys, extended.ullTotalVirtual,
                   extended.ullAvailVirtual};
        return;
    }
    MEMORYSTATUS basic{};
    basic.dwLength = sizeof basic;
    GlobalMemoryStatus(&basic);
    // Kept to the low 32 bits, as the older call reports them.
    *status = {static_cast<u32>(basic.dwTotalPhys), static_cast<u32>(basic.dwAvailPhys),
               static_cast<u32>(basic.dwTotalVirtual), static_cast<u32>(basic.dwAvailVirtual)};
}

// When both version queries fail, the record keeps its default platform and version, but
// recordKind and wordBits are already filled in.
void GetPlatformInfo(SPlatformInfo* info) {
    if (!info)
        return;
    *info = {};
    info->recordKind = kPlatformRecordKind;
    info->wordBits = sizeof(void*) * 8;

    OSVERSIONINFOEXA version{};
    version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    bool extended = true;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // The extended record starts with the same fields as the plain one, so one variable serves
    // both queries and the size field tells Windows how much it may write.
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version))) {
        version = {};
        version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        // wProductType lies outside the plain record and is not filled by the second query, so the
        // server test below must not rely on it.
        extended = false;
        if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version)))
            return;
    }
#pragma GCC diagnostic pop
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        info->platform =
            version.dwMajorVersion >= 6 && extended && version.wProductType != VER_NT_WORKSTATION
                ? kPlatformWindowsNTServer
                : kPlatformWindowsNT;
    } else {
        info->platform = kPlatformWindows9x;
    }
    // Major version in the high 16 bits, minor in the low 16: 6.1 becomes 0x00060001.
    info->version = (version.dwMajorVersion << 16) | (version.dwMinorVersion & 0xFFFF);
}

void* GetExportedFunction(const char16_t* name) {
    if (!name)
        return nullptr;
    // The first call has no buffer and only sizes the string that the second call fills.
    // GetProcAddress takes narrow names only, hence the conversion.
    const std::size_t needed = nbx::platform::WideToAnsi(name, -1, nullptr, 0);
    std::string ansi(needed, '\0');
    nbx::platform::WideToAnsi(name, -1, ansi.data(), needed);
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(nullptr), ansi.c_str()));
}

int ShowMessageOnHandle(const char16_t* text, const char16_t* caption, u32 kind,
                        void* windowHandle) {
    static constexpr UINT kStyles[] = {
        MB_OK | MB_ICONINFORMATION,       MB_OKCANCEL | MB_ICONQUESTION,
        MB_YESNO | MB_ICONQUESTION,       MB_YESNOCANCEL | MB_ICONQUESTION,
        MB_RETRYCANCEL | MB_ICONQUESTION, MB_ABORTRETRYIGNORE | MB_ICONQUESTION,
    };
    // Kinds 0 to 5 index the table; a larger kind gets a plain OK box without an icon.
    const UINT style = kind < 6 ? kStyles[kind] : MB_OK;
    switch (MessageBoxW(static_cast<HWND>(windowHandle), text ? AsWide(text) : L"",
                        caption ? AsWide(caption) : L"", style)) {
        case IDCANCEL:
            return kAnswerCancel;
        case IDYES:
            return kAnswerYes;
        case IDNO:
            return kAnswerNo;
        case IDRETRY:
            return kAnswerRetry;
        case IDABORT:
            return kAnswerAbort;
        case IDIGNORE:
            return kAnswerIgnore;
        default:  // IDOK, and 0 when no box could be shown
            return kAnswerOk;
    }
}

NBXError ExecuteProgram(const char16_t* target, const char16_t* program, const char16_t* directory,
                        u32 flags, int* result) {
    // `result`, when given, must have room for two ints: the flags and the exit code. Both are
    // cleared first, so an early failure leaves zeros.
    if (result)
        result[0] = result[1] = 0;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No error box of the shell's own: failure is reported by the result.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    if (flags & kExecuteNoConsole)
        info.fMask |= SEE_MASK_NO_CONSOLE;
    info.lpVerb = L"open";
    info.nShow = SW_SHOWNORMAL;
    info.lpDirectory = directory ? AsWide(directory) : nullptr;
    // The texts go to the shell as separate fields, never joined into one
    // command text here.
    if (program) {
        // With a program, `target` is its parameter text; without one, `target` is itself what the
        // shell opens.
        info.lpFile = AsWide(program);
        info.lpParameters = target ? AsWide(target) : nullptr;
    } else {
        if (!target)
            return NBX_FAILURE;
        info.lpFile = AsWide(target);
    }
    if (!ShellExecuteExW(&info))
        return NBX_FAILURE;

    if (result)
        result[0] |= kExecuteStarted;
    // The shell can succeed without giving a process handle, for instance when a running program
    // takes over the document. Both waits are then skipped and only kExecuteStarted is reported.
    if (info.hProcess) {
        if (flags & kExecuteWaitInputIdle)
            WaitForInputIdle(info.hProcess, INFINITE);
        if (flags & kExecuteWaitExit) {
            WaitForSingleObject(info.hProcess, INFINITE);
            DWORD code = 0;
            if (result && GetExitCodeProcess(info.hProcess, &code)) {
                result[0] |= kExecuteExitCodeValid;
                // The unsigned code is stored as an int, so 0xFFFFFFFF arrives as -1.
                result[1] = static_cast<int>(code);
            }
        }
        // SEE_MASK_NOCLOSEPROCESS leaves the handle to this function, waited on or not.
        CloseHandle(info.hProcess);
    }
    return NBX_SUCCESS;
}

NBXError ActivateGameWindow(const char16_t* title, const char16_t* className) {
    // An empty class name or title counts as absent: the class falls back to the game's own, and a
    // null title lets FindWindowW match any title.
    const char16_t* windowClass = className && *className ? className : kGameWindowClassName;
    const HWND window = FindWindowW(AsWide(windowClass), title && *title ? AsWide(title) : nullptr);
    if (!window)
        return NBX_FAILURE;
    // The return value tells only that a window was found; Windows may decline to bring it to the
    // front.
    SetForegroundWindow(window);
    return NBX_SUCCESS;
}

}  // namespace SSystem
