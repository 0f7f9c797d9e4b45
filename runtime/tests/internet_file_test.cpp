// The steps of an HTTP request that need no connection: URL parsing and
// percent-decoding, body and headers, the request flags and port choice,
// the response values read from text, and the forwarding file.
#include "runtime/net/internet_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/object/object_cast.h"
#include "runtime/string/text_encoding.h"

namespace {

using SSystem::SHttpFile;
using SSystem::SInternetFile;
using SSystem::SString;
namespace internet = SSystem::internet;

// Built from pointer and length rather than up to a terminator, so a NUL inside a field would make
// the comparison fail instead of going unseen.
std::u16string Wide(const SString& s) {
    return std::u16string(s.GetText(), s.GetLength());
}

// The rows fix where each cut falls. Text before "://" is the scheme, even when empty; the query
// stays with the path, and a URL without a path gets "/". The port is kept as text and not checked
// here, so "port" passes. User and password are percent-decoded after the split.
TEST(InternetFileTest, SetRequestSplitsTheUrl) {
    struct Case {
        const char16_t* url;
        const char16_t* scheme;
        const char16_t* user;
        const char16_t* password;
        const char16_t* host;
        const char16_t* port;
        const char16_t* path;
    } cases[] = {
        {u"http://u:p@h:8080/a/b?c=1", u"http", u"u", u"p", u"h", u"8080", u"/a/b?c=1"},
        {u"http://example.org", u"http", u"", u"", u"example.org", u"", u"/"},
        {u"http://example.org/", u"http", u"", u"", u"example.org", u"", u"/"},
        {u"HTTPS://name@host/x", u"HTTPS", u"name", u"", u"host", u"", u"/x"},
        {u"ftp://a:b:c@h:21/f", u"ftp", u"a", u"b:c", u"h", u"21", u"/f"},
        // The first at sign ends the user; a ':' after it is the port's.
        {u"http://u@v@h:1/", u"http", u"u", u"", u"v@h", u"1", u"/"},
        {u"x://h:port/p://q", u"x", u"", u"", u"h", u"port", u"/p://q"},
        {u"://h", u"", u"", u"", u"h", u"", u"/"},
        {u"http://%41%62c:%e3%81%82@h/", u"http", u"Abc", u"\u3042", u"h", u"", u"/"},
        {u"http://a%:b%00c%4@h/", u"http", u"a%", u"b%c\u0004", u"h", u"", u"/"},
        {u"http://%zz:%4g@h/", u"http", u"%zz", u"\u0004g", u"h", u"", u"/"},
    };
    for (const Case& c : cases) {
        // A new file for each row: an expected empty field could otherwise not be told from one
        // that SetRequest failed to clear.
        SInternetFile file;
        // ASSERT leaves the whole test, so the rows after a refused URL are not run. The message
        // narrows the first three units of the URL, which each row must therefore have.
        ASSERT_EQ(file.SetRequest(c.url, u"GET"), NBX_SUCCESS) << std::string(c.url, c.url + 3);
        EXPECT_EQ(Wide(file.GetScheme()), c.scheme);
        EXPECT_EQ(Wide(file.GetUser()), c.user);
        EXPECT_EQ(Wide(file.GetPassword()), c.password);
        EXPECT_EQ(Wide(file.GetHost()), c.host);
        EXPECT_EQ(Wide(file.GetPort()), c.port);
        EXPECT_EQ(Wide(file.GetPath()), c.path);
        EXPECT_EQ(Wide(file.GetVerb()), u"GET");
    }
}

TEST(InternetFileTest, SetRequestRefusesAndKeepsTheFields) {
    SInternetFile file;
    // Gives the file known parts, host "h" and path "/p", which the refused calls below must leave
    // in place.
    ASSERT_EQ(file.SetRequest(u"http://h:1/p", u"GET"), NBX_SUCCESS);
    // Two entries lack "://", two carry a line break that would start a new line in the request,
    // one holds a control character, and one is null.
    const char16_t* refused[] = {
        u"no scheme here", u"http:/h/p",     u"http://h/p\r\nX-Evil: 1",
        u"http://h/p\nx",  u"http://h/\x7f", nullptr,
    };
    // The same file goes through all refusals, so damage done by one URL would also show in the
    // rows after it.
    for (const char16_t* url : refused) {
        EXPECT_EQ(file.SetRequest(url, u"PUT"), NBX_FAILURE);
        // The verb is stored first; the URL's parts stay.
        EXPECT_EQ(Wide(file.GetVerb()), u"PUT");
        EXPECT_EQ(Wide(file.GetHost()), u"h");
        EXPECT_EQ(Wide(file.GetPath()), u"/p");
    }
}

// After '%' up to two hex digits are taken. One digit is enough, so "%4" gives U+0004, and a third
// is plain text, so "%414" gives "A4". A value of zero yields the '%' itself with the digits gone:
// "%00" becomes "%" and "a%0" becomes "a%". Decoded bytes are joined as UTF-8, which turns
// "%E3%81%82" into one character.
TEST(InternetFileTest, PercentDecode) {
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"%41", u"A"},
        {u"%", u"%"},
        {u"%00", u"%"},
        {u"a%0", u"a%"},
        {u"%4", u"\u0004"},
        {u"%414", u"A4"},
        {u"%%41", u"%A"},
        {u"%g1", u"%g1"},
        {u"\u3042%20", u"\u3042 "},
        {u"%E3%81%82", u"\u3042"},
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Wide(internet::PercentDecode(SString(c.in))), c.out);
}

// SetSendData looks at the verb, so SetRequest has to come first. Body and Content-Length change
// together: a refused call touches neither.
TEST(InternetFileTest, SendDataOnlyForPost) {
    SInternetFile file;
    ASSERT_EQ(file.SetRequest(u"http://h/", u"GET"), NBX_SUCCESS);
    EXPECT_EQ(file.SetSendData("abc", 3), NBX_FAILURE);
    EXPECT_EQ(file.GetBody().GetLength(), 0u);
    EXPECT_EQ(Wide(file.GetHeaderBlock()), u"");

    // The lower-case verb is accepted as a POST, so the verb is compared without case.
    ASSERT_EQ(file.SetRequest(u"http://h/", u"post"), NBX_SUCCESS);
    ASSERT_EQ(file.SetSendData("abc", 3), NBX_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetBody().GetData()), 3), "abc");
    EXPECT_EQ(Wide(file.GetHeaderBlock()), u"Content-Length: 3\r\n");

    // A negative length: a NUL-terminated text; it replaces the body and
    // the header.
    ASSERT_EQ(file.SetSendData("longer text", -1), NBX_SUCCESS);
    EXPECT_EQ(file.GetBody().GetLength(), 11u);
    EXPECT_EQ(Wide(file.GetHeaderBlock()), u"Content-Length: 11\r\n");

    // Null is refused both as a text (-1) and with a positive count; the 11 bytes of the previous
    // call stay. Only null with a count of 0 is a valid, empty body, and it still gets its
    // Content-Length line.
    EXPECT_EQ(file.SetSendData(nullptr, -1), NBX_FAILURE);
    EXPECT_EQ(file.SetSendData(nullptr, 5), NBX_FAILURE);
    EXPECT_EQ(file.GetBody().GetLength(), 11u);
    ASSERT_EQ(file.SetSendData(nullptr, 0), NBX_SUCCESS);
    EXPECT_EQ(file.GetBody().GetLength(), 0u);
    EXPECT_EQ(Wide(file.GetHeaderBlock()), u"Content-Length: 0\r\n");
}

TEST(InternetFileTest, SendTextEncodesTheBody) {
    SInternetFile file;
    ASSERT_EQ(file.SetRequest(u"http://h/", u"POST"), NBX_SUCCESS);
    // Content-Length counts encoded bytes, not characters: U+3042 takes three bytes in UTF-8 and
    // 'a' one, so two characters give 4.
    ASSERT_EQ(file.SetSendText(u"\u3042a", SSystem::kEncodingUTF8), NBX_SUCCESS);
    const auto& body = file.GetBody();
    ASSERT_EQ(body.GetLength(), 4u);
    // The expected literal is in two pieces because a hex escape takes every hex digit that
    // follows: "\x82a" would be read as one escape.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.GetData()), 4),
              "\xE3\x81\x82"
              "a");
    EXPECT_EQ(Wide(file.GetHeaderBlock()), u"Content-Length: 4\r\n");
    // The same character takes two bytes in Shift_JIS, and the new text replaces the UTF-8 body
    // rather than being appended.
    ASSERT_EQ(file.SetSendText(u"\u3042", SSystem::kEncodingShiftJIS), NBX_SUCCESS);
    ASSERT_EQ(file.GetBody().GetLength(), 2u);
    EXPECT_EQ(file.GetBody()[0], 0x82);
    EXPECT_EQ(file.GetBody()[1], 0xA0);
}

// A header is stored under its name: a second line with that name replaces the first. A missing
// line end is added as CR LF, while one that is present is kept as given, so "B: x" keeps its bare
// LF.
TEST(InternetFileTest, HeadersByNameInNameOrder) {
    SInternetFile file;
    EXPECT_EQ(file.AddHeader(u"X-A: 1"), NBX_SUCCESS);
    EXPECT_EQ(file.AddHeader(u"Accept-Language: ja\r\n"), NBX_SUCCESS);
    EXPECT_EQ(file.AddHeader(u"X-A: 2"), NBX_SUCCESS);
    EXPECT_EQ(file.AddHeader(u"B: x\n"), NBX_SUCCESS);
    // X-A was added first but sorts last, and only its second value is left.
    EXPECT_EQ(Wide(file.GetHeaderBlock()), u"Accept-Language: ja\r\nB: x\nX-A: 2\r\n");

    // No name, or a line that would break into two, is refused.
    const char16_t* refused[] = {
        nullptr, u"no colon", u"X-B: 1\r\nX-Evil: 2", u"X-C: a\rb", u"X-D: \n\n", u"X-E: \x01",
    };
    // One line end at the close of the text is allowed, as shown above; a break in the middle, a
    // second one at the end or another control character is not.
    for (const char16_t* line : refused)
        EXPECT_EQ(file.AddHeader(line), NBX_FAILURE);
    EXPECT_EQ(Wide(file.GetHeaderBlock()), u"Accept-Language: ja\r\nB: x\nX-A: 2\r\n");
}

TEST(InternetFileTest, RequestFlagsNeverRelaxCertificateChecks) {
    struct Case {
        const char16_t* url;
        u32 flags;
    } cases[] = {
        {u"http://h/", internet::kFlagExistingConnect},
        {u"HTTPS://h/", internet::kFlagExistingConnect | internet::kFlagSecure},
        {u"https://h/", internet::kFlagExistingConnect | internet::kFlagSecure},
        {u"ftp://h/", internet::kFlagExistingConnect},
    };
    // The bits that would let a request go on despite a bad certificate or a redirect between HTTP
    // and HTTPS. A new flag of that kind has to be added here to be covered by the test.
    constexpr u32 kRelaxing =
        internet::kFlagIgnoreCertCnInvalid | internet::kFlagIgnoreCertDateInvalid |
        internet::kFlagIgnoreRedirectToHttp | internet::kFlagIgnoreRedirectToHttps;
    for (const Case& c : cases) {
        SInternetFile file;
        ASSERT_EQ(file.SetRequest(c.url, u"GET"), NBX_SUCCESS);
        // Compared for equality before any Connect, so an extra bit fails too. The secure flag
        // follows the scheme in either case, and ftp does not get it.
        EXPECT_EQ(file.GetRequestFlags(), c.flags);
        // Connect stores its flags even when no session is at hand; every
        // bit a caller may pass leaves the checks on.
        for (const u32 connectFlags : {0u, 1u, 0xFFFFFFFFu}) {
            SInternetFile each;
            ASSERT_EQ(each.SetRequest(c.url, u"GET"), NBX_SUCCESS);
            // A handle that holds null stands in as the root, which makes Connect fail without
            // touching the network.
            SSystem::SInternetHandle none(nullptr);
            each.SetInternetRoot(&none);
            EXPECT_NE(each.Connect(connectFlags), NBX_SUCCESS);  // no session to connect
            // With 0xFFFFFFFF passed in, the result still has none of the relaxing bits, so the
            // argument is not simply or-ed into the flags.
            EXPECT_EQ(each.GetRequestFlags() & kRelaxing, 0u);
            // Bit 0 of the argument selects the reload flag: 0 leaves it off, while 1 and
            // 0xFFFFFFFF set it.
            EXPECT_EQ((each.GetRequestFlags() & internet::kFlagReload) != 0,
                      (connectFlags & 1) != 0);
        }
    }
}

TEST(InternetFileTest, SchemeServiceAndPort) {
    struct Case {
        const char16_t* scheme;
        u32 service;
        u16 port;
    } cases[] = {
        {u"http", internet::kServiceHttp, 80},   {u"HTTP", internet::kServiceHttp, 80},
        {u"https", internet::kServiceHttp, 443}, {u"HtTpS", internet::kServiceHttp, 443},
        {u"ftp", internet::kServiceFtp, 21},     {u"gopher", internet::kServiceHttp, 0},
        {u"", internet::kServiceHttp, 0},
    };
    for (const Case& c : cases) {
        // 99 is none of the expected ports, so a port that was not written shows up. An unknown or
        // empty scheme is treated as HTTP with port 0, meaning no default.
        u32 service = 99;
        u16 port = 99;
        internet::GetSchemeService(SString(c.scheme), service, port);
        EXPECT_EQ(service, c.service);
        EXPECT_EQ(port, c.port);
    }

    // The port goes in holding a default and is replaced only by a text made wholly of digits.
    // "80a", "-1" and " 80" keep 443 and still succeed, whereas a number above 65535 fails the
    // call.
    struct PortCase {
        const char16_t* text;
        bool ok;
        u16 port;  // starting from 443
    } ports[] = {
        {u"", true, 443},        {u"8080", true, 8080}, {u"0", true, 0},
        {u"65535", true, 65535}, {u"65536", false, 0},  {u"99999999999", false, 0},
        {u"80a", true, 443},     {u"-1", true, 443},    {u" 80", true, 443},
    };
    for (const PortCase& c : ports) {
        u16 port = 443;
        EXPECT_EQ(internet::ChoosePort(SString(c.text), port), c.ok);
        // After a failure the port is not checked; the 0 in those rows is only a filler.
        if (c.ok) {
            EXPECT_EQ(port, c.port);
        }
    }
}

// The rows step over two limits. 4294967296 is the first value that needs more than 32 bits, and
// 18446744073709551616 is one more than 64 bits hold and must fail rather than wrap to 0. Spaces
// around the number are skipped, but signs, inner spaces and trailing letters are refused.
TEST(InternetFileTest, ContentLengthIsSixtyFourBits) {
    struct Case {
        const char* text;
        bool ok;
        u64 value;
    } cases[] = {
        {"0", true, 0},
        {"123", true, 123},
        {" 42 ", true, 42},
        {"4294967295", true, 4294967295u},
        {"4294967296", true, 4294967296u},
        {"6000000000", true, 6000000000u},
        {"18446744073709551615", true, ~u64{0}},
        {"18446744073709551616", false, 0},
        {"99999999999999999999999", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"12a", false, 0},
        {"1 2", false, 0},
    };
    for (const Case& c : cases) {
        // 7 is in no row, so it proves both sides: success overwrites it and failure leaves it
        // alone.
        u64 value = 7;
        EXPECT_EQ(
            internet::ParseContentLength(c.text, static_cast<u32>(std::strlen(c.text)), value),
            c.ok)
            << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 7) << c.text;
    }
}

// Only the first parameter after the type is looked at, so a charset behind "format=flowed" is not
// found. The name must match exactly in lower case, spaces around name and value are dropped, and
// an empty value counts as none.
TEST(InternetFileTest, CharsetOfTheContentType) {
    struct Case {
        const char16_t* type;
        const char16_t* charset;  // null: none
    } cases[] = {
        {u"text/html; charset=Shift_JIS", u"Shift_JIS"},
        {u"text/html;charset=utf-8", u"utf-8"},
        {u"text/plain ;  charset = EUC-JP  ", u"EUC-JP"},
        {u"text/html", nullptr},
        {u"text/html; Charset=x", nullptr},
        {u"text/html; charsets=x", nullptr},
        {u"text/html; charset", nullptr},
        {u"text/html; charset=", nullptr},
        {u"text/html; format=flowed; charset=x", nullptr},
        {u"", nullptr},
    };
    for (const Case& c : cases) {
        // The old text has to survive a miss, so a caller can put its fallback charset there
        // beforehand.
        SString out(u"old");
        const bool found = internet::ExtractCharset(SString(c.type), out);
        EXPECT_EQ(found, c.charset != nullptr) << std::string(c.type, c.type + 4);
        EXPECT_EQ(Wide(out), c.charset ? c.charset : u"old");
    }
}

TEST(InternetFileTest, WithoutAResponse) {
    SInternetFile file;
    // All bits set is the answer for an unknown length, and also for the failed Seek and
    // GetPosition below; 0 would look like a real length or position.
    EXPECT_EQ(file.GetLength(), ~u64{0});
    EXPECT_FALSE(file.IsSeekable());
    EXPECT_EQ(file.Seek(0, 0), ~u64{0});
    EXPECT_EQ(file.GetPosition(), ~u64{0});
    EXPECT_EQ(file.SetEndOfFile(), NBX_FAILURE);
    u32 code = 0;
    EXPECT_EQ(file.QueryStatusCode(code), NBX_FAILURE);
    SString text;
    EXPECT_EQ(file.QueryContentType(text), NBX_FAILURE);
    EXPECT_EQ(file.QueryContentCharset(text), NBX_FAILURE);
    SSystem::SDateTime time{};
    EXPECT_EQ(file.QueryContentDate(time), NBX_FAILURE);
    char buffer[4];
    // The streams report a missing connection as 0 bytes, which a reader cannot tell from the end
    // of the data.
    EXPECT_EQ(file.AsInputStream()->Read(buffer, 4), 0u);
    EXPECT_EQ(file.AsOutputStream()->Write(buffer, 4), 0u);
    // Sending needs a connection.
    EXPECT_EQ(file.SendRequest(), NBX_FAILURE);
}

TEST(InternetFileTest, RequestStopsAtTheFirstFailingStep) {
    SInternetFile file;
    // No body is passed, so the verb is GET. It is stored before the URL is parsed, while the
    // headers come after, which is why the verb is set and the block is empty.
    EXPECT_EQ(file.Request(u"not a url", u"agent", nullptr, 0, nullptr, 0), NBX_FAILURE);
    EXPECT_EQ(Wide(file.GetVerb()), u"GET");
    EXPECT_EQ(Wide(file.GetHeaderBlock()), u"");

    // A body makes a POST with the default content type; the user agent
    // follows. Without a session Connect ends the call.
    SInternetFile post;
    SSystem::SInternetHandle none(nullptr);
    post.SetInternetRoot(&none);
    EXPECT_EQ(post.Request(u"http://h/p", u"Agent/1", "k=v", 3, nullptr, 0), NBX_FAILURE);
    EXPECT_EQ(Wide(post.GetVerb()), u"POST");
    // Connect fails only after the headers are in place, so they can be read back here. The order
    // is again by name, not by the time of adding.
    EXPECT_EQ(Wide(post.GetHeaderBlock()),
              u"Content-Length: 3\r\n"
              u"Content-Type: application/x-www-form-urlencoded; charset=utf-8\r\n"
              u"User-Agent: Agent/1\r\n");
}

TEST(InternetFileTest, HttpFileForwardsToItsInnerFile) {
    SHttpFile file;
    SInternetFile* inner = file.GetInternetFile();
    ASSERT_NE(inner, nullptr);
    EXPECT_STREQ(file.GetClassName(), "SSystem::SHttpFile");
    EXPECT_STREQ(inner->GetClassName(), "SSystem::SInternetFile");
    EXPECT_TRUE(file.IsKindOf(&SSystem::SHttpFileInterface::classInfo));
    EXPECT_TRUE(file.IsKindOf(&SInternetFile::classInfo));
    // The cast leads to a separate object, the inner file, and not to a part of the outer one. The
    // result must therefore not be deleted as if it were the outer file.
    EXPECT_EQ(SSystem::DynamicCast<SInternetFile>(&file), inner);
    EXPECT_EQ(SSystem::DynamicCast<SHttpFile>(&file), &file);
    EXPECT_EQ(SSystem::DynamicCast<SSystem::SInputStream>(&file), file.AsInputStream());
    EXPECT_EQ(SSystem::DynamicCast<SSystem::SHttpFileInterface>(&file),
              static_cast<SSystem::SHttpFileInterface*>(&file));

    ASSERT_EQ(file.SetRequest(u"http://u:p@h:1/x", u"POST"), NBX_SUCCESS);
    EXPECT_EQ(Wide(inner->GetHost()), u"h");
    ASSERT_EQ(file.SetSendData("ab", 2), NBX_SUCCESS);
    ASSERT_EQ(file.AddHeader(u"X: y"), NBX_SUCCESS);
    // Both calls went to the outer file, yet the block is read from the inner one: the request
    // state lives there.
    EXPECT_EQ(Wide(inner->GetHeaderBlock()), u"Content-Length: 2\r\nX: y\r\n");
    EXPECT_EQ(file.GetLength(), ~u64{0});

    // A duplicate has an inner file of its own and starts without a request: its host is empty
    // although this file has "h".
    SSystem::SFileInterface* copy = file.Duplicate();
    auto* copied = SSystem::DynamicCast<SHttpFile>(copy);
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(copied->GetInternetFile(), nullptr);
    EXPECT_NE(copied->GetInternetFile(), inner);
    EXPECT_EQ(copied->GetInternetFile()->GetHost().GetLength(), 0u);
    // The copy and its cast pointer name the same object, so it is deleted once, through the
    // interface.
    delete copy;

    // The inner file duplicates in the same way: the path "/x" is not carried over.
    SSystem::SFileInterface* plain = inner->Duplicate();
    auto* fresh = SSystem::DynamicCast<SInternetFile>(plain);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetPath().GetLength(), 0u);
    delete plain;
}

}  // namespace
