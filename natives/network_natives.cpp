// The wrappers, factories and natives of "SSystem::HttpFile" and
// "SSystem::Socket". The response body and stream data are read and
// written with the file natives on the same object.
#include <algorithm>
#include <cstring>

#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "natives/network_file_objects.h"
#include "runtime/net/internet_file.h"
#include "runtime/net/socket.h"

// The second field links to the base class's record, so both wrappers also count as a FileObject
// wherever the chain of records is followed.
const NBXClassInfo ULCZerova2::HttpFileObject::classInfo = {
    "ULCZerova2::HttpFileObject", &ULCZerova2::FileObject::classInfo, nullptr};
const NBXClassInfo ULCZerova2::SocketObject::classInfo = {
    "ULCZerova2::SocketObject", &ULCZerova2::FileObject::classInfo, nullptr};

namespace ULCZerova2 {

HttpFileObject::HttpFileObject() {
    // The natives below ask ThisObject for the interface of the file attached here, not for this
    // wrapper. The empty path is what a save writes.
    Attach(SSystem::SString(), 0, new SSystem::SHttpFile);
}

const char16_t* HttpFileObject::GetScriptClassName() {
    return u"SSystem::HttpFile";
}

SocketObject::SocketObject() {
    // Attached without a system socket: the Create native makes one, or the object is passed to
    // Accept as the client that receives the connection.
    Attach(SSystem::SString(), 0, new SSystem::SSocket);
}

const char16_t* SocketObject::GetScriptClassName() {
    return u"SSystem::Socket";
}

}  // namespace ULCZerova2

using SSystem::SHttpFileInterface;
using SSystem::SSocket;
using SSystem::SString;
using ULCZerova2::ReadInputText;
using ULCZerova2::ReturnResult;
using ULCZerova2::ReturnValue;
using ULCZerova2::ScriptPointer;
using ULCZerova2::SlotUInt32;
using ULCZerova2::ThisObject;
using ULCZerova2::TranslatePointer;
using ULCZerova2Processor::Context;

namespace {

// The text result of a query into the descriptor when the query succeeded.
template <class Query>
const char16_t* TextQuery(Context* context, const u64* args, Query query, const char16_t* badThis,
                          const char16_t* badPointer) {
    // A wrong object or a bad pointer ends the call with an error text. Anything later is reported
    // as a number through ReturnResult with a null return, so the script can handle it.
    auto* http = ThisObject<SHttpFileInterface>(context, args[0]);
    if (!http)
        return badThis;
    // The 16 bytes of the text descriptor are checked before the query runs, so a bad pointer is
    // reported without any work on the connection.
    const ScriptPointer out = TranslatePointer(context, args[1], 16);
    if (!out.good)
        return badPointer;
    SString text;
    // A null descriptor is not an error text but result 1, and the query is not run. A failing
    // query leaves the script's text as it was.
    const NBXError code = out.IsNull() ? 1 : query(*http, text);
    if (code == 0)
        (void)ULCZerova2::StoreOutputText(context, args[1],
                                          std::u16string_view(text.GetText(), text.GetLength()));
    ReturnResult(context, static_cast<i32>(code));
    return nullptr;
}

// A date or scalar written straight through the translated pointer.
template <class T, class Query>
const char16_t* ValueQuery(Context* context, const u64* args, Query query, const char16_t* badThis,
                           const char16_t* badPointer) {
    auto* http = ThisObject<SHttpFileInterface>(context, args[0]);
    if (!http)
        return badThis;
    // T fixes how many bytes the script must provide: 4 for the u32 status code, 8 for the u64
    // length. Changing T at a caller changes what existing scripts must pass.
    const ScriptPointer out = TranslatePointer(context, args[1], sizeof(T));
    if (!out.good)
        return badPointer;
    // The query fills a local value, so a failure leaves the script's variable untouched. The copy
    // goes by bytes because a script address need not be aligned for T.
    T value = {};
    const NBXError code = out.IsNull() ? 1 : query(*http, value);
    if (code == 0)
        std::memcpy(out.host, &value, sizeof(T));
    ReturnResult(context, static_cast<i32>(code));
    return nullptr;
}

// An address text into the descriptor on code 0.
const char16_t* AddressText(Context* context, u64 descriptor, NBXError code, const SString& text) {
    // The caller has already checked the descriptor and turned a null one into code 1, so nothing
    // is stored for null.
    if (code == 0)
        (void)ULCZerova2::StoreOutputText(context, descriptor,
                                          std::u16string_view(text.GetText(), text.GetLength()));
    ReturnResult(context, static_cast<i32>(code));
    return nullptr;
}

}  // namespace

extern "C" {

ULCZerova2::Object* ulc_new_object_SSystem_HttpFile(Context*, u32) {
    auto* object = new ULCZerova2::HttpFileObject;
    // A wrapper whose file could not be made is of no use to the natives, so the factory gives
    // null instead of handing it out.
    if (object && !object->GetFile()) {
        delete object;
        return nullptr;
    }
    return object;
}

ULCZerova2::Object* ulc_new_object_SSystem_Socket(Context*, u32) {
    auto* object = new ULCZerova2::SocketObject;
    // Same rule as for HttpFile: either a wrapper with its file or null.
    if (object && !object->GetFile()) {
        delete object;
        return nullptr;
    }
    return object;
}

// ---- HTTP ----

const char16_t* ulc_nakedcall_SSystem_HttpFile_SetRequest(Context* context, const u64* args) {
    auto* http = ThisObject<SHttpFileInterface>(context, args[0]);
    if (!http)
        return u"invalid this pointer at HttpFile::SetRequest";
    SString url, verb;
    // Both texts are read before the request is touched, so an unreadable one leaves the earlier
    // request in place.
    if (!ReadInputText(context, args[1], url))
        return u"invalid pointer for pwszURL at HttpFile::SetRequest";
    if (!ReadInputText(context, args[2], verb))
        return u"invalid pointer for pwszCmd at HttpFile::SetRequest";
    ReturnResult(context, static_cast<i32>(http->SetRequest(url.GetText(), verb.GetText())));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_HttpFile_SetSendData(Context* context, const u64* args) {
    auto* http = ThisObject<SHttpFileInterface>(context, args[0]);
    if (!http)
        return u"invalid this pointer at HttpFile::SetSendData";
    // Read as signed, because a negative length asks for the text form: 0xFFFFFFFF in the slot is
    // -1, and the body then ends at its first zero byte.
    const i32 length = ULCZerova2::SlotInt32(args[2]);
    // The body is taken from inside its block only: a length the block does
    // not cover, or a text without its zero byte inside it, is refused.
    u32 left = 0;
    const auto* data =
        static_cast<const unsigned char*>(ULCZerova2::TranslateToBlockEnd(context, args[1], &left));
    // The refusal result, kept by each path below that does not reach SetSendData, including an
    // address that does not translate.
    NBXError code = 1;
    // A null address is a valid request for no body. It is tested on the slot itself, since a
    // failed translation also gives no data, and the length slot is ignored.
    if (args[1] == 0) {
        code = http->SetSendData(nullptr, 0);
    } else if (data && length >= 0) {
        // left counts the bytes from the address to the end of its block. With 10 left, a length
        // of 10 is passed on and 11 is refused with 1. The cast is harmless here because length is
        // known not to be negative.
        if (static_cast<u32>(length) <= left)
            code = http->SetSendData(data, length);
    } else if (data) {
        // The search stops at the block's end. For the bytes "a=1" and a zero the length is 3, so
        // the zero byte is not part of the body.
        const auto* end = std::find(data, data + left, 0);
        if (end != data + left)
            code = http->SetSendData(data, static_cast<int>(end - data));
    }
    ReturnResult(context, static_cast<i32>(code));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_HttpFile_AddHeader(Context* context, const u64* args) {
    auto* http = ThisObject<SHttpFileInterface>(context, args[0]);
    if (!http)
        return u"invalid this pointer at HttpFile::AddHeader";
    SString line;
    // An unreadable line ends the call before AddHeader, so the headers collected so far stay as
    // they are.
    if (!ReadInputText(context, args[1], line))
        return u"invalid pointer for pwszHeader at HttpFile::AddHeader";
    ReturnResult(context, static_cast<i32>(http->AddHeader(line.GetText())));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_HttpFile_Connect(Context* context, const u64* args) {
    auto* http = ThisObject<SHttpFileInterface>(context, args[0]);
    if (!http)
        return u"invalid this pointer at HttpFile::Connect";
    ReturnResult(context, static_cast<i32>(http->Connect(SlotUInt32(args[1]))));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_HttpFile_SendRequest(Context* context, const u64* args) {
    auto* http = ThisObject<SHttpFileInterface>(context, args[0]);
    if (!http)
        return u"invalid this pointer at HttpFile::SendRequest";
    ReturnResult(context, static_cast<i32>(http->SendRequest()));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_HttpFile_QueryStatusCode(Context* context, const u64* args) {
    return ValueQuery<u32>(
        context, args, [](SHttpFileInterface& h, u32& v) { return h.QueryStatusCode(v); },
        u"invalid this pointer at HttpFile::QueryStatusCode",
        u"invalid pointer for codeStatus at HttpFile::QueryStatusCode");
}

const char16_t* ulc_nakedcall_SSystem_HttpFile_QueryContentLength(Context* context,
                                                                  const u64* args) {
    // The length is 64 bits wide, so the script's variable must hold 8 bytes, unlike the 4 of the
    // status code.
    return ValueQuery<u64>(
        context, args, [](SHttpFileInterface& h, u64& v) { return h.QueryContentLength(v); },
        u"invalid this pointer at HttpFile::QueryContentLength",
        u"invalid pointer for numLength at HttpFile::QueryContentLength");
}

const char16_t* ulc_nakedcall_SSystem_HttpFile_QueryContentType(Context* context, const u64* args) {
    return TextQuery(
        context, args, [](SHttpFileInterface& h, SString& t) { return h.QueryContentType(t); },
        u"invalid this pointer at HttpFile::QueryContentType",
        u"invalid pointer for strType at HttpFile::QueryContentType");
}

const char16_t* ulc_nakedcall_SSystem_HttpFile_QueryContentTransferEncoding(Context* context,
                                                                            const u64* args) {
    return TextQuery(
        context, args,
        [](SHttpFileInterface& h, SString& t) { return h.QueryContentTransferEncoding(t); },
        u"invalid this pointer at HttpFile::QueryContentTransferEncoding",
        u"invalid pointer for strEncoding at HttpFile::QueryContentTransferEncoding");
}

const char16_t* ulc_nakedcall_SSystem_HttpFile_QueryContentDate(Context* context, const u64* args) {
    // The structure is copied byte for byte, so the script's date type must have the layout of
    // SDateTime; a change to that layout changes what scripts receive.
    return ValueQuery<SSystem::SDateTime>(
        context, args,
        [](SHttpFileInterface& h, SSystem::SDateTime& v) { return h.QueryContentDate(v); },
        u"invalid this pointer at HttpFile::QueryContentDate",
        u"invalid pointer for dt at HttpFile::QueryContentDate");
}

const char16_t* ulc_nakedcall_SSystem_HttpFile_QueryContentLastModified(Context* context,
                                                                        const u64* args) {
    return ValueQuery<SSystem::SDateTime>(
        context, args,
        [](SHttpFileInterface& h, SSystem::SDateTime& v) { return h.QueryContentLastModified(v); },
        u"invalid this pointer at HttpFile::QueryContentLastModified",
        u"invalid pointer for dt at HttpFile::QueryContentLastModified");
}

// ---- sockets ----

const char16_t* ulc_nakedcall_SSystem_Socket_Create(Context* context, const u64* args) {
    auto* socket = ThisObject<SSocket>(context, args[0]);
    if (!socket)
        return u"invalid this pointer at Socket::Create";
    // The local address is optional: a pointer that fails counts as none.
    SString address;
    // ReadInputText reports a null pointer through this flag. A failed read sets it by hand, so
    // both cases reach Create as a null address and not as an empty text.
    bool none = true;
    if (!ReadInputText(context, args[3], address, &none))
        none = true;
    // Only the low byte of the slot counts: 1 and 0x101 both give a datagram socket, while 0, 2 or
    // any other low byte gives a stream.
    const int type = (args[2] & 0xFF) == 1 ? SSocket::kDatagram : SSocket::kStream;
    // The number is cut to its low 16 bits, so 70000 arrives as 4464.
    const NBXError code =
        socket->Create(static_cast<u16>(args[1]), type, none ? nullptr : address.GetText());
    // Any failure is folded into 1, as in Accept; Connect and Listen hand on the code they get.
    ReturnResult(context, code == 0 ? 0 : 1);
    return nullptr;
}

// Sets no return value, so a script cannot tell from this call whether the close succeeded.
const char16_t* ulc_nakedcall_SSystem_Socket_Close(Context* context, const u64* args) {
    auto* socket = ThisObject<SSocket>(context, args[0]);
    if (!socket)
        return u"invalid this pointer at Socket::Close";
    (void)socket->Close();
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Socket_Connect(Context* context, const u64* args) {
    auto* socket = ThisObject<SSocket>(context, args[0]);
    if (!socket)
        return u"invalid this pointer at Socket::Connect";
    SString host;
    // The host is required here, unlike the address of Create, so an unreadable one is an error
    // text and no connection is tried.
    if (!ReadInputText(context, args[1], host))
        return u"invalid pointer for pwszHostAddress at Socket::Connect";
    ReturnResult(context,
                 static_cast<i32>(socket->Connect(host.GetText(), static_cast<u16>(args[2]))));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Socket_Listen(Context* context, const u64* args) {
    auto* socket = ThisObject<SSocket>(context, args[0]);
    if (!socket)
        return u"invalid this pointer at Socket::Listen";
    ReturnResult(context, static_cast<i32>(socket->Listen(ULCZerova2::SlotInt32(args[1]))));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Socket_Accept(Context* context, const u64* args) {
    auto* socket = ThisObject<SSocket>(context, args[0]);
    if (!socket)
        return u"invalid this pointer at Socket::Accept";
    // The script supplies the object for the new connection: it creates a second Socket and passes
    // it here, and this native makes no object itself. An argument that is no socket stops the
    // call before anything is accepted.
    auto* client = ULCZerova2::ObjectArgument<SSocket>(context, args[1]);
    if (!client)
        return u"invalid object pointer at Socket::Accept";
    ReturnResult(context, socket->Accept(*client) == 0 ? 0 : 1);
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Socket_Poll(Context* context, const u64* args) {
    auto* socket = ThisObject<SSocket>(context, args[0]);
    if (!socket)
        return u"invalid this pointer at Socket::Poll";
    // The third slot is passed on as signed, so all bits set arrives as -1. The answer is a value
    // and not a status, hence ReturnValue.
    ReturnValue(context, socket->Poll(args[1], static_cast<i64>(args[2])));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Socket_ReceiveFrom(Context* context, const u64* args) {
    auto* socket = ThisObject<SSocket>(context, args[0]);
    if (!socket)
        return u"invalid this pointer at Socket::ReceiveFrom";
    // Set first so that the early returns below leave a defined 0 behind.
    ReturnValue(context, 0);
    const u32 size = SlotUInt32(args[2]);
    // Tested before the buffer is translated, so an empty receive is accepted even with a null
    // buffer.
    if (size == 0)
        return nullptr;
    const ScriptPointer buffer = TranslatePointer(context, args[1], size);
    // The size goes on as an int: 0x80000000 would turn negative, so 0x7FFFFFFF is the largest one
    // allowed.
    if (!buffer.good || buffer.IsNull() || size > 0x7FFFFFFF)
        return u"invalid buffer pointer at Socket::ReceiveFrom";
    // The length is used both ways, as with recvfrom: on entry the room for the address, on return
    // its real size. With 16 stored there, 16 bytes at the address slot are translated. A missing,
    // zero or negative length means that no address is asked for.
    auto* length = static_cast<int*>(ULCZerova2::OptionalPointer(context, args[4], 4));
    void* address = length && *length > 0
                        ? ULCZerova2::OptionalPointer(context, args[3], static_cast<u32>(*length))
                        : nullptr;
    // The call works on a local copy, and the script's length is written back only when an address
    // buffer was in use; otherwise it keeps its value.
    int addressLength = address ? *length : 0;
    const int received =
        socket->ReceiveFrom(buffer.host, static_cast<int>(size), static_cast<sockaddr*>(address),
                            address ? &addressLength : nullptr);
    if (address)
        *length = addressLength;
    // The cast keeps the upper half of the return slot 0: a result of -1 becomes 0xFFFFFFFF, which
    // a script sees as negative only when it reads it as a signed 32-bit number.
    ReturnValue(context, static_cast<u32>(received));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Socket_SendTo(Context* context, const u64* args) {
    auto* socket = ThisObject<SSocket>(context, args[0]);
    if (!socket)
        return u"invalid this pointer at Socket::SendTo";
    // Same order as in ReceiveFrom: a 0 result first, then the empty size, then the buffer check,
    // so sending nothing never fails on its buffer.
    ReturnValue(context, 0);
    const u32 size = SlotUInt32(args[2]);
    if (size == 0)
        return nullptr;
    const ScriptPointer buffer = TranslatePointer(context, args[1], size);
    if (!buffer.good || buffer.IsNull() || size > 0x7FFFFFFF)
        return u"invalid buffer pointer at Socket::SendTo";
    // Here the length is a plain number in the slot, not a pointer as in ReceiveFrom, because
    // nothing is written back.
    const i32 addressLength = ULCZerova2::SlotInt32(args[4]);
    const void* address = addressLength > 0 ? ULCZerova2::OptionalPointer(
                                                  context, args[3], static_cast<u32>(addressLength))
                                            : nullptr;
    // Address and length stay a matching pair: if the address is missing, the length passed is 0
    // whatever the script gave.
    const int sent =
        socket->SendTo(buffer.host, static_cast<int>(size), static_cast<const sockaddr*>(address),
                       address ? addressLength : 0);
    ReturnValue(context, static_cast<u32>(sent));
    return nullptr;
}

// The spelling is the exported and registered name, so it has to stay equal to the entry in
// native_list.h, although the method it calls is spelled differently.
const char16_t* ulc_nakedcall_SSystem_Socket_GetAcceptedCleintIP(Context* context,
                                                                 const u64* args) {
    auto* socket = ThisObject<SSocket>(context, args[0]);
    if (!socket)
        return u"invalid this pointer at Socket::GetAcceptedCleintIP";
    const ScriptPointer out = TranslatePointer(context, args[1], 16);
    if (!out.good)
        return u"invalid pointer for strAddress at Socket::GetAcceptedCleintIP";
    SString text;
    // AddressText takes the text by reference, so it sees what the query wrote no matter in which
    // order the arguments are evaluated. A null descriptor skips the query and gives 1.
    return AddressText(context, args[1], out.IsNull() ? 1 : socket->GetAcceptedClientIP(text),
                       text);
}

const char16_t* ulc_nakedcall_SSystem_Socket_GetLocalMachineIP(Context* context, const u64* args) {
    // A static function of the script class: there is no object in the first slot, so the
    // descriptor stands there and the local address is asked of the class, not of a socket.
    const ScriptPointer out = TranslatePointer(context, args[0], 16);
    if (!out.good)
        return u"invalid pointer for strAddrIP at Socket::GetLocalMachineIP";
    SString text;
    return AddressText(context, args[0], out.IsNull() ? 1 : SSocket::GetLocalAddress(text), text);
}

}  // extern "C"
