// WinINet under SInternetFile, through its ANSI functions.
#include <windows.h>
#include <wininet.h>

#include "runtime/net/internet_platform.h"

namespace SSystem::internet_platform {

namespace {

// The agent name the session announces when a request sets no User-Agent.
constexpr const char* kAgentName = "NBX";

}  // namespace

// The preconfigured access type takes the proxy from the system's settings, which is why the proxy
// name and bypass list stay null. The last 0 sets no session flags, so calls on handles made from
// this session are synchronous.
Handle OpenSession() {
    // Certificate checks are WinINet's defaults and are never relaxed: no
    // security option is set on the session or on any request.
    return InternetOpenA(kAgentName, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
}

Handle Connect(Handle session, const char* host, u16 port, const char* user, const char* password,
               u32 service, void* context) {
    return InternetConnectA(static_cast<HINTERNET>(session), host, port, user, password, service, 0,
                            reinterpret_cast<DWORD_PTR>(context));
}

Handle OpenRequest(Handle connection, const char* verb, const char* path, u32 flags,
                   void* context) {
    // WinINet finds the end of this list by its null entry, so the null must stay last when types
    // are added.
    const char* acceptTypes[] = {"*/*", nullptr};
    return HttpOpenRequestA(static_cast<HINTERNET>(connection), verb, path, "HTTP/1.1", nullptr,
                            acceptTypes, flags, reinterpret_cast<DWORD_PTR>(context));
}

bool SendRequest(Handle request, const char* headers, u32 headersLength, const void* body,
                 u32 bodyLength) {
    // A null pointer forces its length to 0, so a leftover length cannot make WinINet read through
    // null. The cast only satisfies the parameter type, as the body is input.
    return HttpSendRequestA(static_cast<HINTERNET>(request), headers, headers ? headersLength : 0,
                            const_cast<void*>(body), body ? bodyLength : 0) != FALSE;
}

// Works in two calls, sizing and then reading. For the value "text/html" the first call fails with
// ERROR_INSUFFICIENT_BUFFER and sets size to 10, terminator included. The array becomes 11 bytes
// long, the second call stores the text and sets got to 9, and the array is cut to those 9 bytes.
// On failure `out` is left empty.
bool QueryText(Handle request, u32 level, SArray<unsigned char>& out) {
    NBX_IGNORE_STATUS(out.SetLength(0), "emptying never fails");
    DWORD size = 0;
    // Only the insufficient-buffer error carries a usable size; another error, such as a header
    // that is not there, ends the query.
    if (!HttpQueryInfoA(static_cast<HINTERNET>(request), level, nullptr, &size, nullptr) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return false;
    // The upper bound is tested before 1 is added, so size + 1 stays within the array's limit.
    if (size == 0 || size >= kMaxArrayLength || !out.SetLength(size + 1))
        return false;
    DWORD got = size + 1;
    if (!HttpQueryInfoA(static_cast<HINTERNET>(request), level, out.GetData(), &got, nullptr)) {
        NBX_IGNORE_STATUS(out.SetLength(0), "emptying never fails");
        return false;
    }
    // On success the count leaves the terminator out.
    NBX_IGNORE_STATUS(out.SetLength(got <= size ? got : size), "shortening never fails");
    return out.GetLength() != 0;
}

bool QueryNumber(Handle request, u32 level, u32& out) {
    DWORD value = 0;
    DWORD size = sizeof(value);
    // The flag makes WinINet convert the header text to a DWORD itself. `out` is written only
    // after success, so a caller's preset value survives a failure.
    if (!HttpQueryInfoA(static_cast<HINTERNET>(request), level | HTTP_QUERY_FLAG_NUMBER, &value,
                        &size, nullptr))
        return false;
    out = value;
    return true;
}

bool QueryTime(Handle request, u32 level, SDateTime& out) {
    SYSTEMTIME time{};
    DWORD size = sizeof(time);
    // With this flag WinINet parses the HTTP date into a SYSTEMTIME. As with QueryNumber, `out`
    // keeps its old value on failure.
    if (!HttpQueryInfoA(static_cast<HINTERNET>(request), level | HTTP_QUERY_FLAG_SYSTEMTIME, &time,
                        &size, nullptr))
        return false;
    // The system's record has the day of week before the day.
    out = {time.wYear, time.wMonth,  time.wDay,    time.wDayOfWeek,
           time.wHour, time.wMinute, time.wSecond, time.wMilliseconds};
    return true;
}

u32 Read(Handle request, void* buffer, u32 bytes) {
    DWORD got = 0;
    // At the end of the data InternetReadFile succeeds with a count of 0, so callers get the same
    // 0 for the end and for a failure.
    if (!InternetReadFile(static_cast<HINTERNET>(request), buffer, bytes, &got))
        return 0;
    return got;
}

u32 Write(Handle request, const void* buffer, u32 bytes) {
    DWORD put = 0;
    if (!InternetWriteFile(static_cast<HINTERNET>(request), buffer, bytes, &put))
        return 0;
    return put;
}

void Close(Handle handle) {
    if (handle)
        InternetCloseHandle(static_cast<HINTERNET>(handle));
}

}  // namespace SSystem::internet_platform
