// The heap chain check's one call that differs between systems: a breakpoint
// for a debugger that is watching, and nothing at all when none is.
#pragma once

namespace nbx::heap {

// Stops in the attached debugger, if there is one; returns at once otherwise.
void BreakIntoDebugger();

}  // namespace nbx::heap
