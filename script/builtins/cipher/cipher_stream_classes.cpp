// The script surface of the codec library's cipher streams.
#include "script/builtins/cipher/cipher_stream_classes.h"

#include "codec/cipher/rsa96_stream.h"
#include "codec/cipher/simple_crypt_stream.h"
#include "runtime/parse/parser_error.h"
#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"

// Wraps four cipher streams, an encrypting output and a decrypting input for each of two ciphers,
// as script objects. A script object starts as an empty PLNativeObject; its "<init>" puts a cipher
// over the native stream of another script stream, and the remaining members fetch that cipher
// from `this` and forward to it. So "<init>" has to run first, followed by the password or key
// calls. The output classes also offer "flushData", which the input classes have no use for. The
// class objects share one base that sets up the super class, and each adds its own template and
// member table.
PL_IMPLEMENT_CLASS(PLCipherStreamClass, PLClass);
PL_IMPLEMENT_CLASS(PLEncrypt32OutputStreamClass, PLCipherStreamClass);
PL_IMPLEMENT_CLASS(PLDecrypt32InputStreamClass, PLCipherStreamClass);
PL_IMPLEMENT_CLASS(PLEncryptRSA96OutputStreamClass, PLCipherStreamClass);
PL_IMPLEMENT_CLASS(PLDecryptRSA96InputStreamClass, PLCipherStreamClass);

namespace Pellion {

namespace {

using TAVIK::ZGLDecrypt32InputStream;
using TAVIK::ZGLDecryptRSA96InputStream;
using TAVIK::ZGLEncrypt32OutputStream;
using TAVIK::ZGLEncryptRSA96OutputStream;

// <init>: the cipher stream over the argument's native stream of the side
// `Side` (none when it holds none) replaces what `this` held; the argument
// stays alive as long as the wrapper.
template <class Cipher, class Side>
PLObject* CipherInit(PLContext* ctx, PLObject* self, PLObject** args, u32 count,
                     const char16_t* initMessage) {
    // The wrapper is checked with the separate "<init>" cast, because at this point it may not
    // hold a cipher yet.
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(ctx, self, initMessage);
    if (!wrapper)
        return nullptr;
    PLNativeObject* inner = PLNativeObject::AsWrapper(NativeArgument(args, count, 0));
    // The argument must carry a stream of the right direction. An input stream passed to an
    // encrypting class fails this cast and leaves `side` null, as does an argument that is no
    // wrapper.
    auto* side = inner ? static_cast<Side*>(inner->CastNative(&Side::classInfo)) : nullptr;
    // The cipher is built even when `side` is null, and no exception is raised for it, so the
    // later members still find a cipher in `this`.
    wrapper->AttachNative(new Cipher(side));
    // The cipher refers to a stream that the inner wrapper holds, so the wrapper has to be kept.
    // Without a side there is nothing in the argument to keep alive.
    if (side)
        wrapper->AddDependency(inner);
    return nullptr;
}

// Shared by the members other than "<init>". Callers leave without doing anything when it yields
// null.
template <class Cipher>
Cipher* ThisCipher(PLContext* ctx, PLObject* self, const char16_t* message) {
    return PLNativeObject::CastThis<Cipher>(ctx, self, message);
}

constexpr const char16_t* kNotEncrypt32 = u"this が Encrypt32OutputStream ではありません";
constexpr const char16_t* kNotDecrypt32 = u"this が Decrypt32InputStream ではありません";
constexpr const char16_t* kNotEncryptRSA = u"this が EncryptRSA96OutputStream ではありません";
constexpr const char16_t* kNotDecryptRSA = u"this が DecryptRSA96InputStream ではありません";

// ---- Encrypt32OutputStream ----

PLObject* Encrypt32Init(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                        u32 count) {
    // The second template argument sets the direction: encryption writes to an output stream, and
    // the decrypting classes below read from an input stream.
    return CipherInit<ZGLEncrypt32OutputStream, SSystem::SOutputStream>(
        ctx, self, args, count,
        u"Encrypt32OutputStream.<init> の this が Encrypt32OutputStream ではありません");
}

PLObject* Encrypt32Initialize(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                              u32 count) {
    if (auto* cipher = ThisCipher<ZGLEncrypt32OutputStream>(ctx, self, kNotEncrypt32))
        cipher->Initialize(NativeTextOrEmpty(args, count, 0).GetText());
    return nullptr;
}

PLObject* Encrypt32GenerateKey(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    auto* cipher = ThisCipher<ZGLEncrypt32OutputStream>(ctx, self, kNotEncrypt32);
    // The key goes back to the script as an integer, and the script has to keep it if it is needed
    // later; the wrapper stores no copy of its own.
    return cipher ? ctx->NewInteger(static_cast<i64>(cipher->GenerateKey()), 7) : nullptr;
}

PLObject* Encrypt32FlushData(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    // The outcome of the flush is dropped, so the script gets the same empty result whether or not
    // the block was accepted.
    if (auto* cipher = ThisCipher<ZGLEncrypt32OutputStream>(ctx, self, kNotEncrypt32))
        NBX_IGNORE_STATUS(cipher->Flush(), "a refused block shows as a short file to the reader");
    return nullptr;
}

// ---- Decrypt32InputStream ----

PLObject* Decrypt32Init(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                        u32 count) {
    return CipherInit<ZGLDecrypt32InputStream, SSystem::SInputStream>(
        ctx, self, args, count,
        u"Decrypt32InputStream.<init> の this が Decrypt32InputStream ではありません");
}

PLObject* Decrypt32Initialize(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                              u32 count) {
    if (auto* cipher = ThisCipher<ZGLDecrypt32InputStream>(ctx, self, kNotDecrypt32))
        cipher->Initialize(NativeTextOrEmpty(args, count, 0).GetText());
    return nullptr;
}

PLObject* Decrypt32SetDecryptKey(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                 u32 count) {
    if (auto* cipher = ThisCipher<ZGLDecrypt32InputStream>(ctx, self, kNotDecrypt32))
        cipher->SetStoredKey(static_cast<u32>(NativeInteger(args, count, 0, 0)));
    return nullptr;
}

// ---- EncryptRSA96OutputStream ----

PLObject* EncryptRSAInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    return CipherInit<ZGLEncryptRSA96OutputStream, SSystem::SOutputStream>(
        ctx, self, args, count,
        u"EncryptRSA96OutputStream.<init> の this が EncryptRSA96OutputStream ではありません");
}

PLObject* EncryptRSAInitialize(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                               u32 count) {
    if (auto* cipher = ThisCipher<ZGLEncryptRSA96OutputStream>(ctx, self, kNotEncryptRSA))
        cipher->Initialize(NativeTextOrEmpty(args, count, 0).GetText());
    return nullptr;
}

// Takes the key as raw bytes in script memory, not as an integer like the 32-bit cipher. The size
// matches the block that "generateKey" of the decrypting class returns.
PLObject* EncryptRSASetPublicKey(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                 u32 count) {
    auto* cipher = ThisCipher<ZGLEncryptRSA96OutputStream>(ctx, self, kNotEncryptRSA);
    if (!cipher)
        return nullptr;
    u8* key = nullptr;
    // Two conditions must hold: the pointer's window has to cover kKeySize bytes, and there must
    // be a real address behind it. Either failure raises the same message and leaves the cipher's
    // key as it was.
    if (!PointerBytes(NativeArgument(args, count, 0), TAVIK::RSA96CryptContext::kKeySize, key) ||
        !key) {
        ctx->RaiseError(u"EncryptRSA96OutputStream.setPublicKey の引数が不正です");
        return nullptr;
    }
    cipher->SetPublicKey(key);
    return nullptr;
}

PLObject* EncryptRSAFlushData(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    // Flushing is a separate script call, so a script that wants the last buffered data written at
    // a known moment calls it before it closes the stream underneath.
    if (auto* cipher = ThisCipher<ZGLEncryptRSA96OutputStream>(ctx, self, kNotEncryptRSA))
        NBX_IGNORE_STATUS(cipher->Flush(), "a refused block shows as a short file to the reader");
    return nullptr;
}

// ---- DecryptRSA96InputStream ----

PLObject* DecryptRSAInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    return CipherInit<ZGLDecryptRSA96InputStream, SSystem::SInputStream>(
        ctx, self, args, count,
        u"DecryptRSA96InputStream.<init> の this が DecryptRSA96InputStream ではありません");
}

PLObject* DecryptRSAInitialize(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                               u32 count) {
    if (auto* cipher = ThisCipher<ZGLDecryptRSA96InputStream>(ctx, self, kNotDecryptRSA))
        cipher->Initialize(NativeTextOrEmpty(args, count, 0).GetText());
    return nullptr;
}

// The key pair starts on the reading side: this call produces the bytes that the writing side
// takes through "setPublicKey". They come back as a byte pointer because they do not fit an
// integer result.
PLObject* DecryptRSAGenerateKey(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    auto* cipher = ThisCipher<ZGLDecryptRSA96InputStream>(ctx, self, kNotDecryptRSA);
    if (!cipher)
        return nullptr;
    u8 key[TAVIK::RSA96CryptContext::kKeySize];
    cipher->GenerateKey(key);
    // `key` is a true array, so sizeof gives the full kKeySize and not the size of a pointer. It
    // ends with this function, so the returned object must not depend on its storage.
    return NewBytePointer(ctx, key, sizeof key);
}

}  // namespace

// Common to the four classes: the super class is looked up by the name stored in the class object,
// so a subclass differs only in that name and in its DeclareMembers.
void PLCipherStreamClass::Initialize(PLContext* ctx) {
    InitializeDerived(ctx, superClassName_);
}

void PLEncrypt32OutputStreamClass::DeclareMembers(PLContext* ctx) {
    // The template holds no native stream. Objects made from it have no cipher until "<init>"
    // attaches one, so no two objects come to share a cipher through the template.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    SSystem::SParserErrorTracer tracer;
    const PLMethodEntry methods[] = {
        {u"<init>", 1, 0, Encrypt32Init, nullptr, u"OutputStream stream"},
        {u"initialize", 1, 0, Encrypt32Initialize, nullptr, u"String password"},
        {u"generateKey", 0, 0, Encrypt32GenerateKey, u"int", u""},
        {u"flushData", 0, 0, Encrypt32FlushData, nullptr, u""},
    };
    DeclareMethods(ctx, &tracer, methods);
}

void PLDecrypt32InputStreamClass::DeclareMembers(PLContext* ctx) {
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    SSystem::SParserErrorTracer tracer;
    // There is no "generateKey" here: this class receives its key from outside, while the
    // encrypting class produces one.
    const PLMethodEntry methods[] = {
        {u"<init>", 1, 0, Decrypt32Init, nullptr, u"InputStream stream"},
        {u"initialize", 1, 0, Decrypt32Initialize, nullptr, u"String password"},
        {u"setDecryptKey", 1, 0, Decrypt32SetDecryptKey, nullptr, u"int key"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

void PLEncryptRSA96OutputStreamClass::DeclareMembers(PLContext* ctx) {
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    SSystem::SParserErrorTracer tracer;
    // The roles are swapped compared with the 32-bit pair: here the encrypting class receives a
    // key and the decrypting class generates it.
    const PLMethodEntry methods[] = {
        {u"<init>", 1, 0, EncryptRSAInit, nullptr, u"OutputStream stream"},
        {u"initialize", 1, 0, EncryptRSAInitialize, nullptr, u"String password"},
        {u"setPublicKey", 1, 0, EncryptRSASetPublicKey, nullptr, u"Uint8Pointer key"},
        {u"flushData", 0, 0, EncryptRSAFlushData, nullptr, u""},
    };
    DeclareMethods(ctx, &tracer, methods);
}

void PLDecryptRSA96InputStreamClass::DeclareMembers(PLContext* ctx) {
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    SSystem::SParserErrorTracer tracer;
    // "generateKey" is declared with the return type Uint8Pointer, the same type as the parameter
    // of "setPublicKey", so a script can pass the result straight on.
    const PLMethodEntry methods[] = {
        {u"<init>", 1, 0, DecryptRSAInit, nullptr, u"InputStream stream"},
        {u"initialize", 1, 0, DecryptRSAInitialize, nullptr, u"String password"},
        {u"generateKey", 0, 0, DecryptRSAGenerateKey, u"Uint8Pointer", u""},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
