// The joystick counters between threads: a script thread asks whether a
// button is held, without the graphics lock, while the window's thread
// presses and releases it under the lock. Run under ThreadSanitizer, a
// counter that is not read and written atomically is reported here.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sprite/virtual_input/virtual_input.h"

namespace {

using ZerovaGL::ZGLVirtualInput;

TEST(VirtualInputThreads, CountersAreReadWhileAnotherThreadPresses) {
    ZGLVirtualInput input;
    input.SetInputQueueLimit(1);
    const ZGLVirtualInput::InputEvent button{ZGLVirtualInput::deviceJoyStick, 1, 9, {}};
    constexpr u32 kPresses = 2000;
    std::atomic<bool> done{false};
    u32 lastSeen = 0;
    bool countWentBack = false;
    std::thread reader([&] {
        while (!done.load()) {
            static_cast<void>(input.IsJoyButtonPushing(9, 1));
            const u32 seen = input.GetJoyButtonPushed(9, 1);
            countWentBack = countWentBack || seen < lastSeen;
            lastSeen = seen;
        }
    });
    for (u32 i = 0; i < kPresses; ++i) {
        input.PressInputEvent(button);
        input.ReleaseInputEvent(button);
    }
    done = true;
    reader.join();
    EXPECT_FALSE(countWentBack);
    EXPECT_EQ(input.GetJoyButtonPushed(9, 1), kPresses);
    EXPECT_FALSE(input.IsJoyButtonPushing(9, 1));
}

}  // namespace
