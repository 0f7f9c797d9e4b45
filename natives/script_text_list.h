// A list of texts in script memory: 8-byte text addresses up to a 0 entry
// (the file dialogs' filter pairs). Each text is copied; a text that does
// not map is empty, and an entry outside any block ends the list.
#pragma once

#include <vector>

#include "natives/native_binding.h"

namespace ULCZerova2 {

struct ScriptTextList {
    std::vector<SSystem::SString> texts;
    std::vector<const char16_t*> pointers;

    // The texts as a list of pointers ended by null; null for address 0.
    const char16_t* const* Read(Context* context, u64 address);
};

}  // namespace ULCZerova2
