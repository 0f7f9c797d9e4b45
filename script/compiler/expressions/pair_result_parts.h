// Number results handed back as pairs by pair-result code (their code is
// in pair_results.cpp).
#pragma once

#include "base/types.h"
#include "script/compiler/compiler.h"

namespace Pellion {

class PLClass;

namespace Expressions {

// After a call that may have entered pair-result code: acc and
// kResultForm (3 where the call ran through the script machine and acc is
// the result object it owns) into a pair value of `result` that may be an
// object, the arguments and this freed, the exception checked. Unless
// `keep`, the result is then boxed (BoxMaybeObjectPair).
[[nodiscard]] bool TakePairResult(PLCompiler& c, PLCompiler::OperandList& arguments,
                                  PLCompiler::Operand* thisOperand, PLCompiler::Operand& result,
                                  PLClass* cls, bool keep);
// A pair value that may be an object as an owned object of the class: a
// number made of the pair, or the object itself.
[[nodiscard]] bool BoxMaybeObjectPair(PLCompiler& c, PLCompiler::Operand& op, PLClass* cls);

}  // namespace Expressions

}  // namespace Pellion
