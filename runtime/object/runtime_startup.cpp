// Start-up of the runtime layer: the process-wide locks and the thread
// layer's slots are created here and nowhere else, once per process.
#include "runtime/object/runtime_startup.h"

#include "runtime/thread/thread.h"

namespace SSystem {

namespace runtime_detail {
[[nodiscard]] bool CreateProcessLocks();
}  // namespace runtime_detail

bool InitializeRuntime() {
    // A function-local static gives one thread-safe, idempotent run; the
    // objects live for the rest of the process (threads may still use them
    // while it exits).
    static const bool created = [] {
        const bool locks = runtime_detail::CreateProcessLocks();
        const bool slots = AllocateThreadSlots();
        return locks && slots;
    }();
    return created;
}

}  // namespace SSystem
