// ArrayBuffer and the typed pointer classes: their members and variables.
#include "script/builtins/memory/memory_classes.h"

#include <algorithm>
#include <cstring>

#include "runtime/parse/parser_error.h"
#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/core/context.h"

// Gives scripts their ArrayBuffer and typed pointer classes by binding native functions to method
// signatures. A native first resolves its receiver or pointer arguments, raising a script error
// and returning null on a mismatch, and only then touches memory. Pointer constructors end in
// Attach, which ties a buffer, an element type, an offset and a length to an existing pointer
// object. The pointer classes share one set of natives, and the element type held by the object is
// what tells them apart. A class must have its super class ready before its own members are
// declared.
PL_IMPLEMENT_CLASS(PLArrayBufferClass, PLClass);
PL_IMPLEMENT_CLASS(PLTypedArrayPointerClass, PLClass);

namespace Pellion {

namespace {

// Resolves the receiver by a checked cast, since a script can call a native with a foreign or null
// receiver. The error is already raised when this returns null, so callers just return. No
// reference is added to the result.
PLArrayBuffer* ThisBuffer(PLContext* ctx, PLObject* self, const char16_t* message) {
    auto* buffer =
        self ? static_cast<PLArrayBuffer*>(self->DynamicCast(&PLArrayBuffer::classInfo)) : nullptr;
    if (!buffer)
        ctx->RaiseError(message);
    return buffer;
}

// The same contract as ThisBuffer, for pointers: null means that the error is already raised.
PLTypedArrayPointer* ThisPointer(PLContext* ctx, PLObject* self, const char16_t* message) {
    auto* pointer =
        self ? static_cast<PLTypedArrayPointer*>(self->DynamicCast(&PLTypedArrayPointer::classInfo))
             : nullptr;
    if (!pointer)
        ctx->RaiseError(message);
    return pointer;
}

// ---- ArrayBuffer ----

PLObject* BufferInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLArrayBuffer* buffer =
        ThisBuffer(ctx, self, u"ArrayBuffer 構築関数の this が ArrayBuffer ではありません");
    if (!buffer)
        return nullptr;
    // With no length argument the buffer gets 0 bytes. An element size of 1 makes the count itself
    // the byte count.
    const i64 bytes = CheckedByteCount(ctx, IntegerArgument(args, count, 0, 0), 1);
    // A negative result has raised its error already, so only a failed allocation raises one here.
    if (bytes >= 0 && !buffer->SetOwnedLength(static_cast<u32>(bytes)))
        ctx->RaiseError(u"メモリを確保できません");
    return nullptr;
}

PLObject* BufferLength(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLArrayBuffer* buffer =
        ThisBuffer(ctx, self, u"ArrayBuffer.length 関数の this が ArrayBuffer ではありません");
    return buffer ? ctx->NewInteger(buffer->GetViewLength(), 7) : nullptr;
}

// An argument that is absent and one that is no typed pointer end in the same exception; the
// caller supplies the message that names the function.
PLTypedArrayPointer* PointerArgument(PLContext* ctx, PLObject** args, u32 count, u32 index,
                                     const char16_t* message) {
    PLTypedArrayPointer* pointer = index < count ? AsTypedPointer(args[index]) : nullptr;
    if (!pointer)
        ctx->RaiseError(message, u"NullPointerException");
    return pointer;
}

// Counts compare unsigned: a negative count means as much as there is.
u32 UnsignedCount(PLObject** args, u32 count, u32 index) {
    // A count of -1 becomes 4294967295, which the callers' std::min then cuts down to the window.
    return static_cast<u32>(static_cast<u64>(IntegerArgument(args, count, index, 0)));
}

PLObject* MemSet(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    PLTypedArrayPointer* target =
        PointerArgument(ctx, args, count, 0, u"ArrayBuffer.memset 関数の引数が null です");
    if (!target)
        return nullptr;
    // Only the low byte is used: -1 fills with 0xFF and 256 fills with 0.
    const u8 fill = static_cast<u8>(IntegerArgument(args, count, 1, 0));
    u32 available = 0;
    u8* data = target->GetData(available);
    // The count is cut to the window instead of raising: 100 bytes asked of a 16-byte window fill
    // 16.
    const u32 bytes = std::min(UnsignedCount(args, count, 2), available);
    if (data && bytes)
        std::memset(data, fill, bytes);
    return nullptr;
}

PLObject* MemMove(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    const char16_t* message = u"ArrayBuffer.memmove 関数の引数が null です";
    PLTypedArrayPointer* target = PointerArgument(ctx, args, count, 0, message);
    // The source is looked up only once the target is found, so at most one error is raised. The
    // single test of source below therefore covers both arguments.
    PLTypedArrayPointer* source = target ? PointerArgument(ctx, args, count, 1, message) : nullptr;
    if (!source)
        return nullptr;
    u32 targetBytes = 0;
    u32 sourceBytes = 0;
    u8* to = target->GetData(targetBytes);
    const u8* from = source->GetData(sourceBytes);
    // The smallest of the three wins: a count of 50 with a 32-byte target and a 20-byte source
    // moves 20 bytes.
    const u32 bytes = std::min({UnsignedCount(args, count, 2), targetBytes, sourceBytes});
    if (to && from && bytes)
        std::memmove(to, from, bytes);
    return nullptr;
}

// ---- typed pointers ----

constexpr const char16_t* kInitThisMessage =
    u"TypedArrayPointer 構築関数の this が TypedArrayPointer ではありません";

// A new zero-filled buffer of the given bytes (one reference), or null with
// the error raised.
PLArrayBuffer* NewOwnedBuffer(PLContext* ctx, i64 bytes) {
    PLClass* cls = ctx->GetCachedClass(kCacheArrayBuffer);
    auto* buffer = new PLArrayBuffer(cls);
    // The cast to 32 bits relies on the caller having passed the count through CheckedByteCount
    // and having turned away its -1.
    if (!buffer->SetOwnedLength(static_cast<u32>(bytes))) {
        buffer->Release();
        ctx->RaiseError(u"メモリを確保できません");
        return nullptr;
    }
    return buffer;
}

PLObject* PointerInitLength(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    PLTypedArrayPointer* pointer = ThisPointer(ctx, self, kInitThisMessage);
    if (!pointer)
        return nullptr;
    // The script gives a length in elements, and this makes it bytes: 10 elements of an int32
    // pointer ask for 40.
    const i64 bytes =
        CheckedByteCount(ctx, IntegerArgument(args, count, 0, 0), pointer->GetElementSize());
    if (bytes < 0)
        return nullptr;
    if (PLArrayBuffer* buffer = NewOwnedBuffer(ctx, bytes))
        pointer->Attach(ctx, buffer, pointer->GetElementType(), 0, -1);
    return nullptr;
}

// Makes a second window over the source's buffer without copying bytes, so writes through one
// pointer show in the other. The offset and length are taken over in bytes while the element type
// stays the receiver's own: 8 bytes seen as uint8 become two int32 elements. A source without a
// buffer leaves the receiver as it was.
PLObject* PointerInitPointer(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                             u32 count) {
    PLTypedArrayPointer* pointer = ThisPointer(ctx, self, kInitThisMessage);
    PLTypedArrayPointer* source = count ? AsTypedPointer(args[0]) : nullptr;
    if (!pointer || !source || !source->GetBuffer())
        return nullptr;
    // Attach is given a reference of its own, and the source keeps the one it has. Adding it first
    // also covers a pointer that is constructed from itself.
    source->GetBuffer()->AddRef();
    pointer->Attach(ctx, source->GetBuffer(), pointer->GetElementType(), source->GetOffset(),
                    source->GetLength());
    return nullptr;
}

PLObject* PointerInitBuffer(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    PLTypedArrayPointer* pointer = ThisPointer(ctx, self, kInitThisMessage);
    if (!pointer)
        return nullptr;
    // An argument that is no buffer still reaches Attach, as a null buffer.
    PLArrayBuffer* buffer = count ? AsArrayBuffer(args[0]) : nullptr;
    PLObject::AddRef(buffer);
    // The fallbacks 0 and -1 repeat the defaults written in the declared signature, so the two
    // must be changed together.
    pointer->Attach(ctx, buffer, pointer->GetElementType(), IntegerArgument(args, count, 1, 0),
                    IntegerArgument(args, count, 2, -1));
    return nullptr;
}

PLObject* GetBuffer(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLTypedArrayPointer* pointer = ThisPointer(
        ctx, self, u"TypedArrayPointer.getBuffer 関数の this が TypedArrayPointer ではありません");
    PLArrayBuffer* buffer = pointer ? pointer->GetBuffer() : nullptr;
    // The returned buffer carries a reference for the caller, apart from the one the pointer
    // holds.
    PLObject::AddRef(buffer);
    return buffer;
}

PLObject* GetOffset(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLTypedArrayPointer* pointer = ThisPointer(
        ctx, self, u"TypedArrayPointer.getOffset 関数の this が TypedArrayPointer ではありません");
    return pointer ? ctx->NewInteger(pointer->GetOffset(), 7) : nullptr;
}

PLObject* GetBytes(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLTypedArrayPointer* pointer = ThisPointer(
        ctx, self, u"TypedArrayPointer.getBytes 関数の this が TypedArrayPointer ではありません");
    return pointer ? ctx->NewInteger(pointer->GetLength(), 7) : nullptr;
}

PLObject* PointerLength(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLTypedArrayPointer* pointer = ThisPointer(
        ctx, self, u"TypedArrayPointer.length 関数の this が TypedArrayPointer ではありません");
    if (!pointer)
        return nullptr;
    const u32 size = pointer->GetElementSize();
    // The length is kept in bytes, and a partial element at the end is not counted: 10 bytes of a
    // 4-byte type give 2.
    return ctx->NewInteger(size ? pointer->GetLength() / size : 0, 7);
}

}  // namespace

const char16_t* TypedPointerClassName(u32 elementType) {
    static const char16_t* const kNames[9] = {
        u"Uint8Pointer", u"Int8Pointer",  u"Uint16Pointer",  u"Int16Pointer",  u"Uint32Pointer",
        u"Int32Pointer", u"Int64Pointer", u"Float32Pointer", u"Float64Pointer"};
    // The index is the element type's value, so the order of the names must follow PLElementType.
    // Structures (9) and anything above have no name here and give null.
    return elementType < 9 ? kNames[elementType] : nullptr;
}

void PLArrayBufferClass::DeclareMembers(PLContext* ctx) {
    SetInstanceTemplate(ctx, new PLArrayBuffer(this));
    SSystem::SParserErrorTracer tracer;
    const PLMethodEntry methods[] = {
        {u"<init>", 1, 0, BufferInit, nullptr, u"int length"},
        {u"length", 0, kConstMethod, BufferLength, u"int", u""},
    };
    DeclareMethods(ctx, &tracer, methods);
    // These are static because they work on their pointer arguments and ignore the receiver.
    const PLMethodEntry staticMethods[] = {
        {u"memset", 3, 0, MemSet, nullptr, u"Uint8Pointer ptrDst, byte fill, int nBytes"},
        {u"memmove", 3, 0, MemMove, nullptr,
         u"Uint8Pointer ptrDst, Uint8Pointer ptrSrc, int nBytes"},
    };
    DeclareStaticMethods(ctx, &tracer, staticMethods);
}

u32 PLTypedArrayPointerClass::GetElementSize() const {
    return ElementSize(elementType_);
}

// Numeric cells align to their own size, so a float64 asks for 8.
u32 PLTypedArrayPointerClass::GetElementAlignment() const {
    return ElementSize(elementType_);
}

void PLTypedArrayPointerClass::Initialize(PLContext* ctx) {
    if (IsInitialized())
        return;
    // A super class that was set earlier is kept.
    if (!superClass_) {
        PLClass* super = elementType_ == kElementUint8 ? ctx->GetCachedClass(kCacheObject)
                                                       : ctx->GetCachedClass(kCacheFirstPointer);
        // The super class is completed before it is linked. Initializing Float64Pointer first thus
        // brings up Uint8Pointer, which in turn brings up Object. The test against this keeps a
        // class from becoming its own super class.
        if (super && super != this && !super->IsInitialized()) {
            super->Initialize(ctx);
            super->AfterDeclare(ctx);
        }
        if (super && super != this)
            SetSuperClass(ctx, super);
    }
    DeclareMembers(ctx);
    SetInitialized();
}

void PLTypedArrayPointerClass::DeclareMembers(PLContext* ctx) {
    SetInstanceTemplate(ctx, new PLTypedArrayPointer(this, elementType_));
    SSystem::SParserErrorTracer tracer;
    const PLMethodEntry methods[] = {
        {u"<init>", 1, 0, PointerInitLength, nullptr, u"int length"},
        {u"<init>", 1, 0, PointerInitPointer, nullptr, u"Uint8Pointer ptr"},
        {u"<init>", 3, 0, PointerInitBuffer, nullptr,
         u"ArrayBuffer buf, int iOffset = 0, int nLength = -1"},
        {u"getBuffer", 0, kConstMethod, GetBuffer, u"ArrayBuffer", u""},
        {u"getOffset", 0, kConstMethod, GetOffset, u"int", u""},
        {u"getBytes", 0, kConstMethod, GetBytes, u"int", u""},
        {u"length", 0, kConstMethod, PointerLength, u"int", u""},
    };
    DeclareMethods(ctx, &tracer, methods);
}

PLObject* PLTypedArrayPointerClass::NewVariable(PLContext* ctx) {
    PLObject* pointer = ctx->NewTypedArrayPointer(nullptr, elementType_, 0, -1);
    // The context was told only the element type, so the variable is tied to this very class
    // object here.
    if (pointer)
        pointer->SetOwnClass(this);
    return pointer;
}

}  // namespace Pellion
