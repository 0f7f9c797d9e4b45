// The system side of SInternetFile: WinINet on Windows
// (internet_platform_win32.cpp). Other systems have no WinINet; there every
// call fails (internet_platform_posix.cpp). Texts are in the ANSI code page;
// a null text stands for none.
#pragma once

#include "base/types.h"
#include "runtime/memory/array.h"
#include "runtime/time/time_date.h"

namespace SSystem::internet_platform {

using Handle = void*;

// Opens a session (InternetOpen) with the system's proxy settings; null on
// failure. Only SInternetHandle::GetDefault calls it.
[[nodiscard]] Handle OpenSession();

// InternetConnect; null on failure. `context` is handed to WinINet as the
// handle's context value.
[[nodiscard]] Handle Connect(Handle session, const char* host, u16 port, const char* user,
                             const char* password, u32 service, void* context);
// HttpOpenRequest with HTTP/1.1, no referrer and the accepted types "*/*".
[[nodiscard]] Handle OpenRequest(Handle connection, const char* verb, const char* path, u32 flags,
                                 void* context);
// HttpSendRequest with the header block and the body.
[[nodiscard]] bool SendRequest(Handle request, const char* headers, u32 headersLength,
                               const void* body, u32 bodyLength);

// HttpQueryInfo of the level as text: asks for the size first, then reads
// the value (without a terminator) into `out`. False when the value cannot
// be read or is empty.
[[nodiscard]] bool QueryText(Handle request, u32 level, SArray<unsigned char>& out);
// The level as a number.
[[nodiscard]] bool QueryNumber(Handle request, u32 level, u32& out);
// The level as a time, in the fields of SDateTime.
[[nodiscard]] bool QueryTime(Handle request, u32 level, SDateTime& out);

// InternetReadFile / InternetWriteFile: the count moved, 0 on failure.
[[nodiscard]] u32 Read(Handle request, void* buffer, u32 bytes);
[[nodiscard]] u32 Write(Handle request, const void* buffer, u32 bytes);

// InternetCloseHandle; null is ignored.
void Close(Handle handle);

}  // namespace SSystem::internet_platform
