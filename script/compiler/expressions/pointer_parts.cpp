// Shared pieces of typed-pointer compilation: index scaling, bounded
// pointers and memory cells.
#include "script/compiler/expressions/pointer_parts.h"

#include <algorithm>
#include <cstdint>

#include "script/builtins/memory/structure_class.h"
#include "script/class/class.h"
#include "script/compiler/emit/module_maker.h"

namespace Pellion::Expressions {

namespace Reg = ULCZerova2::Reg;

PLStructuredPointerClass* StructureClassOf(PLClass* cls) {
    return cls && cls->IsKindOf(&PLStructuredPointerClass::classInfo)
               ? static_cast<PLStructuredPointerClass*>(cls)
               : nullptr;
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

void MakeMemoryCell(const PLCompiler& c, Operand& op, i32 type, i32 displacement) {
    op.isPointer = 0;
    op.isReference = 1;
    op.isVariable = 0;
    op.inRegister = 0;
    op.variable = nullptr;
    op.displacement = displacement;
    op.valueType = type;
    op.valueClass = ClassOfType(c, type);
}

bool TakeBoundPointer(PLCompiler& c, Operand& op, u32 p, PLClass* cls) {
    c.module->EmitPushRange(p, 2);
    c.EmitNativeCall(u"__npl_bound_pointer", 2);
    const i32 o = NewTemporary(c);
    if (o < 0)
        return false;
    c.module->EmitMove(static_cast<u32>(o), Reg::kAcc);
    // The old value register and owned reference go; the bounded pointer
    // is both value and owned reference.
    c.FreeOperand(op);
    op.reg = o;
    op.ownedRegister = o;
    op.ownedIsObject = 0;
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

// d = the offset half of s moved by `move`; an offset that leaves 0 to
// 0x7FFFFFFF becomes 0x80000000 (past the end of every range, so an access
// through it faults however far it went, and no displacement carries it
// into the handle half); the handle half of s goes back on top.
template <typename Move>
bool MoveOffset(PLCompiler& c, u32 d, u32 s, Move move) {
    const i32 h = c.AllocTemporary();
    const i32 t = h < 0 ? -1 : c.AllocTemporary();
    if (t < 0) {
        if (h >= 0)
            c.FreeTemporary(h);
        return false;
    }
    const u32 handle = static_cast<u32>(h);
    const u32 spill = static_cast<u32>(t);
    c.module->EmitMove(handle, s);
    c.module->Emit4(Op::kSrlImmediate, handle, handle, 32);
    c.module->Emit4(Op::kSllImmediate, handle, handle, 32);
    c.module->EmitMove(d, s);
    EmitRegisterOp(c, Op::kAnd, d, kMaskFFFFFFFF);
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
