/*
 * Reads and writes string values under one fixed HKEY_LOCAL_MACHINE key and changes who may open
 * it. Functions working on an existing key go through OpenGameKey, ask for just the right they
 * need and close the handle before returning. No handle outlives a call, so the key and its access
 * list are the only shared state.
 */
#include "patch/tools/registry_entry.h"
#include "base/platform/wide_cast.h"
#include "base/types.h"

#include <aclapi.h>

#include <vector>

namespace patch_tools {

namespace {

using nbx::platform::AsWide;

HKEY OpenGameKey(REGSAM access) {
    HKEY key = nullptr;
    // A missing key and a refused right both give null, so callers cannot tell them apart.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, AsWide(kGameUninstallKey), 0, access | kGameRegistryView,
                      &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

// Replaces the key's access list; null stands for no list at all, which
// lets everybody do everything.
[[nodiscard]] bool SetDacl(PACL acl) {
    HKEY key = OpenGameKey(WRITE_DAC);
    if (!key)
        return false;
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    // The descriptor only points at the list, so the list must live until RegSetKeySecurity has
    // returned.
    SetSecurityDescriptorDacl(&descriptor, acl != nullptr, acl, FALSE);
    const LSTATUS status = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

}  // namespace

bool CreateGameKey() {
    HKEY key = nullptr;
    // An existing key is opened rather than replaced, so its values survive repeated calls.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, AsWide(kGameUninstallKey), 0, nullptr, 0,
                        KEY_ALL_ACCESS | kGameRegistryView, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool GameKeyExists() {
    // READ_CONTROL stays granted under every restriction made here.
    HKEY key = OpenGameKey(READ_CONTROL);
    if (!key)
        return false;
    RegCloseKey(key);
    return true;
}

bool DeleteGameKey() {
    if (!GameKeyExists())
        return true;
    // A restricted key may not grant the right to delete, so the access list goes first.
    NBX_IGNORE_STATUS(UnrestrictGameKey(),
                      "a key that stays locked is not deleted, and the result below says so");
    // The status is not needed because the key is looked up again afterwards. Windows refuses to
    // delete a key that has subkeys, which then gives false.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, AsWide(kGameUninstallKey), kGameRegistryView, 0);
    return !GameKeyExists();
}

bool SetGameValue(const std::u16string& name, const std::u16string& text) {
    if (!CreateGameKey())
        return false;
    HKEY key = OpenGameKey(KEY_SET_VALUE);
    if (!key)
        return false;
    // REG_SZ data includes its terminating zero: "abc" is stored as (3 + 1) * 2 = 8 bytes.
    const LSTATUS status = RegSetValueExW(key, AsWide(name.c_str()), 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(text.c_str()),
                                          static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

bool DeleteGameValue(const std::u16string& name) {
    HKEY key = OpenGameKey(KEY_SET_VALUE);
    if (!key)
        return false;
    const LSTATUS status = RegDeleteValueW(key, AsWide(name.c_str()));
    RegCloseKey(key);
    // A value that was already missing counts as deleted, but a missing key has returned false
    // above.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

std::optional<std::u16string> GetGameValue(const std::u16string& name) {
    HKEY key = OpenGameKey(KEY_QUERY_VALUE);
    if (!key)
        return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    std::optional<std::u16string> result;
    // With no buffer, the call only reports the size in bytes.
    if (RegQueryValueExW(key, AsWide(name.c_str()), nullptr, &type, nullptr, &size) ==
        ERROR_SUCCESS) {
        // Stored text may lack its terminating zero, so two zero units follow the data: 8 bytes
        // give 8 / 2 + 2 = 6 units. The spare units also cover an odd byte count.
        std::vector<char16_t> data(size / sizeof(char16_t) + 2, u'\0');
        DWORD got = size;
        if (RegQueryValueExW(key, AsWide(name.c_str()), nullptr, &type,
                             reinterpret_cast<BYTE*>(data.data()), &got) == ERROR_SUCCESS)
            result = std::u16string(data.data());
    }
    RegCloseKey(key);
    return result;
}

bool RestrictGameKey(REGSAM allowed) {
    EXPLICIT_ACCESSW access{};
    // READ_CONTROL keeps GameKeyExists working, and WRITE_DAC lets SetDacl lift the restriction
    // later.
    access.grfAccessPermissions = allowed | READ_CONTROL | WRITE_DAC;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    access.Trustee.ptstrName = const_cast<wchar_t*>(L"EVERYONE");
    PACL acl = nullptr;
    if (SetEntriesInAclW(1, &access, nullptr, &acl) != ERROR_SUCCESS)
        return false;
    const bool done = SetDacl(acl);
    // SetEntriesInAclW allocated the list; it is freed only once SetDacl has applied it.
    LocalFree(acl);
    return done;
}

bool UnrestrictGameKey() {
    return SetDacl(nullptr);
}

}  // namespace patch_tools
