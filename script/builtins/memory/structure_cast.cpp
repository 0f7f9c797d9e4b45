// Structure classes: conversions between structure pointers (up-casts to a
// base inside, down-casts back when asked for explicitly) and the listing
// of their fields.
#include "script/builtins/memory/structure_class.h"
#include "script/builtins/memory/structured_pointer.h"
#include "script/core/context.h"

namespace Pellion {

// Decides whether a value converts to this structure class, performs the conversion, and lists the
// class's fields as text. CanAssign answers from the classes alone, while ConvertValue also checks
// the pointer's window, so a conversion that was allowed can still give a null pointer. Both use
// GetBaseOffset in two directions: from the value's class to this one for an up-cast, and from
// this one to the value's class for a down-cast, which needs kConvertExplicit. A successful cast
// shares the source's buffer.
bool PLStructuredPointerClass::CanAssign(PLObject* value, u32 mode) {
    if (IsNullPointerValue(value))
        return true;
    PLStructuredPointer* pointer = AsStructuredPointer(value);
    PLStructuredPointerClass* theirs = pointer ? pointer->GetStructure() : nullptr;
    if (!theirs)
        return false;
    return theirs->GetBaseOffset(this) >= 0 ||
           (mode == kConvertExplicit && GetBaseOffset(theirs) >= 0);
}

PLObject* PLStructuredPointerClass::ConvertValue(PLContext* ctx, PLObject* value, u32 mode) {
    if (IsNullPointerValue(value))
        return ctx->NewStructuredPointer(this, nullptr, 0, -1);
    PLStructuredPointer* pointer = AsStructuredPointer(value);
    if (!pointer)
        return nullptr;
    PLArrayBuffer* buffer = pointer->GetBuffer();
    if (!buffer)
        return ctx->NewStructuredPointer(this, nullptr, 0, -1);
    PLStructuredPointerClass* theirs = pointer->GetStructure();
    if (!theirs)
        return nullptr;
    // The same object comes back with one more reference, so a window over several elements keeps
    // its length; the casts below narrow it to one element.
    if (theirs == this) {
        pointer->AddRef();
        return pointer;
    }
    const u64 offset = pointer->GetOffset();
    const u64 length = pointer->GetLength();
    if (length < theirs->GetSize())
        return ctx->NewStructuredPointer(this, nullptr, 0, -1);
    const i64 up = theirs->GetBaseOffset(this);
    if (up >= 0) {
        buffer->AddRef();
        return ctx->NewStructuredPointer(this, buffer, static_cast<i64>(offset) + up, size_);
    }
    const i64 down = mode == kConvertExplicit ? GetBaseOffset(theirs) : -1;
    if (down < 0)
        return nullptr;
    // The enclosing structure must start inside the buffer and fit the window once it is widened
    // backwards. With the base at 8 in a 24-byte structure, a window at offset 8 needs a length of
    // at least 16 and gives offset 0; offset 4 gives a null pointer.
    if (offset < static_cast<u64>(down) || length + static_cast<u64>(down) < size_)
        return ctx->NewStructuredPointer(this, nullptr, 0, -1);
    buffer->AddRef();
    return ctx->NewStructuredPointer(this, buffer, static_cast<i64>(offset) - down, size_);
}

void PLStructuredPointerClass::WriteInstanceMembers(PLContext*, SSystem::SString& out) {
    // The instance template is a pointer: it has no named members of its
    // own, so the fields are the whole list.
    for (const Member* field : FieldsByOffset()) {
        const FieldInfo& info = field->info;
        SSystem::SString line = ModifierText(info.flags);
        line += u" ";
        line += info.fieldClass ? info.fieldClass->GetFullName() : SSystem::SString(u"var");
        line += u" ";
        line += field->name;
        SSystem::SString text;
        // Structure and array fields carry kElementObject, so they are listed without a value.
        if (info.elementType <= kElementFloat64 && info.initialValue &&
            info.initialValue->ToString(text)) {
            line += u" = ";
            line += text;
        }
        AppendIndented(out, line);
        out += u" ;\r\n";
    }
}

}  // namespace Pellion
