// HTTP requests as engine files.
//
//   SHttpFileInterface  the steps of a request on top of SFileInterface: set
//                       the URL and verb, the body and headers, connect,
//                       send, query the response; the body is then read
//                       through the file's input stream
//   SInternetFile       the request over WinINet
//   SHttpFile           what the engine creates: owns an SInternetFile and
//                       forwards to it
//   SInternetHandle     holds a WinINet session handle (InternetOpen)
//
// A file makes one request: SetRequest, SetSendData or SetSendText, any
// AddHeader, Connect, SendRequest, the queries, then Read until it returns
// 0. A new request needs a new file (Duplicate gives one). Every text goes
// to WinINet in the ANSI code page. Results are 0 success, 1 failure; no
// message text is produced, so neither the URL nor its credentials ever
// reach the debugger output. Outside Windows there is no WinINet: the files
// exist and prepare requests, but Connect fails.
#pragma once

#include "base/types.h"
#include "runtime/file/stream.h"
#include "runtime/memory/array.h"
#include "runtime/memory/array_tagged.h"
#include "runtime/object/object.h"
#include "runtime/string/string.h"
#include "runtime/time/time_date.h"

namespace SSystem {

// WinINet's numbers that pass through this interface.
namespace internet {
// Services of InternetConnect.
inline constexpr u32 kServiceFtp = 1;
inline constexpr u32 kServiceHttp = 3;
// Request flags of HttpOpenRequest.
inline constexpr u32 kFlagReload = 0x80000000u;
inline constexpr u32 kFlagExistingConnect = 0x20000000u;
inline constexpr u32 kFlagSecure = 0x00800000u;
// Flags that would switch certificate checks off; a request never has them.
inline constexpr u32 kFlagIgnoreCertDateInvalid = 0x00002000u;
inline constexpr u32 kFlagIgnoreCertCnInvalid = 0x00001000u;
inline constexpr u32 kFlagIgnoreRedirectToHttp = 0x00008000u;
inline constexpr u32 kFlagIgnoreRedirectToHttps = 0x00004000u;
// Info levels of HttpQueryInfo (QueryInfoText takes them).
inline constexpr u32 kQueryContentType = 1;
inline constexpr u32 kQueryContentTransferEncoding = 2;
inline constexpr u32 kQueryContentLength = 5;
inline constexpr u32 kQueryDate = 9;
inline constexpr u32 kQueryLastModified = 11;
inline constexpr u32 kQueryStatusCode = 19;
inline constexpr u32 kQueryRawHeadersCrlf = 22;
// Bit 0 of Connect's flags: bypass caches.
inline constexpr u32 kConnectReload = 0x1;
}  // namespace internet

// An internet session: its first field is the WinINet handle that
// InternetOpen returned. The object does not close the handle.
class SInternetHandle : public SObject {
    NBX_DECLARE_CLASS()

public:
    explicit SInternetHandle(void* handle = nullptr) : handle(handle) {}
    ~SInternetHandle() override = default;

    void* GetHandle() const { return handle; }

    // The process-wide default session, used by files that were given none.
    // The library opens it on first use; this is the one place in the
    // library that calls InternetOpen. Null when it cannot be opened (and
    // always outside Windows).
    static SInternetHandle* GetDefault();

private:
    void* handle;
};

class SHttpFileInterface : public SFileInterface {
    NBX_DECLARE_FILE_CLASS(SFileInterface)

public:
    SHttpFileInterface() = default;
    ~SHttpFileInterface() override = default;

    // Stores the verb, then parses the URL ("scheme://user:password@host:
    // port/path?query"); 1 when it has no "://" or holds a control
    // character.
    [[nodiscard]] virtual NBXError SetRequest(const char16_t* url, const char16_t* verb) = 0;
    // The request body (POST only); length < 0: a NUL-terminated text.
    // Adds the Content-Length header.
    [[nodiscard]] virtual NBXError SetSendData(const void* data, int length) = 0;
    // One header line "Name: value"; a second line of the same name
    // replaces the first.
    [[nodiscard]] virtual NBXError AddHeader(const char16_t* line) = 0;
    // Opens the connection; bit 0 of flags bypasses caches.
    [[nodiscard]] virtual NBXError Connect(u32 flags) = 0;
    // Opens and sends the request.
    [[nodiscard]] virtual NBXError SendRequest() = 0;
    [[nodiscard]] virtual NBXError QueryStatusCode(u32& code) = 0;
    [[nodiscard]] virtual NBXError QueryContentLength(u64& length) = 0;
    [[nodiscard]] virtual NBXError QueryContentType(SString& text) = 0;
    [[nodiscard]] virtual NBXError QueryContentTransferEncoding(SString& text) = 0;
    // The charset parameter of the content type ("charset", case-sensitive).
    [[nodiscard]] virtual NBXError QueryContentCharset(SString& text) = 0;
    [[nodiscard]] virtual NBXError QueryContentDate(SDateTime& time) = 0;
    [[nodiscard]] virtual NBXError QueryContentLastModified(SDateTime& time) = 0;
    // SetRequest, body, Content-Type and User-Agent, Connect and
    // SendRequest in one call: POST when a body is given, else GET.
    [[nodiscard]] virtual NBXError Request(const char16_t* url, const char16_t* userAgent,
                                           const void* body, int length,
                                           const char16_t* contentType, u32 flags) = 0;
    // The body from a text in one of the five encodings.
    [[nodiscard]] virtual NBXError SetSendText(const char16_t* text, int encoding) = 0;
};

// The request operations above declared as overrides, for the classes that
// implement them all.
#define SHTTP_FILE_REQUEST_OVERRIDES()                                                        \
    [[nodiscard]] NBXError SetRequest(const char16_t* url, const char16_t* verb) override;    \
    [[nodiscard]] NBXError SetSendData(const void* data, int length) override;                \
    [[nodiscard]] NBXError AddHeader(const char16_t* line) override;                          \
    [[nodiscard]] NBXError Connect(u32 flags) override;                                       \
    [[nodiscard]] NBXError SendRequest() override;                                            \
    [[nodiscard]] NBXError QueryStatusCode(u32& code) override;                               \
    [[nodiscard]] NBXError QueryContentLength(u64& length) override;                          \
    [[nodiscard]] NBXError QueryContentType(SString& text) override;                          \
    [[nodiscard]] NBXError QueryContentTransferEncoding(SString& text) override;              \
    [[nodiscard]] NBXError QueryContentCharset(SString& text) override;                       \
    [[nodiscard]] NBXError QueryContentDate(SDateTime& time) override;                        \
    [[nodiscard]] NBXError QueryContentLastModified(SDateTime& time) override;                \
    [[nodiscard]] NBXError Request(const char16_t* url, const char16_t* userAgent,            \
                                   const void* body, int length, const char16_t* contentType, \
                                   u32 flags) override;                                       \
    [[nodiscard]] NBXError SetSendText(const char16_t* text, int encoding) override;

class SInternetFile : public SHttpFileInterface {
    NBX_DECLARE_FILE_CLASS(SHttpFileInterface)

public:
    SInternetFile() = default;
    // Closes the request, then the connection.
    ~SInternetFile() override;

    // The session to connect through; null (the default) uses
    // SInternetHandle::GetDefault(). Not owned.
    void SetInternetRoot(SInternetHandle* root) { internetRoot = root; }

    // ---- streams: the response body, the request's upload ----
    [[nodiscard]] u32 Read(void* buffer, u32 bytes) override;
    [[nodiscard]] u32 Write(const void* buffer, u32 bytes) override;

    // ---- the file ----
    // A new, unconnected file with nothing copied.
    [[nodiscard]] SFileInterface* Duplicate() override;
    bool IsSeekable() override { return false; }
    // The Content-Length, all bits set when it cannot be had.
    u64 GetLength() override;
    [[nodiscard]] u64 Seek(i64, u32) override { return ~u64{0}; }
    u64 GetPosition() override { return ~u64{0}; }
    [[nodiscard]] NBXError SetEndOfFile() override { return NBX_FAILURE; }

    // ---- the request ----
    SHTTP_FILE_REQUEST_OVERRIDES()
    // Any response header (an info level of HttpQueryInfo) as text.
    [[nodiscard]] virtual NBXError QueryInfoText(SString& text, u32 infoLevel);

    // ---- what SetRequest stored ----
    const SString& GetVerb() const { return verb; }
    const SString& GetScheme() const { return scheme; }
    const SString& GetHost() const { return host; }
    const SString& GetPort() const { return port; }
    const SString& GetUser() const { return user; }
    const SString& GetPassword() const { return password; }
    const SString& GetPath() const { return path; }
    const SArray<unsigned char>& GetBody() const { return body; }
    // The header block SendRequest sends: the stored lines in name order,
    // each ended by CR LF; empty when memory runs out.
    SString GetHeaderBlock() const;
    // The flags SendRequest opens the request with.
    u32 GetRequestFlags() const;

private:
    // Appends the header block to block; false when memory runs out.
    [[nodiscard]] bool BuildHeaderBlock(SString& block) const;

    SInternetHandle* internetRoot = nullptr;  // not owned
    void* connection = nullptr;
    void* request = nullptr;
    SString verb;
    SString scheme;
    SString host;
    SString port;
    SString user;
    SString password;
    SString path;
    u32 connectFlags = 0;
    SArray<unsigned char> body;
    STagSortArray<SString> headers;
};

class SHttpFile : public SHttpFileInterface {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    // Also true for what the inner file is.
    bool IsKindOf(const NBXClassInfo* record) const override;
    // A record that neither this class nor SFileInterface knows is cast on
    // the inner file, so a cast to SInternetFile gives the inner file.
    void* DynamicCast(const NBXClassInfo* record) override;

    // Makes the inner file (null only when the heap has no room).
    SHttpFile();
    ~SHttpFile() override;

    SInternetFile* GetInternetFile() const { return inner; }

    // The streams forward to the inner file's (0 without one).
    [[nodiscard]] u32 Read(void* buffer, u32 bytes) override;
    [[nodiscard]] u32 Write(const void* buffer, u32 bytes) override;

    // A new SHttpFile with a new inner file.
    [[nodiscard]] SFileInterface* Duplicate() override;
    bool IsSeekable() override { return false; }
    u64 GetLength() override;
    [[nodiscard]] u64 Seek(i64, u32) override { return ~u64{0}; }
    u64 GetPosition() override { return ~u64{0}; }
    [[nodiscard]] NBXError SetEndOfFile() override { return NBX_FAILURE; }

    // Forwarded; 1 without an inner file.
    // QueryContentTransferEncoding answers with the charset, as
    // QueryContentCharset; Request runs on this object's own operations.
    SHTTP_FILE_REQUEST_OVERRIDES()

private:
    SInternetFile* inner;
};

// The steps that need no connection, shared by the files and their tests.
namespace internet {

// Percent-decoding of a user name or password: the text as UTF-8, each '%'
// with up to two hexadecimal digits giving one byte (a value of 0, or no
// digit, keeps the '%'), the bytes back from UTF-8.
SString PercentDecode(const SString& text);

// The service and default port of a scheme (ASCII case ignored): http 80,
// https 443 (both HTTP), ftp 21 (FTP), anything else HTTP and port 0.
void GetSchemeService(const SString& scheme, u32& service, u16& port);

// The port Connect uses: `port` holds the scheme's and a text of decimal
// digits replaces it; any other text leaves it. False (a failure) when the
// digits pass 65535.
[[nodiscard]] bool ChoosePort(const SString& text, u16& port);

// A Content-Length value: decimal digits with optional blanks around them,
// up to the 64-bit range. False for anything else (and on overflow).
[[nodiscard]] bool ParseContentLength(const char* text, u32 length, u64& out);

// The charset parameter of a content type: "; charset = value" after the
// type, the name in lower case. False for any other form.
[[nodiscard]] bool ExtractCharset(const SString& contentType, SString& out);

}  // namespace internet

}  // namespace SSystem
