// The game's uninstall entry in the registry, prepared and read through the
// wide registry calls (narrow tools such as "reg add" cannot spell the
// key's name under every code page). It lives in the registry's 32-bit
// view, where the game's installer puts it and where the patch tool looks.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace patch_tools {

inline constexpr const char16_t* kGameUninstallKey =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\くもまどのキツネ";
inline constexpr REGSAM kGameRegistryView = KEY_WOW64_32KEY;

// Creates the key when missing; true when it exists afterwards.
[[nodiscard]] bool CreateGameKey();
// Deletes the key with its values (lifting a restriction first); true when
// it is gone afterwards.
[[nodiscard]] bool DeleteGameKey();
bool GameKeyExists();
// Stores a REG_SZ value (the key is created when missing).
bool SetGameValue(const std::u16string& name, const std::u16string& text);
bool DeleteGameValue(const std::u16string& name);
// The value as text, or nothing when the key or the value is missing.
std::optional<std::u16string> GetGameValue(const std::u16string& name);
// Lets everyone open the key with no more than the given rights (plus the
// rights to read and change its security), as a restricted account would.
[[nodiscard]] bool RestrictGameKey(REGSAM allowed);
// Lifts the restriction: everyone may do everything with the key again.
[[nodiscard]] bool UnrestrictGameKey();

}  // namespace patch_tools
