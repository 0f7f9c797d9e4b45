// Structure: constructors by count, over another pointer's bytes or over a
// buffer; byte equality through a common base; sizeof of a class or of a
// structure.
#include "script/builtins/memory/structure_root.h"

#include <cstring>

#include "runtime/parse/parser_error.h"
#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/memory/structured_pointer.h"
#include "script/core/context.h"

// Gives the root Structure class its constructors, equals and sizeof. The constructors and equals
// begin with ThisStructure, which finds the pointer behind `self` and its structure class or
// raises an error. A constructor then makes or resizes a buffer, or points `self` at bytes that
// already exist, handing Point a buffer reference of its own. Initialize links the super class
// before DeclareMembers sets the instance template and registers the functions.
PL_IMPLEMENT_CLASS(PLStructureClass, PLStructuredPointerClass);

namespace Pellion {

namespace {

constexpr const char16_t* kStructureInitThisMessage =
    u"Structure 構築関数の this が Structure ではありません";

// `this` as a structure pointer with its structure class, or null (the
// error raised).
PLStructuredPointer* ThisStructure(PLContext* ctx, PLObject* self, const char16_t* message,
                                   PLStructuredPointerClass*& structure) {
    // Callers need to test only the result: when it is not null, `structure` is set as well.
    PLStructuredPointer* pointer =
        self ? static_cast<PLStructuredPointer*>(self->DynamicCast(&PLStructuredPointer::classInfo))
             : nullptr;
    if (!pointer) {
        ctx->RaiseError(message);
        return nullptr;
    }
    structure = pointer->GetStructure();
    if (!structure) {
        ctx->RaiseError(u"構造体情報がありません");
        return nullptr;
    }
    return pointer;
}

PLObject* InitLength(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLStructuredPointerClass* structure = nullptr;
    PLStructuredPointer* pointer = ThisStructure(ctx, self, kStructureInitThisMessage, structure);
    if (!pointer)
        return nullptr;
    i64 n = 1;
    PLObject* argument = count ? args[0] : nullptr;
    // A missing argument, or one that is no integer, means one element. n is set again because a
    // failed GetInteger may have changed it.
    if (!argument || !argument->IsInteger() || !argument->GetInteger(n))
        n = 1;
    // The byte count is checked before the buffer is touched, so a refused count leaves the
    // pointer and its bytes as they were.
    const i64 bytes = CheckedByteCount(ctx, n, structure->GetSize());
    if (bytes < 0)
        return nullptr;
    PLArrayBuffer* buffer = pointer->GetBuffer();
    if (!buffer) {
        // CreateBuffer has already raised the error when it gives null, so nothing is raised here.
        if (PLArrayBuffer* made = structure->CreateBuffer(ctx, n))
            pointer->Point(ctx, made, 0, -1);
        return nullptr;
    }
    // The buffer grows to n elements, and all n start from the default
    // image; the pointer's own window stays as it was.
    if (!buffer->SetOwnedLength(static_cast<u32>(bytes))) {
        ctx->RaiseError(u"メモリを確保できません");
        return nullptr;
    }
    if (bytes)
        structure->FillElements(buffer->GetViewData(), 0, static_cast<u64>(n));
    return nullptr;
}

PLObject* InitPointer(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLStructuredPointerClass* structure = nullptr;
    PLStructuredPointer* pointer = ThisStructure(ctx, self, kStructureInitThisMessage, structure);
    PLTypedArrayPointer* source = count ? AsTypedPointer(args[0]) : nullptr;
    // A source without a buffer leaves this pointer unchanged and raises no error of its own.
    if (!pointer || !source || !source->GetBuffer())
        return nullptr;
    // The reference is taken before Point runs, so the buffer stays alive even when this pointer
    // already uses it.
    source->GetBuffer()->AddRef();
    pointer->Point(ctx, source->GetBuffer(), source->GetOffset(), source->GetLength());
    return nullptr;
}

PLObject* InitBuffer(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLStructuredPointerClass* structure = nullptr;
    PLStructuredPointer* pointer = ThisStructure(ctx, self, kStructureInitThisMessage, structure);
    if (!pointer)
        return nullptr;
    PLArrayBuffer* buffer = count ? AsArrayBuffer(args[0]) : nullptr;
    // Unlike in InitPointer, a missing buffer still reaches Point, as null.
    PLObject::AddRef(buffer);
    pointer->Point(ctx, buffer, IntegerArgument(args, count, 1, 0),
                   IntegerArgument(args, count, 2, -1));
    return nullptr;
}

PLObject* EqualsNative(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLStructuredPointerClass* mine = nullptr;
    PLStructuredPointer* pointer =
        ThisStructure(ctx, self, u"Structure.equals 関数の this が Structure ではありません", mine);
    if (!pointer)
        return nullptr;
    PLStructuredPointer* other = count ? AsStructuredPointer(args[0]) : nullptr;
    PLStructuredPointerClass* theirs = other ? other->GetStructure() : nullptr;
    if (!theirs)
        return ctx->NewBoolean(false);
    // The other value's class must be this class or contain it as a base; the opposite direction
    // raises the cast error. If this structure has 8 bytes and lies at 16 in the other's 24, bytes
    // 16 to 23 of the other element are compared.
    const i64 at = theirs->GetBaseOffset(mine);
    if (at < 0) {
        SSystem::SString message(theirs->GetName());
        message += u" から ";
        message += mine->GetName();
        message += u" へキャストできません";
        ctx->RaiseError(message);
        return nullptr;
    }
    const u32 size = mine->GetSize();
    const u8* a = nullptr;
    const u8* b = nullptr;
    // The other window must hold its whole structure, not just the part compared: in that example
    // it needs 40 bytes, the base's offset plus the full size.
    if (pointer->GetLength() >= size && other->GetLength() >= at + u64{theirs->GetSize()}) {
        // Structures without bytes are equal even when neither pointer has a buffer, so this has
        // to come before the windows are looked up.
        if (size == 0)
            return ctx->NewBoolean(true);
        // Both windows found in their views as they are now.
        a = pointer->GetBuffer() ? pointer->GetBuffer()->Window(pointer->GetOffset(), size)
                                 : nullptr;
        b = other->GetBuffer() ? other->GetBuffer()->Window(other->GetOffset() + at, size)
                               : nullptr;
    }
    // Reached when a window is too short, when a pointer has no buffer, or when the buffer's view
    // no longer covers the range.
    if (!a || !b) {
        ctx->RaiseError(u"ポインタが領域を超えています", u"IndexOutOfBoundsException");
        return nullptr;
    }
    // The comparison is bytewise, so padding counts, and 0.0 differs from -0.0 although the
    // numbers are equal.
    return ctx->NewBoolean(std::memcmp(a, b, size) == 0);
}

PLObject* SizeOfClass(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    // Anything that is not a structure class gives 0 instead of an error.
    PLStructuredPointerClass* structure = count ? AsStructureClass(args[0]) : nullptr;
    return ctx->NewInteger(structure ? structure->GetSize() : 0, 7);
}

PLObject* SizeOfStructure(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    // The result is the size of one element of the pointer's class, whatever the length of its
    // window, and a pointer without a buffer gives it too.
    PLStructuredPointer* pointer = count ? AsStructuredPointer(args[0]) : nullptr;
    PLStructuredPointerClass* structure = pointer ? pointer->GetStructure() : nullptr;
    return ctx->NewInteger(structure ? structure->GetSize() : 0, 7);
}

}  // namespace

void PLStructureClass::Initialize(PLContext* ctx) {
    if (IsInitialized())
        return;
    // The super class is chosen here because the inherited Initialize would look for
    // kCacheStructure instead. It is finished first, so that it is complete when this class is
    // linked to it.
    if (!superClass_) {
        PLClass* bytes = ctx->GetCachedClass(kCacheFirstPointer);
        if (bytes && !bytes->IsInitialized()) {
            bytes->Initialize(ctx);
            bytes->AfterDeclare(ctx);
        }
        SetSuperStructure(ctx, bytes);
    }
    DeclareMembers(ctx);
    SetInitialized();
}

void PLStructureClass::DeclareMembers(PLContext* ctx) {
    SetInstanceTemplate(ctx, new PLStructuredPointer(this));
    SSystem::SParserErrorTracer tracer;
    const PLMethodEntry methods[] = {
        {u"<init>", 1, 0, InitLength, nullptr, u"int length = 1"},
        {u"<init>", 1, 0, InitPointer, nullptr, u"Uint8Pointer ptr"},
        {u"<init>", 3, 0, InitBuffer, nullptr,
         u"ArrayBuffer buf, int iOffset = 0, int nLength = -1"},
        {u"equals", 1, kConstMethod, EqualsNative, u"boolean", u"Object obj"},
    };
    DeclareMethods(ctx, &tracer, methods);
    const PLMethodEntry staticMethods[] = {
        {u"sizeof", 1, 0, SizeOfClass, u"int", u"Class cls"},
        {u"sizeof", 1, 0, SizeOfStructure, u"int", u"Structure cls"},
    };
    DeclareStaticMethods(ctx, &tracer, staticMethods);
}

}  // namespace Pellion
