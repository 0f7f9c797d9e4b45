// The socket calls Winsock and BSD sockets spell alike, for the two
// platform files of SSocket; only the native socket type and the address
// length type differ between them.
#pragma once

#include <cstring>

#include "base/platform/socket_headers.h"
#include "base/types.h"

namespace SSystem::socket_platform::bsd {

inline sockaddr_in MakeAddress(u32 address, u16 port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = address;
    in.sin_port = htons(port);
    return in;
}

// The first IPv4 address of a host name (getaddrinfo, which unlike
// gethostbyname is safe on several threads).
[[nodiscard]] inline bool ResolveIPv4(const char* name, u32& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || !found)
        return false;
    bool ok = false;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in in;
            std::memcpy(&in, entry->ai_addr, sizeof in);
            address = in.sin_addr.s_addr;
            ok = true;
            break;
        }
    }
    ::freeaddrinfo(found);
    return ok;
}

template <class Native>
[[nodiscard]] bool Bind(Native socket, u32 address, u16 port) {
    const sockaddr_in in = MakeAddress(address, port);
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0;
}

template <class Native>
[[nodiscard]] bool Connect(Native socket, u32 address, u16 port) {
    const sockaddr_in in = MakeAddress(address, port);
    return ::connect(socket, reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0;
}

template <class Length, class Native>
[[nodiscard]] bool LocalAddress(Native socket, u32& address, u16& port) {
    sockaddr_in in{};
    Length length = sizeof in;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&in), &length) != 0 ||
        in.sin_family != AF_INET)
        return false;
    address = in.sin_addr.s_addr;
    port = ntohs(in.sin_port);
    return true;
}

}  // namespace SSystem::socket_platform::bsd
