/*
 * Writes wine settings under the current user's registry key and, when one of them changed, runs
 * the program again so that a fresh process reads them. The setters return true only for a value
 * written by that very call, and this ends the chain: the second run finds the values in place,
 * changes nothing and goes on to its tests.
 */
#include <windows.h>

#include "base/platform/wide_cast.h"
#include "testing/process_start.h"
#include "testing/wine_settings.h"

namespace nbx_test {

namespace {

using nbx::platform::AsWide;

// Sets a REG_SZ value under HKEY_CURRENT_USER unless it already holds the
// text; true when it was written.
bool SetUserValue(const std::u16string& path, const std::u16string& name,
                  const std::u16string& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, AsWide(path), 0, nullptr, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    wchar_t current[128] = {};
    // One unit is held back, so the zeroed buffer stays terminated even when the stored value has
    // no null. A value too long for it fails the query and counts as different.
    DWORD size = sizeof current - sizeof(wchar_t);
    DWORD type = 0;
    const bool same = RegQueryValueExW(key, AsWide(name), nullptr, &type,
                                       reinterpret_cast<BYTE*>(current), &size) == ERROR_SUCCESS &&
                      type == REG_SZ && text == nbx::platform::AsUnits(current);
    bool written = false;
    if (!same) {
        // The size is in bytes and includes the null: "N" takes 4.
        written = RegSetValueExW(
                      key, AsWide(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return written;
}

int CALLBACK NoteFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    // Zero stops the enumeration, as one match is enough.
    return 0;
}

// This program's file name, without its folder.
std::u16string ProgramName() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::u16string program(nbx::platform::AsUnits(path));
    // Without a slash, npos + 1 wraps to 0 and the whole string is kept.
    return program.substr(program.find_last_of(u"\\/") + 1);
}

// Runs this program again with its own command line; its exit code.
UINT RunAgain() {
    std::wstring commandLine = GetCommandLineW();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!StartProcess(nullptr, commandLine, TRUE, 0, nullptr, startup, process))
        return 1;
    WaitForSingleObject(process.hProcess, INFINITE);
    // Stays 1 when the exit code can't be read, so that this doesn't pass for success.
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return code;
}

}  // namespace

bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function; the one of Windows does not.
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

bool UnmanageWindowsUnderWine(const std::u16string& programName) {
    if (!RunningUnderWine())
        return false;
    return SetUserValue(u"Software\\Wine\\AppDefaults\\" + programName + u"\\X11 Driver",
                        u"Managed", u"N");
}

bool ReplaceMissingFontUnderWine(const std::u16string& face, const std::u16string& replacement) {
    // The face name field holds LF_FACESIZE units with its null, so 31 is the longest name that
    // fits.
    if (!RunningUnderWine() || face.size() >= LF_FACESIZE)
        return false;
    const std::u16string replacements = u"Software\\Wine\\Fonts\\Replacements";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, AsWide(replacements), 0, KEY_QUERY_VALUE, &key) ==
        ERROR_SUCCESS) {
        // An existing entry is kept whatever family it names.
        const bool listed = RegQueryValueExW(key, AsWide(face), nullptr, nullptr, nullptr,
                                             nullptr) == ERROR_SUCCESS;
        RegCloseKey(key);
        if (listed)
            return false;
    }
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    // copy adds no null; the zeroed structure supplies it.
    face.copy(nbx::platform::AsUnits(wanted.lfFaceName), face.size());
    bool installed = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &wanted, &NoteFamily, reinterpret_cast<LPARAM>(&installed), 0);
    ReleaseDC(nullptr, screen);
    return !installed && SetUserValue(replacements, face, replacement);
}

void PrepareWineForWindowTests(const std::vector<FontReplacement>& fonts) {
    if (!RunningUnderWine())
        return;
    bool changed = UnmanageWindowsUnderWine(ProgramName());
    for (const FontReplacement& font : fonts)
        changed |= ReplaceMissingFontUnderWine(font.face, font.replacement);
    if (changed)
        ExitProcess(RunAgain());
}

}  // namespace nbx_test
