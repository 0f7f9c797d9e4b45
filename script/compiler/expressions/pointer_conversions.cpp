// Shared pieces of pointer assignments, casts and creation.
#include "script/compiler/expressions/pointer_conversions.h"

#include "script/class/class.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/pointer_parts.h"

namespace Pellion::Expressions {

namespace Reg = ULCZerova2::Reg;

// Emits the register code that shifts a script pointer from one structure view to another and
// bounds the result. A pointer is one 64-bit word, handle in the high half and byte offset in the
// low half, with zero as null. LoadPointerValue has to run before a cast, because the casts work
// on op.reg alone and take no account of a displacement left on the operand. With bound checks off
// a cast only moves the offset; otherwise pointer and byte count go through the scratch pair to
// TakeBoundPointer, which replaces the operand's value.
bool LoadPointerValue(PLCompiler& c, Operand& op) {
    if (!c.LoadOperand(op, true))
        return false;
    if (IsObjectValue(op) && !c.Unbox(op))
        return false;
    if (op.registerIsCache)
        c.UnpinToTemporary(op);
    if (!op.isPointer || Failed(c))
        return !Failed(c);
    // The owned reference and registers that are not temporaries must keep their value, so the
    // pointer is copied before the displacement is added in place.
    if (op.reg == op.ownedRegister || !c.IsTemporary(op.reg)) {
        const i32 t = NewTemporary(c);
        if (t < 0)
            return false;
        c.module->EmitMove(static_cast<u32>(t), static_cast<u32>(op.reg));
        if (op.reg != op.ownedRegister && c.IsTemporary(op.reg))
            c.FreeTemporary(op.reg);
        op.reg = t;
    }
    if (op.displacement != 0) {
        const u32 r = static_cast<u32>(op.reg);
        if (!EmitPointerAddImmediate(c, r, r, op.displacement))
            return false;
        op.displacement = 0;
    }
    return !Failed(c);
}

bool EmitStructureUpCast(PLCompiler& c, u32 r, i32 k) {
    if (k == 0)
        return true;
    // The null test needs the value from before the move: null plus 16 would no longer compare
    // equal to zero.
    c.module->EmitMove(Reg::kAcc, r);
    if (!EmitPointerAddImmediate(c, r, r, k))
        return false;
    EmitRegisterOp(c, Op::kCmpNe, Reg::kAcc, Reg::kZero);
    // The comparison left all ones or zero, so this keeps the moved pointer or clears both halves.
    EmitRegisterOp(c, Op::kAnd, r, Reg::kAcc);
    return true;
}

void EmitStructureDownCast(PLCompiler& c, u32 r, i32 k) {
    if (k == 0)
        return;
    // The offset half of the pointer must hold k bytes before it: taking
    // them from a smaller offset would borrow from the mapper's handle.
    const i32 t = NewTemporary(c);
    if (t < 0)
        return;
    const u32 limit = static_cast<u32>(t);
    c.module->EmitMove(Reg::kAcc, r);
    EmitRegisterOp(c, Op::kAnd, Reg::kAcc, kMaskFFFFFFFF);
    c.module->EmitAddImmediate(limit, Reg::kZero, k);
    EmitRegisterOp(c, Op::kCmpGe, Reg::kAcc, limit);
    // A plain add is enough, since the mask discards any result that borrowed: with k = 16, offset
    // 24 becomes 8, while offset 8 or a null r ends as 0.
    c.module->EmitAddImmediate(r, r, -k);
    EmitRegisterOp(c, Op::kAnd, r, Reg::kAcc);
    c.FreeTemporary(t);
}

bool CastStructurePointer(PLCompiler& c, Operand& op, PLClass* from, PLClass* to, i64 shift) {
    const u32 r = static_cast<u32>(op.reg);
    if (c.options & PLCompiler::kOptionNoBoundChecks) {
        if (shift >= 0)
            return EmitStructureUpCast(c, r, static_cast<i32>(shift));
        EmitStructureDownCast(c, r, static_cast<i32>(-shift));
        return !Failed(c);
    }
    if (from == to)
        return true;  // the value itself
    const u32 fromSize = PLCompiler::ElementSizeOf(from);
    const u32 toSize = PLCompiler::ElementSizeOf(to);
    // From the moved pointer on: the rest of the value's structure for an
    // up-cast, the target's whole structure for a down-cast.
    const u32 need =
        shift >= 0 ? (fromSize > shift ? fromSize - static_cast<u32>(shift) : toSize) : toSize;
    // Up-casting a 48-byte structure by 16 to a 24-byte base needs 32 bytes but views 24; casting
    // back by -16 needs and views 48.
    const i32 a = NewTemporary(c);
    if (a < 0 || !EmitPointerAddImmediate(c, static_cast<u32>(a), r, static_cast<i32>(shift)))
        return false;
    const i32 p = c.ScratchPair();
    if (Failed(c))
        return false;
    c.module->EmitMove(static_cast<u32>(p), static_cast<u32>(a));
    c.FreeTemporary(a);
    c.module->EmitMoveInteger(static_cast<u32>(p + 1), toSize);
    return TakeBoundPointer(c, op, static_cast<u32>(p), to, kAccessNone, need);
}

bool KeepWholeStructure(PLCompiler& c, Operand& op, PLClass* structure) {
    if (!LoadPointerValue(c, op))
        return false;
    const i32 p = c.ScratchPair();
    if (Failed(c))
        return false;
    c.module->EmitMove(static_cast<u32>(p), static_cast<u32>(op.reg));
    // The window is not narrowed to the structure; its size is only the minimum passed below.
    c.module->EmitMoveInteger(static_cast<u32>(p + 1), kBoundToTheEnd);
    return TakeBoundPointer(c, op, static_cast<u32>(p), structure, kAccessNone,
                            PLCompiler::ElementSizeOf(structure));
}

void RaiseCannotConvert(PLCompiler& c, PLClass* from, PLClass* to) {
    // A null class adds an empty name, and the error is still raised.
    SSystem::SString message(from ? from->GetName().GetText() : u"");
    message += u" を ";
    message += to ? to->GetName().GetText() : u"";
    message += u" へ変換できません";
    c.RaiseError(message);
}

void RaiseCannotCast(PLCompiler& c, PLClass* to) {
    SSystem::SString message(to ? to->GetName().GetText() : u"");
    message += u" へキャストできません";
    c.RaiseError(message);
}

}  // namespace Pellion::Expressions
