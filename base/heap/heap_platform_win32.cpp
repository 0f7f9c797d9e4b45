/*
 * Stops in an attached debugger and does nothing when none is attached.
 */
#include <windows.h>

#include "base/heap/heap_platform.h"

namespace nbx::heap {

void BreakIntoDebugger() {
    if (IsDebuggerPresent())
        DebugBreak();
}

}  // namespace nbx::heap
