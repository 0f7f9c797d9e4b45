// Every reader of the stream classes on hostile file contents: the bytes
// from outside are the file behind an InputStream, a RandomAccessFile and
// the two deciphering streams, and each reader method is called until the
// data run out (at most a bounded number of times). No crash, no hang, no
// allocation the data do not pay for.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/cipher/rsa96_stream.h"
#include "codec/cipher/simple_crypt_stream.h"
#include "runtime/file/buffered_file.h"
#include "runtime/memory/smart_buffer.h"
#include "runtime/object/runtime_startup.h"
#include "script/builtins/array.h"
#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/native_object.h"
#include "script/class/class.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"
#include "testing/fuzz_check.h"

namespace {

using Pellion::PLContext;
using Pellion::PLNativeObject;
using Pellion::PLObject;

Pellion::PLVirtualMachine* StreamMachine() {
    struct Shared {
        Pellion::PLVirtualMachine machine;
        Shared() {
            nbx_test::Check(SSystem::InitializeRuntime());
            machine.Initialize(0x07);
        }
        ~Shared() { machine.Terminate(); }
    };
    static Shared shared;
    return &shared.machine;
}

// A memory file holding the data, at position 0.
SSystem::SSmartBuffer* FileOf(const std::uint8_t* data, std::size_t size) {
    auto* file = new SSystem::SSmartBuffer;
    if (size)
        nbx_test::Check(file->Write(data, static_cast<u32>(size)) == size);
    nbx_test::Check(file->Seek(0, SSystem::kSeekBegin) == 0);
    return file;
}

PLNativeObject* Wrapper(PLContext* ctx, const char16_t* className, NBXObject* engine) {
    auto* wrapper = new PLNativeObject(nullptr, ctx->FindClass(className));
    wrapper->AttachNative(engine);
    return wrapper;
}

PLNativeObject* BufferedInput(PLContext* ctx, const std::uint8_t* data, std::size_t size) {
    SSystem::SSmartBuffer* file = FileOf(data, size);
    return Wrapper(ctx, u"InputStream",
                   (new SSystem::SBufferedFile(file->AsObject(), file, true))->AsObject());
}

struct Reader {
    const char16_t* name;
    u32 argumentCount;  // taken from the front of the shared arguments
};

// Calls the member until it raises, answers nothing or the limit is
// reached; every exception is dropped.
void Drain(PLContext* ctx, PLObject* stream, const Reader& reader, PLObject** args) {
    for (int i = 0; i < 512; ++i) {
        PLObject* result =
            ctx->CallMethod(stream, reader.name, args, reader.argumentCount, false, nullptr);
        const bool stop = !result || ctx->HasPendingException();
        ctx->ReleaseObject(result);
        ctx->ClearException();
        if (stop)
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Pellion::PLVirtualMachine* machine = StreamMachine();
    PLContext* ctx = machine->GetMainContext();

    static const u8 zeros[16] = {};
    PLObject* byteArray = ctx->NewArray(8, ctx->FindClass(u"byte"));
    PLObject* pointer = Pellion::NewBytePointer(ctx, zeros, sizeof zeros);
    PLObject* one = ctx->NewInteger(1, 7);
    PLObject* five = ctx->NewInteger(5, 7);
    nbx_test::Check(byteArray && pointer && one && five);
    PLObject* arrayArgs[] = {byteArray, one, five};
    PLObject* pointerArgs[] = {pointer, five, five};
    PLObject* skipArgs[] = {five};

    const Reader readers[] = {
        {u"read", 0},      {u"readBoolean", 0},      {u"readByte", 0},
        {u"readChar", 0},  {u"readShort", 0},        {u"readInt", 0},
        {u"readLong", 0},  {u"readUnsignedByte", 0}, {u"readUnsignedShort", 0},
        {u"readFloat", 0}, {u"readDouble", 0},       {u"readLine", 0},
        {u"readUTF", 0},
    };

    // The families on each kind of stream.
    std::vector<PLObject*> streams;
    streams.push_back(BufferedInput(ctx, data, size));
    streams.push_back(Wrapper(ctx, u"RandomAccessFile", FileOf(data, size)->AsObject()));
    {
        PLNativeObject* inner = BufferedInput(ctx, data, size);
        auto* side = static_cast<SSystem::SInputStream*>(
            inner->CastNative(&SSystem::SInputStream::classInfo));
        auto* cipher = new TAVIK::ZGLDecrypt32InputStream(side);
        cipher->Initialize(u"fuzz");
        cipher->SetStoredKey(0x12345679u);
        PLNativeObject* wrapper = Wrapper(ctx, u"Decrypt32InputStream", cipher);
        wrapper->AddDependency(inner);
        inner->Release();
        streams.push_back(wrapper);
    }
    {
        PLNativeObject* inner = BufferedInput(ctx, data, size);
        auto* side = static_cast<SSystem::SInputStream*>(
            inner->CastNative(&SSystem::SInputStream::classInfo));
        auto* cipher = new TAVIK::ZGLDecryptRSA96InputStream(side);
        // A key pair takes long to make: one serves every input.
        static const TAVIK::RSA96CryptContext keyed = [] {
            TAVIK::RSA96CryptContext context;
            context.Initialize(u"fuzz");
            u8 key[TAVIK::RSA96CryptContext::kKeySize];
            context.GenerateKey(key);
            return context;
        }();
        static_cast<TAVIK::RSA96CryptContext&>(*cipher) = keyed;
        PLNativeObject* wrapper = Wrapper(ctx, u"DecryptRSA96InputStream", cipher);
        wrapper->AddDependency(inner);
        inner->Release();
        streams.push_back(wrapper);
    }

    for (PLObject* stream : streams) {
        for (const Reader& reader : readers)
            Drain(ctx, stream, reader, nullptr);
        Drain(ctx, stream, {u"read", 1}, arrayArgs);
        Drain(ctx, stream, {u"read", 3}, arrayArgs);
        Drain(ctx, stream, {u"read", 3}, pointerArgs);
        Drain(ctx, stream, {u"skip", 1}, skipArgs);
        Drain(ctx, stream, {u"mark", 1}, skipArgs);
        Drain(ctx, stream, {u"reset", 0}, nullptr);
    }
    // The whole text of a fresh stream.
    PLObject* parser = ctx->FindClass(u"StringParser")->Construct(ctx, nullptr);
    PLObject* text = BufferedInput(ctx, data, size);
    if (parser)
        Drain(ctx, parser, {u"readTextFile", 1}, &text);
    ctx->ReleaseObject(text);
    ctx->ReleaseObject(parser);
    ctx->ClearException();

    for (PLObject* stream : streams)
        ctx->ReleaseObject(stream);
    for (PLObject* value : {byteArray, pointer, one, five})
        ctx->ReleaseObject(value);
    return 0;
}
