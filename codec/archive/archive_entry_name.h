// The one check every consumer of archive entry names shares (extraction,
// the patch tool, archive mounting): a name taken from an archive must name
// exactly one entry inside the folder it is placed in.
#pragma once

#include <string>
#include <string_view>

namespace TAVIK {

// Longest name accepted, in UTF-16 units: the usual file-system limit for
// one path component.
inline constexpr std::size_t kMaxArchiveEntryNameUnits = 255;

// True for a non-empty name other than "." and ".." with no '/', '\', ':',
// no control character (below 0x20, or 0x7F), no unpaired surrogate, and at
// most kMaxArchiveEntryNameUnits units.
bool IsSafeArchiveEntryName(std::u16string_view name);

// True when a safe name can also be made as a file or folder of its own on
// Windows: no device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9,
// LPT0-9, with any extension), no trailing dot or blank (which the system
// drops, so two names would meet), none of < > " | ? *.
bool IsPortableArchiveEntryName(std::u16string_view name);

// Strict UTF-8 (overlong forms, encoded surrogates, values above U+10FFFF
// and cut sequences are refused), then IsSafeArchiveEntryName. `out` holds
// the name on success and is emptied on failure.
[[nodiscard]] bool DecodeArchiveEntryNameUTF8(std::string_view bytes, std::u16string& out);

// The ANSI code page to UTF-16, then IsSafeArchiveEntryName. Where the ANSI
// code page is UTF-8, the strict decoder above is used.
[[nodiscard]] bool DecodeArchiveEntryNameAnsi(std::string_view bytes, std::u16string& out);

}  // namespace TAVIK
