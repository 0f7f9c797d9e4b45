// An HTTP request through the natives against a loopback server: the
// status, a header, the body read with the file natives.
#include <gtest/gtest.h>

#include <cstring>

#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "natives/tests/native_call_fixture.h"
#include "runtime/tests/net_loopback_helpers.h"
#include "vm/tests/support/machine_program.h"

namespace {

using namespace ULCZerova2;
using namespace ULCZerova2Processor;
using ULCZerova2::Testing::MachineProgram;

struct HttpFixture : Testing::NativeCallFixture {};

TEST_F(HttpFixture, HttpRequestStatusAndHeaders) {
    // The handler ignores the request and gives the same answer to each one, so the numbers
    // checked below follow from this line: status 200, a ten-character content type and a
    // five-byte body.
    net_test::HttpServer server([](const net_test::HttpRequest&) {
        return net_test::HttpResponse(200, {{"Content-Type", "text/plain"}}, "hello");
    });
    const u64 http = New(ulc_new_object_SSystem_HttpFile);
    const std::u16string url = server.Url("/page");
    EXPECT_EQ(
        Call(ulc_nakedcall_SSystem_HttpFile_SetRequest, {http, p.NewText(url), p.NewText(u"GET")}),
        0u);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_HttpFile_AddHeader, {http, p.NewText(u"X-Test: 1")}), 0u);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_HttpFile_Connect, {http, 0}), 0u);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_HttpFile_SendRequest, {http}), 0u);
    const u64 status = p.NewBlock(4);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_HttpFile_QueryStatusCode, {http, status}), 0u);
    EXPECT_EQ(*p.Host<u32>(status), 200u);
    // The text comes back through a 16-byte descriptor that the native fills. Its capacity is 11
    // for "text/plain", one more than the ten characters of the text.
    const u64 type = p.NewBlock(16);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_HttpFile_QueryContentType, {http, type}), 0u);
    EXPECT_EQ(DescriptorText(type), u"text/plain");
    EXPECT_EQ(p.Host<VMBufferDescriptor>(type)->capacity, 11u);
    const u64 body = p.NewBlock(16);
    // The file native takes the HttpFile as its `this`. It is asked for 16 bytes and answers 5,
    // the count it really read, so a short body is no error.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_Read, {http, body, 16}), 5u);
    EXPECT_EQ(std::memcmp(p.Host<u8>(body, 5), "hello", 5), 0);
    // The block holds 4 bytes, so from `status + 1` only 3 remain and a 32-bit code does not fit.
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_HttpFile_QueryStatusCode, {http, status + 1}),
              u"invalid pointer for codeStatus at HttpFile::QueryStatusCode");
    // Not a local file: no file time.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_File_GetFileTime, {http, p.NewBlock(16)}), 1u);
    // The next line indexes the list, so a wrong count has to end the test here.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].Value("X-Test"), "1");
}

}  // namespace
