// The process-wide barrier on Windows: not offered. FlushProcessWriteBuffers
// is an empty stub under wine, and a page-protection change as a stand-in
// left a script thread test hanging there now and then; threads fence
// themselves instead (a locked change on their own word).
#include "base/thread/process_barrier.h"

bool nbxProcessWideBarrierAvailable() {
    return false;
}

bool nbxProcessWideBarrier() {
    return false;
}
