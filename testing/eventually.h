// Waiting in a test for a condition that other threads make true: polled,
// so a test takes no longer than the condition needs, and bounded, so a
// condition that never comes fails the test instead of hanging it.
#pragma once

#include "base/platform/platform.h"

namespace nbx_test {

// True once the condition holds; false when it still does not after 30 s.
template <class Condition>
bool Eventually(Condition condition) {
    for (int i = 0; i < 30000; ++i) {
        if (condition())
            return true;
        nbx::platform::SleepMilliseconds(1);
    }
    return condition();
}

}  // namespace nbx_test
