// Start-up of the runtime layer.
#pragma once

#include "base/types.h"

namespace SSystem {

// Creates the process-wide critical section and mutex and allocates the
// thread layer's thread-local slots. Nothing else in the runtime layer
// creates them. Idempotent and thread-safe; a program may call it first
// thing in main, and every file that includes this header also runs it
// from a static initializer so that static objects can use the runtime.
// False when an operating-system object could not be created.
[[nodiscard]] bool InitializeRuntime();

namespace runtime_detail {
// One per including file, constructed before that file's other statics.
struct RuntimeStartupCall {
    RuntimeStartupCall() {
        NBX_IGNORE_STATUS(InitializeRuntime(),
                          "a static initializer has nobody to tell; main may call it and check");
    }
};
static const RuntimeStartupCall runtimeStartupCall;
}  // namespace runtime_detail

}  // namespace SSystem
