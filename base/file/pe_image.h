// The parts of a PE image (both the 32-bit and the 64-bit form) that the
// executable resource reader walks: header offsets, section-table entries,
// resource directories, entries, names and data entries. Everything is
// little-endian and decoded byte by byte, so hostile images cannot cause
// misaligned or out-of-range reads as long as callers check lengths first.
#pragma once

#include "base/byte_order.h"
#include "base/types.h"

namespace nbx::pe {

inline constexpr u32 kDosHeaderSize = 64;
inline constexpr u32 kSignatureOffsetField = 60;
// The image must hold at least this much from the signature on.
inline constexpr u32 kMinimumBytesFromSignature = 228;
inline constexpr u32 kSignatureSize = 4;
inline constexpr u32 kFileHeaderSize = 20;
inline constexpr u32 kFileHeaderSectionCount = 2;
inline constexpr u32 kFileHeaderOptionalSize = 16;
inline constexpr u32 kSectionHeaderSize = 40;
inline constexpr u32 kDirectorySize = 16;
inline constexpr u32 kDirectoryEntrySize = 8;
inline constexpr u32 kDataEntrySize = 16;
inline constexpr u32 kHighBit = 0x80000000u;
inline constexpr u32 kOffsetMask = 0x7FFFFFFFu;

inline u16 LoadU16(const u8* p) {
    return nbxLoadLE16(p);
}
inline u32 LoadU32(const u8* p) {
    return nbxLoadLE32(p);
}

// True for the four bytes "PE\0\0".
bool IsSignature(const u8* bytes);

// The fields of a 40-byte section-table entry that the reader uses.
struct SectionHeader {
    u8 name[8];
    u32 virtualAddress;
    u32 sizeOfRawData;
    u32 pointerToRawData;
};
SectionHeader ParseSectionHeader(const u8* bytes);
// True when the 8-byte name is ".rsrc" followed by three zero bytes.
bool IsResourceSection(const SectionHeader& section);

// A resource directory's header: the named entries come first, then the
// numbered ones, 8 bytes each, right after the 16-byte header.
inline u32 DirectoryEntryCount(const u8* header) {
    return static_cast<u32>(LoadU16(header + 12)) + LoadU16(header + 14);
}

struct DirectoryEntry {
    u32 nameOrId;  // high bit: offset of a counted name, else a number
    u32 offset;    // of a subdirectory (high bit set) or a data entry
};
inline DirectoryEntry ParseDirectoryEntry(const u8* bytes) {
    return {LoadU32(bytes), LoadU32(bytes + 4)};
}

struct DataEntry {
    u32 relativeVirtualAddress;
    u32 size;
};
inline DataEntry ParseDataEntry(const u8* bytes) {
    return {LoadU32(bytes), LoadU32(bytes + 4)};
}

// Where a data entry's bytes start, counted from the start of the section's
// raw data; false when the address lies below the section, which would
// otherwise wrap around to an unrelated offset.
[[nodiscard]] bool DataOffsetInSection(const SectionHeader& section, u32 relativeVirtualAddress,
                                       u32* offsetInSection);

// Equality of a stored name (count UTF-16 units, little-endian, possibly
// unaligned) with a NUL-terminated text, exactly as the wide string's
// case-sensitive comparison finds them equal: a text ends at its terminator,
// and a terminator stored in the name ends the name there too. Reads at
// most min(count, length of text + 1) units of either side.
bool StoredNameEquals(const u8* units, u32 count, const char16_t* text);

}  // namespace nbx::pe
