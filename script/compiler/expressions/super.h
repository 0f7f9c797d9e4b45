// super(...) in a constructor: the super class's constructor called on the
// object being constructed.
#pragma once

#include "script/compiler/compiler.h"

namespace Pellion {

class PLClass;
class PLCodeStream;

namespace Expressions {

// The `(` group after `super` is next in the stream; the operand receives
// the constructor's result.
[[nodiscard]] bool CompileSuperConstructorCall(PLCompiler& c, PLCompiler::Operand& operand,
                                               PLCodeStream& stream, PLClass* superClass);

}  // namespace Expressions
}  // namespace Pellion
