// The context's factories of raw-memory values, pooled like the others, and
// the argument readers engine natives use on them.
#include <algorithm>
#include <cstdint>
#include <new>

#include "script/builtins/memory/reference_number.h"
#include "script/builtins/memory/structure_class.h"
#include "script/builtins/memory/structured_pointer.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/core/context.h"

namespace Pellion {

PLObject* PLContext::NewReferenceNumber(PLArrayBuffer* owner, u64 offset, u32 elementType) {
    auto* cell = static_cast<PLReferenceNumber*>(TakePooled(kTypeReferenceNumber));
    // The pool is asked by type code alone, so a reused cell is given its class here as a new one
    // is by its constructor. Bind then runs on both paths, which gives either cell this call's
    // owner, offset and element type.
    if (cell)
        cell->SetOwnClass(classCache_[kCacheNumber]);
    else
        cell = new PLReferenceNumber(classCache_[kCacheNumber]);
    cell->Bind(this, owner, offset, elementType);
    return cell;
}

PLObject* PLContext::NewTypedArrayPointer(PLArrayBuffer* buffer, u32 elementType, i64 offset,
                                          i64 length) {
    // Must come before the class look-up: the code is added to a cache index, and a larger one
    // would read past the kElementFloat64 slot.
    if (elementType > kElementFloat64)
        elementType = kElementUint8;
    PLClass* cls = classCache_[kCacheFirstPointer + elementType];
    // One pool serves every element type, so a reused pointer may have had another; its class is
    // set again and Attach is passed the element type.
    auto* pointer = static_cast<PLTypedArrayPointer*>(TakePooled(kTypeTypedArrayPointer));
    if (pointer)
        pointer->SetOwnClass(cls);
    else
        pointer = new PLTypedArrayPointer(cls, elementType);
    pointer->Attach(this, buffer, elementType, offset, length);
    const u32 size = ElementSize(elementType);
    // Tested on the offset the pointer holds after Attach. With 4-byte elements an offset of 6
    // leaves 2 and raises; the pointer is still returned, so the caller has to look for the
    // pending error.
    if (pointer->GetOffset() % size != 0)
        RaiseError(u"アライメントエラー");
    return pointer;
}

PLObject* PLContext::NewStructuredPointer(PLClass* structure, PLArrayBuffer* buffer, i64 offset,
                                          i64 length) {
    auto* pointer = static_cast<PLStructuredPointer*>(TakePooled(kTypeStructuredPointer));
    if (pointer)
        pointer->SetStructure(structure);
    else
        pointer = new PLStructuredPointer(structure);
    // A view of a structure declared in a function keeps the structure.
    pointer->HoldOwnClass();
    pointer->Point(this, buffer, offset, length);
    PLStructuredPointerClass* cls = pointer->GetStructure();
    // Without a structure class the alignment is 1, which skips the test below; an alignment of 0
    // would skip it too, before the modulo could divide by it.
    const u32 alignment = cls ? cls->GetAlignment() : 1;
    if (alignment > 1 && pointer->GetOffset() % alignment != 0)
        RaiseError(u"アライメントエラー");
    return pointer;
}

PLObject* PLContext::NewStructure(PLName className, i64 count) {
    PLClass* cls = FindClass(className);
    if (!cls) {
        SSystem::SString message(className.data(), static_cast<int>(className.size()));
        message += u" クラスは未定義です";
        RaiseError(message);
        return nullptr;
    }
    PLStructuredPointerClass* structure = AsStructureClass(cls);
    if (!structure) {
        SSystem::SString message(className.data(), static_cast<int>(className.size()));
        message += u" は構造体ではありません";
        RaiseError(message);
        return nullptr;
    }
    PLArrayBuffer* buffer = structure->CreateBuffer(this, count);
    // A null buffer is passed on as null, and no pointer is made for it.
    return buffer ? NewStructuredPointer(structure, buffer, 0, -1) : nullptr;
}

namespace {

// The window of a pointer argument as elements: its first byte and how many
// whole elements the view holds there now.
u8* PointerElements(const PLContext::SArgList& list, u32 index, u32& count) {
    // Cleared first, so that every early return leaves a count of 0.
    count = 0;
    PLTypedArrayPointer* pointer = AsTypedPointer(list.Get(index));
    if (!pointer || pointer->GetElementSize() == 0)
        return nullptr;
    u32 available = 0;
    u8* data = pointer->GetData(available);
    // Rounds down: 10 bytes of 4-byte elements count as 2, and 3 bytes as 0, which returns null. A
    // non-null result therefore has at least one whole element.
    count = data ? available / pointer->GetElementSize() : 0;
    return count ? data : nullptr;
}

}  // namespace

float* PLContext::SArgList::GetFloatArray(u32 index, u32& count) const {
    u32 bytes = 0;
    PLTypedArrayPointer* pointer = AsTypedPointer(Get(index));
    u8* data = pointer ? pointer->GetData(bytes) : nullptr;
    count = 0;
    // The address itself is tested, since a view of smaller elements may start at a byte where no
    // float can be read.
    if (!data || reinterpret_cast<std::uintptr_t>(data) % alignof(float) != 0)
        return nullptr;
    u32 elements = 0;
    if (!PointerElements(*this, index, elements))
        return nullptr;
    // Floats are read from the bytes: never more than the bytes hold.
    count = std::min<u32>(elements, bytes / sizeof(float));
    return count ? reinterpret_cast<float*>(data) : nullptr;
}

u8* PLContext::SArgList::GetBytes(u32 index, u32 minimum) const {
    u32 elements = 0;
    u8* data = PointerElements(*this, index, elements);
    // The minimum is compared with whole elements, not bytes; a minimum of 0 still gives null for
    // an empty view.
    return data && elements >= minimum ? data : nullptr;
}

}  // namespace Pellion
