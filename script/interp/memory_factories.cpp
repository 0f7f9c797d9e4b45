// The context's factories of raw-memory values, pooled like the others.
#include <new>

#include "script/builtins/memory/reference_number.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/interp/context.h"

namespace Pellion {

PLObject* PLContext::NewReferenceNumber(PLArrayBuffer* owner, u64 offset, u32 elementType) {
    auto* cell = static_cast<PLReferenceNumber*>(TakePooled(kTypeReferenceNumber));
    if (cell)
        cell->SetOwnClass(classCache_[kCacheNumber]);
    else
        cell = new PLReferenceNumber(classCache_[kCacheNumber]);
    cell->Bind(this, owner, offset, elementType);
    return cell;
}

PLObject* PLContext::NewTypedArrayPointer(PLArrayBuffer* buffer, u32 elementType, i64 offset,
                                          i64 length) {
    if (elementType > kElementFloat64)
        elementType = kElementUint8;
    PLClass* cls = classCache_[kCacheFirstPointer + elementType];
    auto* pointer = static_cast<PLTypedArrayPointer*>(TakePooled(kTypeTypedArrayPointer));
    if (pointer)
        pointer->SetOwnClass(cls);
    else
        pointer = new PLTypedArrayPointer(cls, elementType);
    pointer->Attach(this, buffer, elementType, offset, length);
    const u32 size = ElementSize(elementType);
    if (pointer->GetOffset() % size != 0)
        RaiseError(u"アライメントエラー");
    return pointer;
}

}  // namespace Pellion
