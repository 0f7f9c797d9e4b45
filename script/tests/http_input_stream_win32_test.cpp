// HttpInputStream against a loopback HTTP server: GET and POST through
// openURL, the step-by-step request, the queries and the body readers.
#include <gtest/gtest.h>

#include <string>

#include "runtime/tests/net_loopback_helpers.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptCase;

TEST(HttpInputStreamScripts, RequestsQueriesAndBody) {
    // Sockets must be ready before the server below is created.
    net_test::EnsureSockets();
    // A POST is answered with its own body after the 7 characters of "posted:", so a script can
    // check what was sent. Any other method gets 17 bytes: 8, a line feed and 8.
    net_test::HttpServer server([](const net_test::HttpRequest& request) {
        return net_test::HttpResponse(
            200, {{"Content-Type", "text/plain; charset=utf-8"}},
            request.method == "POST" ? "posted:" + request.body : "line one\nline two");
    });
    script_test::ScriptMachine machine(0x07);
    // Reads the URL's characters as 16-bit units, which is what wchar_t holds on Windows, and
    // turns them into UTF-8 for the script text.
    const std::string url = script_test::Utf8(
        reinterpret_cast<const char16_t*>(server.Url("/x").c_str()), server.Url("/x").size());
    ASSERT_TRUE(machine.Run("var url = \"" + url + "\";").parsed);
    // The cases share one machine and run in order, so h, data and url stay alive for later rows.
    const ScriptCase cases[] = {
        {"var h = new HttpInputStream();", "h.queryStatusCode()",
         "!HTTP ステータスコードを取得できません"},
        {"", "h.setSendData(new Uint8Pointer(3), 3)", "false"},  // before setRequest
        {"", "h.openURL(url, \"agent/1\")", "true"},
        {"", "h.queryStatusCode()", "200"},
        {"", "h.queryContentTypeCharset()", "utf-8"},
        {"var b = new byte[8];", "h.read(b)", "8"},
        {"", "h.markSupported()", "false"},
        {"", "h.skip(1)", "!シークできません"},
        {"", "h.readLine()", "!readLine の this が InputStream ではありません"},
        // POST of three bytes with the form content type.
        {"var p = new HttpInputStream(); var data = new Uint8Pointer(4);"
         "data[0] = 97; data[1] = 0; data[2] = 98; data[3] = 99;",
         "p.openURL(url, null, data, 3)", "true"},
        {"var body = new byte[9]; p.read(body);", "\"\" + body[7] + \",\" + body[8]", "97,0"},
        // A negative length stops at the first zero byte of the buffer.
        {"var z = new HttpInputStream();", "z.openURL(url, null, data, -1)", "true"},
        {"", "z.queryContentLength()", "8"},
        {"", "new HttpInputStream().openURL(url, null, data, 5)",
         "!引数がバッファ長を超えています"},
        {"var s = new HttpInputStream();", "s.setRequest(url)", "true"},
        {"", "s.setSendData(data, 3)", "false"},  // a GET has no body
        {"", "s.connect() && s.sendRequest()", "true"},
        {"", "s.queryContentLength()", "17"},
    };
    script_test::ExpectScriptCases(machine, cases);
    const auto requests = server.Requests();
    // The openURL with length 5 on the 4-byte buffer raised before sending, so only h, p, z and s
    // reached the server, in that order.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].Value("User-Agent"), "agent/1");
    EXPECT_EQ(requests[1].method, "POST");
    // The explicit length keeps the zero byte, where a plain literal would end after "a".
    EXPECT_EQ(requests[1].body, std::string("a\0b", 3));
    EXPECT_EQ(requests[1].Value("Content-Type"),
              "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(requests[2].body, "a");
    // The refused setSendData left the request usable, and it still went out as a GET.
    EXPECT_EQ(requests[3].method, "GET");
}

}  // namespace
