/*
 * Breaks into an attached debugger; without one, DebugBreak's exception could end the process.
 */
#include <windows.h>

#include "base/heap_platform.h"

namespace nbx::heap {

void BreakIntoDebugger() {
    if (IsDebuggerPresent())
        DebugBreak();
}

}  // namespace nbx::heap
