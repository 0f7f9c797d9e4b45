// HTTP and socket natives against loopback peers: bodies taken only from
// inside their block, TCP accept
// and the client's address, UDP datagrams, Poll without a socket, and
// restored network wrappers that hold no connection.
#include <gtest/gtest.h>

#include <cstring>

#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "natives/network_file_objects.h"
#include "natives/tests/native_call_fixture.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "runtime/net/internet_file.h"
#include "runtime/net/socket.h"
#include "runtime/tests/net_loopback_helpers.h"
#include "vm/tests/support/machine_program.h"
#include "vm/tests/support/program.h"

namespace network_natives_test {
namespace {

using namespace ULCZerova2;
using namespace ULCZerova2Processor;
using ULCZerova2::Testing::MachineProgram;

// Adds nothing to the shared fixture; it gives these tests their own suite name.
struct NetworkFixture : Testing::NativeCallFixture {};

TEST_F(NetworkFixture, SendDataStaysInsideItsBlock) {
    const u64 http = New(ulc_new_object_SSystem_HttpFile);
    auto* file = static_cast<FileObject*>(p.vm->GetObject(SlotHandle(http)));
    // The internet file keeps the body that SetSendData stored, so the test can compare its length
    // and not just the native's answer.
    auto* inner = static_cast<SSystem::SHttpFile*>(file->GetFile())->GetInternetFile();
    const u64 data = p.NewBlock(8);
    std::memcpy(p.Host<u8>(data, 8), "abcdefgh", 8);  // no zero byte inside
    // Before a POST request the body is refused.
    EXPECT_NE(Call(ulc_nakedcall_SSystem_HttpFile_SetSendData, {http, data, 4}), 0u);
    // No server is started for this address; the test sets up a request and its body and goes no
    // further.
    ASSERT_EQ(Call(ulc_nakedcall_SSystem_HttpFile_SetRequest,
                   {http, p.NewText(u"http://127.0.0.1:1/"), p.NewText(u"POST")}),
              0u);
    // The expected body length counts only for accepted cases; a refused one is not looked at
    // further.
    struct Case {
        u64 address;
        i32 length;
        bool accepted;
        u32 bodyLength;
    };
    // Address offset plus length must not pass 8: data + 4 with 5 bytes ends at 9 and fails, data
    // + 2 with 3 ends at 5 and passes. Length -1 asks for the text up to a zero byte, which this
    // block does not have.
    const Case cases[] = {
        {data, 8, true, 8},                             // the whole block
        {data, 9, false, 0},                            // one byte past it
        {data + 4, 5, false, 0}, {data, -1, false, 0},  // no zero byte inside the block
        {data + 2, 3, true, 3},
    };
    for (const Case& k : cases) {
        // Going through u32 keeps the upper half of the slot zero: -1 arrives as 0xFFFFFFFF and
        // not as 64 set bits.
        const u64 code = Call(ulc_nakedcall_SSystem_HttpFile_SetSendData,
                              {http, k.address, static_cast<u64>(static_cast<u32>(k.length))});
        EXPECT_EQ(code == 0, k.accepted) << k.length;
        if (k.accepted) {
            EXPECT_EQ(inner->GetBody().GetLength(), k.bodyLength);
        }
    }
    // Overwrites the "f", so length -1 now finds an end inside the block and takes "abcde", 5
    // bytes.
    p.Host<u8>(data, 8)[5] = 0;
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_HttpFile_SetSendData, {http, data, 0xFFFFFFFFu}), 0u);
    EXPECT_EQ(inner->GetBody().GetLength(), 5u);
}

// Everything runs on one thread, so each peer connects or sends before the native that would wait
// for it is called.
TEST_F(NetworkFixture, TcpAcceptRecordsTheClientAndUdpCarriesDatagrams) {
    const u64 listener = New(ulc_new_object_SSystem_Socket);
    const u64 client = New(ulc_new_object_SSystem_Socket);
    // Poll without a socket.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_Socket_Poll, {listener, 0, 0}), 16u);
    const u64 before = p.NewBlock(16);
    // Nobody has been accepted yet: the native answers 1 and leaves the descriptor without a
    // block.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_Socket_GetAcceptedCleintIP, {listener, before}), 1u);
    EXPECT_EQ(p.Host<VMBufferDescriptor>(before)->address, 0u);
    // Port 0 lets the system pick a free one, so parallel runs do not collide; LocalPortOf reads
    // it back below.
    ASSERT_EQ(Call(ulc_nakedcall_SSystem_Socket_Create, {listener, 0, 0, p.NewText(u"127.0.0.1")}),
              0u);
    // The host name is refused where the numeric address was accepted. The client object stays
    // without a socket, ready to take the accepted connection.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_Socket_Create, {client, 0, 0, p.NewText(u"localhost")}),
              1u);
    ASSERT_EQ(Call(ulc_nakedcall_SSystem_Socket_Listen, {listener, 4}), 0u);
    auto* listening = static_cast<SSystem::SSocket*>(
        static_cast<FileObject*>(p.vm->GetObject(SlotHandle(listener)))->GetFile());
    const u16 port = net_test::LocalPortOf(listening->GetHandle());
    ASSERT_NE(port, 0);
    // The system completes the connection from the listen queue, so the peer is connected before
    // Accept is called.
    net_test::RawSocket peer = net_test::RawSocket::TcpConnect(port);
    ASSERT_TRUE(peer.Valid());
    // A plain block is no object. The refusal must not use up the waiting connection, which the
    // next call accepts.
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_Socket_Accept, {listener, p.NewBlock(8)}),
              u"invalid object pointer at Socket::Accept");
    ASSERT_EQ(Call(ulc_nakedcall_SSystem_Socket_Accept, {listener, client}), 0u);
    const u64 address = p.NewBlock(16);
    // The address is asked of the listener, not of the client object that received the connection.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_Socket_GetAcceptedCleintIP, {listener, address}), 0u);
    EXPECT_EQ(DescriptorText(address), u"127.0.0.1");
    ASSERT_TRUE(peer.SendAll("ping", net_test::kWaitMs));
    // Waits until the data has arrived. Only the lowest bit is compared, so other bits in the
    // answer do no harm.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_Socket_Poll, {client, 1, ~u64{0}}) & 1, 1u);
    const u64 into = p.NewBlock(4);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_Read, {client, into, 4}), 4u);
    EXPECT_EQ(std::memcmp(p.Host<u8>(into, 4), "ping", 4), 0);

    // UDP: a datagram from a raw peer, its sender written back.
    const u64 udp = New(ulc_new_object_SSystem_Socket);
    ASSERT_EQ(Call(ulc_nakedcall_SSystem_Socket_Create, {udp, 0, 0x101, p.NewText(u"127.0.0.1")}),
              0u);
    auto* datagram = static_cast<SSystem::SSocket*>(
        static_cast<FileObject*>(p.vm->GetObject(SlotHandle(udp)))->GetFile());
    EXPECT_EQ(net_test::SocketKindOf(datagram->GetHandle()), 1);
    net_test::RawSocket sender = net_test::RawSocket::Udp();
    ASSERT_TRUE(sender.SendTo("datagram", net_test::LocalPortOf(datagram->GetHandle())));
    // A null buffer of length 0 receives nothing and must leave the datagram queued, since it is
    // read further down.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_Socket_ReceiveFrom, {udp, 0, 0, 0, 0}), 0u);
    const u64 buffer = p.NewBlock(32);
    const u64 from = p.NewBlock(16);
    // Goes in as the room at from, 16 bytes, and comes back as the size of the address written
    // there.
    const u64 fromLength = p.NewBlock(4);
    *p.Host<i32>(fromLength) = 16;
    // 33 bytes is one more than the block holds. The call is refused before it receives, so the
    // datagram is still there for the next one.
    EXPECT_EQ(
        Message(ulc_nakedcall_SSystem_Socket_ReceiveFrom, {udp, buffer, 33, from, fromLength}),
        u"invalid buffer pointer at Socket::ReceiveFrom");
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_Socket_ReceiveFrom, {udp, buffer, 32, from, fromLength}),
              8u);
    EXPECT_EQ(std::memcmp(p.Host<u8>(buffer, 8), "datagram", 8), 0);
    net_test::LoopbackAddress senderAddress;
    EXPECT_EQ(*p.Host<i32>(fromLength), senderAddress.Size());
    // And one back to the sender's address as received.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_Socket_SendTo, {udp, buffer, 8, from, 16}), 8u);
    std::string echoed;
    u16 echoPort = 0;
    EXPECT_EQ(sender.ReceiveFrom(echoed, echoPort, net_test::kWaitMs), 8);
    EXPECT_EQ(echoed, "datagram");
}

TEST_F(NetworkFixture, RestoredNetworkWrappersHoldNoConnection) {
    // Both classes save the same record of four zero bytes, so one loop body serves for both.
    for (ObjectFactory factory : {ulc_new_object_SSystem_HttpFile, ulc_new_object_SSystem_Socket}) {
        const u64 object = New(factory);
        SSystem::SSmartBuffer record;
        ASSERT_EQ(p.vm->GetObject(SlotHandle(object))->Save(&record, p.vm, &c), 0);
        std::vector<u8> bytes = Testing::FileBytes(record);
        EXPECT_EQ(bytes, (std::vector<u8>{0, 0, 0, 0}));
        auto* restored = factory(&c, 0);
        SSystem::SMemoryReferenceFile in;
        in.Open(bytes.data(), 4);
        ASSERT_EQ(restored->Load(&in, p.vm, &c), 0);
        // Registered only after the load, because the natives take a reference and not the object
        // itself.
        const u64 reference = p.vm->NewReference(restored, 0);
        // Each object is tried with both natives. One is of the wrong class for it, and the other
        // refuses it because it holds no connection; a new Socket without a restore answers 16 to
        // Poll instead.
        EXPECT_EQ(Message(ulc_nakedcall_SSystem_HttpFile_Connect, {reference, 0}),
                  u"invalid this pointer at HttpFile::Connect");
        EXPECT_EQ(Message(ulc_nakedcall_SSystem_Socket_Poll, {reference, 0, 0}),
                  u"invalid this pointer at Socket::Poll");
    }
    const u64 local = p.NewBlock(16);
    // From local + 4 only 12 of the 16 bytes are left, too few for a descriptor.
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_Socket_GetLocalMachineIP, {local + 4}),
              u"invalid pointer for strAddrIP at Socket::GetLocalMachineIP");
}

}  // namespace
}  // namespace network_natives_test
