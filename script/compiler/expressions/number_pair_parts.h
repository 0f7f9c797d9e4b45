// The number pair operations other expression files build on (their code
// is in number_pairs.cpp).
#pragma once

#include "base/types.h"
#include "script/compiler/compiler.h"

namespace Pellion::Expressions {

// The operand as a pair value in temporaries of its own (a pair variable
// read, a number or Integer constant, a machine integer or double).
[[nodiscard]] bool LoadPairValue(PLCompiler& c, PLCompiler::Operand& op);
// `+ - * /` or a comparison of two pairable operands, inline, with the
// interpreter's rules for each form; the result replaces left.
[[nodiscard]] bool EmitInlinePairOperation(PLCompiler& c, PLCompiler::Operand& left,
                                           PLCompiler::Operand& right, u32 op);

}  // namespace Pellion::Expressions
