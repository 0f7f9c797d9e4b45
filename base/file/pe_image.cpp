/*
 * Decodes and compares small pieces of a PE image in memory. Nothing here checks the size of the
 * input, so callers must do so first.
 */
#include "base/file/pe_image.h"

#include <cstring>

namespace nbx::pe {

bool IsSignature(const u8* bytes) {
    return bytes[0] == 'P' && bytes[1] == 'E' && bytes[2] == 0 && bytes[3] == 0;
}

SectionHeader ParseSectionHeader(const u8* bytes) {
    SectionHeader section;
    std::memcpy(section.name, bytes, sizeof section.name);
    section.virtualAddress = LoadU32(bytes + 12);
    section.sizeOfRawData = LoadU32(bytes + 16);
    section.pointerToRawData = LoadU32(bytes + 20);
    return section;
}

bool IsResourceSection(const SectionHeader& section) {
    static const u8 kName[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
    return std::memcmp(section.name, kName, sizeof kName) == 0;
}

// Address 0x3010 in a section at 0x3000 gives offset 0x10. Only the lower bound is tested; the
// section's end is left to the caller.
bool DataOffsetInSection(const SectionHeader& section, u32 relativeVirtualAddress,
                         u32* offsetInSection) {
    if (relativeVirtualAddress < section.virtualAddress)
        return false;
    *offsetInSection = relativeVirtualAddress - section.virtualAddress;
    return true;
}

bool StoredNameEquals(const u8* units, u32 count, const char16_t* text) {
    for (u32 i = 0; i < count; ++i) {
        const char16_t stored = LoadU16(units + 2 * static_cast<std::size_t>(i));
        if (stored != text[i])
            return false;
        if (text[i] == 0)
            return true;  // both end here
    }
    // Reached when all count units matched without a terminator, so text[count] is still readable:
    // "abc" against "abcd" fails here.
    return text[count] == 0;
}

}  // namespace nbx::pe
