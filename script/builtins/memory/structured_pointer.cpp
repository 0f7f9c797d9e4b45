// PLStructuredPointer: elements, members, copies and conversions of
// structure windows.
#include "script/builtins/memory/structured_pointer.h"

#include <algorithm>

#include "script/builtins/memory/structure_class.h"
#include "script/class/class.h"
#include "script/core/context.h"

// Builds structure pointers on top of the typed pointer, taking the element size from the
// pointer's own class instead of from an element type. SetStructure writes that class and size
// into the inherited fields, and each path that attaches a buffer has to end with it. Elements and
// members are new windows or cells on the same buffer, each given one more reference, so a write
// through them reaches the shared bytes. Instantiate is the one that copies bytes.
PL_IMPLEMENT_CLASS(PLStructuredPointer, PLTypedArrayPointer);

namespace Pellion {

PLStructuredPointer* AsStructuredPointer(PLObject* value) {
    PLObject* target = value ? value->Dereference() : nullptr;
    return target ? static_cast<PLStructuredPointer*>(
                        target->DynamicCast(&PLStructuredPointer::classInfo))
                  : nullptr;
}

PLStructuredPointer::PLStructuredPointer(PLClass* cls)
    : PLTypedArrayPointer(cls, kTypeStructuredPointer, kElementObject) {
    SetStructure(cls);
}

PLStructuredPointerClass* PLStructuredPointer::GetStructure() const {
    return AsStructureClass(GetOwnClass());
}

// The size is a snapshot: a class that grows later leaves elementSize_ as it was until this runs
// again. A class that is no structure gives size 0, which GetElementCount handles apart.
void PLStructuredPointer::SetStructure(PLClass* cls) {
    SetOwnClass(cls);
    PLStructuredPointerClass* structure = AsStructureClass(cls);
    elementType_ = kElementObject;
    elementSize_ = structure ? structure->GetSize() : 0;
}

void PLStructuredPointer::Point(PLContext* ctx, PLArrayBuffer* buffer, i64 offset, i64 length) {
    Attach(ctx, buffer, kElementObject, offset, length);
    // Attach has just set the element size from kElementObject, so the structure's size must be
    // put back after it, not before.
    SetStructure(GetOwnClass());
}

// The inherited Move calls this override, so pointer arithmetic on a structure pointer yields
// structure pointers of the same class. The added reference is the one the new pointer takes over.
PLObject* PLStructuredPointer::MakeWindow(PLContext* ctx, u64 offset, u64 length) {
    PLObject::AddRef(buffer_);
    return ctx->NewStructuredPointer(GetOwnClass(), buffer_, static_cast<i64>(offset),
                                     static_cast<i64>(length));
}

PLObject* PLStructuredPointer::Clone(PLContext* ctx) {
    return MakeWindow(ctx, offset_, length_);
}

PLObject* PLStructuredPointer::Instantiate(PLContext* ctx) {
    // A deep copy: the whole view of the buffer copied, the window kept.
    if (!buffer_)
        return ctx->NewStructuredPointer(GetOwnClass(), nullptr, 0, -1);
    auto* copy = new PLArrayBuffer(buffer_->GetOwnClass());
    const u32 bytes = buffer_->GetViewLength();
    if (!copy->SetOwnedLength(bytes)) {
        copy->Release();
        ctx->RaiseError(u"メモリを確保できません");
        return nullptr;
    }
    if (bytes)
        std::copy_n(buffer_->GetViewData(), bytes, copy->GetViewData());
    // Offsets count from the start of the view and the copy's view has the same length, so the old
    // window fits unchanged. The new pointer takes over the reference from new.
    return ctx->NewStructuredPointer(GetOwnClass(), copy, offset_, length_);
}

PLObject* PLStructuredPointer::GetElementAt(PLContext* ctx, u32 index) {
    // Computed in 64 bits so a large index cannot wrap. With size 12 and length 30, index 1 covers
    // 12 to 24 and passes; index 2 would end at 36 and raises.
    const u64 start = static_cast<u64>(index) * elementSize_;
    if (!buffer_ || start + elementSize_ > length_) {
        ctx->RaiseError(u"指標が範囲外です", u"IndexOutOfBoundsException");
        return nullptr;
    }
    return MakeWindow(ctx, offset_ + start, elementSize_);
}

PLObject* PLStructuredPointer::SetElementAt(PLContext* ctx, u32, PLObject* value) {
    // The setter owns the reference to the value, so it is released even though the assignment is
    // refused.
    ctx->ReleaseObject(value);
    ctx->RaiseError(u"構造体配列への代入操作は無効です");
    return nullptr;
}

u32 PLStructuredPointer::GetElementCount() {
    // A trailing partial structure is not counted: 30 bytes of size 12 give 2. Size 0 would divide
    // by zero and reports a practically unlimited count instead.
    return elementSize_ ? length_ / elementSize_ : 0x7FFFFFFF;
}

PLObject* PLStructuredPointer::FindMember(PLContext* ctx, PLName name) {
    PLStructuredPointerClass* structure = GetStructure();
    const PLStructuredPointerClass::Member* field =
        structure ? structure->FindField(name) : nullptr;
    if (!field)
        return nullptr;
    // The field's place comes from the class as it is now, elementSize_ from when the pointer got
    // its class. A pointer of size and length 8 passes the second test, but a field added later at
    // offset 8 with 4 bytes ends at 12 and is refused.
    const PLStructuredPointerClass::FieldInfo& info = field->info;
    // A pointer made while its structure was still growing may hold fewer
    // bytes than the field needs: refused like a short window.
    if (!buffer_ || length_ < elementSize_ || u64{info.offset} + info.size > length_) {
        ctx->RaiseError(u"不正な構造体ポインタのメンバ参照です");
        return nullptr;
    }
    const u64 at = u64{offset_} + info.offset;
    PLObject* member = nullptr;
    if (info.elementType <= kElementFloat64) {
        // Each branch adds its own reference, because a field of none of these kinds makes no
        // member to take it over.
        buffer_->AddRef();
        member = ctx->NewReferenceNumber(buffer_, at, info.elementType);
    } else if (AsStructureClass(info.fieldClass)) {
        buffer_->AddRef();
        member =
            ctx->NewStructuredPointer(info.fieldClass, buffer_, static_cast<i64>(at), info.size);
    } else if (info.fieldClass && info.fieldClass->IsKindOf(&PLTypedArrayPointerClass::classInfo)) {
        buffer_->AddRef();
        const u32 type = static_cast<PLTypedArrayPointerClass*>(info.fieldClass)->GetElementType();
        member = ctx->NewTypedArrayPointer(buffer_, type, static_cast<i64>(at), info.size);
    }
    // Members are made anew on each access, so the field's flags must be set on each one.
    if (member)
        member->SetAttributes(info.flags);
    return member;
}

PLObject* PLStructuredPointer::SetMember(PLContext* ctx, PLName name, PLObject* value) {
    PLObject* member = FindMember(ctx, name);
    if (!member) {
        ctx->ReleaseObject(value);
        SSystem::SString message(name.data(), static_cast<int>(name.size()));
        message += u" は未定義のメンバです";
        ctx->RaiseError(message);
        return nullptr;
    }
    if (!value) {
        ctx->RaiseError(u"null を代入しようとしています");
    } else {
        // Assign returns a reference of its own and leaves the value's to the caller; both are
        // dropped here, while the member's goes to the caller.
        ctx->ReleaseObject(member->Assign(ctx, value));
        ctx->ReleaseObject(value);
    }
    return member;
}

PLObject* PLStructuredPointer::Assign(PLContext* ctx, PLObject* value) {
    if (PLStructuredPointer* pointer = AsStructuredPointer(value)) {
        PLStructuredPointerClass* mine = GetStructure();
        PLStructuredPointerClass* theirs = pointer->GetStructure();
        // The offset of this pointer's structure inside the other one; negative means it is no
        // base of it, so only the same class or a derived one converts.
        const i64 at = mine && theirs ? theirs->GetBaseOffset(mine) : -1;
        if (at < 0) {
            ctx->RaiseError(u"ポインタ型を変換できません");
            return nullptr;
        }
        PLArrayBuffer* buffer = pointer->buffer_;
        if (buffer && pointer->length_ >= theirs->GetSize()) {
            // The same class keeps the whole run of structures. A base gets just one, since the
            // next base part lies a whole derived structure further on. A base at offset 8 of a
            // pointer at 32 gives a window at 40.
            const u32 length = mine == theirs ? pointer->length_ : mine->GetSize();
            buffer->AddRef();
            Point(ctx, buffer, pointer->offset_ + at, length);
        } else {
            SetWindow(ctx, nullptr, 0, 0);
        }
    } else if (IsNullPointerValue(value)) {
        SetWindow(ctx, nullptr, 0, 0);
    } else {
        ctx->RaiseError(u"ポインタに変換できません");
        return nullptr;
    }
    AddRef();
    return this;
}

}  // namespace Pellion
