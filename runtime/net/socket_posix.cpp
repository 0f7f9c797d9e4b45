// BSD sockets under SSocket.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/net/socket_bsd_calls.h"
#include "runtime/net/socket_platform.h"

namespace SSystem::socket_platform {

namespace {

// Handles come from int descriptors in Open and Accept, so narrowing loses nothing, and
// kInvalidHandle stays -1, which the system calls reject.
int Fd(Handle handle) {
    return static_cast<int>(handle);
}

}  // namespace

Handle Open(bool datagram) {
    const int fd = ::socket(AF_INET, datagram ? SOCK_DGRAM : SOCK_STREAM, 0);
    return fd < 0 ? kInvalidHandle : static_cast<Handle>(fd);
}

void Close(Handle handle) {
    if (handle != kInvalidHandle)
        ::close(Fd(handle));
}

bool ParseDotted(const char* text, u32& address) {
    const in_addr_t value = ::inet_addr(text);
    if (value == INADDR_NONE)
        return false;
    address = value;
    return true;
}

bool Resolve(const char* name, u32& address) {
    return bsd::ResolveIPv4(name, address);
}

bool Bind(Handle handle, u32 address, u16 port) {
    return bsd::Bind(Fd(handle), address, port);
}

bool Connect(Handle handle, u32 address, u16 port) {
    return bsd::Connect(Fd(handle), address, port);
}

bool Listen(Handle handle, int backlog) {
    return ::listen(Fd(handle), backlog) == 0;
}

Handle Accept(Handle handle, u32& peer) {
    sockaddr_in in{};
    socklen_t length = sizeof in;
    int fd;
    // A signal can interrupt the blocking accept before a connection arrives; that is not a
    // failure, so the call is repeated. The transfer functions below do the same.
    do {
        fd = ::accept(Fd(handle), reinterpret_cast<sockaddr*>(&in), &length);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return kInvalidHandle;
    peer = in.sin_addr.s_addr;
    return static_cast<Handle>(fd);
}

bool LocalAddress(Handle handle, u32& address, u16& port) {
    return bsd::LocalAddress<socklen_t>(Fd(handle), address, port);
}

int Wait(Handle handle, bool read, bool write, WaitTime wait) {
    const int fd = Fd(handle);
    // An fd_set is a fixed bitmap, and FD_SET beyond it would write outside the set. Where
    // FD_SETSIZE is 1024, descriptor 1023 is the last one accepted.
    if (fd < 0 || fd >= FD_SETSIZE)
        return -1;  // select cannot watch it
    fd_set readSet, writeSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    if (read)
        FD_SET(fd, &readSet);
    if (write)
        FD_SET(fd, &writeSet);
    // Some systems, Linux among them, write the remaining time back into this value, so it is
    // built anew for each call.
    timeval time{};
    time.tv_sec = static_cast<time_t>(wait.seconds);
    time.tv_usec = static_cast<suseconds_t>(wait.microseconds);
    // The first argument is the highest descriptor plus one, so descriptor 5 passes 6.
    const int ready =
        ::select(fd + 1, read ? &readSet : nullptr, write ? &writeSet : nullptr, nullptr, &time);
    // An interrupted wait counts as nothing ready. Poll's endless loop then simply waits again,
    // while a timed Poll returns 0 before its time is up.
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    // select leaves only the ready descriptors in the sets, and a direction that was not asked for
    // keeps its zeroed set. Readable and writable together give 3.
    return (FD_ISSET(fd, &readSet) ? 1 : 0) | (FD_ISSET(fd, &writeSet) ? 2 : 0);
}

int Receive(Handle handle, void* buffer, int size) {
    ssize_t count;
    do {
        count = ::recv(Fd(handle), buffer, static_cast<std::size_t>(size), 0);
    } while (count < 0 && errno == EINTR);
    return static_cast<int>(count);
}

int ReceiveFrom(Handle handle, void* buffer, int size, sockaddr* from, int* fromLength) {
    // The length goes in as the capacity of `from` and comes out as the address size. Without
    // `fromLength` the capacity is unknown, so `from` is not passed on either.
    socklen_t length = fromLength && *fromLength > 0 ? static_cast<socklen_t>(*fromLength) : 0;
    ssize_t count;
    do {
        count = ::recvfrom(Fd(handle), buffer, static_cast<std::size_t>(size), 0,
                           fromLength ? from : nullptr, fromLength ? &length : nullptr);
    } while (count < 0 && errno == EINTR);
    // The caller's length changes only on success, so it still holds the capacity after a failure.
    if (count >= 0 && fromLength)
        *fromLength = static_cast<int>(length);
    return static_cast<int>(count);
}

int Send(Handle handle, const void* data, int length) {
    ssize_t count;
    do {
        // Without MSG_NOSIGNAL, sending on a connection the peer has closed raises SIGPIPE, which
        // ends the process by default. With it the call fails with an error and -1 is returned.
        count = ::send(Fd(handle), data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    } while (count < 0 && errno == EINTR);
    return static_cast<int>(count);
}

int SendTo(Handle handle, const void* data, int length, const sockaddr* to, int toLength) {
    // A negative length would turn into a huge unsigned socklen_t in the cast below.
    if (toLength < 0)
        return -1;
    ssize_t count;
    do {
        count = ::sendto(Fd(handle), data, static_cast<std::size_t>(length), MSG_NOSIGNAL, to,
                         static_cast<socklen_t>(toLength));
    } while (count < 0 && errno == EINTR);
    return static_cast<int>(count);
}

}  // namespace SSystem::socket_platform
