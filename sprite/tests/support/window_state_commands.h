// The commands a window sends by itself when it gains or loses activation
// or changes size. On a display shared with other programs they arrive at
// any moment, so a test that counts the commands it caused sets them aside.
#pragma once

#include "graphics/window/core/window_listeners.h"
#include "runtime/string/string.h"

namespace sprite_test {

inline bool IsWindowStateCommand(const SSystem::SString& command) {
    for (const char16_t* own : {ZerovaGL::kCommandWindowActive, ZerovaGL::kCommandWindowInactive,
                                ZerovaGL::kCommandWindowSizeChanged}) {
        if (command.CompareWide(own) == 0)
            return true;
    }
    return false;
}

}  // namespace sprite_test
