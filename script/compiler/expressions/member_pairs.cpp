// A member read taken as a number pair by the operation that uses it: in
// `x * k` with x a number pair and k a member, the read of k that was just
// written as an object read is written again as a read of the member's
// form and value, and the operation runs inline. A member that is no
// Number or Integer (a subclass that declares the name again, a member
// replaced or removed) takes the road of the objects: one native runs the
// number's own operator on a number made of the left pair and the member.
// Only operators whose number operator always gives a number (`- * /`) or
// a truth (the comparisons) are taken, so both roads end in a pair.
#include <new>

#include "script/builtins/number.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/expression_parts.h"
#include "script/compiler/expressions/number_pair_parts.h"
#include "script/compiler/runtime/member_pair_site.h"
#include "script/compiler/runtime/number_pair_works.h"
#include "script/core/context.h"
#include "script/parse/code.h"

namespace Pellion {

using namespace Expressions;
namespace Reg = ULCZerova2::Reg;

namespace {

constexpr u32 kMemberObjectForm = 3;

bool IsMemberPairComparison(u32 op) {
    return op >= kOpEqual && op <= kOpGreater;
}

bool IsMemberPairOperator(u32 op) {
    return op == kOpMinus || op == kOpMultiply || op == kOpDivide || IsMemberPairComparison(op);
}

// Whether the operand is the result of the member read written last, with
// nothing written after it.
bool IsFreshMemberRead(const PLCompiler& c, const Operand& op) {
    const PLCompiler::MemberRead& read = c.lastMemberRead;
    return read.result == &op && read.end == c.module->GetCodePosition() && op.inRegister &&
           op.reg >= 0 && op.ownedRegister == op.reg && !op.numberPair && !op.isPointer;
}

// The object and the name of the read, which lie in its scratch pair,
// into temporaries of their own before anything else takes them.
bool TakeMemberReadWords(PLCompiler& c, const PLCompiler::MemberRead& read, i32& object,
                         i32& name) {
    object = c.AllocTemporary();
    name = c.AllocTemporary();
    if (Failed(c) || object < 0 || name < 0)
        return false;
    const u32 p = read.scratch;
    if (static_cast<u32>(object) != p || static_cast<u32>(name) != p + 1) {
        c.module->EmitMove(Reg::kAcc, p + 1);
        c.module->EmitMove(static_cast<u32>(object), p);
        c.module->EmitMove(static_cast<u32>(name), Reg::kAcc);
    }
    return true;
}

// The member's pair read into new temporaries (value, form); the read's
// exception check answers the read's position.
bool EmitMemberPairRead(PLCompiler& c, const PLCompiler::MemberRead& read, i32 object, i32 name,
                        i32& value, i32& form) {
    value = c.AllocTemporary();
    form = c.AllocTemporary();
    if (Failed(c) || value < 0 || form < 0)
        return false;
    (void)name;  // the site names the member
    auto* site = new (c.module->NewHostBlock(sizeof(PLMemberPairSite))) PLMemberPairSite;
    site->name = read.name ? PLName(read.name) : PLName();
    site->form = static_cast<u32>(form);
    EmitMoveAddress(c, Reg::kAcc, site);
    c.module->EmitPush(Reg::kAcc);
    c.module->EmitPush(static_cast<u32>(object));
    c.EmitNativeCall(u"__npl_get_member_pair", 2);
    c.module->EmitMove(static_cast<u32>(value), Reg::kAcc);
    const u32 index = c.sourceIndex;
    c.sourceIndex = read.sourceIndex;
    c.EmitExceptionCheck(false);
    c.sourceIndex = index;
    return !Failed(c);
}

// The left pair as the slow road reads it: its value register and its
// form (a register, or known).
struct LeftPair {
    u32 value = 0;
    i32 formRegister = -1;
    i32 form = 0;
    PLClass* cls = nullptr;
};

// The road of the objects, for a member of form 3 (the object in
// `object`): the operator's work on a number made of the left pair and the
// object, the result's value into `result` and its form into
// `resultForm` (-1: a comparison's truth).
bool EmitObjectRoad(PLCompiler& c, const LeftPair& left, u32 object, u32 op, u32 result,
                    i32 resultForm) {
    const i32 work = PairOperatorWorkIndex(ObjectNative(op));
    // Above the temporaries saved around the call: the form survives them.
    const i32 formOut = c.ScratchPair();
    if (work < 0 || Failed(c))
        return false;
    PLCompiler::TemporaryState saved;
    c.SaveTemporaries(saved);
    EmitMoveAddress(c, Reg::kAcc, UnevaluatedMessage(op));
    c.module->EmitPush(Reg::kAcc);
    const u64 comparison = resultForm < 0 ? u64{1} << 32 : 0;
    c.module->EmitMoveImmediate64(Reg::kAcc, static_cast<u64>(formOut) | comparison);
    c.module->EmitPush(Reg::kAcc);
    c.module->EmitPush(object);
    EmitMoveAddress(c, Reg::kAcc, left.cls);
    c.module->EmitPush(Reg::kAcc);
    c.module->EmitPush(left.value);
    if (left.formRegister >= 0) {
        c.module->EmitPush(static_cast<u32>(left.formRegister));
    } else {
        c.module->EmitMoveInteger(Reg::kAcc, left.form);
        c.module->EmitPush(Reg::kAcc);
    }
    c.module->EmitMoveInteger(Reg::kAcc, work);
    c.module->EmitPush(Reg::kAcc);
    c.EmitNativeCall(u"__npl_pair_operate", 7);
    c.RestoreTemporaries(saved);
    if (resultForm >= 0)
        c.module->EmitMove(static_cast<u32>(resultForm), static_cast<u32>(formOut));
    c.module->EmitMove(result, Reg::kAcc);
    c.EmitExceptionCheck(false);
    return !Failed(c);
}

}  // namespace

bool PLCompiler::CompileMemberPairBinary(Operand& left, Operand& right, u32 op, bool* handled) {
    *handled = false;
    if (!left.numberPair || !IsMemberPairOperator(op) || !IsFreshMemberRead(*this, right))
        return true;
    const MemberRead read = lastMemberRead;
    lastMemberRead = MemberRead{};
    if (!module->RewindTo(read.mark))
        return true;
    *handled = true;
    // The object read's code is gone: its result holds nothing now.
    ForgetOwned(right);
    ResetOperand(*this, right);
    RestoreCacheState(read.cache);
    ++memberPairReads;
    PLClass* leftClass =
        left.numberPair == kNumberPairVariable ? left.variable->declaredClass : nullptr;
    // Both roads start from the same register state.
    Flush();
    i32 object = -1;
    i32 name = -1;
    i32 value = -1;
    i32 form = -1;
    if (!TakeMemberReadWords(*this, read, object, name) || !LoadPairValue(*this, left) ||
        !EmitMemberPairRead(*this, read, object, name, value, form))
        return false;
    FreeTemporary(name);
    FreeTemporary(object);
    ResetOperand(*this, right);
    right.numberPair = kNumberPairValue;
    right.reg = value;
    right.inRegister = 1;
    right.formRegister = form;
    right.pairForm = -1;
    right.valueClass = GetCachedClass(kCacheNumber);
    const LeftPair before{static_cast<u32>(left.reg), left.formRegister, left.pairForm, leftClass};
    const i32 isObject = NewTemporary(*this);
    if (isObject < 0)
        return false;
    module->EmitMoveInteger(static_cast<u32>(isObject), kMemberObjectForm);
    module->Emit3(ULCZerova2::Op::kCmpNe, static_cast<u32>(isObject), static_cast<u32>(form));
    const u32 toObjectRoad = module->EmitForwardConditionalNotJump(static_cast<u32>(isObject));
    FreeTemporary(isObject);
    if (!EmitInlinePairOperation(*this, left, right, op))
        return false;
    const bool comparison = IsMemberPairComparison(op);
    if (!comparison && left.formRegister < 0) {
        // The object road's form comes at run time: the result keeps its
        // form in a register.
        const i32 known = NewTemporary(*this);
        if (known < 0)
            return false;
        module->EmitMoveInteger(static_cast<u32>(known), left.pairForm);
        left.formRegister = known;
        left.pairForm = -1;
    }
    CacheState afterInline;
    SaveCacheState(afterInline);
    const u32 toEnd = module->EmitJump(0);
    module->PatchJump(toObjectRoad, module->GetCodePosition());
    const bool ok = EmitObjectRoad(*this, before, static_cast<u32>(value), op,
                                   static_cast<u32>(left.reg), comparison ? -1 : left.formRegister);
    RestoreCacheState(afterInline);
    module->PatchJump(toEnd, module->GetCodePosition());
    FreeOperand(right);
    return ok && !Failed(*this);
}

}  // namespace Pellion
