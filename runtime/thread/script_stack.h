// The stack that a thread running scripts gets. The script machines' calls
// nest on the native stack (the interpreter's calls, compiled code that
// calls through the machine, call-backs that enter scripts again); the
// machine refuses a call past its bound or once the stack is nearly spent,
// so a thread sized for the bound lets a script reach it whatever the
// system's default thread size is. Every thread that runs scripts is made
// with this size: the programs' script runs (RunOnScriptStack), script
// threads of both languages, the thread stock (nested programs, sound
// feeders) and the threads of windows and dialogs whose listeners call
// scripts.
#pragma once

#include <functional>

#include "base/types.h"

namespace SSystem {

// Reserved, not committed: the pages come as the stack grows. The call
// bound's depth in every mode with room to spare, sanitizer frames
// included.
inline constexpr u32 kScriptStackBytes = 256u * 1024 * 1024;

// Runs `body` on a new thread with a stack of kScriptStackBytes and waits
// for its end. False when no such thread could be started: `body` did not
// run. The caller holds no lock that `body` needs.
[[nodiscard]] bool RunOnScriptStack(const std::function<void()>& body);

}  // namespace SSystem
