// Fields of structure classes: cells of the element types at the
// structure's address, and pointers into the structure for embedded arrays
// and nested structures.
#include <cstdint>

#include "script/builtins/memory/structure_class.h"
#include "script/class/class.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/pointer_parts.h"

namespace Pellion {

using namespace Expressions;
namespace Reg = ULCZerova2::Reg;

bool PLCompiler::CompileStructureMember(Operand& operand, PLName name) {
    PLStructuredPointerClass* structure = StructureClassOf(operand.valueClass);
    const PLStructuredPointerClass::Member* field =
        structure ? structure->FindField(name) : nullptr;
    if (!field) {
        stopped = 1;
        return false;
    }
    const PLStructuredPointerClass::FieldInfo& info = field->info;
    if (!CheckAccess(structure, info.flags, name, u" はプライベートなメンバ参照です"))
        return false;
    PLClass* fieldClass = info.fieldClass;
    const bool isCell = info.elementType <= 8;
    if (!isCell && (!fieldClass || !fieldClass->IsKindOf(&PLTypedArrayPointerClass::classInfo))) {
        // A field of another class is not compiled.
        stopped = 1;
        return false;
    }
    if (IsObjectValue(operand) && (!LoadOperand(operand, false) || !Unbox(operand)))
        return false;
    // A temporary base: calls later in the expression keep the
    // temporaries, not the cache registers.
    if (!operand.isPointer || !LoadOperand(operand, true))
        return false;
    const i64 at = i64{operand.displacement} + info.offset;
    if (at > kMaxPointerDisplacement) {
        stopped = 1;
        return false;
    }
    const u32 attributes = (operand.attributes & kModifierConst) | (info.flags & kAccessMask);
    if (isCell && !(options & kOptionNoBoundChecks) &&
        u64{info.offset} + info.size < structure->GetSize()) {
        // The interpreter reaches a member only through a whole structure:
        // its last byte is read first, so a window that ends before it
        // refuses every member.
        const i64 last = i64{operand.displacement} + structure->GetSize() - 1;
        if (last > kMaxPointerDisplacement) {
            stopped = 1;
            return false;
        }
        const u32 start = module->GetCodePosition();
        module->EmitLoad(Reg::kAcc, WidthOfType(kTypeUint8, false), static_cast<u32>(operand.reg),
                         static_cast<i32>(last));
        RecordAccessSite(start, kAccessMember, static_cast<u32>(operand.reg),
                         static_cast<i32>(last));
    }
    if (isCell) {
        // A structure reached by an unchecked subscript was an element.
        const u32 access = operand.accessKind == kAccessElement ? kAccessElement : kAccessMember;
        MakeMemoryCell(*this, operand, ValueTypeOfElement(info.elementType), static_cast<i32>(at),
                       access);
    } else if (options & kOptionNoBoundChecks) {
        operand.displacement = static_cast<i32>(at);
        operand.valueClass = fieldClass;
        operand.valueType = ClassToValueType(fieldClass, &operand.isPointer);
    } else {
        const i32 a = NewTemporary(*this);
        if (a < 0 || !EmitPointerAddImmediate(*this, static_cast<u32>(a),
                                              static_cast<u32>(operand.reg), static_cast<i32>(at)))
            return false;
        const i32 p = ScratchPair();
        if (Failed(*this))
            return false;
        module->EmitMove(static_cast<u32>(p), static_cast<u32>(a));
        FreeTemporary(a);
        module->EmitAddImmediate(static_cast<u32>(p + 1), Reg::kZero, static_cast<i32>(info.size));
        // The interpreter reaches a member only through a whole structure.
        const u32 need =
            structure->GetSize() > info.offset ? structure->GetSize() - info.offset : info.size;
        if (!TakeBoundPointer(*this, operand, static_cast<u32>(p), fieldClass, kAccessMember, need))
            return false;
    }
    operand.attributes = attributes;
    return !Failed(*this);
}

}  // namespace Pellion
