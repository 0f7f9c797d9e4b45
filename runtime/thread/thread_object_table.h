// Each runtime thread's table of named objects: entries {name, object}
// sorted by name. The table holds no ownership of the objects; the thread
// entry frees the table (entries and names) when the thread ends.
#pragma once

#include "base/object/object.h"

namespace SSystem {

// The object registered under `name` for the calling thread, or null.
NBXObject* GetThreadObject(const char16_t* name);
// Registers (or with a null object removes) an entry of the calling
// thread's table. False when the table cannot be allocated.
[[nodiscard]] bool SetThreadObject(const char16_t* name, NBXObject* object);
// The object registered under "ZGLObjectSavingMapper", or null.
NBXObject* GetThreadObjectSavingMapper();
// Frees the calling thread's table, not the objects in it.
void FreeThreadObjectTable();

}  // namespace SSystem
