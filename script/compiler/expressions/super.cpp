// super(...): allowed only in the constructor of the class. The super
// class's constructor runs on the object the constructor was called with,
// and the this variable then holds that object again.
#include "script/compiler/expressions/super.h"

#include "script/class/class.h"
#include "script/class/function_object.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/expression_parts.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"

namespace Pellion::Expressions {

namespace Reg = ULCZerova2::Reg;

namespace {

// The this variable takes the incoming object again, with a reference of
// its own (counted before the old one is released).
void RebindThis(PLCompiler& c) {
    PLCompiler::Variable* self = c.thisVariable;
    if (self->borrowed) {
        c.stopped = 1;
        return;
    }
    c.Flush();
    const i32 incoming = NewTemporary(c);
    const i32 old = incoming < 0 ? -1 : NewTemporary(c);
    if (old < 0)
        return;
    const u32 value = static_cast<u32>(incoming);
    c.module->EmitLoad(value, kWidth64, Reg::kBp, PLCompiler::kIncomingThisSlot);
    c.module->EmitLoad(static_cast<u32>(old), kWidth64, Reg::kBp, self->refOffset);
    c.module->EmitStore(value, kWidth64, Reg::kBp, self->slotOffset);
    c.module->EmitStore(value, kWidth64, Reg::kBp, self->refOffset);
    c.EmitUnaryNativeCall(u"__npl_add_ref", value);
    c.EmitReleaseReference(static_cast<u32>(old), true);
    c.FreeTemporary(old);
    c.FreeTemporary(incoming);
}

}  // namespace

bool CompileSuperConstructorCall(PLCompiler& c, Operand& operand, PLCodeStream& stream,
                                 PLClass* superClass) {
    PLFunctionObject* own = c.function.function;
    if (!own || own != c.function.constructor) {
        c.RaiseError(u"super() がコンストラクタ外で呼び出されています");
        return false;
    }
    PLFunctionObject* constructor = superClass->GetConstructor();
    if (!constructor) {
        c.RaiseError(u"super クラスにコンストラクタは存在しません");
        return false;
    }
    PLParenthesis* group = stream.MatchGroup(kBracketRound);
    PLCompiler::OperandList arguments;
    if (!c.CompileArguments(group, arguments)) {
        for (auto& argument : arguments)
            c.FreeOperand(*argument);
        return false;
    }
    // The object under construction, borrowed from the incoming slot.
    Operand self(&c);
    const i32 t = NewTemporary(c);
    bool ok = t >= 0;
    if (ok) {
        c.module->EmitLoad(static_cast<u32>(t), kWidth64, Reg::kBp, PLCompiler::kIncomingThisSlot);
        MakeValue(c, self, t, superClass);
        constructor->AddRef();
        PLObjectHolder hold(constructor, c.context);
        Operand result(&c);
        ok = c.CompileCall(&self, constructor, false, arguments, false, result);
        ResetOperand(c, operand);
        c.MoveOperand(operand, result);
    }
    for (auto& argument : arguments)
        c.FreeOperand(*argument);
    c.FreeOperand(self);
    if (!ok || Failed(c))
        return false;
    RebindThis(c);
    return !Failed(c);
}

}  // namespace Pellion::Expressions
