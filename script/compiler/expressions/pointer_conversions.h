// Conversions of typed-pointer and structure values that assignments,
// casts and `new` share: the pointer value in a register of its own, the
// displacement of a structure inside another, and the conversion messages.
#pragma once

#include "base/types.h"
#include "script/compiler/expressions/expression_parts.h"

namespace Pellion {
class PLClass;
}

namespace Pellion::Expressions {

// Loads and unboxes the operand. A pointer ends in a temporary that is not
// its owned register, with its displacement added in, so code may change
// the value freely.
[[nodiscard]] bool LoadPointerValue(PLCompiler& c, Operand& op);

// r moves k bytes forward unless it is null (a null pointer stays null);
// the offset half moves as pointer arithmetic moves it. False when no
// temporary is left.
[[nodiscard]] bool EmitStructureUpCast(PLCompiler& c, u32 r, i32 k);
// r moves k bytes back; the result is null when r is null or its offset
// inside its mapping is below k, so a pointer never leaves its mapping.
void EmitStructureDownCast(PLCompiler& c, u32 r, i32 k);

// A cast of the structure pointer in the operand (loaded with
// LoadPointerValue) from its structure to another `shift` bytes on (an
// up-cast to a base) or back (a negative shift, a down-cast from a base),
// as the interpreter casts: a value that does not hold its whole structure,
// or a down-cast without the target's room, gives null; the result views
// the target structure alone. Bound checks off: the offset moves only.
[[nodiscard]] bool CastStructurePointer(PLCompiler& c, Operand& op, PLClass* from, PLClass* to,
                                        i64 shift);

// The structure pointer in the operand as an assignment to a variable of
// its own class takes it: its whole window from the pointer on, or null
// when that is shorter than the structure.
[[nodiscard]] bool KeepWholeStructure(PLCompiler& c, Operand& op, PLClass* structure);

// from + " を " + to + " へ変換できません".
void RaiseCannotConvert(PLCompiler& c, PLClass* from, PLClass* to);
// to + " へキャストできません".
void RaiseCannotCast(PLCompiler& c, PLClass* to);

}  // namespace Pellion::Expressions
