// Structure classes: initial values of fields written into the default
// image (nested structures take a list of their fields' values in offset
// order, array fields a list of elements).
#include "script/builtins/memory/element_type.h"
#include "script/builtins/memory/structure_class.h"
#include "script/core/context.h"
#include "script/core/nesting_guard.h"

namespace Pellion {

// Writes the initial values of a structure's fields into its default image. WriteInitialValue
// handles one field by its kind: a primitive goes to WritePrimitive, a nested structure pairs the
// list's elements with its fields in offset order and recurses for each, and an array field writes
// element by element. Offsets are absolute in the image, so they add up on the way down.
// WritePrimitive grows the image before it takes the cell's address, because growing can move the
// bytes.
void PLStructuredPointerClass::WritePrimitive(PLContext* ctx, u64 offset, u32 type,
                                              PLObject* value) {
    if (!GrowImage(ctx, offset + ElementSize(type)))
        return;
    u8* cell = image_.data() + offset;
    if (IsRealElement(type)) {
        double number = 0;
        if (value && value->GetNumber(number)) {
            WriteRealCell(cell, type, number);
            return;
        }
    } else {
        i64 integer = 0;
        if (value && value->GetInteger(integer)) {
            WriteIntegerCell(cell, type, integer);
            return;
        }
    }
    ctx->RaiseError(u"構造体メンバの不正な初期値です");
}

void PLStructuredPointerClass::WriteInitialValue(PLContext* ctx, u64 offset, u64 size, u32 type,
                                                 PLClass* fieldClass, PLObject* value) {
    // Lists nest as deeply as the script made them (or without end, when
    // one contains itself).
    PLNestingGuard guard(ctx);
    if (guard.Exceeded() || !GrowImage(ctx, offset + size))
        return;
    PLObject* list = value ? value->Dereference() : nullptr;
    if (type <= kElementFloat64) {
        WritePrimitive(ctx, offset, type, list);
        return;
    }
    const u32 count = list ? list->GetElementCount() : 0;
    if (PLStructuredPointerClass* structure = AsStructureClass(fieldClass)) {
        const auto fields = structure->FieldsByOffset();
        // The shorter side ends the loop, so surplus values are ignored and fields without a value
        // keep their bytes. For a structure at 16 with fields at 0 and 8, a list of two values
        // writes at 16 and 24. A null list has a count of 0 and is never read.
        for (u32 i = 0; i < fields.size() && i < count && !ctx->HasPendingException(); ++i) {
            PLObject* element = list->GetElementAt(ctx, i);
            const FieldInfo& info = fields[i]->info;
            WriteInitialValue(ctx, offset + info.offset, info.size, info.elementType,
                              info.fieldClass, element ? element->Dereference() : nullptr);
            ctx->ReleaseObject(element);
        }
        return;
    }
    if (fieldClass && fieldClass->IsKindOf(&PLTypedArrayPointerClass::classInfo)) {
        const u32 elementType =
            static_cast<PLTypedArrayPointerClass*>(fieldClass)->GetElementType();
        const u32 elementSize = ElementSize(elementType);
        if (elementType > kElementFloat64)
            return;
        // The field's size gives the room: 12 bytes of 4-byte elements take at most 3 values from
        // the list.
        for (u32 i = 0; i < size / elementSize && i < count && !ctx->HasPendingException(); ++i) {
            PLObject* element = list->GetElementAt(ctx, i);
            WritePrimitive(ctx, offset + u64{i} * elementSize, elementType,
                           element ? element->Dereference() : nullptr);
            ctx->ReleaseObject(element);
        }
        return;
    }
    ctx->RaiseError(u"構造体の初期値が不正です");
}

}  // namespace Pellion
