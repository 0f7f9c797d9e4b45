// SRegistryKey: a read-only view of one Windows registry key with UTF-16
// names (Windows builds only). Belongs to one thread at a time.
#pragma once

#include "base/object/object.h"
#include "base/types.h"
#include "runtime/memory/array.h"
#include "runtime/string/string.h"

namespace SSystem {

class SRegistryKey : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    SRegistryKey() = default;
    ~SRegistryKey() override;
    SRegistryKey(const SRegistryKey&) = delete;
    SRegistryKey& operator=(const SRegistryKey&) = delete;

    // `root` is an HKEY (e.g. HKEY_CURRENT_USER); `access` a REGSAM mask.
    // A key already open is closed first. 0 opened, 1 failed (then closed).
    [[nodiscard]] NBXError Open(void* root, const char16_t* path, u32 access);
    bool IsOpen() const { return isOpen; }

    // Append the names of the sub-keys / values to `names` (nothing is
    // removed from it); names of 1024 units or more end the list. Return 0.
    [[nodiscard]] NBXError EnumSubKeys(SObjectArray<SString>& names);
    [[nodiscard]] NBXError EnumValueNames(SObjectArray<SString>& names);

    // The value read as UTF-16 text up to its first 0 unit (or all of it);
    // the empty (null) string when it is missing or cannot be read.
    SString GetStringValue(const char16_t* name);

private:
    void Close();

    void* key = nullptr;
    bool isOpen = false;
};

}  // namespace SSystem
