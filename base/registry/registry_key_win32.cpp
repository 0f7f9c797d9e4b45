// ERegistryKey over the wide registry functions.
#include <windows.h>

#include <string>
#include <vector>

#include "base/platform/platform.h"
#include "base/platform/wide_cast.h"
#include "base/registry/registry_key.h"

NBX_IMPLEMENT_CLASS(ERegistryKey, NBXObject);

namespace {

using nbx::platform::AsWide;

// Narrow text of the ANSI code page as UTF-16, as the ANSI calls convert it.
// A null text stays null (the key itself, or the default value).
struct WideText {
    explicit WideText(const char* text) : isNull(text == nullptr) {
        if (!text)
            return;
        units.resize(nbx::platform::AnsiToWide(text, -1, nullptr, 0));
        units.resize(nbx::platform::AnsiToWide(text, -1, units.data(), units.size()));
    }
    const wchar_t* Get() const { return isNull ? nullptr : nbx::platform::AsWide(units.c_str()); }
    bool isNull;
    std::u16string units;
};

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Reads a value whole. Its size is asked first (256 when that fails); the
// buffer holds two characters more, zeroed, so that a value stored without a
// terminator still ends within it. When the value has grown in between, the
// read is repeated with the size the system reports.
bool QueryValue(HKEY key, const wchar_t* name, std::vector<unsigned char>& data, DWORD& type) {
    DWORD size = 256;
    if (RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
        size = 256;
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (size > MAXDWORD - 2 * sizeof(wchar_t))
            return false;
        data.assign(size + 2 * sizeof(wchar_t), 0);
        DWORD read = size;
        const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, data.data(), &read);
        if (status == ERROR_SUCCESS) {
            data.resize(read);
            // Keep the zeroed tail: two NUL characters after the data.
            data.insert(data.end(), 2 * sizeof(wchar_t), 0);
            return true;
        }
        if (status != ERROR_MORE_DATA || read <= size)
            return false;
        size = read;
    }
    return false;
}

// The value's characters up to the first NUL: UTF-16 units for a string
// value, else the bytes as the wide call hands them out.
std::u16string WideValue(const std::vector<unsigned char>& data) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (!unit)
            break;
        text.push_back(unit);
    }
    return text;
}

}  // namespace

ERegistryKey::~ERegistryKey() {
    Close();
}

void ERegistryKey::Close() {
    if (open_ && RegCloseKey(key_) == ERROR_SUCCESS)
        open_ = 0;
}

NBXError ERegistryKey::Open(KeyHandle parent, const char* subkey, u32 access) {
    const WideText wide(subkey);
    Close();
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, wide.Get(), 0, access, &key) != ERROR_SUCCESS)
        return NBX_FAILURE;
    key_ = key;
    open_ = 1;
    return NBX_SUCCESS;
}

NBXError ERegistryKey::Open(KeyHandle parent, const char16_t* subkey, u32 access) {
    Close();
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, AsWide(subkey), 0, access, &key) != ERROR_SUCCESS)
        return NBX_FAILURE;
    key_ = key;
    open_ = 1;
    return NBX_SUCCESS;
}

NBXError ERegistryKey::SetStringValue(const char* name, const char* text) {
    const WideText wideName(name);
    const WideText wideText(text ? text : "");
    if (!open_)
        return NBX_FAILURE;
    const DWORD bytes = static_cast<DWORD>((wideText.units.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key_, wideName.Get(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(wideText.units.c_str()),
                          bytes) == ERROR_SUCCESS
               ? NBX_SUCCESS
               : NBX_FAILURE;
}

NBXError ERegistryKey::SetStringValue(const char16_t* name, const EWideString& text) {
    if (!open_)
        return NBX_FAILURE;
    // The text may hold a NUL of its own; like the narrow form, the value ends
    // at the first one.
    const char16_t* units = text.GetText();
    std::size_t length = 0;
    while (length < text.GetLength() && units[length])
        ++length;
    const std::u16string data(units, length);
    const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key_, AsWide(name), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(data.c_str()), bytes) == ERROR_SUCCESS
               ? NBX_SUCCESS
               : NBX_FAILURE;
}

EString ERegistryKey::GetStringValue(const char* name, const char* defaultText) {
    const WideText wideName(name);
    std::vector<unsigned char> data;
    DWORD type = REG_NONE;
    if (!open_ || !QueryValue(key_, wideName.Get(), data, type))
        return EString(defaultText);
    if (IsStringType(type)) {
        const std::u16string text = WideValue(data);
        EString result;
        result.Assign(text.c_str(), static_cast<i32>(text.size()));
        return result;
    }
    // Any other value: its bytes as narrow text, as the ANSI call returns them.
    std::size_t length = 0;
    while (length < data.size() && data[length])
        ++length;
    return EString(reinterpret_cast<const char*>(data.data()), static_cast<i32>(length));
}

EWideString ERegistryKey::GetStringValue(const char16_t* name, const char16_t* defaultText) {
    std::vector<unsigned char> data;
    DWORD type = REG_NONE;
    if (!open_ || !QueryValue(key_, AsWide(name), data, type))
        return EWideString(defaultText);
    const std::u16string text = WideValue(data);
    EWideString result;
    result.Assign(text.c_str(), static_cast<u32>(text.size()));
    return result;
}
