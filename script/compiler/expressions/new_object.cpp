// CompileNew: arrays, objects, typed pointers and structures.
#include "script/builtins/memory/memory_classes.h"
#include "script/builtins/memory/structure_class.h"
#include "script/class/class.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/expression_parts.h"
#include "script/compiler/expressions/pointer_conversions.h"
#include "script/compiler/expressions/pointer_parts.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"

namespace Pellion {

using namespace Expressions;
namespace Reg = ULCZerova2::Reg;

namespace {

// The packed group's dword compare: all ones in each dword where D != S.
constexpr u32 kPackedCompareNotEqualDwords = 0x42;

bool CompileNewArray(PLCompiler& c, Operand& operand, PLClass* type, int dimensions,
                     PLParenthesis* lengthGroup) {
    PLMachineServices* machine = c.context->GetMachine();
    PLClass* elementClass = dimensions > 1 ? machine->GetArrayClass(type, dimensions - 1) : type;
    PLClass* arrayClass = machine->GetArrayClass(type, dimensions);
    if (!elementClass || !arrayClass)
        return false;
    Operand length(&c);
    if (!lengthGroup || lengthGroup->GetChildren().GetLength() == 0) {
        // No length: the array has no limit.
        c.module->EmitAddImmediate(Reg::kAcc, Reg::kZero, 0x7fffffff);
        c.module->EmitPush(Reg::kAcc);
    } else {
        PLCodeStream inner(lengthGroup);
        if (!c.CompileExpression(length, inner, 0) || !LoadNumber(c, length, false)) {
            c.FreeOperand(length);
            return false;
        }
        ConvertToInteger(c, length);
        c.module->EmitPush(static_cast<u32>(length.reg));
    }
    EmitMoveAddress(c, Reg::kAcc, elementClass);
    c.module->EmitPush(Reg::kAcc);
    c.EmitNativeCall(u"__npl_new_Array", 2);
    c.module->EmitPush(Reg::kAcc);
    c.FreeOperand(length);
    c.module->EmitPop(Reg::kAcc);
    const i32 t = NewTemporary(c);
    if (t < 0)
        return false;
    c.module->EmitMove(static_cast<u32>(t), Reg::kAcc);
    ResetOperand(c, operand);
    MakeOwnedObject(operand, t, arrayClass);
    return !Failed(c);
}

// The constructor's run by a construction native (arguments boxed and
// pushed with their count, then the class); acc holds the result. A
// constructor is script code: the position of `new` is made current
// before it, so an error inside keeps the position where it was raised.
bool EmitConstruction(PLCompiler& c, PLClass* cls, PLCompiler::OperandList& arguments,
                      const char16_t* native) {
    for (auto& argument : arguments) {
        if (!c.Box(*argument))
            return false;
    }
    c.Flush();
    c.EmitPushSourcePosition();
    c.EmitNativeCall(u"__npl_set_currrent_position", 2);
    PLCompiler::TemporaryState saved;
    c.SaveTemporaries(saved);
    const u32 count = static_cast<u32>(arguments.size());
    c.PushArguments(arguments);
    c.module->EmitMoveInteger(Reg::kAcc, count);
    c.module->EmitPush(Reg::kAcc);
    EmitMoveAddress(c, Reg::kAcc, cls);
    c.module->EmitPush(Reg::kAcc);
    c.EmitNativeCall(native, count + 2);
    c.RestoreTemporaries(saved);
    return !Failed(c);
}

bool CompileNewObject(PLCompiler& c, Operand& operand, PLClass* cls, PLParenthesis* group) {
    PLCompiler::OperandList arguments;
    bool ok = (!group || c.CompileArguments(group, arguments)) &&
              EmitConstruction(c, cls, arguments, u"__npl_new_Object");
    if (ok) {
        const i32 t = NewTemporary(c);
        ok = t >= 0;
        if (ok) {
            c.module->EmitMove(static_cast<u32>(t), Reg::kAcc);
            for (auto& argument : arguments)
                c.FreeOperand(*argument);
            ResetOperand(c, operand);
            MakeOwnedObject(operand, t, cls);
            c.EmitExceptionCheck(true);
        }
    }
    for (auto& argument : arguments)
        c.FreeOperand(*argument);
    return ok && !Failed(c);
}

// The operand becomes a pointer of the class whose value and owned
// reference are acc (two new temporaries).
bool TakePointerResult(PLCompiler& c, Operand& operand, PLClass* cls) {
    const i32 value = NewTemporary(c);
    const i32 owned = value < 0 ? -1 : NewTemporary(c);
    if (owned < 0)
        return false;
    c.module->EmitMove(static_cast<u32>(value), Reg::kAcc);
    c.module->EmitMove(static_cast<u32>(owned), Reg::kAcc);
    ResetOperand(c, operand);
    MakeValue(c, operand, value, cls);
    operand.ownedRegister = owned;
    operand.ownedIsObject = 0;
    return !Failed(c);
}

// Constructors the class's own natives would run, by their general road:
// the instance is built and handed over as a pointer over its whole buffer.
bool CompileNewPointerObject(PLCompiler& c, Operand& operand, PLClass* cls,
                             PLCompiler::OperandList& arguments) {
    if (!EmitConstruction(c, cls, arguments, u"__npl_new_Pointer"))
        return false;
    c.module->EmitPush(Reg::kAcc);
    for (auto& argument : arguments)
        c.FreeOperand(*argument);
    c.module->EmitPop(Reg::kAcc);
    if (!TakePointerResult(c, operand, cls))
        return false;
    c.EmitExceptionCheck(true);
    return !Failed(c);
}

// The count constructor: a zero-filled buffer of count elements (one when
// no count is given).
bool CompileNewByCount(PLCompiler& c, Operand& operand, PLClass* cls, Operand* count) {
    const u32 size = PLCompiler::ElementSizeOf(cls);
    if (!count) {
        c.module->EmitMoveInteger(Reg::kAcc, size);
    } else if (size == 1) {
        c.module->EmitMove(Reg::kAcc, static_cast<u32>(count->reg));
    } else {
        c.module->EmitMulImmediate(Reg::kAcc, static_cast<u32>(count->reg), static_cast<i32>(size));
    }
    c.module->EmitPush(Reg::kAcc);
    c.EmitNativeCall(u"__npl_create_pointer", 1);
    if (count)
        c.FreeOperand(*count);
    return TakePointerResult(c, operand, cls);
}

// The constructor from another pointer: the pointer (value and a reference
// of its own) becomes one of the class, checked against the class's
// alignment at run time.
bool CompileNewFromPointer(PLCompiler& c, Operand& operand, PLClass* cls, Operand& source) {
    if (!LoadPointerValue(c, source) || !c.AddReference(source))
        return false;
    const u32 a = static_cast<u32>(source.reg);
    const u32 z = static_cast<PLTypedArrayPointerClass*>(cls)->GetElementAlignment();
    if (z >= 2) {
        u32 ok = 0;
        if (z == 2) {
            ok = c.module->EmitForwardConditionalNotJump(a);
        } else {
            c.module->EmitAddImmediate(Reg::kAcc, Reg::kZero, static_cast<i32>(z - 1));
            EmitRegisterOp(c, Op::kAnd, Reg::kAcc, a);
            c.module->Emit4(Op::kPackedGroup, kPackedCompareNotEqualDwords, Reg::kAcc, Reg::kZero);
            ok = c.module->EmitForwardConditionalNotJump(Reg::kAcc);
        }
        static constexpr char16_t kAlignmentError[] = u"アライメントエラー";
        EmitThrowAndReturn(c, kAlignmentError);
        c.module->PatchJump(ok, c.module->GetCodePosition());
    }
    ResetOperand(c, operand);
    c.MoveOperand(operand, source);
    operand.valueClass = cls;
    operand.valueType = c.ClassToValueType(cls, &operand.isPointer);
    return !Failed(c);
}

// Typed pointer and structure classes.
bool CompileNewPointer(PLCompiler& c, Operand& operand, PLClass* cls, PLParenthesis* group) {
    PLCompiler::OperandList arguments;
    bool ok = !group || c.CompileArguments(group, arguments);
    // A structure whose fields have initial values is built by its class,
    // which copies them into the new bytes.
    PLStructuredPointerClass* structure = StructureClassOf(cls);
    const bool plainBytes = !structure || structure->GetDefaultImage().empty();
    bool handled = false;
    if (ok && arguments.size() <= 1 && plainBytes) {
        Operand* argument = arguments.empty() ? nullptr : arguments.front().get();
        if (!argument) {
            handled = structure != nullptr;
            ok = !handled || CompileNewByCount(c, operand, cls, nullptr);
        } else {
            ok = c.LoadOperand(*argument, false) &&
                 (!IsObjectValue(*argument) || c.Unbox(*argument));
            if (ok && IsNumber(*argument) && IsIntegerType(argument->valueType)) {
                handled = true;
                ok = CompileNewByCount(c, operand, cls, argument);
            } else if (ok && argument->isPointer) {
                handled = true;
                ok = CompileNewFromPointer(c, operand, cls, *argument);
            }
        }
    }
    if (ok && !handled)
        ok = CompileNewPointerObject(c, operand, cls, arguments);
    for (auto& argument : arguments)
        c.FreeOperand(*argument);
    return ok && !Failed(c);
}

}  // namespace

bool PLCompiler::CompileNew(Operand& operand, PLCodeStream& stream) {
    PLObjectHolder type(context->ParseTypeName(stream), context);
    PLObject* value = type ? type->Dereference() : nullptr;
    if (!value || value->GetTypeCode() != kTypeClass) {
        if (!HasPendingError())
            RaiseError(u"new 演算子の型指定が不正です");
        return false;
    }
    auto* cls = static_cast<PLClass*>(value);
    int dimensions = 0;
    PLParenthesis* lengthGroup = nullptr;
    while (PLParenthesis* group = stream.MatchGroup(kBracketSquare)) {
        if (dimensions++ == 0)
            lengthGroup = group;
    }
    PLParenthesis* arguments = stream.MatchGroup(kBracketRound);
    if (dimensions > 0)
        return CompileNewArray(*this, operand, cls, dimensions, lengthGroup);
    if (cls->IsKindOf(&PLTypedArrayPointerClass::classInfo))
        return CompileNewPointer(*this, operand, cls, arguments);
    return CompileNewObject(*this, operand, cls, arguments);
}

}  // namespace Pellion
