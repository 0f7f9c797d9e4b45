// HttpInputStream over SHttpFile: booleans for the request steps, values
// or exceptions for the response queries.
#include "script/system/http_input_stream_class.h"
#include "script/builtins/class_conventions.h"

#include "runtime/parse/parser_error.h"
#include "script/builtins/date/date.h"
#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"

// Exposes an HTTP request object to scripts as HttpInputStream, a class derived from InputStream.
// The constructor attaches a native SHttpFile to the script object, and the other natives fetch it
// back from `this` before doing anything else. A script can make a request in one call with
// openURL, or in steps: setRequest, headers and body, connect, sendRequest. These steps answer
// with a boolean, while the response queries return a value or raise an exception. Several queries
// share one native and are told apart by the data word in the method table.
PL_IMPLEMENT_CLASS(PLHttpInputStreamClass, PLClass);

namespace Pellion {

namespace {

using SSystem::SHttpFileInterface;

// The natives return null at once when this yields null, so none of them touches a missing request
// object.
SHttpFileInterface* ThisHttp(PLContext* ctx, PLObject* self) {
    return PLHttpInputStreamClass::CastThis(ctx, self);
}

PLObject* HttpInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    // Asks for the wrapper and not the native object, because at this point none has been attached
    // yet; the template instance carries a null one.
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self, u"InputStream.<init> の this が InputStream ではありません");
    if (wrapper)
        wrapper->AttachNative((new SSystem::SHttpFile)->AsObject());
    return nullptr;
}

// The body bytes of a pointer argument: never beyond the pointer's window
// (a negative length stops at its first zero byte, or its end).
enum class Body { kNone, kBytes, kRaised };
// Reduces the result of ByteArgument to three cases. kRaised means an exception is already
// pending, so the caller must return without making its request; any result other than bytes or
// raised counts as no body.
Body BodyArgument(PLContext* ctx, PLObject** args, u32 count, u32 index, u32 lengthIndex,
                  const u8*& bytes, u32& length) {
    switch (ByteArgument(ctx, args, count, index, lengthIndex, bytes, length)) {
        case PLByteArgument::kBytes:
            return Body::kBytes;
        case PLByteArgument::kRaised:
            return Body::kRaised;
        default:
            return Body::kNone;
    }
}

PLObject* HttpOpenURL(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    SHttpFileInterface* http = ThisHttp(ctx, self);
    if (!http)
        return nullptr;
    // The texts are kept in local strings because Request receives bare pointers into them, which
    // must stay valid until the call returns.
    const SSystem::SString url = NativeTextOrEmpty(args, count, 0);
    SSystem::SString agent;
    // The flag keeps a missing agent apart from an empty one: without a text, Request gets a null
    // pointer and not an empty string. The content type below is treated the same way.
    const bool hasAgent = NativeText(args, count, 1, agent);
    const u8* bytes = nullptr;
    u32 length = 0;
    const Body body = BodyArgument(ctx, args, count, 2, 3, bytes, length);
    // Leaves before Request is called, so a bad body argument sends nothing and its exception
    // reaches the script.
    if (body == Body::kRaised)
        return nullptr;
    SSystem::SString contentType;
    const bool hasType = NativeText(args, count, 4, contentType);
    // A missing body is allowed here and passed as null, whereas setSendData answers false for it.
    return StatusAnswer(
        ctx, http->Request(url.GetText(), hasAgent ? agent.GetText() : nullptr,
                           body == Body::kBytes ? bytes : nullptr, static_cast<int>(length),
                           hasType ? contentType.GetText() : nullptr, 1));
}

PLObject* HttpSetRequest(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    SHttpFileInterface* http = ThisHttp(ctx, self);
    if (!http)
        return nullptr;
    const SSystem::SString url = NativeTextOrEmpty(args, count, 0);
    SSystem::SString verb;
    // Repeats the default of the signature, which covers only an omitted argument; this also
    // applies when an argument is passed that gives no text.
    if (!NativeText(args, count, 1, verb))
        verb = u"GET";
    return StatusAnswer(ctx, http->SetRequest(url.GetText(), verb.GetText()));
}

PLObject* HttpSetSendURLFormData(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                 u32 count) {
    SHttpFileInterface* http = ThisHttp(ctx, self);
    if (!http)
        return nullptr;
    // A missing text becomes an empty one and is still handed to SetSendText, whose status decides
    // the answer.
    const SSystem::SString text = NativeTextOrEmpty(args, count, 0);
    const int encoding = static_cast<int>(NativeInteger(args, count, 1, 1));
    return StatusAnswer(ctx, http->SetSendText(text.GetText(), encoding));
}

PLObject* HttpSetSendData(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                          u32 count) {
    SHttpFileInterface* http = ThisHttp(ctx, self);
    if (!http)
        return nullptr;
    const u8* bytes = nullptr;
    u32 length = 0;
    // Three outcomes: bytes are handed on and their status becomes the answer, no body gives false
    // without an exception, and a raised error returns null so that the exception stands.
    switch (BodyArgument(ctx, args, count, 0, 1, bytes, length)) {
        case Body::kRaised:
            return nullptr;
        case Body::kNone:
            return ctx->NewBoolean(false);
        default:
            return StatusAnswer(ctx, http->SetSendData(bytes, static_cast<int>(length)));
    }
}

PLObject* HttpAddHeader(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                        u32 count) {
    SHttpFileInterface* http = ThisHttp(ctx, self);
    // The temporary string lives until the end of the whole expression, so the pointer from
    // GetText stays valid while AddHeader runs.
    return http ? StatusAnswer(ctx, http->AddHeader(NativeTextOrEmpty(args, count, 0).GetText()))
                : nullptr;
}

PLObject* HttpConnect(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    SHttpFileInterface* http = ThisHttp(ctx, self);
    return http ? StatusAnswer(ctx, http->Connect(0)) : nullptr;
}

PLObject* HttpSendRequest(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    SHttpFileInterface* http = ThisHttp(ctx, self);
    return http ? StatusAnswer(ctx, http->SendRequest()) : nullptr;
}

// Always returns null, which lets a query raise its message and leave in a single statement.
PLObject* QueryFailed(PLContext* ctx, const char16_t* message) {
    ctx->RaiseError(message);
    return nullptr;
}

PLObject* HttpQueryStatusCode(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    SHttpFileInterface* http = ThisHttp(ctx, self);
    u32 code = 0;
    if (!http)
        return nullptr;
    // A status other than 0 means failure; `code` is read only after a 0, so its starting value
    // never reaches the script.
    if (http->QueryStatusCode(code) != 0)
        return QueryFailed(ctx, u"HTTP ステータスコードを取得できません");
    return ctx->NewInteger(code, 7);
}

PLObject* HttpQueryContentLength(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    SHttpFileInterface* http = ThisHttp(ctx, self);
    u64 length = 0;
    if (!http)
        return nullptr;
    if (http->QueryContentLength(length) != 0)
        return QueryFailed(ctx, u"HTTP コンテンツ長を取得できません");
    // The unsigned length becomes a signed script integer, so values up to 2^63 - 1 keep their
    // meaning.
    return ctx->NewInteger(static_cast<i64>(length), 7);
}

// The text queries, chosen by the data word.
enum : std::uintptr_t { kContentType, kContentCharset, kTransferEncoding };

PLObject* HttpQueryText(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    SHttpFileInterface* http = ThisHttp(ctx, self);
    if (!http)
        return nullptr;
    SSystem::SString text;
    // The data word picks both the query and its error message, and `text` is returned only if
    // that query gave 0.
    switch (data) {
        case kContentType:
            if (http->QueryContentType(text) != 0)
                return QueryFailed(ctx, u"HTTP コンテンツタイプを取得できません");
            break;
        case kContentCharset:
            if (http->QueryContentCharset(text) != 0)
                return QueryFailed(ctx, u"HTTP コンテンツ文字セットを取得できません");
            break;
        // Catches the transfer encoding and also any data word without a case of its own. A new
        // text query needs its own case above, or it would return the transfer encoding.
        default:
            if (http->QueryContentTransferEncoding(text) != 0)
                return QueryFailed(ctx, u"HTTP コンテンツ転送エンコーディングを取得できません");
            break;
    }
    return ctx->NewString(text);
}

// The date queries: data 0 the content date, 1 the last change.
PLObject* HttpQueryDate(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    SHttpFileInterface* http = ThisHttp(ctx, self);
    if (!http)
        return nullptr;
    SSystem::SDateTime time{};
    // At most one of the two queries runs, since data is either 0 or 1. With any other data word
    // neither would run, and the date would be built from the zeroed time.
    if (data == 0 && http->QueryContentDate(time) != 0)
        return QueryFailed(ctx, u"HTTP コンテンツ日付を取得できません");
    if (data == 1 && http->QueryContentLastModified(time) != 0)
        return QueryFailed(ctx, u"HTTP コンテンツ最終更新日時を取得できません");
    // The Date class is looked up by name on each call. If it is not found, the result is null and
    // this function raises nothing itself.
    PLClass* dateClass = ctx->FindClass(u"Date");
    return dateClass ? new PLDate(dateClass, time) : nullptr;
}

}  // namespace

SHttpFileInterface* PLHttpInputStreamClass::CastThis(PLContext* ctx, PLObject* self) {
    // Casts to the interface, not to SHttpFile, so the natives depend only on SHttpFileInterface;
    // the text is the message for a `this` of the wrong kind.
    return PLNativeObject::CastThis<SHttpFileInterface>(ctx, self,
                                                        u"this が HttpInputStream ではありません");
}

void PLHttpInputStreamClass::Initialize(PLContext* ctx) {
    InitializeDerived(ctx, u"InputStream");
}

void PLHttpInputStreamClass::DeclareMembers(PLContext* ctx) {
    // The template holds no native object. HttpInit creates a new SHttpFile for the object being
    // constructed, so request state is not shared through the template.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    SSystem::SParserErrorTracer tracer;
    // The parameter positions in the signature texts must match the indexes the natives read: in
    // openURL the data is 2, its length 3 and the content type 4. The last column is the data word
    // for the shared text and date natives, and changing it changes which query runs.
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, HttpInit, nullptr, u""},
        {u"openURL", 5, 0, HttpOpenURL, u"boolean",
         u"String url, String agent, Uint8Pointer data = null, int len = -1, "
         u"String strContentType = null"},
        {u"setRequest", 2, 0, HttpSetRequest, u"boolean", u"String url, String cmd = \"GET\""},
        {u"setSendURLFormData", 2, 0, HttpSetSendURLFormData, u"boolean",
         u"String param, int encoding = String.encodingUTF8"},
        {u"setSendData", 2, 0, HttpSetSendData, u"boolean", u"Uint8Pointer b, int len"},
        {u"addHeader", 1, 0, HttpAddHeader, u"boolean", u"String strHeader"},
        {u"connect", 0, 0, HttpConnect, u"boolean", u""},
        {u"sendRequest", 0, 0, HttpSendRequest, u"boolean", u""},
        {u"queryStatusCode", 0, 0, HttpQueryStatusCode, u"int", u""},
        {u"queryContentLength", 0, 0, HttpQueryContentLength, u"long", u""},
        {u"queryContentType", 0, 0, HttpQueryText, u"String", u"", kContentType},
        {u"queryContentTypeCharset", 0, 0, HttpQueryText, u"String", u"", kContentCharset},
        {u"queryContentTransferEncoding", 0, 0, HttpQueryText, u"String", u"", kTransferEncoding},
        {u"queryContentDate", 0, 0, HttpQueryDate, u"Date", u"", 0},
        {u"queryContentLastModified", 0, 0, HttpQueryDate, u"Date", u"", 1},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
