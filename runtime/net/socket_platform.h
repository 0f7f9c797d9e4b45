// The system side of SSocket: Winsock on Windows (socket_win32.cpp), BSD
// sockets elsewhere (socket_posix.cpp). Addresses are IPv4 in network byte
// order; texts are in the ANSI code page.
#pragma once

#include <cstdint>

#include "base/types.h"

struct sockaddr;

namespace SSystem::socket_platform {

using Handle = std::intptr_t;
inline constexpr Handle kInvalidHandle = -1;

// A new socket, datagram or stream; the socket library is started first
// when this process has not started it. kInvalidHandle on failure.
[[nodiscard]] Handle Open(bool datagram);
void Close(Handle handle);

// inet_addr: false when the text is not an address in dotted form.
[[nodiscard]] bool ParseDotted(const char* text, u32& address);
// The first IPv4 address of a host name; false when it does not resolve.
[[nodiscard]] bool Resolve(const char* name, u32& address);

[[nodiscard]] bool Bind(Handle handle, u32 address, u16 port);
[[nodiscard]] bool Connect(Handle handle, u32 address, u16 port);
[[nodiscard]] bool Listen(Handle handle, int backlog);
// The new connection's socket and the peer's address; kInvalidHandle on
// failure.
[[nodiscard]] Handle Accept(Handle handle, u32& peer);
// The socket's own address (getsockname).
[[nodiscard]] bool LocalAddress(Handle handle, u32& address, u16& port);

// A wait of select, split into the fields of the system's time value: the
// microseconds stay below one second and the whole fits every system's
// fields (longer waits are cut to about 24 days).
struct WaitTime {
    i64 seconds;
    i32 microseconds;
};
inline WaitTime MakeWaitTime(i64 milliseconds) {
    constexpr i64 kLongest = 0x7FFFFFFF;  // milliseconds
    if (milliseconds < 0)
        milliseconds = 0;
    if (milliseconds > kLongest)
        milliseconds = kLongest;
    return {milliseconds / 1000, static_cast<i32>(milliseconds % 1000) * 1000};
}

// select on the one socket: waits up to `wait` for it to become readable
// (when `read`) or writable (when `write`). Bits 1 readable and 2 writable,
// 0 when the time ran out, -1 when select fails.
[[nodiscard]] int Wait(Handle handle, bool read, bool write, WaitTime wait);

// recv / recvfrom / send / sendto: the count, or -1 on failure. A send to a
// peer that has gone is a failure, never a signal.
[[nodiscard]] int Receive(Handle handle, void* buffer, int size);
[[nodiscard]] int ReceiveFrom(Handle handle, void* buffer, int size, sockaddr* from,
                              int* fromLength);
[[nodiscard]] int Send(Handle handle, const void* data, int length);
[[nodiscard]] int SendTo(Handle handle, const void* data, int length, const sockaddr* to,
                         int toLength);

}  // namespace SSystem::socket_platform
