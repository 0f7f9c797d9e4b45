// Well-known folders on Windows: three system directory queries and values
// of the shell and uninstall registry keys.
#include <windows.h>

#include "base/platform/wide_cast.h"
#include "runtime/file/file.h"
#include "runtime/system/registry_key.h"

namespace SSystem {

namespace {

// Runs a directory query with a buffer as large as it asks for.
template <class Query>
SString QueryDirectory(Query query) {
    SString out;
    UINT size = MAX_PATH;
    for (int attempt = 0; attempt < 4; ++attempt) {
        char16_t* units = out.GetBuffer(static_cast<int>(size));
        if (!units)
            return SString();
        const UINT n = query(nbx::platform::AsWide(units), size + 1);
        if (n <= size) {
            out.ReleaseBuffer(static_cast<int>(n));
            return out;
        }
        size = n;  // too small: n counts the terminator too
    }
    return SString();
}

// False with the value's text in `out`; true (out unchanged) when the key
// cannot be opened.
[[nodiscard]] bool ReadRegistryText(SString& out, HKEY root, const SString& key,
                                    const char16_t* value) {
    SRegistryKey registry;
    // Reading only: asking for more than read access would fail for users
    // without the right to change the key.
    if (registry.Open(root, key.GetText(), KEY_READ) != NBX_SUCCESS)
        return true;
    out = registry.GetStringValue(value);
    return false;
}

bool Is(const char16_t* name, const char16_t* wanted) {
    return SString::CompareStrings(name, wanted) == 0;
}

}  // namespace

bool GetSpecialFolderPath(SString& out, const char16_t* name, const char16_t* appName) {
    if (!name)
        return true;
    const SString shellFolders(
        u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
    if (Is(name, u"Current")) {
        out = QueryDirectory(
            [](wchar_t* buffer, UINT size) { return GetCurrentDirectoryW(size, buffer); });
        return false;
    }
    if (Is(name, u"Windows")) {
        out = QueryDirectory(
            [](wchar_t* buffer, UINT size) { return GetWindowsDirectoryW(buffer, size); });
        return false;
    }
    if (Is(name, u"WindowsSystem")) {
        out = QueryDirectory(
            [](wchar_t* buffer, UINT size) { return GetSystemDirectoryW(buffer, size); });
        return false;
    }
    if (Is(name, u"WindowsStartMenu"))
        return ReadRegistryText(out, HKEY_CURRENT_USER, shellFolders, u"Programs");
    if (Is(name, u"WindowsDesktop"))
        return ReadRegistryText(out, HKEY_CURRENT_USER, shellFolders, u"Desktop");
    if (Is(name, u"AppData"))
        return ReadRegistryText(out, HKEY_CURRENT_USER, shellFolders, u"AppData");
    if (Is(name, u"WindowsCommonStartMenu"))
        return ReadRegistryText(out, HKEY_LOCAL_MACHINE, shellFolders, u"Common Programs");
    if (Is(name, u"WindowsProgramFiles"))
        return ReadRegistryText(out, HKEY_LOCAL_MACHINE,
                                SString(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion"),
                                u"ProgramFilesDir");
    if (Is(name, u"AppInstalled")) {
        SString key(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
        if (!key.Append(appName))
            return true;  // no room for the key: as an unreadable key
        return ReadRegistryText(out, HKEY_LOCAL_MACHINE, key, u"InstallLocation");
    }
    return true;
}

}  // namespace SSystem
