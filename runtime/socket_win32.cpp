// Winsock under SSocket.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "runtime/socket_platform.h"

namespace SSystem::socket_platform {

namespace {

// The library's one WSAStartup: the first socket or name lookup of the
// process starts Winsock (the static's initialisation runs once,
// thread-safely) and it stays started until the process ends, since
// sockets may live in static objects.
bool StartWinsock() {
    // The lambda's result is kept, so a failed start is not retried: later calls return the same
    // false, and Open and Resolve keep failing.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// The address goes in as it comes, already in network byte order, while the port arrives in host
// order and is swapped here: port 80 (0x0050) is stored as the bytes 00 50.
sockaddr_in MakeAddress(u32 address, u16 port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = address;
    in.sin_port = htons(port);
    return in;
}

SOCKET Sock(Handle handle) {
    return static_cast<SOCKET>(handle);
}

}  // namespace

Handle Open(bool datagram) {
    // Winsock refuses socket calls before WSAStartup, so this comes first; the functions that take
    // a handle rely on Open having done it.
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
    const unsigned long value = ::inet_addr(text);
    if (value == INADDR_NONE)
        return false;
    address = static_cast<u32>(value);
    return true;
}

bool Resolve(const char* name, u32& address) {
    if (!StartWinsock())
        return false;
    addrinfo hints{};
    // Restricts the lookup to IPv4, the only form that fits the u32 address.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || !found)
        return false;
    bool ok = false;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        // The first IPv4 entry wins. The loop is left by break, not return, so that the list is
        // still freed below; without a match address keeps its old value.
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in in;
            // Copied out because ai_addr is a generic sockaddr pointer; this avoids reading it
            // through another type.
            std::memcpy(&in, entry->ai_addr, sizeof in);
            address = in.sin_addr.s_addr;
            ok = true;
            break;
        }
    }
    ::freeaddrinfo(found);
    return ok;
}

bool Bind(Handle handle, u32 address, u16 port) {
    const sockaddr_in in = MakeAddress(address, port);
    return ::bind(Sock(handle), reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0;
}

bool Connect(Handle handle, u32 address, u16 port) {
    const sockaddr_in in = MakeAddress(address, port);
    return ::connect(Sock(handle), reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0;
}

bool Listen(Handle handle, int backlog) {
    return ::listen(Sock(handle), backlog) == 0;
}

Handle Accept(Handle handle, u32& peer) {
    sockaddr_in in{};
    // Goes in as the room in the structure and comes back as the size used, so it must be set
    // before the call.
    int length = sizeof in;
    const SOCKET s = ::accept(Sock(handle), reinterpret_cast<sockaddr*>(&in), &length);
    if (s == INVALID_SOCKET)
        return kInvalidHandle;
    peer = in.sin_addr.s_addr;
    return static_cast<Handle>(s);
}

bool LocalAddress(Handle handle, u32& address, u16& port) {
    sockaddr_in in{};
    int length = sizeof in;
    if (::getsockname(Sock(handle), reinterpret_cast<sockaddr*>(&in), &length) != 0 ||
        in.sin_family != AF_INET)
        return false;
    address = in.sin_addr.s_addr;
    // Only the port is turned into host order; the address stays in network order, so both can be
    // handed back to Bind or Connect unchanged.
    port = ntohs(in.sin_port);
    return true;
}

int Wait(Handle handle, bool read, bool write, WaitTime wait) {
    fd_set readSet, writeSet;
    // Both sets are cleared even when unused, because FD_ISSET reads both at the end.
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    if (read)
        FD_SET(Sock(handle), &readSet);
    if (write)
        FD_SET(Sock(handle), &writeSet);
    timeval time{};
    time.tv_sec = static_cast<long>(wait.seconds);
    time.tv_usec = static_cast<long>(wait.microseconds);
    // Winsock ignores the first argument. On return the sets hold only the ready sockets, so a
    // timeout leaves them empty and gives 0.
    const int ready =
        ::select(0, read ? &readSet : nullptr, write ? &writeSet : nullptr, nullptr, &time);
    if (ready == SOCKET_ERROR)
        return -1;
    // Bit 0 means readable and bit 1 writable: a socket ready for both gives 3.
    return (FD_ISSET(Sock(handle), &readSet) ? 1 : 0) | (FD_ISSET(Sock(handle), &writeSet) ? 2 : 0);
}

int Receive(Handle handle, void* buffer, int size) {
    // On a stream socket 0 means that the peer has closed its side, which callers must tell apart
    // from -1 for failure.
    const int count = ::recv(Sock(handle), static_cast<char*>(buffer), size, 0);
    return count == SOCKET_ERROR ? -1 : count;
}

int ReceiveFrom(Handle handle, void* buffer, int size, sockaddr* from, int* fromLength) {
    // Without fromLength the sender's address is not asked for, and from is ignored.
    const int count = ::recvfrom(Sock(handle), static_cast<char*>(buffer), size, 0,
                                 fromLength ? from : nullptr, fromLength);
    return count == SOCKET_ERROR ? -1 : count;
}

int Send(Handle handle, const void* data, int length) {
    // The count may be below length on a non-blocking stream socket; the caller then has to send
    // the rest.
    const int count = ::send(Sock(handle), static_cast<const char*>(data), length, 0);
    return count == SOCKET_ERROR ? -1 : count;
}

int SendTo(Handle handle, const void* data, int length, const sockaddr* to, int toLength) {
    const int count =
        ::sendto(Sock(handle), static_cast<const char*>(data), length, 0, to, toLength);
    return count == SOCKET_ERROR ? -1 : count;
}

}  // namespace SSystem::socket_platform
