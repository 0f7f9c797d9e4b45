// Pieces the typed-pointer parts of the expression compiler share: index
// scaling by the element size, bounded pointers into a range, and the
// operand shapes of pointer values and memory cells.
#pragma once

#include "base/types.h"
#include "script/compiler/expressions/expression_parts.h"

namespace Pellion {
class PLStructuredPointerClass;
}

namespace Pellion::Expressions {

// The structure class of a class, or null.
PLStructuredPointerClass* StructureClassOf(PLClass* cls);

// Scales an integer in r in place by the element size (shifts for 2, 4, 8
// and 16, a multiplication for other sizes, nothing for 1).
void ScaleIndex(PLCompiler& c, u32 r, u32 size);

// Makes the operand a memory cell of the value type at its base register
// plus the displacement (no code); a reference the operand owns stays.
void MakeMemoryCell(const PLCompiler& c, Operand& op, i32 type, i32 displacement);

// The scratch pair p holds a script pointer and a byte count: the pointer
// bounded to that count ("__npl_bound_pointer") becomes the operand's value
// and its owned reference, replacing what it owned; the operand is then a
// pointer of the class.
[[nodiscard]] bool TakeBoundPointer(PLCompiler& c, Operand& op, u32 p, PLClass* cls);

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

// r = r + bytes on the offset half, for any step.
[[nodiscard]] bool EmitPointerMove(PLCompiler& c, u32 r, i64 bytes);

// Loads a pointer into a temporary of its own that owns nothing, so that
// it can be changed in place (the owned reference stays with the operand).
[[nodiscard]] bool LoadPointerForUpdate(PLCompiler& c, Operand& op);

}  // namespace Pellion::Expressions
