// The pieces of the call compiler (call.cpp) that other call shapes share.
#pragma once

#include <functional>

#include "base/types.h"
#include "script/compiler/compiler.h"
#include "script/compiler/emit/module_maker.h"

namespace Pellion {

class PLFunctionObject;
class PLFunctionPrototype;

namespace Expressions {

// The call site of a direct call with `count` argument words, its `this`
// and arguments about to be pushed after the temporaries (what a fault
// that unwinds the callee releases).
ULCZerova2::ExecutableModuleMaker::CallSite CallSiteOfDirectCall(PLCompiler& c, u32 count);
// The call of a direct call, `this` and the arguments pushed: one level of
// the call depth, past the limit the script machine's decision; where that
// refuses the call, `onRefused` (when given) runs instead.
void EmitCountedCallOf(PLCompiler& c, ULCZerova2::ExecutableModuleMaker::CallSite& site,
                       const std::function<void()>& emitCall,
                       const std::function<void()>& onRefused = nullptr);
// After the call: the result in acc, an owned object of the class, into a
// new temporary of `result`; the arguments and this freed.
[[nodiscard]] bool TakeResultOfCall(PLCompiler& c, PLCompiler::OperandList& arguments,
                                    PLCompiler::Operand* thisOperand, PLCompiler::Operand& result,
                                    PLClass* cls);
// The index of the overload in the function's list.
u32 IndexOfOverload(PLFunctionObject* function, PLFunctionPrototype* prototype);

}  // namespace Expressions

}  // namespace Pellion
