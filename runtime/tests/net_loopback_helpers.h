// Loopback peers for the socket and HTTP tests, written on the system's
// socket calls directly so that they do not lean on the code under test.
// Everything binds 127.0.0.1 with a port the system picks; every wait has a
// time-out, so a failing test ends instead of hanging.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct sockaddr;

namespace net_test {

// Long enough for a slow machine, short enough to end a broken test.
inline constexpr int kWaitMs = 10000;

// Makes sure the system's socket library is started. It goes through the
// library's own start (an SSocket is created), which is the one place that
// starts Winsock.
void EnsureSockets();

// An IPv4 socket address on 127.0.0.1.
class LoopbackAddress {
public:
    explicit LoopbackAddress(std::uint16_t port = 0);
    const sockaddr* Get() const;
    sockaddr* Get();
    int Size() const;
    // For ReceiveFrom's length argument.
    int* SizeSlot() { return &size_; }
    std::uint16_t Port() const;
    std::string Host() const;  // dotted

private:
    alignas(8) unsigned char storage_[16];
    int size_;
};

// The port a system socket is bound to, 0 when it cannot be read.
std::uint16_t LocalPortOf(std::intptr_t handle);
// SOCK_STREAM or SOCK_DGRAM of a system socket as 0 or 1; -1 on failure.
int SocketKindOf(std::intptr_t handle);

// An owned system socket.
class RawSocket {
public:
    RawSocket() = default;
    explicit RawSocket(std::intptr_t handle) : handle_(handle) {}
    RawSocket(RawSocket&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
    RawSocket& operator=(RawSocket&& other) noexcept;
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;
    ~RawSocket() { Close(); }

    // A listening TCP socket on 127.0.0.1.
    static RawSocket TcpListener();
    // A TCP socket bound to 127.0.0.1 but not listening: connections to its
    // port are refused while it lives.
    static RawSocket TcpBoundOnly();
    // A TCP connection to 127.0.0.1:port (blocking connect).
    static RawSocket TcpConnect(std::uint16_t port);
    // A UDP socket bound to 127.0.0.1.
    static RawSocket Udp();

    bool Valid() const { return handle_ != -1; }
    std::intptr_t Handle() const { return handle_; }
    std::uint16_t Port() const { return LocalPortOf(handle_); }
    void Close();

    // Waits up to timeoutMs for the socket to be readable / writable.
    bool WaitReadable(int timeoutMs) const;
    bool WaitWritable(int timeoutMs) const;
    // An accepted connection, or an invalid socket after the time-out.
    RawSocket Accept(int timeoutMs) const;
    // All bytes, each piece after the socket turned writable.
    bool SendAll(const void* data, std::size_t size, int timeoutMs) const;
    bool SendAll(const std::string& data, int timeoutMs) const {
        return SendAll(data.data(), data.size(), timeoutMs);
    }
    // Up to size bytes once readable: the count, 0 when the peer closed,
    // -1 on failure or time-out.
    int ReceiveSome(void* buffer, std::size_t size, int timeoutMs) const;
    // Exactly n bytes, or what arrived before the peer closed or the time
    // ran out.
    std::string ReceiveExactly(std::size_t n, int timeoutMs) const;
    // Everything until the peer closes (or the time runs out).
    std::string ReceiveAll(int timeoutMs) const;
    // Datagrams to and from 127.0.0.1.
    bool SendTo(const std::string& data, std::uint16_t port) const;
    // The datagram and its sender's port; -1 on failure or time-out.
    int ReceiveFrom(std::string& data, std::uint16_t& fromPort, int timeoutMs) const;
    // No more sends; the peer reads the end.
    void ShutdownSend() const;
    // Never blocks again: sends and receives return at once.
    void SetNonBlocking() const;

private:
    std::intptr_t handle_ = -1;
};

// A TCP echo server on 127.0.0.1: one connection at a time, everything read
// is written back until the peer closes.
class EchoServer {
public:
    EchoServer();
    ~EchoServer();
    std::uint16_t Port() const { return port_; }
    // Connections served so far.
    int Served() const { return served_.load(); }

private:
    void Run();
    RawSocket listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> served_{0};
    std::thread thread_;
};

// One request as the HTTP server read it.
struct HttpRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // in order
    std::string body;
    // Values of the header (name without case), in order.
    std::vector<std::string> Values(const std::string& name) const;
    // The first value, "" when absent.
    std::string Value(const std::string& name) const;
};

// A small HTTP/1.1 server on 127.0.0.1: one connection at a time, one
// request per connection; the handler gives the whole response (status
// line, headers, body) as bytes. Requests with a Content-Length body are
// read whole.
class HttpServer {
public:
    using Handler = std::function<std::string(const HttpRequest&)>;
    explicit HttpServer(Handler handler);
    ~HttpServer();
    std::uint16_t Port() const { return port_; }
    // "<scheme>://127.0.0.1:<port><path>" as UTF-16.
    std::u16string Url(const std::string& path, const std::string& scheme = "http") const;
    std::vector<HttpRequest> Requests();

private:
    void Run();
    void Serve(RawSocket& connection);
    Handler handler_;
    RawSocket listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<HttpRequest> requests_;
    std::thread thread_;
};

// A whole response: the status line, the headers in order, "Connection:
// close", a Content-Length unless the headers give one or a
// Transfer-Encoding, and the body.
std::string HttpResponse(int status,
                         const std::vector<std::pair<std::string, std::string>>& headers,
                         const std::string& body);
// The body in the chunked transfer coding, in pieces of `piece` bytes.
std::string ChunkedBody(const std::string& data, std::size_t piece);
// n bytes of a fixed pseudo-random pattern.
std::string PatternBytes(std::size_t n, unsigned seed = 1);

}  // namespace net_test
