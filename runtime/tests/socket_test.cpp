// SSocket over loopback: TCP against an independent echo server and client,
// datagrams, readiness waits and their time-outs, and the calls without a
// socket.
#include "runtime/net/socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "net_loopback_helpers.h"
#include "runtime/net/socket_platform.h"
#include "runtime/object/object_cast.h"

namespace {

using net_test::kWaitMs;
using net_test::LoopbackAddress;
using net_test::RawSocket;
using SSystem::SSocket;
using SSystem::SString;
using Clock = std::chrono::steady_clock;

std::string Text(const SString& s) {
    return std::string(s.GetText(), s.GetText() + s.GetLength());
}

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Reads exactly n bytes through the socket's input stream, waiting for
// each piece with a time-out.
std::string ReadExactly(SSocket& socket, std::size_t n) {
    std::string out;
    char buffer[8192];
    while (out.size() < n) {
        if ((socket.Poll(SSocket::kPollRead, kWaitMs) & SSocket::kPollRead) == 0)
            break;
        const u32 count = socket.AsInputStream()->Read(
            buffer, static_cast<u32>(std::min(sizeof buffer, n - out.size())));
        if (count == 0)
            break;
        out.append(buffer, count);
    }
    return out;
}

// Connected client socket to a loopback port.
void ConnectTo(SSocket& socket, u16 port) {
    ASSERT_EQ(socket.Create(0, SSocket::kStream, nullptr), NBX_SUCCESS);
    ASSERT_EQ(socket.Connect(u"127.0.0.1", port), NBX_SUCCESS);
}

// A listening SSocket on loopback and its port.
u16 ListenOn(SSocket& socket) {
    EXPECT_EQ(socket.Create(0, SSocket::kStream, u"127.0.0.1"), NBX_SUCCESS);
    EXPECT_EQ(socket.Listen(4), NBX_SUCCESS);
    return net_test::LocalPortOf(socket.GetHandle());
}

class CountingSocket : public SSocket {
public:
    void OnAccept() override { ++accepted; }
    int accepted = 0;
};

TEST(SocketTest, WithoutSocketEveryCallFails) {
    SSocket socket;
    EXPECT_EQ(socket.Connect(u"127.0.0.1", 80), NBX_FAILURE);
    EXPECT_EQ(socket.Listen(1), NBX_FAILURE);
    SSocket client;
    EXPECT_EQ(socket.Accept(client), NBX_FAILURE);
    EXPECT_EQ(socket.Poll(0, 0), SSocket::kPollNoSocket);
    char buffer[4] = {1, 2, 3, 4};
    EXPECT_EQ(socket.Receive(buffer, 4), 0);
    EXPECT_EQ(socket.Send(buffer, 4), 0);
    LoopbackAddress to(9);
    EXPECT_EQ(socket.SendTo(buffer, 4, to.Get(), to.Size()), 0);
    EXPECT_EQ(socket.ReceiveFrom(buffer, 4, to.Get(), to.SizeSlot()), 0);
    EXPECT_EQ(socket.AsInputStream()->Read(buffer, 4), 0u);
    EXPECT_EQ(socket.AsOutputStream()->Write(buffer, 4), 0u);
    SString ip(u"old");
    EXPECT_EQ(socket.GetAcceptedClientIP(ip), NBX_FAILURE);
    EXPECT_EQ(ip.GetLength(), 0u);
    EXPECT_EQ(socket.Close(), NBX_SUCCESS);
}

TEST(SocketTest, IsAFileThatCannotSeek) {
    SSocket socket;
    EXPECT_STREQ(socket.GetClassName(), "SSystem::SSocket");
    EXPECT_TRUE(socket.IsKindOf(&SSystem::SFileInterface::classInfo));
    EXPECT_EQ(SSystem::DynamicCast<SSystem::SOutputStream>(&socket), socket.AsOutputStream());
    EXPECT_EQ(SSystem::DynamicCast<SSocket>(&socket), &socket);
    EXPECT_FALSE(socket.IsSeekable());
    EXPECT_EQ(socket.GetLength(), ~u64{0});
    EXPECT_EQ(socket.Seek(0, 0), ~u64{0});
    EXPECT_EQ(socket.GetPosition(), ~u64{0});
    EXPECT_EQ(socket.SetEndOfFile(), NBX_FAILURE);

    ASSERT_EQ(socket.Create(0, SSocket::kStream, nullptr), NBX_SUCCESS);
    SSystem::SFileInterface* copy = socket.Duplicate();
    ASSERT_NE(copy, nullptr);
    auto* copied = SSystem::DynamicCast<SSocket>(copy);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->GetHandle(), -1);  // nothing is copied
    delete copy;
}

TEST(SocketTest, CreateChoosesTheKindAndChecksTheAddress) {
    struct Case {
        int type;
        int kind;  // 0 stream, 1 datagram
    } cases[] = {{0, 0}, {1, 1}, {2, 0}, {-1, 0}};
    for (const Case& c : cases) {
        SSocket socket;
        ASSERT_EQ(socket.Create(0, c.type, u"127.0.0.1"), NBX_SUCCESS) << c.type;
        EXPECT_EQ(net_test::SocketKindOf(socket.GetHandle()), c.kind) << c.type;
        EXPECT_NE(net_test::LocalPortOf(socket.GetHandle()), 0) << c.type;
    }

    // Not a dotted address: 1, and the socket stays made (unbound).
    SSocket socket;
    EXPECT_EQ(socket.Create(0, 0, u"localhost"), NBX_FAILURE);
    EXPECT_NE(socket.GetHandle(), -1);
    EXPECT_EQ(socket.Create(0, 0, u""), NBX_FAILURE);
    EXPECT_NE(socket.GetHandle(), -1);

    // A port another socket holds cannot be bound.
    RawSocket holder = RawSocket::TcpBoundOnly();
    ASSERT_TRUE(holder.Valid());
    EXPECT_EQ(socket.Create(holder.Port(), 0, u"127.0.0.1"), NBX_FAILURE);
    EXPECT_NE(socket.GetHandle(), -1);
}

TEST(SocketTest, CreateAgainReplacesTheSocket) {
    SSocket socket;
    ASSERT_EQ(socket.Create(0, SSocket::kStream, u"127.0.0.1"), NBX_SUCCESS);
    const u16 first = net_test::LocalPortOf(socket.GetHandle());
    ASSERT_EQ(socket.Create(0, SSocket::kDatagram, u"127.0.0.1"), NBX_SUCCESS);
    EXPECT_EQ(net_test::SocketKindOf(socket.GetHandle()), 1);
    // The first socket was closed: its port is free for a new stream socket.
    SSocket again;
    EXPECT_EQ(again.Create(first, SSocket::kStream, u"127.0.0.1"), NBX_SUCCESS);
}

TEST(SocketTest, EchoOverTcp) {
    net_test::EchoServer server;
    SSocket socket;
    ConnectTo(socket, server.Port());

    // Nothing to read yet, room to write.
    EXPECT_EQ(socket.Poll(0, 0), SSocket::kPollWrite);
    EXPECT_EQ(socket.Poll(SSocket::kPollWrite, 0), SSocket::kPollWrite);

    const std::string small = "hello, loopback";
    EXPECT_EQ(socket.AsOutputStream()->Write(small.data(), static_cast<u32>(small.size())),
              small.size());
    EXPECT_EQ(ReadExactly(socket, small.size()), small);

    // Larger than any socket buffer: sent in the pieces the system takes
    // while the echo flows back.
    const std::string big = net_test::PatternBytes(1 << 20);
    std::string back;
    std::size_t sent = 0;
    const auto start = Clock::now();
    char buffer[16384];
    while (back.size() < big.size() && MillisecondsSince(start) < 4 * kWaitMs) {
        const u64 ready = socket.Poll(sent < big.size() ? 0 : SSocket::kPollRead, 1000);
        ASSERT_NE(ready, static_cast<u64>(NBX_TIMEOUT));
        if ((ready & SSocket::kPollWrite) && sent < big.size()) {
            const int n =
                socket.Send(big.data() + sent,
                            static_cast<int>(std::min<std::size_t>(big.size() - sent, 8192)));
            ASSERT_GT(n, 0);
            sent += static_cast<std::size_t>(n);
        }
        if (ready & SSocket::kPollRead) {
            const int n = socket.Receive(buffer, sizeof buffer);
            ASSERT_GT(n, 0);
            back.append(buffer, static_cast<std::size_t>(n));
        }
    }
    EXPECT_TRUE(back == big);
}

TEST(SocketTest, ConnectResolvesNamesAndReportsRefusal) {
    net_test::EchoServer server;
    {
        SSocket socket;
        ASSERT_EQ(socket.Create(0, SSocket::kStream, nullptr), NBX_SUCCESS);
        EXPECT_EQ(socket.Connect(u"localhost", server.Port()), NBX_SUCCESS);
        EXPECT_EQ(socket.Send("x", 1), 1);
        EXPECT_EQ(ReadExactly(socket, 1), "x");
    }
    {
        // A name that cannot resolve (an empty label): 1, without a lookup
        // leaving the machine.
        SSocket socket;
        ASSERT_EQ(socket.Create(0, SSocket::kStream, nullptr), NBX_SUCCESS);
        EXPECT_EQ(socket.Connect(u"bad..name", server.Port()), NBX_FAILURE);
        EXPECT_EQ(socket.Connect(nullptr, server.Port()), NBX_FAILURE);
    }
    {
        // A port that is bound but not listening refuses: 4.
        RawSocket closed = RawSocket::TcpBoundOnly();
        ASSERT_TRUE(closed.Valid());
        SSocket socket;
        ASSERT_EQ(socket.Create(0, SSocket::kStream, nullptr), NBX_SUCCESS);
        EXPECT_EQ(socket.Connect(u"127.0.0.1", closed.Port()), NBX_TIMEOUT);
        EXPECT_NE(socket.GetHandle(), -1);  // a failure keeps the socket
    }
}

TEST(SocketTest, ServerAcceptsAndTellsTheClientAddress) {
    SSocket listener;
    const u16 port = ListenOn(listener);
    ASSERT_NE(port, 0);

    RawSocket peer = RawSocket::TcpConnect(port);
    ASSERT_TRUE(peer.Valid());
    ASSERT_EQ(listener.Poll(SSocket::kPollRead, kWaitMs) & SSocket::kPollRead, SSocket::kPollRead);

    CountingSocket client;
    ASSERT_EQ(client.Create(0, SSocket::kDatagram, nullptr), NBX_SUCCESS);  // closed by Accept
    ASSERT_EQ(listener.Accept(client), NBX_SUCCESS);
    EXPECT_EQ(client.accepted, 1);
    EXPECT_EQ(net_test::SocketKindOf(client.GetHandle()), 0);

    SString ip;
    EXPECT_EQ(listener.GetAcceptedClientIP(ip), NBX_SUCCESS);
    EXPECT_EQ(Text(ip), "127.0.0.1");
    SString own;
    EXPECT_EQ(client.GetAcceptedClientIP(own), NBX_FAILURE);
    EXPECT_EQ(own.GetLength(), 0u);

    // Both directions through the streams.
    ASSERT_TRUE(peer.SendAll(std::string("ping"), kWaitMs));
    EXPECT_EQ(ReadExactly(client, 4), "ping");
    EXPECT_EQ(client.AsOutputStream()->Write("pong!", 5), 5u);
    EXPECT_EQ(peer.ReceiveExactly(5, kWaitMs), "pong!");

    // The peer's end reads as 0.
    peer.ShutdownSend();
    ASSERT_EQ(client.Poll(SSocket::kPollRead, kWaitMs) & SSocket::kPollRead, SSocket::kPollRead);
    char byte;
    EXPECT_EQ(client.AsInputStream()->Read(&byte, 1), 0u);

    // Accepting into itself is refused and keeps the listener.
    EXPECT_EQ(listener.Accept(listener), NBX_FAILURE);
    EXPECT_NE(listener.GetHandle(), -1);
}

TEST(SocketTest, WritingToAGonePeerFailsQuietly) {
    SSocket listener;
    const u16 port = ListenOn(listener);
    SSocket writer;
    ConnectTo(writer, port);
    ASSERT_EQ(listener.Poll(SSocket::kPollRead, kWaitMs) & SSocket::kPollRead, SSocket::kPollRead);
    {
        SSocket accepted;
        ASSERT_EQ(listener.Accept(accepted), NBX_SUCCESS);
    }  // closed at once
    // The first sends may still be taken; once the reset is back they fail
    // with 0 (and no signal ends the process).
    const std::string data(4096, 'x');
    bool failed = false;
    for (int i = 0; i < 200 && !failed; ++i) {
        failed = writer.AsOutputStream()->Write(data.data(), static_cast<u32>(data.size())) == 0;
        if (!failed)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(failed);
}

TEST(SocketTest, DatagramsBothWays) {
    SSocket socket;
    ASSERT_EQ(socket.Create(0, SSocket::kDatagram, u"127.0.0.1"), NBX_SUCCESS);
    const u16 port = net_test::LocalPortOf(socket.GetHandle());
    RawSocket peer = RawSocket::Udp();
    ASSERT_TRUE(peer.Valid());

    const LoopbackAddress to(peer.Port());
    EXPECT_EQ(socket.SendTo("datagram one", 12, to.Get(), to.Size()), 12);
    std::string got;
    u16 fromPort = 0;
    ASSERT_EQ(peer.ReceiveFrom(got, fromPort, kWaitMs), 12);
    EXPECT_EQ(got, "datagram one");
    EXPECT_EQ(fromPort, port);

    ASSERT_TRUE(peer.SendTo("reply", port));
    ASSERT_EQ(socket.Poll(SSocket::kPollRead, kWaitMs) & SSocket::kPollRead, SSocket::kPollRead);
    char buffer[64] = {};
    LoopbackAddress from;
    EXPECT_EQ(socket.ReceiveFrom(buffer, sizeof buffer, from.Get(), from.SizeSlot()), 5);
    EXPECT_EQ(std::string(buffer, 5), "reply");
    EXPECT_EQ(from.Port(), peer.Port());
    EXPECT_EQ(from.Host(), "127.0.0.1");

    // Between two SSockets, and a datagram socket connected to its peer
    // sends with the stream.
    SSocket other;
    ASSERT_EQ(other.Create(0, SSocket::kDatagram, u"127.0.0.1"), NBX_SUCCESS);
    ASSERT_EQ(other.Connect(u"127.0.0.1", port), NBX_SUCCESS);
    EXPECT_EQ(other.AsOutputStream()->Write("via stream", 10), 10u);
    ASSERT_EQ(socket.Poll(SSocket::kPollRead, kWaitMs) & SSocket::kPollRead, SSocket::kPollRead);
    EXPECT_EQ(socket.Receive(buffer, sizeof buffer), 10);
    EXPECT_EQ(std::string(buffer, 10), "via stream");

    // A negative size transfers nothing.
    EXPECT_EQ(socket.Receive(buffer, -1), 0);
    EXPECT_EQ(socket.SendTo(buffer, -1, to.Get(), to.Size()), 0);
}

TEST(SocketTest, WaitTimeFillsSecondsAndMicroseconds) {
    struct Case {
        i64 milliseconds;
        i64 seconds;
        i32 microseconds;
    } cases[] = {
        {0, 0, 0},
        {1, 0, 1000},
        {999, 0, 999000},
        {1000, 1, 0},
        {1500, 1, 500000},
        {61001, 61, 1000},
        {-5, 0, 0},
        {0x7FFFFFFF, 0x7FFFFFFF / 1000, (0x7FFFFFFF % 1000) * 1000},
        {INT64_MAX, 0x7FFFFFFF / 1000, (0x7FFFFFFF % 1000) * 1000},
    };
    for (const Case& c : cases) {
        const auto wait = SSystem::socket_platform::MakeWaitTime(c.milliseconds);
        EXPECT_EQ(wait.seconds, c.seconds) << c.milliseconds;
        EXPECT_EQ(wait.microseconds, c.microseconds) << c.milliseconds;
    }
}

TEST(SocketTest, PollWaitsForItsTimeOut) {
    net_test::EchoServer server;
    SSocket socket;
    ConnectTo(socket, server.Port());

    // Nothing arrives: 0 once the time has run out, also for a time-out of
    // more than a second (whose whole seconds must not go into the
    // microseconds).
    for (const i64 timeout : {i64{100}, i64{1300}}) {
        const auto start = Clock::now();
        EXPECT_EQ(socket.Poll(SSocket::kPollRead, timeout), 0u) << timeout;
        EXPECT_GE(MillisecondsSince(start), timeout - 20) << timeout;
    }
    // A negative time-out other than the endless one does not wait.
    EXPECT_EQ(socket.Poll(SSocket::kPollRead, -5), 0u);

    // Data that is there ends a long wait at once.
    ASSERT_EQ(socket.Send("a", 1), 1);
    EXPECT_EQ(socket.Poll(SSocket::kPollRead, kWaitMs) & SSocket::kPollRead, SSocket::kPollRead);
}

TEST(SocketTest, EndlessPollReturnsWhenReady) {
    SSocket listener;
    const u16 port = ListenOn(listener);
    RawSocket peer = RawSocket::TcpConnect(port);
    ASSERT_TRUE(peer.Valid());
    ASSERT_EQ(listener.Poll(SSocket::kPollRead, kWaitMs) & SSocket::kPollRead, SSocket::kPollRead);
    SSocket client;
    ASSERT_EQ(listener.Accept(client), NBX_SUCCESS);

    EXPECT_EQ(client.Poll(SSocket::kPollWrite, SSocket::kWaitForever), SSocket::kPollWrite);
    // The peer writes a moment later; the endless wait sees it. (The peer
    // always writes, so the wait ends.)
    std::thread writer([&peer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        peer.SendAll(std::string("late"), kWaitMs);
    });
    const u64 ready = client.Poll(SSocket::kPollRead, SSocket::kWaitForever);
    writer.join();
    EXPECT_EQ(ready, SSocket::kPollRead);
    EXPECT_EQ(ReadExactly(client, 4), "late");
}

TEST(SocketTest, LocalAddressIsDottedWhenFound) {
    SString address(u"old");
    const NBXError result = SSocket::GetLocalAddress(address);
    // Without a route outside, none is found; with one it is a dotted
    // IPv4 address.
    if (result == NBX_SUCCESS) {
        unsigned a, b, c, d;
        char tail;
        EXPECT_EQ(std::sscanf(Text(address).c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail), 4)
            << Text(address);
        EXPECT_TRUE(a <= 255 && b <= 255 && c <= 255 && d <= 255);
    } else {
        EXPECT_EQ(result, NBX_FAILURE);
        EXPECT_EQ(address.GetLength(), 0u);
    }
}

}  // namespace
