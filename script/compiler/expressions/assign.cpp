// CompileAssign: `=` to storage places and every initialiser of a
// declaration.
#include "script/class/class.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/expression_parts.h"
#include "script/interp/context.h"

namespace Pellion {

using namespace Expressions;
namespace Reg = ULCZerova2::Reg;

namespace {

// `=` on an object that is no storage place: the object's own assignment.
bool AssignIntoObject(PLCompiler& c, Operand& target, Operand& value) {
    if (!c.Box(value) || !c.LoadOperand(target, false))
        return false;
    c.module->EmitPush(static_cast<u32>(value.reg));
    c.module->EmitPush(static_cast<u32>(target.reg));
    c.EmitNativeCall(u"__npl_operator_move", 2);
    c.module->EmitPush(Reg::kAcc);
    if (target.registerIsCache)
        c.UnpinToTemporary(target);
    c.ReleaseOwned(target);
    c.module->EmitPop(static_cast<u32>(target.reg));
    target.ownedRegister = target.reg;
    target.ownedIsObject = 1;
    c.EmitExceptionCheck(false);
    return !Failed(c);
}

// An object variable takes the value: the new reference is counted before
// the old one is released, so that assigning a variable its own object
// never frees it on the way.
bool AssignObjectVariable(PLCompiler& c, Operand& target, Operand& value) {
    PLCompiler::Variable* v = target.variable;
    PLClass* cls = target.valueClass;
    if (cls && cls != c.GetCachedClass(kCacheVar)) {
        if (!c.CastObject(value, cls, false))
            return false;
    } else if (!c.Box(value)) {
        return false;
    }
    const u32 r = static_cast<u32>(value.reg);
    c.CacheStore(v, r);
    const i32 old = NewTemporary(c);
    if (old < 0)
        return false;
    c.module->EmitLoad(static_cast<u32>(old), kWidth64, Reg::kBp, v->refOffset);
    c.module->EmitStore(r, kWidth64, Reg::kBp, v->refOffset);
    c.module->EmitPush(r);
    c.EmitNativeCall(u"__npl_add_ref", 1);
    c.EmitReleaseReference(static_cast<u32>(old), true);
    c.FreeTemporary(old);
    return !Failed(c);
}

bool AssignNumber(PLCompiler& c, Operand& target, Operand& value) {
    const bool floating = IsFloatType(target.valueType);
    if (!c.LoadOperand(value, false))
        return false;
    if (IsObjectValue(value) && !c.Unbox(value))
        return false;
    if (value.isPointer) {
        SSystem::SString message(value.valueClass ? value.valueClass->GetName().GetText() : u"");
        message += u" を ";
        message += target.valueClass ? target.valueClass->GetName().GetText() : u"";
        message += u" へ変換できません";
        c.RaiseError(message);
        return false;
    }
    if (IsObjectValue(value) && !LoadNumber(c, value, floating))
        return false;
    u32 source = static_cast<u32>(value.reg);
    const bool valueFloat = IsFloatType(value.valueType);
    if (valueFloat != floating) {
        EmitRegisterOp(c, floating ? Op::kIntegerToFloat : Op::kFloatToInteger, Reg::kAcc, source);
        source = Reg::kAcc;
    }
    StoreToPlace(c, target, source);
    return !Failed(c);
}

}  // namespace

bool PLCompiler::CompileAssign(Operand& target, Operand& value) {
    if (target.attributes & kModifierConst) {
        RaiseError(u"代入先が const 修飾されています");
        return false;
    }
    if (!target.isReference) {
        if (!IsObjectValue(target) || !(target.inRegister || target.IsConstant())) {
            RaiseError(u"代入先が左辺式ではありません");
            return false;
        }
        return AssignIntoObject(*this, target, value);
    }
    if (target.isPointer) {
        // Typed pointers are not compiled: the function stays interpreted.
        stopped = 1;
        return false;
    }
    if (IsObjectValue(target)) {
        if (!target.isVariable) {
            stopped = 1;
            return false;
        }
        return AssignObjectVariable(*this, target, value);
    }
    return AssignNumber(*this, target, value);
}

}  // namespace Pellion
