// PLTypedArrayPointer: windows on buffers, their elements and arithmetic.
#include "script/builtins/memory/typed_pointer.h"

#include <algorithm>

#include "script/builtins/memory/reference_number.h"
#include "script/class/class.h"
#include "script/core/context.h"
#include "script/core/reference.h"

// Keeps a pointer as a byte offset and length on a buffer, never as an address, so the bytes are
// looked up when needed. Attach fits a requested window to the view, and SetWindow swaps the
// buffer reference for Attach, Assign and Reset. Element access hands out a cell that holds the
// buffer, and writing an element is an assignment to such a cell. Increment and Decrement change
// this pointer in place, while Move goes through the virtual MakeWindow to produce a new one of
// the same kind.
PL_IMPLEMENT_CLASS(PLTypedArrayPointer, PLObject);

namespace Pellion {

PLTypedArrayPointer* AsTypedPointer(PLObject* value) {
    PLObject* target = value ? value->Dereference() : nullptr;
    return target ? static_cast<PLTypedArrayPointer*>(
                        target->DynamicCast(&PLTypedArrayPointer::classInfo))
                  : nullptr;
}

PLArrayBuffer* AsArrayBuffer(PLObject* value) {
    PLObject* target = value ? value->Dereference() : nullptr;
    return target ? static_cast<PLArrayBuffer*>(target->DynamicCast(&PLArrayBuffer::classInfo))
                  : nullptr;
}

bool IsNullPointerValue(PLObject* value) {
    return !value || !value->Dereference();
}

PLTypedArrayPointer::PLTypedArrayPointer(PLClass* cls, u32 typeCode, u32 elementType)
    : PLObject(cls, typeCode), elementType_(elementType), elementSize_(ElementSize(elementType)) {}

PLTypedArrayPointer::~PLTypedArrayPointer() {
    PLObject::Release(buffer_);
}

// With a view of 100 bytes, offset 40 and length -1 give 60 bytes, length 80 is cut to 60 and
// length 20 stays 20. Offset 100 gives an empty window at 100, offset 101 an empty one at 0. The
// buffer is attached in each case, and its reference is consumed.
void PLTypedArrayPointer::Attach(PLContext* ctx, PLArrayBuffer* buffer, u32 elementType, i64 offset,
                                 i64 length) {
    elementType_ = elementType;
    elementSize_ = ElementSize(elementType);
    u32 start = 0;
    u32 bytes = 0;
    // A window may start right at the end of the view (empty, as a pointer
    // stepped there keeps its place); further on it is the empty window at 0.
    if (buffer && offset >= 0 && static_cast<u64>(offset) <= buffer->GetViewLength()) {
        start = static_cast<u32>(offset);
        bytes = buffer->GetViewLength() - start;
        if (length >= 0 && static_cast<u64>(length) < bytes)
            bytes = static_cast<u32>(length);
    }
    SetWindow(ctx, buffer, start, bytes);
}

void PLTypedArrayPointer::SetWindow(PLContext* ctx, PLArrayBuffer* buffer, u32 offset, u32 length) {
    // The old buffer is released last, when all three fields already describe the new window, so
    // whatever its release sets off finds a consistent pointer. If old and new are the same
    // buffer, the caller's added reference keeps it alive.
    PLArrayBuffer* old = buffer_;
    buffer_ = buffer;
    offset_ = offset;
    length_ = length;
    if (ctx)
        ctx->ReleaseObject(old);
    else
        PLObject::Release(old);
}

u8* PLTypedArrayPointer::GetData(u32& available) const {
    available = 0;
    // The stored numbers may reach past a view that has shrunk since, so the buffer narrows them
    // to what it holds now.
    return buffer_ ? buffer_->WindowUpTo(offset_, length_, available) : nullptr;
}

const char16_t* PLTypedArrayPointer::GetTypeName() {
    PLClass* cls = GetOwnClass();
    return cls ? cls->GetName().GetText() : u"TypedPointer";
}

bool PLTypedArrayPointer::ToString(SSystem::SString& out) {
    if (!buffer_) {
        out = u"null";
        return true;
    }
    SSystem::SString bufferText;
    // Fetched before out is touched. A failure further down can leave out partly filled, so it is
    // to be used only when the result is true, as Dump does.
    if (!buffer_->ToString(bufferText))
        return false;
    SSystem::SString number;
    out = u"pointer:{";
    out += bufferText;
    out += u",offset:";
    if (!number.SetInteger(offset_, 0, 10))
        return false;
    out += number;
    out += u",length:";
    if (!number.SetInteger(length_, 0, 10))
        return false;
    out += number;
    out += u",type:";
    PLClass* cls = GetOwnClass();
    // Structure pointers all share kElementObject, so the class name is what tells them apart in
    // the text.
    out += elementType_ == kElementObject && cls ? cls->GetName().GetText()
                                                 : ElementTypeName(elementType_);
    out += u"}";
    return true;
}

bool PLTypedArrayPointer::Equals(PLObject* other) {
    PLObject* target = other ? other->Dereference() : nullptr;
    // Null equals a pointer without a buffer, whatever its element type.
    if (!target)
        return buffer_ == nullptr;
    PLTypedArrayPointer* pointer = AsTypedPointer(target);
    if (!pointer)
        return false;
    const bool structured = GetTypeCode() == kTypeStructuredPointer;
    if (structured != (pointer->GetTypeCode() == kTypeStructuredPointer))
        return false;
    // Structures are compared by class, since their element type is the same for all. The length
    // counts too: windows of 4 and 8 bytes at the same offset are unequal.
    const bool sameKind = structured ? GetOwnClass() == pointer->GetOwnClass()
                                     : elementType_ == pointer->elementType_;
    return sameKind && buffer_ == pointer->buffer_ && offset_ == pointer->offset_ &&
           length_ == pointer->length_;
}

void PLTypedArrayPointer::Dump(SSystem::SFileInterface* stream, int, const SSystem::SString&) {
    SSystem::SString text;
    if (ToString(text))
        WriteDumpText(stream, text);
}

void PLTypedArrayPointer::Reset(PLContext* ctx) {
    SetWindow(ctx, nullptr, 0, 0);
    PLObject::Reset(ctx);
}

PLObject* PLTypedArrayPointer::MakeWindow(PLContext* ctx, u64 offset, u64 length) {
    PLObject::AddRef(buffer_);
    return ctx->NewTypedArrayPointer(buffer_, elementType_, static_cast<i64>(offset),
                                     static_cast<i64>(length));
}

PLObject* PLTypedArrayPointer::Instantiate(PLContext* ctx) {
    // The copy is a second window on the same buffer, so both see each other's writes;
    // PLStructuredPointer overrides this to copy the bytes.
    return MakeWindow(ctx, offset_, length_);
}

PLObject* PLTypedArrayPointer::GetElementAt(PLContext* ctx, u32 index) {
    // The end is widened to 64 bits before adding 1, so index 0xFFFFFFFF does not wrap to 0. With
    // size 4 and length 10, index 1 ends at 8 and passes, index 2 ends at 12 and raises.
    const u64 end = (static_cast<u64>(index) + 1) * elementSize_;
    if (!buffer_ || elementSize_ == 0 || end > length_ || elementType_ > kElementFloat64) {
        ctx->RaiseError(u"指標が範囲外です", u"IndexOutOfBoundsException");
        return nullptr;
    }
    buffer_->AddRef();
    return ctx->NewReferenceNumber(buffer_, offset_ + static_cast<u64>(index) * elementSize_,
                                   elementType_);
}

PLObject* PLTypedArrayPointer::SetElementAt(PLContext* ctx, u32 index, PLObject* value) {
    PLObject* cell = GetElementAt(ctx, index);
    PLObject* result = cell ? cell->Assign(ctx, value) : nullptr;
    // Both references are dropped on every path, also when the index was out of range and there is
    // no cell. The result of Assign carries its own.
    ctx->ReleaseObject(value);
    ctx->ReleaseObject(cell);
    return result;
}

PLObject* PLTypedArrayPointer::Increment(PLContext*) {
    // The offset takes a full step even when fewer bytes remain, and the length stops at 0: with
    // size 4, offset 8 and length 6 become 12 and 2, then 16 and 0. Both are held inside 32 bits.
    offset_ = static_cast<u32>(std::min<u64>(u64{offset_} + elementSize_, 0xFFFFFFFFu));
    length_ = length_ > elementSize_ ? length_ - elementSize_ : 0;
    AddRef();
    return this;
}

PLObject* PLTypedArrayPointer::Decrement(PLContext*) {
    // The step is cut at the start of the view, and the length grows by what was really stepped,
    // so the window's end stays put: offset 2 with size 4 moves back 2 bytes.
    const u32 step = std::min(elementSize_, offset_);
    offset_ -= step;
    length_ = static_cast<u32>(std::min<u64>(u64{length_} + step, 0xFFFFFFFFu));
    AddRef();
    return this;
}

PLObject* PLTypedArrayPointer::Move(PLContext* ctx, PLObject* other, bool forward) {
    i64 n = 0;
    // Negative counts are refused rather than turned round, and the upper limit keeps the product
    // below within 64 bits. Null is returned without raising anything.
    if (!other || !other->GetInteger(n) || n < 0 || n > 0xFFFFFFFF)
        return nullptr;
    const u64 bytes = static_cast<u64>(n) * elementSize_;
    // The window's end stays where it is. With size 4, offset 8 and length 16, forward 3 gives 20
    // and 4, back 2 gives 0 and 24, and back 3 needs 12 bytes where only 8 lie before it. Stepping
    // forward exactly to the end gives an empty window.
    if (forward)
        return bytes <= length_ ? MakeWindow(ctx, offset_ + bytes, length_ - bytes) : nullptr;
    return bytes <= offset_ ? MakeWindow(ctx, offset_ - bytes, length_ + bytes) : nullptr;
}

PLObject* PLTypedArrayPointer::IsEqual(PLContext* ctx, PLObject* other) {
    return ctx->NewBoolean(Equals(other));
}

PLObject* PLTypedArrayPointer::IsNotEqual(PLContext* ctx, PLObject* other) {
    return ctx->NewBoolean(!Equals(other));
}

void PLTypedArrayPointer::CheckAlignment(PLContext* ctx, u32 alignment) const {
    // Tests the offset within the view, not the memory address: offset 6 fails for 4 and passes
    // for 2. Alignments 0 and 1 skip the remainder, which also avoids dividing by zero.
    if (alignment > 1 && offset_ % alignment != 0)
        ctx->RaiseError(u"アライメントエラー");
}

PLObject* PLTypedArrayPointer::Assign(PLContext* ctx, PLObject* value) {
    if (PLTypedArrayPointer* pointer = AsTypedPointer(value)) {
        const u32 theirs = pointer->elementType_;
        // Only a byte pointer accepts another element type; the others need an exact match.
        if (elementType_ != kElementUint8 && elementType_ != theirs) {
            ctx->RaiseError(u"ポインタ型が一致しません");
            return nullptr;
        }
        // A byte pointer takes over the numeric type; a structure's window
        // stays a window of bytes.
        const u32 type = theirs <= kElementFloat64 ? theirs : elementType_;
        // The reference is added and the window read before anything changes, because the value
        // may be this very pointer.
        PLObject::AddRef(pointer->buffer_);
        const u32 offset = pointer->offset_;
        const u32 length = pointer->length_;
        elementType_ = type;
        elementSize_ = ElementSize(type);
        SetWindow(ctx, pointer->buffer_, offset, length);
        // Runs after the switch since it looks at the new offset. On an error the new window stays
        // in place and the pointer is still returned.
        CheckAlignment(ctx, elementSize_);
    } else if (PLArrayBuffer* buffer = AsArrayBuffer(value)) {
        buffer->AddRef();
        // A buffer is taken as its whole view from offset 0, read with the element type this
        // pointer already has.
        Attach(ctx, buffer, elementType_, 0, -1);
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
