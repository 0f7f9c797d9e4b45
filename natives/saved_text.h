// Texts in the saved records of the wrappers: a u32 count of UTF-16 units
// (0xFFFFFFFF for a null text), then the units without terminator.
#pragma once

#include "runtime/file/stream.h"
#include "runtime/string/string.h"

namespace ULCZerova2 {

// Never reads or allocates more than the stream holds; false when the
// record is cut short or claims more.
[[nodiscard]] bool ReadSavedText(SSystem::SFileInterface* stream, SSystem::SString& out);
[[nodiscard]] bool WriteSavedText(SSystem::SFileInterface* stream, const SSystem::SString& text);

}  // namespace ULCZerova2
