#include "testing/stock_threads.h"

#include "runtime/thread/process_locks.h"
#include "runtime/thread/thread.h"
#include "testing/eventually.h"

namespace nbx_test {

using SSystem::SThread;

u32 IdleStockThreads() {
    SSystem::SCriticalSectionLock guard(SSystem::ProcessCriticalSection);
    return SThread::IdleStockThreadCount;
}

bool StockIsQuiet() {
    // Threads are created and put back in the list under the lock, and
    // deletions only lower the live count: equal counts mean every live
    // stock thread is parked in the list.
    SSystem::SCriticalSectionLock guard(SSystem::ProcessCriticalSection);
    return SSystem::thread_detail::LiveStockThreads() ==
           static_cast<int>(SThread::IdleStockThreadCount);
}

bool EndAllStockThreads() {
    if (!Eventually(StockIsQuiet))
        return false;
    // Each end request takes an idle thread, waits for its end and deletes
    // its record (or leaves a slow thread to free itself).
    while (IdleStockThreads() > 0) {
        if (SThread::RunOnStockThread(nullptr, nullptr) != nullptr)
            return false;
    }
    return Eventually([] { return SSystem::thread_detail::LiveStockThreads() == 0; });
}

}  // namespace nbx_test
