#include "runtime/net/internet_file.h"

#include <cstring>
#include <new>
#include <utility>

#include "runtime/net/internet_platform.h"
#include "runtime/parse/string_parser.h"
#include "runtime/string/text_encoding.h"

NBX_IMPLEMENT_CLASS(SSystem::SInternetHandle, SSystem::SObject);
NBX_IMPLEMENT_CLASS(SSystem::SHttpFileInterface, SSystem::SFileInterface);
NBX_IMPLEMENT_CLASS(SSystem::SInternetFile, SSystem::SHttpFileInterface);
NBX_IMPLEMENT_CLASS(SSystem::SHttpFile, SSystem::SHttpFileInterface);

namespace SSystem {

namespace {

// The text in the ANSI code page for WinINet; null for an empty text.
const char* AnsiOrNone(const SString& text, SArray<unsigned char>& buffer) {
    if (text.GetLength() == 0)
        return nullptr;
    return text.ToAnsi(buffer);
}

// URLs and header lines go onto the wire as they are: a control character
// in them could end a line early and smuggle in a header or a request.
bool HasControlChar(const char16_t* text, u32 length) {
    for (u32 i = 0; i < length; ++i) {
        if (text[i] < 0x20 || text[i] == 0x7F)
            return true;
    }
    return false;
}

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool IsAsciiBlank(char c) {
    return c == ' ' || c == '\t';
}

// SetSendText on any HTTP file: the text's bytes become the body.
[[nodiscard]] NBXError SendTextOn(SHttpFileInterface& file, const char16_t* text, int encoding) {
    SArray<unsigned char> bytes;
    const int count = EncodeText(bytes, encoding, text, -1);
    if (count == 0 && text && text[0] != 0)
        return NBX_FAILURE;  // the text could not be converted
    static const unsigned char kNothing = 0;
    return file.SetSendData(count ? bytes.GetData() : &kNothing, count);
}

// Request on any HTTP file, through its own operations.
[[nodiscard]] NBXError RequestOn(SHttpFileInterface& file, const char16_t* url,
                                 const char16_t* userAgent, const void* body, int length,
                                 const char16_t* contentType, u32 flags) {
    NBXError result;
    if (body && length != 0) {
        if ((result = file.SetRequest(url, u"POST")) != NBX_SUCCESS)
            return result;
        if ((result = file.SetSendData(body, length)) != NBX_SUCCESS)
            return result;
        SString line(u"Content-Type: ");
        if (!line.Append(contentType ? contentType
                                     : u"application/x-www-form-urlencoded; charset=utf-8"))
            return NBX_FAILURE;
        if ((result = file.AddHeader(line.GetText())) != NBX_SUCCESS)
            return result;
    } else if ((result = file.SetRequest(url, u"GET")) != NBX_SUCCESS) {
        return result;
    }
    if (userAgent) {
        SString line(u"User-Agent: ");
        if (!line.Append(userAgent))
            return NBX_FAILURE;
        if ((result = file.AddHeader(line.GetText())) != NBX_SUCCESS)
            return result;
    }
    if ((result = file.Connect(flags)) != NBX_SUCCESS)
        return result;
    return file.SendRequest();
}

}  // namespace

// ---- the steps without a connection ----

namespace internet {

SString PercentDecode(const SString& text) {
    SArray<unsigned char> bytes;
    const int count =
        EncodeText(bytes, kEncodingUTF8, text.GetText(), static_cast<int>(text.GetLength()));
    SArray<unsigned char> decoded;
    if (!decoded.Reserve(static_cast<u32>(count) + 1))
        return SString();
    const unsigned char* from = bytes.GetData();
    for (int i = 0; i < count;) {
        // The room was reserved above: no byte is lost.
        if (from[i] != '%') {
            NBX_IGNORE_STATUS(decoded.Add(from[i++]), "within the reserved room");
            continue;
        }
        int value = 0;
        int digits = 0;
        while (digits < 2 && i + 1 + digits < count && HexValue(from[i + 1 + digits]) >= 0) {
            value = value * 16 + HexValue(from[i + 1 + digits]);
            ++digits;
        }
        // A zero byte would cut the text short: the '%' stands instead.
        NBX_IGNORE_STATUS(decoded.Add(value == 0 ? static_cast<unsigned char>('%')
                                                 : static_cast<unsigned char>(value)),
                          "within the reserved room");
        i += 1 + digits;
    }
    SString out;
    NBX_IGNORE_STATUS(
        DecodeText(out, kEncodingUTF8, decoded.GetData(), static_cast<int>(decoded.GetLength())),
        "the text is the result: without memory it is empty, as for an empty text");
    return out;
}

void GetSchemeService(const SString& scheme, u32& service, u16& port) {
    if (scheme.CompareWideNoCase(u"http") == 0) {
        service = kServiceHttp;
        port = 80;
    } else if (scheme.CompareWideNoCase(u"https") == 0) {
        service = kServiceHttp;
        port = 443;
    } else if (scheme.CompareWideNoCase(u"ftp") == 0) {
        service = kServiceFtp;
        port = 21;
    } else {
        service = kServiceHttp;
        port = 0;
    }
}

bool ChoosePort(const SString& text, u16& port) {
    const u32 length = text.GetLength();
    u32 value = 0;
    for (u32 i = 0; i < length; ++i) {
        const char16_t c = text.GetAt(static_cast<int>(i));
        if (c < u'0' || c > u'9')
            return true;  // not a number: the scheme's port stays
        // Digits beyond a port's range would wrap and reach another port.
        value = value * 10 + (c - u'0');
        if (value > 0xFFFF)
            return false;
    }
    if (length)
        port = static_cast<u16>(value);
    return true;
}

bool ParseContentLength(const char* text, u32 length, u64& out) {
    u32 i = 0;
    while (i < length && IsAsciiBlank(text[i]))
        ++i;
    const u32 first = i;
    u64 value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        const u64 digit = static_cast<u64>(text[i] - '0');
        if (value > (~u64{0} - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    if (i == first)
        return false;
    while (i < length && IsAsciiBlank(text[i]))
        ++i;
    if (i != length)
        return false;
    out = value;
    return true;
}

bool ExtractCharset(const SString& contentType, SString& out) {
    SStringParser parser;
    parser.AttachText(contentType.GetText(), static_cast<int>(contentType.GetLength()));
    const int semicolon = contentType.FindChar(u';');
    parser.SetPosition(semicolon < 0 ? contentType.GetLength() : static_cast<u32>(semicolon));
    if (!parser.ReadCharOf(u";") || !parser.MatchWord(u"charset") || !parser.ReadCharOf(u"="))
        return false;
    SString value;
    if (!parser.ReadToken(value) || value.GetLength() == 0)
        return false;
    out = value;
    return true;
}

}  // namespace internet

// ---- SInternetHandle ----

SInternetHandle* SInternetHandle::GetDefault() {
    // The library's one InternetOpen: the first request of the process opens
    // the session (the static's initialisation runs once, thread-safely) and
    // every file without a session of its own shares it until the process
    // ends. The handle is never closed: WinINet must not be torn down while
    // static destructors run.
    static SInternetHandle session(internet_platform::OpenSession());
    return session.GetHandle() ? &session : nullptr;
}

// ---- SInternetFile ----

SInternetFile::~SInternetFile() {
    internet_platform::Close(request);
    internet_platform::Close(connection);
    // The password should not linger in freed memory.
    if (char16_t* units = password.GetData())
        std::memset(units, 0, password.GetLength() * sizeof(char16_t));
}

u32 SInternetFile::Read(void* buffer, u32 bytes) {
    if (!request || !buffer || bytes == 0)
        return 0;
    return internet_platform::Read(request, buffer, bytes);
}

u32 SInternetFile::Write(const void* buffer, u32 bytes) {
    if (!request || !buffer || bytes == 0)
        return 0;
    return internet_platform::Write(request, buffer, bytes);
}

SFileInterface* SInternetFile::Duplicate() {
    return new SInternetFile;
}

u64 SInternetFile::GetLength() {
    u64 length = 0;
    return QueryContentLength(length) == NBX_SUCCESS ? length : ~u64{0};
}

NBXError SInternetFile::SetRequest(const char16_t* url, const char16_t* newVerb) {
    // A null verb frees the text, which gives null too.
    const bool verbStored = verb.Assign(newVerb) != nullptr || !newVerb;
    if (!url || !verbStored)
        return NBX_FAILURE;
    const SString text(url);
    const int schemeEnd = text.Find(u"://");
    if (schemeEnd < 0 || HasControlChar(text.GetText(), text.GetLength()))
        return NBX_FAILURE;

    const int rest = schemeEnd + 3;
    const int slash = text.FindChar(u'/', rest);
    SString authority = slash < 0 ? text.Middle(rest) : text.Middle(rest, slash - rest);
    SString newPath = slash < 0 ? SString() : text.Middle(slash);
    if (newPath.GetLength() == 0)
        newPath = u"/";

    SString newUser, newPassword;
    const int at = authority.FindChar(u'@');
    if (at >= 0) {
        const int colon = authority.FindChar(u':');
        if (colon >= 0 && colon < at) {
            newUser = internet::PercentDecode(authority.Left(colon));
            newPassword = internet::PercentDecode(authority.Middle(colon + 1, at - colon - 1));
        } else {
            newUser = internet::PercentDecode(authority.Left(at));
        }
        authority = authority.Middle(at + 1);
    }
    SString newHost, newPort;
    const int colon = authority.FindChar(u':');
    if (colon >= 0) {
        newHost = authority.Left(colon);
        newPort = authority.Middle(colon + 1);
    } else {
        newHost = authority;
    }

    scheme = text.Left(schemeEnd);
    host = std::move(newHost);
    port = std::move(newPort);
    user = std::move(newUser);
    if (char16_t* units = password.GetData())
        std::memset(units, 0, password.GetLength() * sizeof(char16_t));
    password = std::move(newPassword);
    path = std::move(newPath);
    return NBX_SUCCESS;
}

NBXError SInternetFile::SetSendData(const void* data, int length) {
    if (verb.CompareWideNoCase(u"POST") != 0)
        return NBX_FAILURE;
    u32 count;
    if (length < 0) {
        if (!data)
            return NBX_FAILURE;
        const std::size_t text = std::strlen(static_cast<const char*>(data));
        if (text >= kMaxArrayLength)
            return NBX_FAILURE;
        count = static_cast<u32>(text);
    } else {
        count = static_cast<u32>(length);
        if (count && !data)
            return NBX_FAILURE;
    }
    SArray<unsigned char> bytes;
    if (count && bytes.AppendPlain(static_cast<const unsigned char*>(data), count) < 0)
        return NBX_FAILURE;
    body = std::move(bytes);
    SString line(u"Content-Length: ");
    if (!line.Append(SString(static_cast<i64>(count), 0, 10)))
        return NBX_FAILURE;
    return AddHeader(line.GetText());
}

NBXError SInternetFile::AddHeader(const char16_t* line) {
    if (!line)
        return NBX_FAILURE;
    SString text(line);
    const int colon = text.FindChar(u':');
    if (colon < 0)
        return NBX_FAILURE;
    // One line only: a line feed may end it, nothing may break it.
    u32 length = text.GetLength();
    if (length && text.GetAt(static_cast<int>(length - 1)) == u'\n') {
        --length;
        if (length && text.GetAt(static_cast<int>(length - 1)) == u'\r')
            --length;
    }
    if (HasControlChar(text.GetText(), length))
        return NBX_FAILURE;
    SString* value = new (std::nothrow) SString(std::move(text));
    if (!value)
        return NBX_FAILURE;
    const SString name = value->Left(colon);
    return headers.SetAs(name.GetText(), value) < 0 ? NBX_FAILURE : NBX_SUCCESS;
}

SString SInternetFile::GetHeaderBlock() const {
    SString block;
    if (!BuildHeaderBlock(block))
        NBX_IGNORE_STATUS(block.Assign(nullptr), "freeing the text never fails");
    return block;
}

bool SInternetFile::BuildHeaderBlock(SString& block) const {
    for (u32 i = 0; i < headers.GetLength(); ++i) {
        const SString* line = headers.GetValueAt(i);
        if (!block.Append(*line))
            return false;
        if (line->GetAtFromEnd(0) != u'\n' && !block.Append(u"\r\n"))
            return false;
    }
    return true;
}

u32 SInternetFile::GetRequestFlags() const {
    u32 flags = internet::kFlagExistingConnect;
    if (scheme.CompareWideNoCase(u"https") == 0)
        flags |= internet::kFlagSecure;
    if (connectFlags & internet::kConnectReload)
        flags |= internet::kFlagReload;
    return flags;
}

NBXError SInternetFile::Connect(u32 flags) {
    if (connection)
        return NBX_FAILURE;
    SInternetHandle* root = internetRoot ? internetRoot : SInternetHandle::GetDefault();
    void* session = root ? root->GetHandle() : nullptr;

    u32 service = 0;
    u16 portNumber = 0;
    internet::GetSchemeService(scheme, service, portNumber);
    if (!internet::ChoosePort(port, portNumber))
        return NBX_FAILURE;
    connectFlags = flags;

    SArray<unsigned char> hostText, userText, passwordText;
    connection = internet_platform::Connect(session, AnsiOrNone(host, hostText), portNumber,
                                            AnsiOrNone(user, userText),
                                            AnsiOrNone(password, passwordText), service, this);
    if (unsigned char* secret = passwordText.GetData())
        std::memset(secret, 0, passwordText.GetLength());
    return connection ? NBX_SUCCESS : NBX_FAILURE;
}

NBXError SInternetFile::SendRequest() {
    if (request || !connection)
        return NBX_FAILURE;
    SArray<unsigned char> verbText, pathText, headerText;
    request = internet_platform::OpenRequest(connection, AnsiOrNone(verb, verbText),
                                             AnsiOrNone(path, pathText), GetRequestFlags(), this);
    if (!request)
        return NBX_FAILURE;
    SString block;
    if (!BuildHeaderBlock(block))
        return NBX_FAILURE;  // never a request that lacks some of its headers
    const char* headerLines = AnsiOrNone(block, headerText);
    const bool sent = internet_platform::SendRequest(
        request, headerLines, headerLines ? headerText.GetLength() : 0,
        body.GetLength() ? body.GetData() : nullptr, body.GetLength());
    return sent ? NBX_SUCCESS : NBX_FAILURE;
}

NBXError SInternetFile::QueryStatusCode(u32& code) {
    if (!request)
        return NBX_FAILURE;
    return internet_platform::QueryNumber(request, internet::kQueryStatusCode, code) ? NBX_SUCCESS
                                                                                     : NBX_FAILURE;
}

NBXError SInternetFile::QueryContentLength(u64& length) {
    // As text: a body of 4 GiB or more has a length beyond the 32-bit
    // number that WinINet's numeric form gives.
    SArray<unsigned char> text;
    if (!request || !internet_platform::QueryText(request, internet::kQueryContentLength, text))
        return NBX_FAILURE;
    return internet::ParseContentLength(reinterpret_cast<const char*>(text.GetData()),
                                        text.GetLength(), length)
               ? NBX_SUCCESS
               : NBX_FAILURE;
}

NBXError SInternetFile::QueryContentType(SString& text) {
    return QueryInfoText(text, internet::kQueryContentType);
}

NBXError SInternetFile::QueryContentTransferEncoding(SString& text) {
    return QueryInfoText(text, internet::kQueryContentTransferEncoding);
}

NBXError SInternetFile::QueryContentCharset(SString& text) {
    SString type;
    const NBXError result = QueryContentType(type);
    if (result != NBX_SUCCESS)
        return result;
    return internet::ExtractCharset(type, text) ? NBX_SUCCESS : NBX_FAILURE;
}

NBXError SInternetFile::QueryContentDate(SDateTime& time) {
    if (!request)
        return NBX_FAILURE;
    return internet_platform::QueryTime(request, internet::kQueryDate, time) ? NBX_SUCCESS
                                                                             : NBX_FAILURE;
}

NBXError SInternetFile::QueryContentLastModified(SDateTime& time) {
    if (!request)
        return NBX_FAILURE;
    return internet_platform::QueryTime(request, internet::kQueryLastModified, time) ? NBX_SUCCESS
                                                                                     : NBX_FAILURE;
}

NBXError SInternetFile::QueryInfoText(SString& text, u32 infoLevel) {
    SArray<unsigned char> bytes;
    if (!request || !internet_platform::QueryText(request, infoLevel, bytes))
        return NBX_FAILURE;
    return text.AssignAnsi(reinterpret_cast<const char*>(bytes.GetData()),
                           static_cast<int>(bytes.GetLength()))
               ? NBX_SUCCESS
               : NBX_FAILURE;
}

NBXError SInternetFile::Request(const char16_t* url, const char16_t* userAgent, const void* data,
                                int length, const char16_t* contentType, u32 flags) {
    return RequestOn(*this, url, userAgent, data, length, contentType, flags);
}

NBXError SInternetFile::SetSendText(const char16_t* text, int encoding) {
    return SendTextOn(*this, text, encoding);
}

// ---- SHttpFile ----

SHttpFile::SHttpFile() : inner(new SInternetFile) {}

SHttpFile::~SHttpFile() {
    delete inner;
}

bool SHttpFile::IsKindOf(const NBXClassInfo* record) const {
    return record == &classInfo || SHttpFileInterface::IsKindOf(record) ||
           (inner && inner->IsKindOf(record));
}

void* SHttpFile::DynamicCast(const NBXClassInfo* record) {
    if (record == &classInfo)
        return static_cast<SFileOpener*>(this);
    if (void* own = SHttpFileInterface::DynamicCast(record))
        return own;
    return inner ? inner->DynamicCast(record) : nullptr;
}

u32 SHttpFile::Read(void* buffer, u32 bytes) {
    return inner ? inner->Read(buffer, bytes) : 0;
}

u32 SHttpFile::Write(const void* buffer, u32 bytes) {
    return inner ? inner->Write(buffer, bytes) : 0;
}

SFileInterface* SHttpFile::Duplicate() {
    return new SHttpFile;
}

u64 SHttpFile::GetLength() {
    u64 length = 0;
    return QueryContentLength(length) == NBX_SUCCESS ? length : ~u64{0};
}

NBXError SHttpFile::SetRequest(const char16_t* url, const char16_t* verb) {
    return inner ? inner->SetRequest(url, verb) : NBX_FAILURE;
}

NBXError SHttpFile::SetSendData(const void* data, int length) {
    return inner ? inner->SetSendData(data, length) : NBX_FAILURE;
}

NBXError SHttpFile::AddHeader(const char16_t* line) {
    return inner ? inner->AddHeader(line) : NBX_FAILURE;
}

NBXError SHttpFile::Connect(u32 flags) {
    return inner ? inner->Connect(flags) : NBX_FAILURE;
}

NBXError SHttpFile::SendRequest() {
    return inner ? inner->SendRequest() : NBX_FAILURE;
}

NBXError SHttpFile::QueryStatusCode(u32& code) {
    return inner ? inner->QueryStatusCode(code) : NBX_FAILURE;
}

NBXError SHttpFile::QueryContentLength(u64& length) {
    return inner ? inner->QueryContentLength(length) : NBX_FAILURE;
}

NBXError SHttpFile::QueryContentType(SString& text) {
    return inner ? inner->QueryContentType(text) : NBX_FAILURE;
}

NBXError SHttpFile::QueryContentTransferEncoding(SString& text) {
    return QueryContentCharset(text);
}

NBXError SHttpFile::QueryContentCharset(SString& text) {
    return inner ? inner->QueryContentCharset(text) : NBX_FAILURE;
}

NBXError SHttpFile::QueryContentDate(SDateTime& time) {
    return inner ? inner->QueryContentDate(time) : NBX_FAILURE;
}

NBXError SHttpFile::QueryContentLastModified(SDateTime& time) {
    return inner ? inner->QueryContentLastModified(time) : NBX_FAILURE;
}

NBXError SHttpFile::Request(const char16_t* url, const char16_t* userAgent, const void* data,
                            int length, const char16_t* contentType, u32 flags) {
    return RequestOn(*this, url, userAgent, data, length, contentType, flags);
}

NBXError SHttpFile::SetSendText(const char16_t* text, int encoding) {
    return SendTextOn(*this, text, encoding);
}

}  // namespace SSystem
