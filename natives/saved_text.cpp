/*
 * Saves a string as a 32-bit length followed by UTF-16 units, and reads it back.
 */
#include "natives/saved_text.h"

#include <vector>

#include "vm/object/stream_io.h"

namespace ULCZerova2 {

bool ReadSavedText(SSystem::SFileInterface* stream, SSystem::SString& out) {
    out = SSystem::SString();
    u32 length = 0;
    if (!ReadU32(stream, length))
        return false;
    // Both lengths carry no units and give an empty string.
    if (length == 0xFFFFFFFF || length == 0)
        return true;
    // Held against the stream before anything is allocated for it.
    const u64 left = RemainingBytes(stream);
    // The cap keeps length * 2 within 32 bits: 0x3FFFFFFF units make 0x7FFFFFFE bytes. A stream of
    // unknown size skips the second test.
    if (length > 0x3FFFFFFF || (left != kUnknownRemaining && u64{length} * 2 > left))
        return false;
    std::vector<char16_t> units(length);
    if (!ReadExact(stream, units.data(), length * 2))
        return false;
    out = SSystem::SString(units.data(), static_cast<int>(length));
    return true;
}

bool WriteSavedText(SSystem::SFileInterface* stream, const SSystem::SString& text) {
    const u32 length = text.GetLength();
    return WriteU32(stream, length) &&
           (length == 0 || WriteExact(stream, text.GetText(), length * 2));
}

}  // namespace ULCZerova2
