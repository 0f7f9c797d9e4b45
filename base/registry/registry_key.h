// One open key of the Windows registry (Windows only).
//
// The narrow operations take texts in the ANSI code page and behave as the
// ANSI registry calls; internally they go through the wide calls, and wide
// overloads reach key and value names that the code page cannot spell.
#pragma once

#include "base/object/object.h"
#include "base/string/string.h"
#include "base/types.h"

struct HKEY__;

class ERegistryKey : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    using KeyHandle = HKEY__*;

    ERegistryKey() = default;
    ~ERegistryKey() override;
    ERegistryKey(const ERegistryKey&) = delete;
    ERegistryKey& operator=(const ERegistryKey&) = delete;

    // Closes a key that is still open, then opens the subkey of the parent
    // with the given access mask: 0 opened, 1 failed (the object is then not
    // open, unless the old key could not be closed).
    [[nodiscard]] NBXError Open(KeyHandle parent, const char* subkey, u32 access);
    [[nodiscard]] NBXError Open(KeyHandle parent, const char16_t* subkey, u32 access);
    // Closes an open key; it stays marked open when the system cannot close it.
    void Close();
    bool IsOpen() const { return open_ != 0; }
    KeyHandle GetKey() const { return key_; }

    // Writes the text as a REG_SZ value with its terminating NUL (a null text
    // counts as empty): 0 written, 1 failed.
    [[nodiscard]] NBXError SetStringValue(const char* name, const char* text);
    [[nodiscard]] NBXError SetStringValue(const char16_t* name, const EWideString& text);

    // The value as text, cut at its first NUL; the default text (null: empty)
    // when it cannot be read. The type is not checked: a string value is
    // converted, the bytes of any other value are taken as they are.
    EString GetStringValue(const char* name, const char* defaultText);
    EWideString GetStringValue(const char16_t* name, const char16_t* defaultText);

private:
    KeyHandle key_ = nullptr;
    u32 open_ = 0;
};
