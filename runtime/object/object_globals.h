// The runtime layer's process-wide objects and the order of their lives.
//
// Objects built by static initialisation in one program are destroyed in the
// reverse order. The runtime layer fixes that order across files with
// construction priorities (lower builds earlier and is destroyed later; all
// of them are built before, and destroyed after, objects without a
// priority): the global notification server first, then the stream layer's
// process-wide files and openers, then the graphics layer's menu command
// table, which is therefore the first to go at exit.
#pragma once

#include "runtime/memory/array.h"
#include "runtime/object/object_notification.h"
#include "runtime/string/string.h"

#define NBX_INIT_PRIORITY(n) __attribute__((init_priority(n)))
#define NBX_INIT_PRIORITY_NOTIFICATION_SERVER 200
#define NBX_INIT_PRIORITY_STREAM_GLOBALS 300
#define NBX_INIT_PRIORITY_MENU_COMMAND_TABLE 400

namespace ZerovaGL {

// The command names of the engine's menus; the command id of the name at
// index i is 4096 + i. Read and written only inside
// SSystem::ProcessCriticalSection. At exit every name is deleted and the
// buffer freed.
extern SSystem::SObjectArray<SSystem::SString> ZGLWindowMenuCommandTable;

}  // namespace ZerovaGL
