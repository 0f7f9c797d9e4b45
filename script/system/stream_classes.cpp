// InputStream and OutputStream: buffered files opened by path.
#include "script/system/stream_classes.h"

#include "runtime/file/buffered_file.h"
#include "runtime/parse/parser_error.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/system/stream_family.h"

// Opens files by path and puts them behind the script classes InputStream and OutputStream. A
// constructor opens the file, wraps it in a buffered file that owns it and attaches that to the
// script object; if the open fails, nothing is attached and a FileNotFoundException is pending.
// From then on the shared functions of the stream family do the work, finding the buffered file
// through the wrapper. DeclareMembers puts the shared tables together with the few entries each
// class has for itself.
PL_IMPLEMENT_CLASS(PLInputStreamClass, PLClass);
PL_IMPLEMENT_CLASS(PLOutputStreamClass, PLClass);

namespace Pellion {

namespace {

// Takes over the opened file: a buffered file that owns it, reading and
// writing UTF-8 text.
void AttachBufferedFile(PLNativeObject* wrapper, SSystem::SFileInterface* file) {
    // The last argument true hands the opened file to the buffered file, so callers must not
    // delete it after this call.
    auto* buffered = new SSystem::SBufferedFile(file->AsObject(), file, true);
    buffered->SetEncoding(1);
    wrapper->AttachNative(buffered->AsObject());
}

void RaiseNotOpened(PLContext* ctx, const SSystem::SString& path) {
    SSystem::SString message(path);
    message += u" ファイルを開けませんでした";
    ctx->RaiseError(message, u"FileNotFoundException");
}

// Serves both declared constructors, since the argument is only ever used as text. The open has no
// create flag: a missing file is an error, not an empty stream.
PLObject* InputInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self, u"InputStream.<init> の this が InputStream ではありません");
    if (!wrapper)
        return nullptr;
    // A File gives its path as its text.
    const SSystem::SString path = NativeTextOrEmpty(args, count, 0);
    SSystem::SFileInterface* file = SSystem::SFileOpener::GlobalOpenFile(
        path.GetText(), SSystem::kOpenRead | SSystem::kOpenShareRead);
    if (!file)
        RaiseNotOpened(ctx, path);
    else
        AttachBufferedFile(wrapper, file);
    return nullptr;
}

// Tries an existing file first and creates one only when that open fails. For an existing file of
// 10 bytes, append starts writing at 10; otherwise the file is cut to 0 bytes before anything is
// attached.
PLObject* OutputInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self, u"OutputStream.<init> の this が OutputStream ではありません");
    if (!wrapper)
        return nullptr;
    const SSystem::SString path = NativeTextOrEmpty(args, count, 0);
    PLObject* appendArgument = NativeArgument(args, count, 1);
    // The one-argument constructor has no second argument, which counts as false: the old contents
    // are dropped.
    const bool append = appendArgument && appendArgument->IsTrue();
    SSystem::SFileInterface* file = SSystem::SFileOpener::GlobalOpenFile(
        path.GetText(), SSystem::kOpenWrite | SSystem::kOpenShareWrite);
    if (file) {
        if (append) {
            // The status goes unused, so append still yields a stream when the file cannot seek.
            NBX_IGNORE_STATUS(file->Seek(0, SSystem::kSeekEnd), "an unseekable file writes on");
        } else if (file->Seek(0, SSystem::kSeekBegin) != 0 || file->SetEndOfFile() != 0) {
            // The old contents cannot be cut off: never write over them
            // and call that a new file.
            delete file;
            RaiseNotOpened(ctx, path);
            return nullptr;
        }
    } else {
        // The parent directories are created as needed. No seek or cut follows on this path,
        // whatever append says.
        file = SSystem::SFileOpener::GlobalOpenFile(
            path.GetText(),
            SSystem::kOpenCreate | SSystem::kOpenWrite | SSystem::kOpenCreateParents);
    }
    if (!file)
        RaiseNotOpened(ctx, path);
    else
        AttachBufferedFile(wrapper, file);
    return nullptr;
}

}  // namespace

SSystem::SFileInterface* PLInputStreamClass::CastThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<SSystem::SFileInterface>(ctx, self,
                                                             u"this が InputStream ではありません");
}

SSystem::SFileInterface* PLOutputStreamClass::CastThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<SSystem::SFileInterface>(
        ctx, self, u"this が OutputStream ではありません");
}

void PLInputStreamClass::DeclareMembers(PLContext* ctx) {
    // Instances start from a wrapper without a native object; the constructor attaches the
    // buffered file.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    SSystem::SParserErrorTracer tracer;
    // Two signatures with one native function let scripts pass either a String or a File.
    const PLMethodEntry head[] = {
        {u"<init>", 1, 0, InputInit, nullptr, u"String path"},
        {u"<init>", 1, 0, InputInit, nullptr, u"File file"},
    };
    DeclareMethods(ctx, &tracer, head);
    DeclareMethods(ctx, &tracer, kStreamReadMethods);
    const PLMethodEntry middle[] = {
        {u"skip", 1, 0, StreamSkip, u"long", u"long n"},
        {u"available", 0, 0, StreamAvailable, u"int", u""},
        {u"close", 0, 0, StreamCloseInput, nullptr, u""},
        {u"mark", 1, 0, StreamMark, nullptr, u"int readlimit"},
        {u"reset", 0, 0, StreamReset, nullptr, u""},
        {u"markSupported", 0, 0, StreamMarkSupported, u"boolean", u""},
    };
    DeclareMethods(ctx, &tracer, middle);
    DeclareMethods(ctx, &tracer, kStreamValueReaders);
    // Unlike RandomAccessFile, this class can use the family's readLine, because its constructor
    // attaches the SBufferedFile that function asks for.
    const PLMethodEntry tail[] = {
        {u"readLine", 0, 0, StreamReadLine, u"String", u""},
        {u"readUTF", 0, 0, StreamReadUTF, u"String", u""},
    };
    DeclareMethods(ctx, &tracer, tail);
}

void PLOutputStreamClass::DeclareMembers(PLContext* ctx) {
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    SSystem::SParserErrorTracer tracer;
    const PLMethodEntry head[] = {
        {u"<init>", 1, 0, OutputInit, nullptr, u"String path"},
        {u"<init>", 2, 0, OutputInit, nullptr, u"String path, boolean append"},
    };
    DeclareMethods(ctx, &tracer, head);
    DeclareMethods(ctx, &tracer, kStreamWriteMethods);
    // flush is declared only here: it needs a buffered file, and the wrapper of an OutputStream
    // holds one.
    const PLMethodEntry middle[] = {
        {u"flush", 0, 0, StreamFlush, nullptr, u""},
        {u"close", 0, 0, StreamCloseOutput, nullptr, u""},
    };
    DeclareMethods(ctx, &tracer, middle);
    DeclareMethods(ctx, &tracer, kStreamValueWriters);
    // The declared result names this class, so the entry cannot sit in a shared table;
    // RandomAccessFile declares its own with the same function.
    const PLMethodEntry tail[] = {
        {u"printf", 1, 0, StreamPrintf, u"OutputStream", u"String fmt, ..."},
    };
    DeclareMethods(ctx, &tracer, tail);
}

}  // namespace Pellion
