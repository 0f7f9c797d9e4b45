// SSocket: an IPv4 TCP or UDP socket as an engine file. Its input stream
// receives and its output stream sends; besides the file operations it
// creates and binds the socket, connects, listens, accepts, waits for
// readiness and sends and receives datagrams.
//
// Results are 0 success, 1 failure, 4 time-out (a connect or listen that the
// system refused); counts for the transfers, 0 when the call fails. Texts
// go to the system in the ANSI code page. The system's socket library is
// started by the library itself on first use (socket_platform.h).
#pragma once

#include <cstdint>

#include "base/types.h"
#include "runtime/file/stream.h"
#include "runtime/string/string.h"

struct sockaddr;

namespace SSystem {

class SSocket : public SFileInterface {
    NBX_DECLARE_FILE_CLASS(SFileInterface)

public:
    // Create's types.
    static constexpr int kStream = 0;    // TCP (and any type but 1)
    static constexpr int kDatagram = 1;  // UDP
    // Poll's flags and result bits.
    static constexpr u64 kPollRead = 1;
    static constexpr u64 kPollWrite = 2;
    // Poll's result without a socket.
    static constexpr u64 kPollNoSocket = 16;
    // Poll's endless time-out.
    static constexpr i64 kWaitForever = -1;

    SSocket() = default;
    // Closes the socket.
    ~SSocket() override;

    // ---- streams: recv and send ----
    [[nodiscard]] u32 Read(void* buffer, u32 bytes) override;
    [[nodiscard]] u32 Write(const void* buffer, u32 bytes) override;

    // ---- the file ----
    // A new SSocket without a socket; nothing is copied.
    [[nodiscard]] SFileInterface* Duplicate() override;
    bool IsSeekable() override { return false; }
    u64 GetLength() override { return ~u64{0}; }
    [[nodiscard]] u64 Seek(i64, u32) override { return ~u64{0}; }
    u64 GetPosition() override { return ~u64{0}; }
    [[nodiscard]] NBXError SetEndOfFile() override { return NBX_FAILURE; }

    // ---- the socket ----
    // A new socket (an open one is closed first), datagram for type 1 and
    // stream otherwise, bound to the dotted address (any address for null)
    // and the port (0: one the system picks). 1 when the socket cannot be
    // made, the address is not dotted IPv4 (the socket stays) or bind fails.
    [[nodiscard]] virtual NBXError Create(u16 port, int type, const char16_t* address);
    [[nodiscard]] virtual NBXError Close();
    // A dotted address is used as it is; a name is looked up. 1 without a
    // socket or when the name does not resolve; 4 when connect fails.
    [[nodiscard]] virtual NBXError Connect(const char16_t* host, u16 port);
    // 1 without a socket; 4 when listen fails.
    [[nodiscard]] virtual NBXError Listen(int backlog);
    // Closes the client's socket and gives it the next accepted connection;
    // the peer's dotted address becomes this socket's accepted address and
    // the client's OnAccept is called. 1 without a socket or on failure.
    [[nodiscard]] virtual NBXError Accept(SSocket& client);
    // Waits until the socket can be read (flags bit 0), written (bit 1), or
    // either (flags 0), for `timeout` milliseconds (kWaitForever: no end;
    // another negative value: no wait). The result has bit 0 when it can be
    // read and bit 1 when it can be written: 0 when the time ran out, 4 when
    // the wait failed, 16 without a socket.
    virtual u64 Poll(u64 flags, i64 timeout);
    // recv / recvfrom / send / sendto: the count, 0 without a socket, for a
    // negative size or when the call fails.
    [[nodiscard]] virtual int Receive(void* buffer, int size);
    [[nodiscard]] virtual int ReceiveFrom(void* buffer, int size, sockaddr* from, int* fromLength);
    [[nodiscard]] virtual int Send(const void* data, int length);
    [[nodiscard]] virtual int SendTo(const void* data, int length, const sockaddr* to,
                                     int toLength);
    // The accepted address; 1 when it is empty.
    [[nodiscard]] virtual NBXError GetAcceptedClientIP(SString& out);
    // Called on the accepted socket after a successful Accept.
    virtual void OnAccept() {}

    // The local IPv4 address this machine would use towards the outside, in
    // dotted form (found without sending anything). 1 when none is found.
    [[nodiscard]] static NBXError GetLocalAddress(SString& out);

    // The system's socket, or -1.
    std::intptr_t GetHandle() const { return handle; }

private:
    std::intptr_t handle = -1;
    SString acceptedAddress;
};

}  // namespace SSystem
