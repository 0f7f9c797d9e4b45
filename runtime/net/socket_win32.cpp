// Winsock under SSocket.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "runtime/net/socket_bsd_calls.h"
#include "runtime/net/socket_platform.h"

namespace SSystem::socket_platform {

namespace {

// The library's one WSAStartup: the first socket or name lookup of the
// process starts Winsock (the static's initialisation runs once,
// thread-safely) and it stays started until the process ends, since
// sockets may live in static objects.
[[nodiscard]] bool StartWinsock() {
    // The outcome is kept as well: if WSAStartup fails once, every later Open and Resolve in this
    // process fails without another try.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Undoes the cast made in Open and Accept. kInvalidHandle, -1, turns into INVALID_SOCKET, whose
// bits are all ones, so Winsock rejects it.
SOCKET Sock(Handle handle) {
    return static_cast<SOCKET>(handle);
}

}  // namespace

Handle Open(bool datagram) {
    if (!StartWinsock())
        return kInvalidHandle;
    const SOCKET s = ::socket(AF_INET, datagram ? SOCK_DGRAM : SOCK_STREAM, 0);
    return s == INVALID_SOCKET ? kInvalidHandle : static_cast<Handle>(s);
}

void Close(Handle handle) {
    if (handle != kInvalidHandle)
        ::closesocket(Sock(handle));
}

bool ParseDotted(const char* text, u32& address) {
    // unsigned long has 32 bits on Windows, so the cast to u32 below loses nothing. The value is
    // already in network order.
    const unsigned long value = ::inet_addr(text);
    if (value == INADDR_NONE)
        return false;
    address = static_cast<u32>(value);
    return true;
}

bool Resolve(const char* name, u32& address) {
    // A name can be looked up before any socket was opened, and getaddrinfo fails until Winsock
    // has been started.
    if (!StartWinsock())
        return false;
    return bsd::ResolveIPv4(name, address);
}

bool Bind(Handle handle, u32 address, u16 port) {
    return bsd::Bind(Sock(handle), address, port);
}

bool Connect(Handle handle, u32 address, u16 port) {
    return bsd::Connect(Sock(handle), address, port);
}

bool Listen(Handle handle, int backlog) {
    return ::listen(Sock(handle), backlog) == 0;
}

Handle Accept(Handle handle, u32& peer) {
    sockaddr_in in{};
    // Winsock declares address lengths as int, where the BSD calls use socklen_t; LocalAddress
    // passes int to the shared template for the same reason.
    int length = sizeof in;
    const SOCKET s = ::accept(Sock(handle), reinterpret_cast<sockaddr*>(&in), &length);
    if (s == INVALID_SOCKET)
        return kInvalidHandle;
    peer = in.sin_addr.s_addr;
    return static_cast<Handle>(s);
}

bool LocalAddress(Handle handle, u32& address, u16& port) {
    return bsd::LocalAddress<int>(Sock(handle), address, port);
}

int Wait(Handle handle, bool read, bool write, WaitTime wait) {
    // A Winsock fd_set is a list of sockets, not a bitmap indexed by number, so a large handle
    // value needs no range check here. At least one direction must be requested, because Winsock's
    // select fails when it gets no set at all; SSocket::Poll takes care of that.
    fd_set readSet, writeSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    if (read)
        FD_SET(Sock(handle), &readSet);
    if (write)
        FD_SET(Sock(handle), &writeSet);
    timeval time{};
    time.tv_sec = static_cast<long>(wait.seconds);
    time.tv_usec = static_cast<long>(wait.microseconds);
    // Winsock ignores the first argument, which exists for compatibility with BSD sockets, so 0
    // will do.
    const int ready =
        ::select(0, read ? &readSet : nullptr, write ? &writeSet : nullptr, nullptr, &time);
    if (ready == SOCKET_ERROR)
        return -1;
    // select removes the sockets that are not ready, so after a time-out both tests give 0. A
    // direction that was not requested has an empty set and adds no bit.
    return (FD_ISSET(Sock(handle), &readSet) ? 1 : 0) | (FD_ISSET(Sock(handle), &writeSet) ? 2 : 0);
}

int Receive(Handle handle, void* buffer, int size) {
    // A count of 0 for a nonzero size on a stream means the peer has closed its side in an orderly
    // way; it is passed on as 0, apart from the -1 for errors.
    const int count = ::recv(Sock(handle), static_cast<char*>(buffer), size, 0);
    return count == SOCKET_ERROR ? -1 : count;
}

int ReceiveFrom(Handle handle, void* buffer, int size, sockaddr* from, int* fromLength) {
    // Winsock reads and updates `fromLength` directly, since it is an int already. A datagram
    // longer than the buffer makes the call fail here, so it is reported as -1.
    const int count = ::recvfrom(Sock(handle), static_cast<char*>(buffer), size, 0,
                                 fromLength ? from : nullptr, fromLength);
    return count == SOCKET_ERROR ? -1 : count;
}

int Send(Handle handle, const void* data, int length) {
    // Winsock raises no signal when the peer has gone, so no flag is needed to get a plain
    // failure. On a non-blocking socket the count can be smaller than `length`.
    const int count = ::send(Sock(handle), static_cast<const char*>(data), length, 0);
    return count == SOCKET_ERROR ? -1 : count;
}

int SendTo(Handle handle, const void* data, int length, const sockaddr* to, int toLength) {
    const int count =
        ::sendto(Sock(handle), static_cast<const char*>(data), length, 0, to, toLength);
    return count == SOCKET_ERROR ? -1 : count;
}

}  // namespace SSystem::socket_platform
