// The system headers of the engine's DirectShow filters and players, with
// the macros that would rename the engine's own operations taken back.
// Included only by *_win32 files.
#pragma once

#include <windows.h>

// After windows.h, which they need; the video header after the DirectShow
// one, which defines its types. <strsafe.h> (through <dshow.h>) would rename
// the C library's string functions (wcscpy and the like) as macros, which
// a later <cstring> took back only when it came after it.
#ifndef STRSAFE_NO_DEPRECATE
#define STRSAFE_NO_DEPRECATE
#endif
#include <dshow.h>
#include <mmsystem.h>
// (amvideo.h last)
#include <amvideo.h>

#undef CreateWindow
#undef GetClassName
#undef GetClassInfo
#undef UpdateWindow
