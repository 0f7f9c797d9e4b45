/*
 * Finds the low end of the calling thread's stack from its pthread attributes, with a failure of
 * either query reported as 0.
 */
#include <pthread.h>

#include <cstddef>

#include "runtime/thread/thread_stack.h"

namespace SSystem {

std::uintptr_t CurrentThreadStackLow() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return 0;
    void* low = nullptr;
    std::size_t size = 0;
    const int failed = pthread_attr_getstack(&attributes, &low, &size);
    // A filled attribute object must be destroyed even when the stack query failed, so the result
    // is kept first and judged afterwards.
    pthread_attr_destroy(&attributes);
    return failed ? 0 : reinterpret_cast<std::uintptr_t>(low);
}

}  // namespace SSystem
