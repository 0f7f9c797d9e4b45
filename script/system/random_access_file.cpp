// RandomAccessFile (a file opened by mode, read and written in place) and
// SmartBufferFile (the same over a growable memory file).
#include <vector>

#include "runtime/file/buffered_file.h"
#include "runtime/memory/smart_buffer.h"
#include "runtime/parse/parser_error.h"
#include "runtime/string/text_encoding.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/system/stream_classes.h"
#include "script/system/stream_family.h"

// Binds two script classes to a native file held by the script object's wrapper. The constructor
// opens or creates the file and attaches it, the methods fetch it again through CastThis, and
// close detaches it. Byte and value access comes from the shared tables of the stream family,
// which work on the same wrapper. SmartBufferFile derives from RandomAccessFile and replaces only
// the constructor, attaching a memory file. Streams handed out by getInputStream and
// getOutputStream work over this same file and keep its object alive.
PL_IMPLEMENT_CLASS(PLRandomAccessFileClass, PLClass);
PL_IMPLEMENT_CLASS(PLSmartBufferFileClass, PLClass);

namespace Pellion {

namespace {

// A reader shares the file with other readers only, while the writing modes below share both
// reading and writing.
constexpr u32 kReadShared = SSystem::kOpenRead | SSystem::kOpenShareRead;
constexpr u32 kReadWriteShared =
    SSystem::kOpenRead | SSystem::kOpenWrite | SSystem::kOpenShareRead | SSystem::kOpenShareWrite;
// Unlike the two plain opens, the creating one also makes missing parent directories and asks for
// no sharing.
constexpr u32 kCreateReadWrite =
    SSystem::kOpenCreate | SSystem::kOpenRead | SSystem::kOpenWrite | SSystem::kOpenCreateParents;

// The result is null on success too: success shows in the attached file, failure in the pending
// exception.
PLObject* RandomInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self, u"RandomAccessFile.<init> の this が RandomAccessFile ではありません");
    if (!wrapper)
        return nullptr;
    const SSystem::SString path = NativeTextOrEmpty(args, count, 0);
    const SSystem::SString mode = NativeTextOrEmpty(args, count, 1);
    const std::u16string_view modeText(mode.GetText(), static_cast<size_t>(mode.GetLength()));
    // The three writing modes lead to the same open flags; rws and rwd add nothing of their own
    // here.
    const bool writing = modeText == u"rw" || modeText == u"rws" || modeText == u"rwd";
    // The match is exact, so "RW" is refused, and so is a missing mode, which arrives as the empty
    // text.
    if (!writing && modeText != u"r") {
        ctx->RaiseError(u"RandomAccessFile.<init> の mode 引数が不正です",
                        u"IllegalArgumentException");
        return nullptr;
    }
    SSystem::SFileInterface* file = SSystem::SFileOpener::GlobalOpenFile(
        path.GetText(), writing ? kReadWriteShared : kReadShared);
    // The creating open keeps an existing file's contents: it is tried only
    // when the plain open found nothing.
    if (!file && writing)
        file = SSystem::SFileOpener::GlobalOpenFile(path.GetText(), kCreateReadWrite);
    // Reached after one failed open for "r" and after two for the writing modes.
    if (!file) {
        SSystem::SString message(path);
        message += u" ファイルを開けませんでした";
        ctx->RaiseError(message, u"FileNotFoundException");
        return nullptr;
    }
    wrapper->AttachNative(file->AsObject());
    return nullptr;
}

// There is no path and nothing to open. The inherited methods work on the result because they ask
// the wrapper only for an SFileInterface, not for a file on disk.
PLObject* SmartBufferInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self, u"SmartBufferFile.<init> の this が SmartBufferFile ではありません");
    if (wrapper)
        wrapper->AttachNative((new SSystem::SSmartBuffer)->AsObject());
    return nullptr;
}

SSystem::SFileInterface* ThisFile(PLContext* ctx, PLObject* self) {
    return PLRandomAccessFileClass::CastThis(ctx, self);
}

// Asks only whether this is a wrapper, not whether it still holds a file, unlike the methods that
// go through ThisFile.
PLObject* RandomClose(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (PLNativeObject* wrapper = PLNativeObject::AsWrapper(self))
        wrapper->AttachObject(nullptr);
    else
        ctx->RaiseError(u"this が RandomAccessFile ではありません");
    return nullptr;
}

// The class's own line reader: reads ahead in 256-byte pieces on a
// seekable file and gives back what follows the line end; at the end of
// the file it answers the empty text.
PLObject* RandomReadLine(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    SSystem::SFileInterface* file = ThisFile(ctx, self);
    if (!file)
        return nullptr;
    const bool seekable = file->IsSeekable();
    // Bytes read ahead can be given back only by seeking, so a file that cannot seek is read one
    // byte at a time and never runs past the line end by a whole piece.
    const u32 chunk = seekable ? 256 : 1;
    SSystem::SInputStream* input = file->AsInputStream();
    std::vector<u8> line;
    u8 bytes[256];
    for (;;) {
        // A count above the request cannot be a number of bytes stored; it ends the line like 0
        // does, which keeps the scan below inside the buffer.
        const u32 n = input->Read(bytes, chunk);
        if (n == 0 || n > chunk)
            break;
        u32 i = 0;
        while (i < n && bytes[i] != '\n' && bytes[i] != '\r')
            ++i;
        line.insert(line.end(), bytes, bytes + i);
        // No line end in this piece: its bytes are kept and the next piece continues the same
        // line.
        if (i == n)
            continue;
        // Counts the bytes up to and including the line end. For a file "ab\r\ncd" one read gives
        // n = 6 and i = 2, consumed becomes 4, and the seek below goes back 2 bytes to "cd".
        u32 consumed = i + 1;
        if (bytes[i] == '\r') {
            if (i + 1 < n) {
                consumed = bytes[i + 1] == '\n' ? i + 2 : i + 1;
            } else {
                // The CR is the last byte of the piece, so a following LF can only be seen by
                // reading one byte more. An LF is swallowed as part of the line end. Since
                // consumed equals n here, the general seek below does not run as well.
                u8 next = 0;
                if (input->Read(&next, 1) == 1 && next != '\n' && seekable)
                    NBX_IGNORE_STATUS(file->Seek(-1, SSystem::kSeekCurrent),
                                      "the byte after a lone CR is given back");
            }
        }
        if (consumed < n && seekable)
            NBX_IGNORE_STATUS(file->Seek(-static_cast<i64>(n - consumed), SSystem::kSeekCurrent),
                              "the bytes read ahead are given back");
        break;
    }
    SSystem::SString text;
    // Decoding waits until the line is complete, because a character of several bytes may be split
    // between two pieces.
    if (!line.empty())
        NBX_IGNORE_STATUS(SSystem::DecodeText(text, SSystem::kEncodingUTF8, line.data(),
                                              static_cast<int>(line.size())),
                          "the count of characters is not needed");
    return ctx->NewString(text);
}

PLObject* RandomGetFilePointer(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    SSystem::SFileInterface* file = ThisFile(ctx, self);
    return file ? ctx->NewInteger(static_cast<i64>(file->GetPosition()), 7) : nullptr;
}

PLObject* RandomLength(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    SSystem::SFileInterface* file = ThisFile(ctx, self);
    return file ? ctx->NewInteger(static_cast<i64>(file->GetLength()), 7) : nullptr;
}

// The position is absolute, counted from the start; a missing argument counts as 0.
PLObject* RandomSeek(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    if (SSystem::SFileInterface* file = ThisFile(ctx, self))
        NBX_IGNORE_STATUS(file->Seek(NativeInteger(args, count, 0, 0), SSystem::kSeekBegin),
                          "seek reports nothing; getFilePointer shows where it went");
    return nullptr;
}

PLObject* RandomSetLength(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                          u32 count) {
    SSystem::SFileInterface* file = ThisFile(ctx, self);
    if (!file || !file->IsSeekable())
        return nullptr;
    // SetEndOfFile cuts at the current position, so the position has to be moved and put back.
    // With the position at 100, setLength(40) seeks to 40, cuts there and returns to 100.
    const u64 position = file->GetPosition();
    NBX_IGNORE_STATUS(file->Seek(NativeInteger(args, count, 0, 0), SSystem::kSeekBegin),
                      "setLength reports nothing");
    NBX_IGNORE_STATUS(file->SetEndOfFile(), "setLength reports nothing");
    NBX_IGNORE_STATUS(file->Seek(static_cast<i64>(position), SSystem::kSeekBegin),
                      "the position stays, also beyond the new end");
    return nullptr;
}

// A buffered stream of the named class over this file (which it does not
// own); the stream keeps this object alive.
PLObject* NewSharedStream(PLContext* ctx, PLObject* self, const char16_t* className) {
    SSystem::SFileInterface* file = ThisFile(ctx, self);
    if (!file)
        return nullptr;
    // The last argument false leaves the file to its RandomAccessFile; the streams opened by path
    // pass true. Owning it here would delete the file under this object when the stream goes.
    auto* buffered = new SSystem::SBufferedFile(file->AsObject(), file, false);
    buffered->SetEncoding(1);
    PLNativeObject* stream = NewOwningWrapper(ctx, className, buffered->AsObject());
    // The dependency goes to the object behind the reference, not to the script variable. Without
    // it the file could be destroyed while the stream's buffer still points at it.
    if (stream)
        stream->AddDependency(self->Dereference());
    return stream;
}

// Each call builds a new buffer over the one file, so streams from several calls do not share
// buffered data but do share the file beneath.
PLObject* RandomGetInputStream(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    return NewSharedStream(ctx, self, u"InputStream");
}

PLObject* RandomGetOutputStream(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    return NewSharedStream(ctx, self, u"OutputStream");
}

}  // namespace

SSystem::SFileInterface* PLRandomAccessFileClass::CastThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<SSystem::SFileInterface>(
        ctx, self, u"this が RandomAccessFile ではありません");
}

void PLRandomAccessFileClass::DeclareMembers(PLContext* ctx) {
    // The template carries no native object; each instance gets its own from its constructor.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    SSystem::SParserErrorTracer tracer;
    const PLMethodEntry head[] = {
        {u"<init>", 2, 0, RandomInit, nullptr, u"String path, String mode"},
        {u"close", 0, 0, RandomClose, nullptr, u""},
        {u"readLine", 0, 0, RandomReadLine, u"String", u""},
        {u"getFilePointer", 0, 0, RandomGetFilePointer, u"long", u""},
        {u"length", 0, 0, RandomLength, u"long", u""},
        {u"seek", 1, 0, RandomSeek, nullptr, u"long pos"},
        {u"setLength", 1, 0, RandomSetLength, nullptr, u"long newLength"},
        {u"getInputStream", 0, 0, RandomGetInputStream, u"InputStream", u""},
        {u"getOutputStream", 0, 0, RandomGetOutputStream, u"OutputStream", u""},
    };
    DeclareMethods(ctx, &tracer, head);
    DeclareMethods(ctx, &tracer, kStreamReadMethods);
    DeclareMethods(ctx, &tracer, kStreamValueReaders);
    // readUTF is listed alone because it is not in the shared reader tables. The family's readLine
    // is left out on purpose of RandomReadLine above: that one needs a buffered file, which this
    // class does not attach.
    const PLMethodEntry readUTF[] = {{u"readUTF", 0, 0, StreamReadUTF, u"String", u""}};
    DeclareMethods(ctx, &tracer, readUTF);
    DeclareMethods(ctx, &tracer, kStreamWriteMethods);
    DeclareMethods(ctx, &tracer, kStreamValueWriters);
    // Not part of a shared table because its declared result is the class itself.
    const PLMethodEntry printf[] = {
        {u"printf", 1, 0, StreamPrintf, u"RandomAccessFile", u"String fmt, ..."}};
    DeclareMethods(ctx, &tracer, printf);
}

// The base is given by name; from it come close, seek and the reading and writing methods, none of
// which is declared again below.
void PLSmartBufferFileClass::Initialize(PLContext* ctx) {
    InitializeDerived(ctx, u"RandomAccessFile");
}

void PLSmartBufferFileClass::DeclareMembers(PLContext* ctx) {
    // A template of its own makes new instances belong to this class and not to the base.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    SSystem::SParserErrorTracer tracer;
    const PLMethodEntry methods[] = {{u"<init>", 0, 0, SmartBufferInit, nullptr, u""}};
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
