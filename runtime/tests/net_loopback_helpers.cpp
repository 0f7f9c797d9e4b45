// The system's socket calls for the test peers; the few differences between
// Winsock and BSD sockets are named by the platform layer's socket header and
// net_system_socket_*.cpp.
#include "net_loopback_helpers.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/platform/socket_headers.h"
#include "runtime/net/socket_platform.h"
#include "runtime/tests/net_system_socket.h"
#include "testing/xorshift_random.h"

namespace net_test {

namespace {

using nbx::platform::kSendNoSignal;
using nbx::platform::kShutdownSend;
using nbx::platform::SocketAddressLength;
using nbx::platform::SystemSocket;

// Handles are kept as std::intptr_t and turned back into the system's type only at the call.
SystemSocket Sys(std::intptr_t handle) {
    return static_cast<SystemSocket>(handle);
}

// Both systems' invalid socket (INVALID_SOCKET, -1) becomes -1.
std::intptr_t Wrap(SystemSocket s) {
    const auto handle = static_cast<std::intptr_t>(s);
    return handle < 0 ? -1 : handle;
}

// Address and port are both stored in network byte order. Port 0 makes bind pick a free port,
// which LocalPortOf can then read back.
sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in.sin_port = htons(port);
    return in;
}

// Returns -1 if either step fails; a socket that was created but could not be bound is closed
// first, so it does not leak.
std::intptr_t OpenBound(int type) {
    EnsureSockets();
    const std::intptr_t handle = Wrap(socket(AF_INET, type, 0));
    if (handle == -1)
        return -1;
    const sockaddr_in in = Loopback(0);
    if (bind(Sys(handle), reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0) {
        CloseSystemSocket(Sys(handle));
        return -1;
    }
    return handle;
}

// Waits with select for one socket, for reading or for writing. A timeout, an error and a handle
// of -1 all give false.
bool WaitFor(std::intptr_t handle, bool write, int timeoutMs) {
    if (handle == -1)
        return false;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(Sys(handle), &set);
    timeval time{};
    // select wants seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
    time.tv_sec = timeoutMs / 1000;
    time.tv_usec = (timeoutMs % 1000) * 1000;
    // BSD sockets want the highest descriptor plus one here; Winsock ignores this argument.
    const int ready = select(static_cast<int>(handle) + 1, write ? nullptr : &set,
                             write ? &set : nullptr, nullptr, &time);
    return ready > 0;
}

using Clock = std::chrono::steady_clock;

// Lets several waits share one deadline. A deadline that has passed gives 0, never a negative
// timeout, and a wait of 0 still polls once.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool SameNoCase(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // The casts matter because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Strips spaces and tabs at both ends and keeps inner ones. Text of nothing but blanks gives an
// empty string.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

void EnsureSockets() {
    // The library starts the socket system with its first socket.
    SSystem::socket_platform::Close(SSystem::socket_platform::Open(true));
}

// ---- addresses ----

LoopbackAddress::LoopbackAddress(std::uint16_t port) : size_(sizeof(sockaddr_in)) {
    // Guards the memcpy below: the header's plain byte storage must be large enough for the
    // system's structure.
    static_assert(sizeof(sockaddr_in) <= sizeof storage_, "room for an IPv4 address");
    const sockaddr_in in = Loopback(port);
    std::memset(storage_, 0, sizeof storage_);
    std::memcpy(storage_, &in, sizeof in);
}

const sockaddr* LoopbackAddress::Get() const {
    return reinterpret_cast<const sockaddr*>(storage_);
}

sockaddr* LoopbackAddress::Get() {
    return reinterpret_cast<sockaddr*>(storage_);
}

int LoopbackAddress::Size() const {
    return size_;
}

std::uint16_t LoopbackAddress::Port() const {
    sockaddr_in in;
    // Copied out rather than read through a cast pointer, so the alignment of the byte storage
    // does not matter.
    std::memcpy(&in, storage_, sizeof in);
    return ntohs(in.sin_port);
}

std::string LoopbackAddress::Host() const {
    sockaddr_in in;
    std::memcpy(&in, storage_, sizeof in);
    const auto* octets = reinterpret_cast<const unsigned char*>(&in.sin_addr);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
    return text;
}

// Finds the port the system chose for a socket bound to port 0. A return of 0 means the handle is
// -1 or the query failed.
std::uint16_t LocalPortOf(std::intptr_t handle) {
    sockaddr_in in{};
    SocketAddressLength length = sizeof in;
    if (handle == -1 || getsockname(Sys(handle), reinterpret_cast<sockaddr*>(&in), &length) != 0)
        return 0;
    return ntohs(in.sin_port);
}

// Asks the system for the socket's type: 0 for a stream, 1 for a datagram socket, -1 for another
// type or a failure.
int SocketKindOf(std::intptr_t handle) {
    int type = 0;
    SocketAddressLength length = sizeof type;
    if (handle == -1 ||
        getsockopt(Sys(handle), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) != 0)
        return -1;
    return type == SOCK_STREAM ? 0 : type == SOCK_DGRAM ? 1 : -1;
}

// ---- RawSocket ----

RawSocket& RawSocket::operator=(RawSocket&& other) noexcept {
    // Without this test a self-move would close the very handle it is meant to keep. The exchange
    // below leaves other at -1, so one object alone closes the handle.
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

// May be called repeatedly: after the first call the handle is -1 and nothing is closed twice.
void RawSocket::Close() {
    if (handle_ != -1)
        CloseSystemSocket(Sys(handle_));
    handle_ = -1;
}

// Check Valid() on the result: a failed bind or listen returns an empty socket instead of
// reporting an error.
RawSocket RawSocket::TcpListener() {
    RawSocket s(OpenBound(SOCK_STREAM));
    if (s.Valid() && listen(Sys(s.handle_), 8) != 0)
        s.Close();
    return s;
}

// The port is taken but nothing listens on it, so a TCP connection attempt to it does not succeed.
RawSocket RawSocket::TcpBoundOnly() {
    return RawSocket(OpenBound(SOCK_STREAM));
}

// No bind is needed here; connect gives the socket a local port itself. A failed connection
// returns an empty socket.
RawSocket RawSocket::TcpConnect(std::uint16_t port) {
    EnsureSockets();
    RawSocket s(Wrap(socket(AF_INET, SOCK_STREAM, 0)));
    const sockaddr_in in = Loopback(port);
    if (s.Valid() &&
        connect(Sys(s.handle_), reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0)
        s.Close();
    return s;
}

RawSocket RawSocket::Udp() {
    return RawSocket(OpenBound(SOCK_DGRAM));
}

bool RawSocket::WaitReadable(int timeoutMs) const {
    return WaitFor(handle_, false, timeoutMs);
}

bool RawSocket::WaitWritable(int timeoutMs) const {
    return WaitFor(handle_, true, timeoutMs);
}

RawSocket RawSocket::Accept(int timeoutMs) const {
    // A listening socket becomes readable when a connection is waiting, so accept is called only
    // once there is one to take.
    if (!WaitReadable(timeoutMs))
        return RawSocket();
    return RawSocket(Wrap(accept(Sys(handle_), nullptr, nullptr)));
}

// The timeout covers the whole transfer, not each piece. On false, part of the data may already
// have been sent; a size of 0 succeeds without waiting.
bool RawSocket::SendAll(const void* data, std::size_t size, int timeoutMs) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const char* from = static_cast<const char*>(data);
    while (size > 0) {
        if (!WaitWritable(MillisecondsLeft(deadline)))
            return false;
        // If each send takes its whole piece, 40000 bytes go out as 16384, 16384 and 7232.
        const int piece = static_cast<int>(std::min<std::size_t>(size, 16384));
        const int sent = static_cast<int>(send(Sys(handle_), from, piece, kSendNoSignal));
        if (sent <= 0)
            return false;
        // send may accept less than it was offered, so the loop moves on by what was really taken.
        from += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// A positive result is the byte count, 0 means the peer has finished sending, and -1 stands for a
// timeout or an error.
int RawSocket::ReceiveSome(void* buffer, std::size_t size, int timeoutMs) const {
    if (!WaitReadable(timeoutMs))
        return -1;
    const int count =
        static_cast<int>(recv(Sys(handle_), static_cast<char*>(buffer), static_cast<int>(size), 0));
    return count < 0 ? -1 : count;
}

// The result is shorter than n if the peer stops, an error occurs or the deadline passes, so
// callers must check its size.
std::string RawSocket::ReceiveExactly(std::size_t n, int timeoutMs) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string out;
    char buffer[16384];
    while (out.size() < n) {
        // Never asks for more than is still missing, so bytes beyond n stay in the socket for the
        // next read.
        const int count = ReceiveSome(buffer, std::min(sizeof buffer, n - out.size()),
                                      MillisecondsLeft(deadline));
        if (count <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(count));
    }
    return out;
}

// End of stream, error and timeout all end the loop alike, and whatever arrived before is
// returned.
std::string RawSocket::ReceiveAll(int timeoutMs) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string out;
    char buffer[16384];
    for (;;) {
        const int count = ReceiveSome(buffer, sizeof buffer, MillisecondsLeft(deadline));
        if (count <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(count));
    }
    return out;
}

// Sends the string as a single datagram; true means that the system accepted all of it, not that
// it arrived.
bool RawSocket::SendTo(const std::string& data, std::uint16_t port) const {
    const sockaddr_in in = Loopback(port);
    return sendto(Sys(handle_), data.data(), static_cast<int>(data.size()), kSendNoSignal,
                  reinterpret_cast<const sockaddr*>(&in),
                  sizeof in) == static_cast<int>(data.size());
}

// A result of 0 is a valid empty datagram, unlike on a stream. On -1, data and fromPort keep their
// old values.
int RawSocket::ReceiveFrom(std::string& data, std::uint16_t& fromPort, int timeoutMs) const {
    if (!WaitReadable(timeoutMs))
        return -1;
    // Larger than any UDP payload over IPv4, so a datagram is not cut off.
    char buffer[65536];
    sockaddr_in in{};
    SocketAddressLength length = sizeof in;
    const int count = static_cast<int>(recvfrom(Sys(handle_), buffer, sizeof buffer, 0,
                                                reinterpret_cast<sockaddr*>(&in), &length));
    if (count < 0)
        return -1;
    data.assign(buffer, static_cast<std::size_t>(count));
    fromPort = ntohs(in.sin_port);
    return count;
}

// Closes only the sending direction: the peer sees the end of the data, while this side can still
// receive.
void RawSocket::ShutdownSend() const {
    shutdown(Sys(handle_), kShutdownSend);
}

void RawSocket::SetNonBlocking() const {
    MakeNonBlocking(Sys(handle_));
}

// ---- EchoServer ----

EchoServer::EchoServer() : listener_(RawSocket::TcpListener()) {
    port_ = listener_.Port();
    // Started last, once the listener and port are set. Clients may connect as soon as the
    // constructor returns, since the listener queues them until Run accepts.
    thread_ = std::thread([this] { Run(); });
}

// The thread uses this object's members, so it must have ended before they are destroyed. Run
// looks at stop_ between its 50 ms waits.
EchoServer::~EchoServer() {
    stop_ = true;
    thread_.join();
}

// Serves one connection at a time; a second client waits in the listener's queue until the first
// has gone.
void EchoServer::Run() {
    while (!stop_) {
        RawSocket connection = listener_.Accept(50);
        if (!connection.Valid())
            continue;
        // Counts accepted connections, not messages echoed.
        ++served_;
        char buffer[16384];
        while (!stop_) {
            // The short wait lets the loop notice stop_ even when an idle client keeps its
            // connection open.
            if (!connection.WaitReadable(50))
                continue;
            const int count =
                static_cast<int>(recv(Sys(connection.Handle()), buffer, sizeof buffer, 0));
            if (count <= 0 || !connection.SendAll(buffer, static_cast<std::size_t>(count), kWaitMs))
                break;
        }
    }
}

// ---- HTTP ----

std::vector<std::string> HttpRequest::Values(const std::string& name) const {
    std::vector<std::string> out;
    // Header names match without regard to case, and repeated headers keep the order in which they
    // were received.
    for (const auto& [key, value] : headers) {
        if (SameNoCase(key, name))
            out.push_back(value);
    }
    return out;
}

// Gives the first match. A missing header and one with an empty value both return an empty string.
std::string HttpRequest::Value(const std::string& name) const {
    const auto values = Values(name);
    return values.empty() ? "" : values.front();
}

HttpServer::HttpServer(Handler handler)
    : handler_(std::move(handler)), listener_(RawSocket::TcpListener()) {
    port_ = listener_.Port();
    // Run uses the handler and the listener at once, so the thread starts only after both are in
    // place.
    thread_ = std::thread([this] { Run(); });
}

HttpServer::~HttpServer() {
    stop_ = true;
    thread_.join();
}

std::u16string HttpServer::Url(const std::string& path, const std::string& scheme) const {
    const std::string text = scheme + "://127.0.0.1:" + std::to_string(port_) + path;
    // Widens character by character, which is correct only for ASCII paths and schemes.
    return std::u16string(text.begin(), text.end());
}

// Returns a copy made under the lock, because the server thread may append to the list meanwhile.
std::vector<HttpRequest> HttpServer::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void HttpServer::Run() {
    while (!stop_) {
        RawSocket connection = listener_.Accept(50);
        if (connection.Valid())
            Serve(connection);
    }
}

// Handles one request per connection: reads head and body, records the request, sends the
// handler's answer, then drains the client. One deadline of kWaitMs spans all these steps.
void HttpServer::Serve(RawSocket& connection) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    std::string data;
    std::size_t headEnd;
    char buffer[16384];
    // Searches all the data again after each read, so a blank line split between two reads is
    // still found.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const int count = connection.ReceiveSome(buffer, sizeof buffer, MillisecondsLeft(deadline));
        if (count <= 0)
            return;  // a client that went away, or a probe that sent nothing
        data.append(buffer, static_cast<std::size_t>(count));
        // Whatever does not start like a request line (a TLS greeting, say)
        // gets no answer.
        if (data[0] < 'A' || data[0] > 'Z')
            return;
    }

    HttpRequest request;
    std::size_t lineStart = 0;
    bool first = true;
    while (lineStart < headEnd) {
        // Always finds an end: the last header line stops at headEnd itself, and lineStart then
        // passes headEnd, which ends the loop.
        std::size_t lineEnd = data.find("\r\n", lineStart);
        const std::string line = data.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (first) {
            // For "GET /a HTTP/1.1" the spaces are at 3 and 6, giving the method "GET" and the
            // two-character target "/a"; the version is dropped.
            const auto space = line.find(' ');
            const auto second = line.find(' ', space + 1);
            request.method = line.substr(0, space);
            request.target = line.substr(space + 1, second - space - 1);
            first = false;
        } else if (const auto colon = line.find(':'); colon != std::string::npos) {
            // Splits at the first colon only, so "Host: a:1" gives "Host" and "a:1".
            request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
        }
    }
    // Without a Content-Length no further body is waited for; the request keeps just what came in
    // with the head.
    std::size_t bodyLength = 0;
    if (const std::string length = request.Value("Content-Length"); !length.empty())
        bodyLength = static_cast<std::size_t>(std::strtoull(length.c_str(), nullptr, 10));
    // The last read may have run past the head into the body. With a length of 10 and 4 bytes
    // already here, 6 more are read below.
    request.body = data.substr(headEnd + 4);
    if (request.body.size() < bodyLength)
        request.body +=
            connection.ReceiveExactly(bodyLength - request.body.size(), MillisecondsLeft(deadline));
    {
        // Recorded before the answer goes out, so a client that has its response will find the
        // request in Requests(). The block frees the lock before the handler runs, so the handler
        // may call Requests() itself.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    }
    connection.SendAll(handler_(request), MillisecondsLeft(deadline));
    // Let the client read to the end before the socket goes, so that no
    // reset cuts the response short.
    connection.ShutdownSend();
    // Returns as soon as the client closes, and waits at most 2 seconds for one that does not.
    connection.ReceiveAll(std::min(2000, MillisecondsLeft(deadline)));
}

// Adds a Content-Length only if the caller gave neither that header nor Transfer-Encoding. A
// length given by the caller is sent as it stands, even if it differs from the body's size.
std::string HttpResponse(int status,
                         const std::vector<std::pair<std::string, std::string>>& headers,
                         const std::string& body) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
    bool sized = false;
    for (const auto& [name, value] : headers) {
        out += name + ": " + value + "\r\n";
        sized =
            sized || SameNoCase(name, "Content-Length") || SameNoCase(name, "Transfer-Encoding");
    }
    if (!sized)
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // Matches the server, which ends each connection after one response.
    out += "Connection: close\r\n\r\n";
    return out + body;
}

// Ten bytes in pieces of 4 become chunks of 4, 4 and 2, then the closing chunk of size 0. Empty
// data gives the closing chunk alone. piece must be above 0, or the loop would not advance.
std::string ChunkedBody(const std::string& data, std::size_t piece) {
    std::string out;
    for (std::size_t at = 0; at < data.size(); at += piece) {
        const std::size_t n = std::min(piece, data.size() - at);
        char size[32];
        // Chunk sizes are written in hexadecimal: 26 bytes are announced as "1a".
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        out += size;
        out.append(data, at, n);
        out += "\r\n";
    }
    return out + "0\r\n\r\n";
}

std::string PatternBytes(std::size_t n, unsigned seed) {
    std::string out(n, '\0');
    // The start value depends on seed alone, so a test can build the expected bytes again from the
    // same arguments. The unsigned product wraps harmlessly, and seed 0 starts the generator at 1
    // rather than 0.
    nbx_test::Random random(seed * 2654435761u + 1);
    for (auto& c : out)
        c = static_cast<char>(random.Next() >> 24);
    return out;
}

}  // namespace net_test
