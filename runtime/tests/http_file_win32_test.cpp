// HTTP files through WinINet against a server on loopback that the test
// starts itself: GET and POST, the response's status, type, charset, dates
// and length, bodies longer than one read, and the library's own session.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "net_loopback_helpers.h"
#include "runtime/net/internet_file.h"
#include "runtime/object/object_cast.h"
#include "runtime/string/text_encoding.h"

namespace {

using net_test::HttpRequest;
using net_test::HttpResponse;
using net_test::HttpServer;
using SSystem::SDateTime;
using SSystem::SHttpFile;
using SSystem::SInternetFile;
using SSystem::SString;

// Each character is narrowed to one byte, so the result is faithful for ASCII only, which covers
// the header values compared in these tests.
std::string HeaderText(const SString& s) {
    std::string out;
    for (u32 i = 0; i < s.GetLength(); ++i)
        out += static_cast<char>(s.GetAt(static_cast<int>(i)));
    return out;
}

// The whole body through the input stream, `piece` bytes per Read.
std::string ReadBody(SSystem::SFileInterface& file, u32 piece) {
    std::string body;
    std::vector<char> buffer(piece);
    for (;;) {
        // A short read is appended as it comes and does not end the body; only a count of 0 does.
        // The stream may therefore hand out its data in pieces smaller than asked without changing
        // the result.
        const u32 count = file.AsInputStream()->Read(buffer.data(), piece);
        if (count == 0)
            break;
        body.append(buffer.data(), count);
    }
    return body;
}

// Connect and send a prepared file.
void Send(SSystem::SHttpFileInterface& file) {
    // ASSERT_EQ needs a function that returns void, and it leaves only Send: after a failure here
    // the calling test still runs on. Connecting has to come first, since the request goes out
    // over that connection.
    ASSERT_EQ(file.Connect(0), NBX_SUCCESS);
    ASSERT_EQ(file.SendRequest(), NBX_SUCCESS);
}

TEST(HttpFileTest, GetWithTheResponseValues) {
    // Declared before the file, so the file is destroyed first and the server outlives it. The
    // other tests keep the same order.
    HttpServer server([](const HttpRequest&) {
        return HttpResponse(200,
                            {{"Content-Type", "text/html; charset=Shift_JIS"},
                             {"Content-Transfer-Encoding", "binary"},
                             {"Date", "Tue, 15 Nov 1994 08:12:31 GMT"},
                             {"Last-Modified", "Sun, 06 Nov 1994 23:49:37 GMT"}},
                            "hello");
    });
    SHttpFile file;
    ASSERT_EQ(file.SetRequest(server.Url("/get/path?x=1").c_str(), u"GET"), NBX_SUCCESS);
    ASSERT_EQ(file.AddHeader(u"X-Test: one"), NBX_SUCCESS);
    Send(file);

    u32 code = 0;
    ASSERT_EQ(file.QueryStatusCode(code), NBX_SUCCESS);
    EXPECT_EQ(code, 200u);
    SString text;
    ASSERT_EQ(file.QueryContentType(text), NBX_SUCCESS);
    EXPECT_EQ(HeaderText(text), "text/html; charset=Shift_JIS");
    ASSERT_EQ(file.QueryContentCharset(text), NBX_SUCCESS);
    EXPECT_EQ(HeaderText(text), "Shift_JIS");
    // The forwarding file answers the transfer encoding with the charset;
    // the inner file gives the header.
    SString encoding;
    ASSERT_EQ(file.QueryContentTransferEncoding(encoding), NBX_SUCCESS);
    EXPECT_EQ(HeaderText(encoding), "Shift_JIS");
    ASSERT_EQ(file.GetInternetFile()->QueryContentTransferEncoding(encoding), NBX_SUCCESS);
    EXPECT_EQ(HeaderText(encoding), "binary");

    SDateTime date{};
    ASSERT_EQ(file.QueryContentDate(date), NBX_SUCCESS);
    EXPECT_EQ(date.year, 1994);
    EXPECT_EQ(date.month, 11);
    EXPECT_EQ(date.day, 15);
    // Weekdays count from Sunday as 0: the Tuesday of the Date header is 2, and the Sunday of
    // Last-Modified below is 0.
    EXPECT_EQ(date.dayOfWeek, 2);
    EXPECT_EQ(date.hour, 8);
    EXPECT_EQ(date.minute, 12);
    EXPECT_EQ(date.second, 31);
    // The variable is reused, but day, weekday and hour differ between the two headers, so a call
    // that succeeded without filling it in would show.
    ASSERT_EQ(file.QueryContentLastModified(date), NBX_SUCCESS);
    EXPECT_EQ(date.year, 1994);
    EXPECT_EQ(date.month, 11);
    EXPECT_EQ(date.day, 6);
    EXPECT_EQ(date.dayOfWeek, 0);
    EXPECT_EQ(date.hour, 23);

    u64 length = 0;
    ASSERT_EQ(file.QueryContentLength(length), NBX_SUCCESS);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(file.GetLength(), 5u);
    EXPECT_EQ(ReadBody(file, 4096), "hello");

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/get/path?x=1");
    EXPECT_EQ(requests[0].Value("X-Test"), "one");
    // The test adds no Accept header; the value comes from the library's own request.
    EXPECT_EQ(requests[0].Value("Accept"), "*/*");

    // One request per file.
    EXPECT_EQ(file.Connect(0), NBX_FAILURE);
    EXPECT_EQ(file.SendRequest(), NBX_FAILURE);
}

TEST(HttpFileTest, PostSendsTheBodyWithItsLength) {
    // The handler echoes the body behind a prefix, so one exchange checks both directions. Status
    // 201 tells a code really taken from the response from a fixed 200.
    HttpServer server([](const HttpRequest& request) {
        return HttpResponse(201, {{"Content-Type", "text/plain"}}, "got " + request.body);
    });
    // 17 characters and 3000 fillers make 3017 bytes, so the reply of 3021 bytes needs at least
    // four reads of 1000. The percent escapes must arrive as written, neither decoded nor escaped
    // again.
    const std::string body = "name=%E3%81%82&x=" + std::string(3000, 'y');
    SInternetFile file;
    ASSERT_EQ(file.SetRequest(server.Url("/post").c_str(), u"POST"), NBX_SUCCESS);
    ASSERT_EQ(file.SetSendData(body.data(), static_cast<int>(body.size())), NBX_SUCCESS);
    ASSERT_EQ(file.AddHeader(u"X-A: 1"), NBX_SUCCESS);
    // The same name again replaces the earlier value instead of adding a second header; the server
    // must see "2" alone.
    ASSERT_EQ(file.AddHeader(u"X-A: 2"), NBX_SUCCESS);
    Send(file);

    u32 code = 0;
    ASSERT_EQ(file.QueryStatusCode(code), NBX_SUCCESS);
    EXPECT_EQ(code, 201u);
    SString charset;
    EXPECT_EQ(file.QueryContentCharset(charset), NBX_FAILURE);  // text/plain alone
    EXPECT_EQ(ReadBody(file, 1000), "got " + body);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, body);
    // All values of the header are fetched, not just one, so that a length sent twice would be
    // noticed.
    const auto lengths = requests[0].Values("Content-Length");
    ASSERT_EQ(lengths.size(), 1u);
    EXPECT_EQ(lengths[0], std::to_string(body.size()));
    EXPECT_EQ(requests[0].Values("X-A"), std::vector<std::string>{"2"});
}

TEST(HttpFileTest, RequestInOneCall) {
    // The reply's body is the method the server saw, so each block below can check the choice of
    // GET or POST from its own response.
    HttpServer server(
        [](const HttpRequest& request) { return HttpResponse(200, {}, request.method); });
    {
        SHttpFile file;
        // No method is passed to Request: the three bytes of data make it a POST, and the call
        // below without data becomes a GET.
        ASSERT_EQ(file.Request(server.Url("/one").c_str(), u"TestAgent/2.0", "a=b", 3, nullptr, 0),
                  NBX_SUCCESS);
        EXPECT_EQ(ReadBody(file, 64), "POST");
    }
    {
        SHttpFile file;
        ASSERT_EQ(file.Request(server.Url("/two").c_str(), nullptr, nullptr, 0, nullptr, 1),
                  NBX_SUCCESS);
        EXPECT_EQ(ReadBody(file, 64), "GET");
    }
    {
        SHttpFile file;
        ASSERT_EQ(file.SetRequest(server.Url("/three").c_str(), u"POST"), NBX_SUCCESS);
        // The text is converted on its way into the body: the single character U+3042 becomes the
        // three UTF-8 bytes E3 81 82 that the server is checked for.
        ASSERT_EQ(file.SetSendText(u"\u3042", SSystem::kEncodingUTF8 /* 1 */), NBX_SUCCESS);
        Send(file);
        EXPECT_EQ(ReadBody(file, 64), "POST");
    }
    const auto requests = server.Requests();
    // Each block reads its reply before the next one starts, so the requests are recorded in the
    // order of the blocks and can be told apart by index.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].body, "a=b");
    // Request supplies the form content type by itself; the test passes only the agent and the
    // data.
    EXPECT_EQ(requests[0].Value("Content-Type"),
              "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(requests[0].Value("User-Agent"), "TestAgent/2.0");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(requests[2].body, "\xE3\x81\x82");
}

TEST(HttpFileTest, StatusCodesAndContentTypes) {
    // The charset parameter is matched by case, so "Charset=x" counts as none, while the blank
    // after the semicolon may be missing, as in the EUC-JP row.
    struct Case {
        int status;
        const char* type;
        const char* charset;  // null: QueryContentCharset fails
    } cases[] = {
        {200, "text/html; charset=utf-8", "utf-8"},
        {404, "text/html", nullptr},
        {500, "text/html; Charset=x", nullptr},
        {403, "application/octet-stream;charset=EUC-JP", "EUC-JP"},
    };
    for (const Case& c : cases) {
        HttpServer server([&c](const HttpRequest&) {
            return HttpResponse(c.status, {{"Content-Type", c.type}}, "x");
        });
        SHttpFile file;
        ASSERT_EQ(file.SetRequest(server.Url("/status").c_str(), u"GET"), NBX_SUCCESS);
        // An error status is still a complete response: sending succeeds for 403, 404 and 500 too,
        // and only QueryStatusCode tells them apart.
        Send(file);
        u32 code = 0;
        ASSERT_EQ(file.QueryStatusCode(code), NBX_SUCCESS);
        EXPECT_EQ(code, static_cast<u32>(c.status));
        SString type, charset;
        ASSERT_EQ(file.QueryContentType(type), NBX_SUCCESS);
        EXPECT_EQ(HeaderText(type), c.type);
        EXPECT_EQ(file.QueryContentCharset(charset) == NBX_SUCCESS, c.charset != nullptr);
        if (c.charset) {
            EXPECT_EQ(HeaderText(charset), c.charset);
        }
    }
}

TEST(HttpFileTest, LongBodiesStreamInPieces) {
    // 307217 bytes: 75 reads of 4096 leave 17 over, and 307 reads of 1000 leave 217, so the body
    // never ends on a full piece.
    const std::string data = net_test::PatternBytes(300 * 1024 + 17);
    HttpServer server([&data](const HttpRequest& request) {
        if (request.target == "/chunked")
            return HttpResponse(200, {{"Transfer-Encoding", "chunked"}},
                                net_test::ChunkedBody(data, 7000));
        return HttpResponse(200, {{"Content-Type", "application/octet-stream"}}, data);
    });
    {
        SHttpFile file;
        ASSERT_EQ(file.SetRequest(server.Url("/sized").c_str(), u"GET"), NBX_SUCCESS);
        Send(file);
        EXPECT_EQ(file.GetLength(), data.size());
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings of 300 KB on a
        // mismatch.
        EXPECT_TRUE(ReadBody(file, 4096) == data);
        char byte;
        EXPECT_EQ(file.AsInputStream()->Read(&byte, 1), 0u);  // the end stays the end
    }
    {
        SHttpFile file;
        ASSERT_EQ(file.SetRequest(server.Url("/chunked").c_str(), u"GET"), NBX_SUCCESS);
        Send(file);
        // No Content-Length: the length cannot be had.
        u64 length = 0;
        EXPECT_EQ(file.QueryContentLength(length), NBX_FAILURE);
        // GetLength has no status to return, so an unknown length comes out as all ones, where
        // QueryContentLength reports failure.
        EXPECT_EQ(file.GetLength(), ~u64{0});
        EXPECT_TRUE(ReadBody(file, 1000) == data);
    }
}

TEST(HttpFileTest, ContentLengthBeyondFourGigabytes) {
    // The response is written out by hand, as its length has no body to match. Cut to 32 bits,
    // 6000000123 would come out as 1705032827.
    HttpServer server([](const HttpRequest&) {
        return "HTTP/1.1 200 OK\r\nContent-Length: 6000000123\r\nConnection: close\r\n\r\n";
    });
    SHttpFile file;
    // HEAD lets the response announce a length without any body following, so nothing waits for
    // six gigabytes.
    ASSERT_EQ(file.SetRequest(server.Url("/huge").c_str(), u"HEAD"), NBX_SUCCESS);
    Send(file);
    u64 length = 0;
    ASSERT_EQ(file.QueryContentLength(length), NBX_SUCCESS);
    EXPECT_EQ(length, 6000000123u);
    EXPECT_EQ(file.GetLength(), 6000000123u);
    SString raw;
    ASSERT_EQ(file.GetInternetFile()->QueryInfoText(raw, SSystem::internet::kQueryContentLength),
              NBX_SUCCESS);
    EXPECT_EQ(HeaderText(raw), "6000000123");
}

TEST(HttpFileTest, SchemesChooseServiceAndPort) {
    HttpServer server(
        [](const HttpRequest& request) { return HttpResponse(200, {}, request.target); });
    // Upper-case scheme, and a scheme of no service of its own with the
    // port the URL gives: both reach the HTTP server.
    for (const std::string scheme : {"HTTP", "web"}) {
        SHttpFile file;
        ASSERT_EQ(file.SetRequest(server.Url("/s", scheme).c_str(), u"GET"), NBX_SUCCESS);
        Send(file);
        EXPECT_EQ(ReadBody(file, 64), "/s") << scheme;
    }
    // A port beyond 65535 does not wrap onto the server's.
    SHttpFile wrapped;
    // Taken modulo 65536 this port is the server's own: with the server on 50000 the URL says
    // 115536, which would wrap back to 50000.
    const std::string url =
        "http://127.0.0.1:" + std::to_string(65536 + server.Port()) + "/wrapped";
    ASSERT_EQ(wrapped.SetRequest(std::u16string(url.begin(), url.end()).c_str(), u"GET"),
              NBX_SUCCESS);
    // SetRequest accepts the URL; the port is refused only on connecting. The server's count stays
    // at the two requests of the loop.
    EXPECT_EQ(wrapped.Connect(0), NBX_FAILURE);
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(HttpFileTest, HttpsDoesNotFallBackToPlainText) {
    // A plain HTTP server behind an https URL: the secure channel cannot be
    // set up, so the request fails rather than going out unprotected.
    HttpServer server([](const HttpRequest&) { return HttpResponse(200, {}, "plain"); });
    SInternetFile file;
    ASSERT_EQ(file.SetRequest(server.Url("/tls", "https").c_str(), u"GET"), NBX_SUCCESS);
    // The flag follows from the https scheme and is already set before connecting.
    EXPECT_NE(file.GetRequestFlags() & SSystem::internet::kFlagSecure, 0u);
    // Connecting succeeds because WinINet only prepares the connection here; the secure handshake
    // takes place when the request is sent, and that is where the failure shows.
    ASSERT_EQ(file.Connect(0), NBX_SUCCESS);
    EXPECT_EQ(file.SendRequest(), NBX_FAILURE);
    u32 code = 0;
    EXPECT_TRUE(file.QueryStatusCode(code) == NBX_FAILURE || code != 200) << code;
    EXPECT_EQ(ReadBody(file, 64), "");
    EXPECT_TRUE(server.Requests().empty());
}

TEST(HttpFileTest, OneDefaultSessionForTheProcess) {
    // Several threads ask at once; the session is opened once and shared.
    std::vector<SSystem::SInternetHandle*> seen(8, nullptr);
    // Each thread writes only its own element and the vector is never resized, so no lock is
    // needed. The index is captured by value because the loop goes on changing it, and the
    // elements are read only after every join.
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = SSystem::SInternetHandle::GetDefault(); });
    for (auto& thread : threads)
        thread.join();
    ASSERT_NE(seen[0], nullptr);
    EXPECT_NE(seen[0]->GetHandle(), nullptr);
    for (auto* handle : seen)
        EXPECT_EQ(handle, seen[0]);

    // A file given a session of its own uses it: here one without a handle,
    // so it cannot connect.
    HttpServer server([](const HttpRequest&) { return HttpResponse(200, {}, ""); });
    // The file is given a pointer to this session, so the session is declared first and outlives
    // the file.
    SSystem::SInternetHandle none(nullptr);
    SInternetFile file;
    file.SetInternetRoot(&none);
    ASSERT_EQ(file.SetRequest(server.Url("/").c_str(), u"GET"), NBX_SUCCESS);
    EXPECT_EQ(file.Connect(0), NBX_FAILURE);
}

}  // namespace
