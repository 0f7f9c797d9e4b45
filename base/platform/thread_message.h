// A thread's message: the Win32 MSG on Windows. Elsewhere a message of the
// thread's own queue with the same first fields (no window system exists, so
// hwnd is always null).
#pragma once

#include <cstdint>

#include "base/types.h"

#ifdef _WIN32
struct tagMSG;
using NBXThreadMessage = tagMSG;
// The Win32 header names its ANSI or wide function DispatchMessage; the
// thread's member of that name must keep its own name in every translation
// unit.
#ifdef DispatchMessage
#undef DispatchMessage
#endif
#else
struct NBXThreadMessage {
    void* hwnd;
    u32 message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};
#endif
