// The process-wide table of menu command names: the command id of the name
// at index i is 4096 + i. Ids are never released.
#pragma once

#include "base/types.h"
#include "runtime/string/string.h"

namespace ZerovaGL {

inline constexpr u32 kFirstMenuCommandId = 4096;

// The id of the name, registering it on first use; 0 for a null or empty
// name (or when memory runs out).
u32 RegisterMenuCommandName(const char16_t* name);
// The name of the id, or null. Names live until the process ends.
const SSystem::SString* MenuCommandNameFromId(u32 id);

}  // namespace ZerovaGL
