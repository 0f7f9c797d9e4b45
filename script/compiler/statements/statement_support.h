// Pieces the statement handlers share: loop bodies, conditions, scopes that
// end with their release code, and references to a variable.
#pragma once

#include "base/types.h"
#include "script/compiler/compiler.h"
#include "script/parse/code_stream.h"

namespace Pellion::StatementSupport {

// The body of a loop: the `{` group that follows, or else the rest of the
// statement (its extent found by skipping one statement).
PLCodeStream TakeBody(PLCodeStream& stream);

// Compiles an expression of the stream as a condition into a boolean
// register held by `condition`; answers the register to test (#zero after
// an error, so the code stays well formed while the statement's error is
// pending).
u32 CompileCondition(PLCompiler& compiler, PLCodeStream& stream, PLCompiler::Operand& condition);

// A condition read from the stream and the forward jump taken when it is
// false (the cache written back and cleared before it): answers the jump's
// end, for PatchJump; false once the compiler stopped. With `keepCache`
// the cache is written back only and keeps its registers for the code
// that follows, which only the jump's fall-through may reach.
bool CompileFalseJump(PLCompiler& compiler, PLCodeStream& stream, u32& jumpEnd,
                      bool keepCache = false);

// Makes `operand` a reference to the variable, with these modifiers.
void ReferVariable(PLCompiler& compiler, PLCompiler::Operand& operand,
                   PLCompiler::Variable* variable, u32 modifiers);

// A new scope, a loop scope when `isLoop`.
PLCompiler::Scope* OpenScope(PLCompiler& compiler, bool isLoop);
// Pops the innermost scope, emits the release of its variables and deletes
// it (no code once the compiler stopped).
void CloseScope(PLCompiler& compiler);

// Aims every jump that ends at one of the sites at the target.
void PatchSites(PLCompiler& compiler, const std::vector<u32>& sites, u32 target);

}  // namespace Pellion::StatementSupport
