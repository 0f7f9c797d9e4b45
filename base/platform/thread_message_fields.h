// The fields of a thread's message, for code that reads them: the Win32 MSG
// is complete only with the system's header; the portable record already is.
#pragma once

#include "base/platform/thread_message.h"

#ifdef _WIN32
#include <windows.h>
// The engine's names, not the Win32 macros.
#undef DispatchMessage
#undef GetClassName
#endif
