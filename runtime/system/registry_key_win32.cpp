// SRegistryKey on the wide registry functions.
#include <windows.h>

#include "base/platform/wide_cast.h"
#include "runtime/object/allocator_hooks.h"
#include "runtime/system/registry_key.h"

namespace SSystem {

NBX_IMPLEMENT_CLASS(SSystem::SRegistryKey, NBXObject);

namespace {

using nbx::platform::AsWide;

// Buffer size in UTF-16 units, the terminator included.
constexpr u32 kNameUnits = 1024;

}  // namespace

SRegistryKey::~SRegistryKey() {
    Close();
}

// The flag guards RegCloseKey and is cleared here, so a second call, such as the destructor's
// after a failed Open, does nothing.
void SRegistryKey::Close() {
    if (isOpen)
        RegCloseKey(static_cast<HKEY>(key));
    key = nullptr;
    isOpen = false;
}

NBXError SRegistryKey::Open(void* root, const char16_t* path, u32 access) {
    Close();
    // The handle stays in a local until the call succeeds, so a failed Open leaves the object
    // closed.
    HKEY opened = nullptr;
    if (RegOpenKeyExW(static_cast<HKEY>(root), path ? AsWide(path) : nullptr, 0, access, &opened) !=
        ERROR_SUCCESS)
        return NBX_FAILURE;
    key = opened;
    isOpen = true;
    return NBX_SUCCESS;
}

namespace {

// Calls enumerate(index, buffer, &units) for 0, 1, 2 ... and appends each
// accepted name, until the call refuses an index.
template <class Enumerate>
void EnumerateNames(SObjectArray<SString>& names, Enumerate enumerate) {
    SArray<char16_t> buffer;
    if (!buffer.SetLength(kNameUnits))
        return;
    for (DWORD index = 0;; ++index) {
        // Goes in as the buffer size and comes back as the name's length without terminator, so it
        // must be reset for each index.
        DWORD units = kNameUnits;
        // Any error ends the list: no more entries, but also a name too long for the buffer.
        if (enumerate(index, nbx::platform::AsWide(buffer.GetData()), &units) != ERROR_SUCCESS)
            break;
        if (units >= kNameUnits)
            break;
        if (names.Add(new (std::nothrow) SString(buffer.GetData(), static_cast<int>(units))) < 0)
            break;  // out of memory: the list ends here
    }
}

}  // namespace

NBXError SRegistryKey::EnumSubKeys(SObjectArray<SString>& names) {
    // A closed key counts as having no names: `names` stays untouched and the result is still
    // success.
    if (!isOpen)
        return NBX_SUCCESS;
    const HKEY handle = static_cast<HKEY>(key);
    EnumerateNames(names, [handle](DWORD index, wchar_t* name, DWORD* units) {
        return RegEnumKeyExW(handle, index, name, units, nullptr, nullptr, nullptr, nullptr);
    });
    return NBX_SUCCESS;
}

NBXError SRegistryKey::EnumValueNames(SObjectArray<SString>& names) {
    if (!isOpen)
        return NBX_SUCCESS;
    const HKEY handle = static_cast<HKEY>(key);
    EnumerateNames(names, [handle](DWORD index, wchar_t* name, DWORD* units) {
        DWORD type = 0;
        return RegEnumValueW(handle, index, name, units, nullptr, &type, nullptr, nullptr);
    });
    return NBX_SUCCESS;
}

// Asks for the size first, then for the data. The value's type is not checked; its bytes are
// simply taken as UTF-16.
SString SRegistryKey::GetStringValue(const char16_t* name) {
    if (!isOpen)
        return SString();
    const HKEY handle = static_cast<HKEY>(key);
    DWORD bytes = 0;
    if (RegQueryValueExW(handle, name ? AsWide(name) : nullptr, nullptr, nullptr, nullptr,
                         &bytes) != ERROR_SUCCESS)
        return SString();
    // Two spare units: room for a terminator after an odd or unterminated
    // value.
    const std::size_t capacity = static_cast<std::size_t>(bytes) / 2 + 2;
    auto* text = static_cast<char16_t*>(nbx_stub_malloc(capacity * sizeof(char16_t)));
    if (!text)
        return SString();
    // Tells the call how much it may write. A value that grew since the size query fails here and
    // gives the empty string.
    DWORD readBytes = bytes;
    SString result;
    if (RegQueryValueExW(handle, name ? AsWide(name) : nullptr, nullptr, nullptr,
                         reinterpret_cast<BYTE*>(text), &readBytes) == ERROR_SUCCESS &&
        readBytes <= bytes) {
        // An odd last byte is dropped: 5 bytes are 2 units.
        const std::size_t units = readBytes / 2;
        std::size_t end = 0;
        while (end < units && text[end])
            ++end;
        // `end` is at most bytes / 2, so this write stays inside the spare units. A list of
        // strings gives only its first one.
        text[end] = 0;
        result = SString(text, static_cast<int>(end));
    }
    nbx_stub_free(text);
    return result;
}

}  // namespace SSystem
