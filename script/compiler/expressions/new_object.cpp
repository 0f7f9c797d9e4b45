// CompileNew: arrays and objects. Typed pointer and structure classes are
// not compiled (the function stays interpreted).
#include "script/builtins/memory/memory_classes.h"
#include "script/class/class.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/expression_parts.h"
#include "script/interp/context.h"
#include "script/machine/virtual_machine.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"

namespace Pellion {

using namespace Expressions;
namespace Reg = ULCZerova2::Reg;

namespace {

bool CompileNewArray(PLCompiler& c, Operand& operand, PLClass* type, int dimensions,
                     PLParenthesis* lengthGroup) {
    PLVirtualMachine* machine = c.context->GetMachine();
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

bool CompileNewObject(PLCompiler& c, Operand& operand, PLClass* cls, PLParenthesis* group) {
    PLCompiler::OperandList arguments;
    bool ok = !group || c.CompileArguments(group, arguments);
    for (auto& argument : arguments)
        ok = ok && c.Box(*argument);
    if (ok) {
        c.Flush();
        PLCompiler::TemporaryState saved;
        c.SaveTemporaries(saved);
        const u32 count = static_cast<u32>(arguments.size());
        c.PushArguments(arguments);
        c.module->EmitMoveInteger(Reg::kAcc, count);
        c.module->EmitPush(Reg::kAcc);
        EmitMoveAddress(c, Reg::kAcc, cls);
        c.module->EmitPush(Reg::kAcc);
        c.EmitNativeCall(u"__npl_new_Object", count + 2);
        c.RestoreTemporaries(saved);
        const i32 t = NewTemporary(c);
        ok = t >= 0;
        if (ok) {
            c.module->EmitMove(static_cast<u32>(t), Reg::kAcc);
            for (auto& argument : arguments)
                c.FreeOperand(*argument);
            ResetOperand(c, operand);
            MakeOwnedObject(operand, t, cls);
            c.EmitExceptionCheck(false);
        }
    }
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
    if (cls->IsKindOf(&PLTypedArrayPointerClass::classInfo)) {
        // Typed pointers and structures are not compiled.
        stopped = 1;
        return false;
    }
    return CompileNewObject(*this, operand, cls, arguments);
}

}  // namespace Pellion
