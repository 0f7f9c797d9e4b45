// Pieces the typed-pointer parts of the expression compiler share: index
// scaling by the element size, bounded pointers into a range, and the
// operand shapes of pointer values and memory cells.
#pragma once

#include "base/types.h"
#include "script/compiler/expressions/expression_parts.h"
#include "script/compiler/runtime/pointer_refusals.h"

namespace Pellion {
class PLStructuredPointerClass;
}

namespace Pellion::Expressions {

// The structure class of a class, or null.
PLStructuredPointerClass* StructureClassOf(PLClass* cls);

// Whether the class is the byte pointer class (element code 0, no
// structure): the interpreter lets such a pointer take over the element
// type of another typed pointer, which compiled pointers do not carry.
bool IsBytePointerClass(PLClass* cls);
// Whether values of the class are typed pointers of another element type
// than bytes (structures, which a byte pointer views as bytes, are not).
bool HasOtherElements(PLClass* cls);

// Scales an integer in r in place by the element size (shifts for 2, 4, 8
// and 16, a multiplication for other sizes, nothing for 1).
void ScaleIndex(PLCompiler& c, u32 r, u32 size);

// Makes the operand a memory cell of the value type at its base register
// plus the displacement (no code); a reference the operand owns stays.
// `access` tells what the cell is to the script (PointerAccess).
void MakeMemoryCell(const PLCompiler& c, Operand& op, i32 type, i32 displacement, u32 access);

// The scratch pair p holds a script pointer and a byte count: the pointer
// bounded to that count becomes the operand's value and its owned
// reference, replacing what it owned; the operand is then a pointer of the
// class. The pointer must hold `need` bytes (at least the count) as the
// interpreter requires of an access of the kind (PointerAccess); one that
// does not raises its message and leaves the function.
[[nodiscard]] bool TakeBoundPointer(PLCompiler& c, Operand& op, u32 p, PLClass* cls, u32 access,
                                    u32 need);

// Pointer arithmetic on the offset half only: d = s + bytes, r = r + step
// or r = r - step (opcode kAdd or kSub). The mapper handle of the high
// half stays, so no step ever names another mapper (whose memory or count
// the code would then reach); an offset moved out of 0 to 0x7FFFFFFF
// (buffers hold at most 256 MiB) becomes 0x80000000, past the end of every
// range. Two temporaries are
// used for the while; false when none is left.
[[nodiscard]] bool EmitPointerAddImmediate(PLCompiler& c, u32 d, u32 s, i32 bytes);
[[nodiscard]] bool EmitPointerStep(PLCompiler& c, u32 opcode, u32 r, u32 step);

// The largest displacement a pointer operand carries: buffers hold at most
// 256 MiB, so an offset in range plus such a displacement, or the offset
// of a pointer moved out of its range (0x80000000) plus one, never passes
// into the handle half.
inline constexpr i64 kMaxPointerDisplacement = i64{1} << 30;

// The byte step of k elements, kept within +-2^40 (any step that large
// leaves every range anyway).
i64 StepBytes(i64 k, i64 size);

// `--` of a pointer in r: the offset moves back by one element, but not
// below 0 (an offset under one element becomes 0), as the interpreter
// moves a window back.
[[nodiscard]] bool EmitPointerDecrement(PLCompiler& c, u32 r, u32 size);

// r = r + bytes on the offset half, for any step.
[[nodiscard]] bool EmitPointerMove(PLCompiler& c, u32 r, i64 bytes);

// Checks of a pointer moved by `+`, `-`, `+=` or `-=` (op), as the
// interpreter refuses a move out of the pointer's range. Before the move:
// a negative count of elements (the constant k, or the step operand's
// register) is refused. After it: the moved pointer at base + displacement
// must lie in its range, which a byte probe tells (the byte before it for
// forward steps, the byte at it for backward ones); a step register of 0
// skips the probe. Nothing with bound checks off.
[[nodiscard]] bool EmitStepSignCheck(PLCompiler& c, const Operand& step, i64 k, u32 op);
[[nodiscard]] bool EmitStepProbe(PLCompiler& c, u32 base, i32 displacement, u32 op,
                                 i32 stepRegister);

// Loads a pointer into a temporary of its own that owns nothing, so that
// it can be changed in place (the owned reference stays with the operand).
[[nodiscard]] bool LoadPointerForUpdate(PLCompiler& c, Operand& op);

}  // namespace Pellion::Expressions
