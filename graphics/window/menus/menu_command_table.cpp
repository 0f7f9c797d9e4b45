// Menu command names and their ids.
#include "graphics/window/menus/menu_command_table.h"

#include <new>

#include "runtime/object/object_globals.h"
#include "runtime/thread/process_locks.h"

namespace ZerovaGL {

u32 RegisterMenuCommandName(const char16_t* name) {
    if (!name || !*name)
        return 0;
    // The lock covers the search and the Add together, so two threads registering the same new
    // name cannot both miss it and give it two ids.
    SSystem::SCriticalSectionLock guard(SSystem::ProcessCriticalSection);
    auto& table = ZGLWindowMenuCommandTable;
    for (u32 i = 0; i < table.GetLength(); ++i) {
        if (table.GetAt(i)->CompareWide(name) == 0)
            return kFirstMenuCommandId + i;
    }
    auto* entry = new (std::nothrow) SSystem::SString(name);
    if (!entry)
        return 0;
    // A failed Add deletes the entry itself.
    const int index = table.Add(entry);
    if (index < 0)
        return 0;
    // The first name gets 4096 and the third, at index 2, gets 4098.
    return kFirstMenuCommandId + static_cast<u32>(index);
}

const SSystem::SString* MenuCommandNameFromId(u32 id) {
    SSystem::SCriticalSectionLock guard(SSystem::ProcessCriticalSection);
    // The subtraction is unsigned, so an id below 4096 wraps to a huge index (5 gives 4294963205)
    // and the one length test refuses it too.
    const u32 index = id - kFirstMenuCommandId;
    return index < ZGLWindowMenuCommandTable.GetLength() ? ZGLWindowMenuCommandTable.GetAt(index)
                                                         : nullptr;
}

}  // namespace ZerovaGL
