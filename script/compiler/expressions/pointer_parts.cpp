// Shared pieces of typed-pointer compilation: index scaling, bounded
// pointers and memory cells.
#include "script/compiler/expressions/pointer_parts.h"

#include <algorithm>
#include <cstdint>

#include "script/builtins/memory/structure_class.h"
#include "script/class/class.h"
#include "script/compiler/emit/module_maker.h"
#include "script/parse/code.h"

namespace Pellion::Expressions {

namespace Reg = ULCZerova2::Reg;

PLStructuredPointerClass* StructureClassOf(PLClass* cls) {
    return cls && cls->IsKindOf(&PLStructuredPointerClass::classInfo)
               ? static_cast<PLStructuredPointerClass*>(cls)
               : nullptr;
}

bool IsBytePointerClass(PLClass* cls) {
    return cls && cls->IsKindOf(&PLTypedArrayPointerClass::classInfo) && !StructureClassOf(cls) &&
           static_cast<PLTypedArrayPointerClass*>(cls)->GetElementType() == 0;
}

bool HasOtherElements(PLClass* cls) {
    return cls && cls->IsKindOf(&PLTypedArrayPointerClass::classInfo) && !StructureClassOf(cls) &&
           static_cast<PLTypedArrayPointerClass*>(cls)->GetElementType() != 0;
}

void ScaleIndex(PLCompiler& c, u32 r, u32 size) {
    switch (size) {
        case 1:
            return;
        case 2:
        case 4:
        case 8:
        case 16: {
            const u32 shift = size == 2 ? 1 : size == 4 ? 2 : size == 8 ? 3 : 4;
            c.module->Emit4(Op::kSllImmediate, r, r, shift);
            return;
        }
        default:
            c.module->EmitMulImmediate(r, r, static_cast<i32>(size));
            return;
    }
}

void MakeMemoryCell(const PLCompiler& c, Operand& op, i32 type, i32 displacement, u32 access) {
    op.accessKind = static_cast<u8>(access);
    // The interpreter's cell negates and inverts on 64 bits: not a value of
    // its type's width, whatever the pointer's variable was.
    op.exactWidth = 0;
    op.isPointer = 0;
    op.isReference = 1;
    op.isVariable = 0;
    op.inRegister = 0;
    op.variable = nullptr;
    op.displacement = displacement;
    op.valueType = type;
    op.valueClass = ClassOfType(c, type);
}

bool TakeBoundPointer(PLCompiler& c, Operand& op, u32 p, PLClass* cls, u32 access, u32 need) {
    // The third word goes first: the pair lies below it.
    c.module->EmitMoveInteger(Reg::kAcc, static_cast<i64>(u64{access} << 32 | need));
    c.module->EmitPush(Reg::kAcc);
    c.module->EmitPushRange(p, 2);
    c.EmitNativeCall(u"__npl_bound_access", 3);
    const i32 o = NewTemporary(c);
    if (o < 0)
        return false;
    c.module->EmitMove(static_cast<u32>(o), Reg::kAcc);
    // A refused access leaves with the exception the native raised; a
    // conversion (no access kind) gives null instead. Jumps test bit 0:
    // the pointer becomes a truth first.
    if (access != kAccessNone) {
        EmitRegisterOp(c, Op::kCmpNe, Reg::kAcc, Reg::kZero);
        const u32 held = c.module->EmitConditionalJump(Reg::kAcc, 0);
        if (c.sourceNode) {
            c.EmitPushSourcePosition();
            c.EmitNativeCall(u"__npl_set_exception_position", 2);
        }
        c.module->EmitMove(Reg::kAcc, Reg::kZero);
        c.EmitReturnPath(Reg::kAcc);
        c.module->PatchJump(held, c.module->GetCodePosition());
    }
    // The old value register and owned reference go; the bounded pointer
    // is both value and owned reference.
    c.FreeOperand(op);
    op.reg = o;
    op.ownedRegister = o;
    op.ownedIsObject = 0;
    op.accessKind = 0;
    op.inRegister = 1;
    op.registerIsCache = 0;
    op.isReference = 0;
    op.isVariable = 0;
    op.variable = nullptr;
    op.displacement = 0;
    op.valueClass = cls;
    op.valueType = c.ClassToValueType(cls, &op.isPointer);
    return !Failed(c);
}

namespace {

// Two temporaries, or none (and false) when the second is not available.
bool AllocTemporaryPair(PLCompiler& c, i32& first, i32& second) {
    first = c.AllocTemporary();
    second = first < 0 ? -1 : c.AllocTemporary();
    if (second >= 0)
        return true;
    if (first >= 0)
        c.FreeTemporary(first);
    first = -1;
    return false;
}

// handle = s with its offset half cleared; offset = the offset half of s.
void EmitSplitPointer(PLCompiler& c, u32 handle, u32 offset, u32 s) {
    c.module->EmitMove(handle, s);
    c.module->Emit4(Op::kSrlImmediate, handle, handle, 32);
    c.module->Emit4(Op::kSllImmediate, handle, handle, 32);
    c.module->EmitMove(offset, s);
    EmitRegisterOp(c, Op::kAnd, offset, kMaskFFFFFFFF);
}

// d = the offset half of s moved by `move`; an offset that leaves 0 to
// 0x7FFFFFFF becomes 0x80000000 (past the end of every range, so an access
// through it faults however far it went, and no displacement carries it
// into the handle half); the handle half of s goes back on top.
template <typename Move>
bool MoveOffset(PLCompiler& c, u32 d, u32 s, Move move) {
    i32 h = -1;
    i32 t = -1;
    if (!AllocTemporaryPair(c, h, t))
        return false;
    const u32 handle = static_cast<u32>(h);
    const u32 spill = static_cast<u32>(t);
    EmitSplitPointer(c, handle, d, s);
    move();
    c.module->EmitMove(spill, d);
    c.module->Emit4(Op::kSrlImmediate, spill, spill, 31);
    EmitRegisterOp(c, Op::kCmpNe, spill, Reg::kZero);
    EmitRegisterOp(c, Op::kOr, d, spill);
    EmitRegisterOp(c, Op::kAnd, d, kMaskFFFFFFFF);
    c.module->Emit4(Op::kSrlImmediate, spill, spill, 33);
    EmitRegisterOp(c, Op::kSub, d, spill);
    EmitRegisterOp(c, Op::kOr, d, handle);
    c.FreeTemporary(t);
    c.FreeTemporary(h);
    return true;
}

}  // namespace

bool EmitPointerAddImmediate(PLCompiler& c, u32 d, u32 s, i32 bytes) {
    if (bytes == 0) {
        c.module->EmitMove(d, s);
        return true;
    }
    return MoveOffset(c, d, s, [&] { c.module->EmitAddImmediate(d, d, bytes); });
}

bool EmitPointerStep(PLCompiler& c, u32 opcode, u32 r, u32 step) {
    return MoveOffset(c, r, r, [&] { EmitRegisterOp(c, opcode, r, step); });
}

i64 StepBytes(i64 k, i64 size) {
    constexpr i64 kLimit = i64{1} << 40;
    const i64 bytes = std::clamp<i64>(k, -kLimit, kLimit) * size;
    return std::clamp<i64>(bytes, -kLimit, kLimit);
}

bool EmitPointerDecrement(PLCompiler& c, u32 r, u32 size) {
    i32 h = -1;
    i32 m = -1;
    if (!AllocTemporaryPair(c, h, m))
        return false;
    const u32 start = static_cast<u32>(h);
    const u32 below = static_cast<u32>(m);
    EmitSplitPointer(c, start, below, r);
    c.module->EmitAddImmediate(Reg::kAcc, Reg::kZero, static_cast<i32>(size));
    EmitRegisterOp(c, Op::kCmpLt, below, Reg::kAcc);
    const bool ok = EmitPointerAddImmediate(c, r, r, -static_cast<i32>(size));
    if (ok)
        c.module->Emit4(Op::kMaskMove, r, start, below);
    c.FreeTemporary(m);
    c.FreeTemporary(h);
    return ok;
}

bool EmitPointerMove(PLCompiler& c, u32 r, i64 bytes) {
    if (bytes == 0)
        return true;
    if (bytes >= INT32_MIN && bytes <= INT32_MAX)
        return EmitPointerAddImmediate(c, r, r, static_cast<i32>(bytes));
    const i32 t = NewTemporary(c);
    if (t < 0)
        return false;
    c.module->EmitMoveInteger(static_cast<u32>(t), bytes);
    const bool ok = EmitPointerStep(c, Op::kAdd, r, static_cast<u32>(t));
    c.FreeTemporary(t);
    return ok;
}

namespace {

u32 StepAccess(u32 op) {
    switch (op) {
        case kOpMinus:
            return kAccessStepSubtract;
        case kOpAddAssign:
            return kAccessStepAddAssign;
        case kOpSubtractAssign:
            return kAccessStepSubtractAssign;
        default:
            return kAccessStepAdd;
    }
}

// The interpreter's words, kept for the code that throws them.
const char16_t* StepRefusalText(u32 op) {
    static constexpr char16_t kAdd[] = u"+ 演算子は評価されませんでした";
    static constexpr char16_t kSubtract[] = u"- 演算子は評価されませんでした";
    static constexpr char16_t kAddAssign[] = u"+= 演算子は評価されませんでした";
    static constexpr char16_t kSubtractAssign[] = u"-= 演算子は評価されませんでした";
    switch (StepAccess(op)) {
        case kAccessStepSubtract:
            return kSubtract;
        case kAccessStepAddAssign:
            return kAddAssign;
        case kAccessStepSubtractAssign:
            return kSubtractAssign;
        default:
            return kAdd;
    }
}

}  // namespace

bool EmitStepSignCheck(PLCompiler& c, const Operand& step, i64 k, u32 op) {
    if (c.options & PLCompiler::kOptionNoBoundChecks)
        return true;
    if (step.IsConstant()) {
        if (k < 0)
            EmitThrowAndReturn(c, StepRefusalText(op));
        return !Failed(c);
    }
    c.module->EmitMove(Reg::kAcc, static_cast<u32>(step.reg));
    EmitRegisterOp(c, Op::kCmpLt, Reg::kAcc, Reg::kZero);
    const u32 ok = c.module->EmitForwardConditionalNotJump(Reg::kAcc);
    EmitThrowAndReturn(c, StepRefusalText(op));
    c.module->PatchJump(ok, c.module->GetCodePosition());
    return !Failed(c);
}

bool EmitStepProbe(PLCompiler& c, u32 base, i32 displacement, u32 op, i32 stepRegister) {
    if (c.options & PLCompiler::kOptionNoBoundChecks)
        return true;
    const bool forward = op == kOpPlus || op == kOpAddAssign;
    u32 skip = 0;
    if (stepRegister >= 0) {
        // Jumps test bit 0: the step becomes a truth first.
        c.module->EmitMove(Reg::kAcc, static_cast<u32>(stepRegister));
        EmitRegisterOp(c, Op::kCmpNe, Reg::kAcc, Reg::kZero);
        skip = c.module->EmitForwardConditionalNotJump(Reg::kAcc);
    }
    const i32 at = forward ? displacement - 1 : displacement;
    const u32 start = c.module->GetCodePosition();
    c.module->EmitLoad(Reg::kAcc, PLCompiler::WidthOfType(PLCompiler::kTypeUint8, false), base, at);
    c.RecordAccessSite(start, StepAccess(op), base, at);
    if (stepRegister >= 0)
        c.module->PatchJump(skip, c.module->GetCodePosition());
    return !Failed(c);
}

bool LoadPointerForUpdate(PLCompiler& c, Operand& op) {
    if (!c.LoadOperand(op, true))
        return false;
    if (op.reg == op.ownedRegister) {
        const i32 t = NewTemporary(c);
        if (t < 0)
            return false;
        c.module->EmitMove(static_cast<u32>(t), static_cast<u32>(op.reg));
        op.reg = t;
    }
    return !Failed(c);
}

}  // namespace Pellion::Expressions
