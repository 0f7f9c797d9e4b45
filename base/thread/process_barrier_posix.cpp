// The process-wide barrier on Linux: membarrier's private expedited command,
// which interrupts every processor running a thread of this process.
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/thread/process_barrier.h"

namespace {

bool Register() {
    const long commands = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
    if (commands < 0 || (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0)
        return false;
    return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

}  // namespace

bool nbxProcessWideBarrierAvailable() {
    static const bool available = Register();
    return available;
}

bool nbxProcessWideBarrier() {
    return nbxProcessWideBarrierAvailable() &&
           syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
}
