// Library start-up and shut-down, and threads started as tasks of the
// library. A program starts the library once before anything else and closes
// it at the end; nested starts are counted and only the outermost pair acts.
#pragma once

#include "base/platform/export.h"
#include "base/types.h"

inline constexpr u32 NBX_LIBRARY_VERSION = 200864;

extern "C" {
NBX_EXPORT u32 vksGetLibraryVersion();
NBX_EXPORT void vksInitializeLibrary();
NBX_EXPORT void vksCloseLibrary();
// Nested per thread; the first start on a thread sets up its floating-point
// units and installs the unhandled-exception filter.
NBX_EXPORT void vksInitializeTask();
NBX_EXPORT void vksCloseTask();
}

// Libraries above the base library register the builders of their
// processor-dependent tables here (the codec library's cosine tables); the
// start-up runs it after the floating-point set-up and before the
// processor-change hook. Null removes it.
using NBXStartupTableHook = void (*)();
NBXStartupTableHook nbxSetStartupTableHook(NBXStartupTableHook hook);

// State for diagnostics and tests.
u32 nbxGetLibraryStartCount();
bool nbxIsLibrarySlotAllocated();
// The calling thread's task nesting count; 0 when it is no task.
u32 nbxGetTaskNesting();
