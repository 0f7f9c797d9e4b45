/*
 * Gives the engine's file interface a socket behind it, with the system calls left to
 * socket_platform. Each object owns at most one handle, and kInvalidHandle marks an object without
 * one. Create has to come first; then a client calls Connect, while a server calls Listen and
 * hands a second SSocket to Accept, which puts the new connection's handle into it. Read and Write
 * go through Receive and Send, where failures become 0, so a caller cannot tell an error from a
 * closed connection by the count.
 */
#include "runtime/net/socket.h"

#include <climits>
#include <cstdio>

#include "runtime/net/socket_platform.h"

NBX_IMPLEMENT_CLASS(SSystem::SSocket, SSystem::SFileInterface);

namespace SSystem {

namespace {

using socket_platform::kInvalidHandle;

// GetLocalAddress connects towards this address of the documentation range
// TEST-NET-1, which routes like the outside world but is never answered.
constexpr const char* kOutsideAddress = "192.0.2.1";
constexpr u16 kOutsidePort = 9;

// A poll without end waits in slices of this many milliseconds.
constexpr i64 kEndlessWaitSlice = 10;

// The dotted form of an address in network byte order, as inet_ntoa gives.
SString FormatDotted(u32 address) {
    // In network order the first octet lies at the lowest address, so reading bytes in memory
    // order gives the right text on little-endian and big-endian machines alike.
    const auto* octets = reinterpret_cast<const unsigned char*>(&address);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
    return SString(text);
}

// A host or address text in the ANSI code page; null for a null text.
const char* ToAnsiText(const char16_t* text, SArray<unsigned char>& buffer) {
    if (!text)
        return nullptr;
    // An empty text skips the conversion and yields a literal. Otherwise the result may point into
    // `buffer`, so callers keep the array alive while they use the text.
    const SString wide(text);
    return wide.GetLength() ? wide.ToAnsi(buffer) : "";
}

}  // namespace

SSocket::~SSocket() {
    // Inside a destructor the virtual call reaches this class's Close, even when a derived class
    // overrides it.
    NBX_IGNORE_STATUS(Close(), "a destructor has nobody to tell");
}

u32 SSocket::Read(void* buffer, u32 bytes) {
    // The platform calls count in int, so larger requests are cut: 3,000,000,000 bytes become
    // 2,147,483,647. Callers must go by the returned count, which can also be short for smaller
    // requests.
    const int count = Receive(buffer, bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes));
    return static_cast<u32>(count);
}

u32 SSocket::Write(const void* buffer, u32 bytes) {
    const int count = Send(buffer, bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes));
    return static_cast<u32>(count);
}

SFileInterface* SSocket::Duplicate() {
    return new SSocket;
}

NBXError SSocket::Create(u16 port, int type, const char16_t* address) {
    // Closing comes before the handle is overwritten, since the old socket could not be reached
    // afterwards. A failure further down leaves the new socket in `handle`, where the next Create,
    // Close or the destructor releases it.
    NBX_IGNORE_STATUS(Close(), "the old handle goes either way; the new one is checked");
    handle = socket_platform::Open(type == kDatagram);
    if (handle == kInvalidHandle)
        return NBX_FAILURE;
    u32 local = 0;  // any address
    if (address) {
        SArray<unsigned char> text;
        const char* dotted = ToAnsiText(address, text);
        if (!dotted || !socket_platform::ParseDotted(dotted, local))
            return NBX_FAILURE;
    }
    return socket_platform::Bind(handle, local, port) ? NBX_SUCCESS : NBX_FAILURE;
}

NBXError SSocket::Close() {
    if (handle != kInvalidHandle) {
        socket_platform::Close(handle);
        // Resetting the handle makes a second Close harmless; otherwise it could close an
        // unrelated socket that was given the same number.
        handle = kInvalidHandle;
    }
    return NBX_SUCCESS;
}

NBXError SSocket::Connect(const char16_t* host, u16 port) {
    if (handle == kInvalidHandle || !host)
        return NBX_FAILURE;
    SArray<unsigned char> text;
    const char* name = ToAnsiText(host, text);
    u32 address = 0;
    // The dotted form is tried first, so a numeric address costs no name lookup; Resolve runs only
    // when parsing fails.
    if (!name ||
        (!socket_platform::ParseDotted(name, address) && !socket_platform::Resolve(name, address)))
        return NBX_FAILURE;
    return socket_platform::Connect(handle, address, port) ? NBX_SUCCESS : NBX_TIMEOUT;
}

NBXError SSocket::Listen(int backlog) {
    if (handle == kInvalidHandle)
        return NBX_FAILURE;
    return socket_platform::Listen(handle, backlog) ? NBX_SUCCESS : NBX_TIMEOUT;
}

NBXError SSocket::Accept(SSocket& client) {
    // Accepting into itself is refused because the client is closed before the accept, which would
    // close the listening socket.
    if (handle == kInvalidHandle || &client == this)
        return NBX_FAILURE;
    // This happens before the outcome is known, so after a failed accept the client has no socket.
    NBX_IGNORE_STATUS(client.Close(), "the old handle goes either way; the new one is checked");
    u32 peer = 0;
    const socket_platform::Handle accepted = socket_platform::Accept(handle, peer);
    if (accepted == kInvalidHandle)
        return NBX_FAILURE;
    client.handle = accepted;
    // The peer's address is stored in the listening object, not in the client, and the next accept
    // replaces it. The client already holds its handle when OnAccept runs, so an override can use
    // the connection at once.
    acceptedAddress = FormatDotted(peer);
    client.OnAccept();
    return NBX_SUCCESS;
}

u64 SSocket::Poll(u64 flags, i64 timeout) {
    if (handle == kInvalidHandle)
        return kPollNoSocket;
    // Flags with neither bit set watch both directions, so 0 and 4 both act like 3.
    const bool both = (flags & (kPollRead | kPollWrite)) == 0;
    const bool read = both || (flags & kPollRead);
    const bool write = both || (flags & kPollWrite);
    if (timeout == kWaitForever) {
        for (;;) {
            // A slice that runs out returns 0 and the loop starts another one; only readiness or a
            // failed wait ends it.
            const int ready = socket_platform::Wait(
                handle, read, write, socket_platform::MakeWaitTime(kEndlessWaitSlice));
            if (ready < 0)
                return static_cast<u64>(NBX_TIMEOUT);
            if (ready > 0)
                return static_cast<u64>(ready);
        }
    }
    // MakeWaitTime turns other negative values into 0, so -5 checks once and returns, while 2500
    // becomes 2 seconds and 500000 microseconds.
    const int ready =
        socket_platform::Wait(handle, read, write, socket_platform::MakeWaitTime(timeout));
    return ready < 0 ? static_cast<u64>(NBX_TIMEOUT) : static_cast<u64>(ready);
}

int SSocket::Receive(void* buffer, int size) {
    // A null buffer is accepted only together with size 0. The other three transfer methods apply
    // the same test.
    if (handle == kInvalidHandle || size < 0 || (!buffer && size > 0))
        return 0;
    const int count = socket_platform::Receive(handle, buffer, size);
    return count < 0 ? 0 : count;
}

int SSocket::ReceiveFrom(void* buffer, int size, sockaddr* from, int* fromLength) {
    if (handle == kInvalidHandle || size < 0 || (!buffer && size > 0))
        return 0;
    const int count = socket_platform::ReceiveFrom(handle, buffer, size, from, fromLength);
    return count < 0 ? 0 : count;
}

int SSocket::Send(const void* data, int length) {
    if (handle == kInvalidHandle || length < 0 || (!data && length > 0))
        return 0;
    const int count = socket_platform::Send(handle, data, length);
    return count < 0 ? 0 : count;
}

int SSocket::SendTo(const void* data, int length, const sockaddr* to, int toLength) {
    if (handle == kInvalidHandle || length < 0 || (!data && length > 0))
        return 0;
    const int count = socket_platform::SendTo(handle, data, length, to, toLength);
    return count < 0 ? 0 : count;
}

NBXError SSocket::GetAcceptedClientIP(SString& out) {
    // The text is assigned before the check, so on failure the caller's string becomes empty.
    out = acceptedAddress;
    return acceptedAddress.GetLength() ? NBX_SUCCESS : NBX_FAILURE;
}

NBXError SSocket::GetLocalAddress(SString& out) {
    out = SString();
    u32 outside = 0;
    if (!socket_platform::ParseDotted(kOutsideAddress, outside) &&
        !socket_platform::Resolve(kOutsideAddress, outside))
        return NBX_FAILURE;
    // A separate datagram socket is used, so this static method needs no SSocket object and
    // disturbs none.
    const socket_platform::Handle probe = socket_platform::Open(true);
    if (probe == kInvalidHandle)
        return NBX_FAILURE;
    // Connecting a datagram socket only chooses the route; nothing is sent.
    u32 local = 0;
    u16 localPort = 0;
    // Once connected, the probe is bound to the address of the chosen route, which LocalAddress
    // reads back. If either step fails `out` stays empty, which the return value reports, and the
    // probe is closed in both cases.
    if (socket_platform::Connect(probe, outside, kOutsidePort) &&
        socket_platform::LocalAddress(probe, local, localPort))
        out = FormatDotted(local);
    socket_platform::Close(probe);
    return out.GetLength() ? NBX_SUCCESS : NBX_FAILURE;
}

}  // namespace SSystem
