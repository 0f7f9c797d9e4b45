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
// the code would then reach); an offset moved out of 0 to 0xFFFFFFFF
// becomes 0xFFFFFFFF, past the end of every range. Two temporaries are
// used for the while; false when none is left.
[[nodiscard]] bool EmitPointerAddImmediate(PLCompiler& c, u32 d, u32 s, i32 bytes);
[[nodiscard]] bool EmitPointerStep(PLCompiler& c, u32 opcode, u32 r, u32 step);

// Loads a pointer into a temporary of its own that owns nothing, so that
// it can be changed in place (the owned reference stays with the operand).
[[nodiscard]] bool LoadPointerForUpdate(PLCompiler& c, Operand& op);

}  // namespace Pellion::Expressions
