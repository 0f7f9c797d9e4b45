/*
 * Shared steps of the statement compilers: cutting out a body, testing a condition, opening and
 * closing scopes, and aiming jumps. A forward jump is emitted before its target is known, so its
 * site is handed back and patched later. Failures are read from the compiler's stopped flag.
 */
#include "script/compiler/statements/statement_support.h"

#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/expression_parts.h"

namespace Pellion::StatementSupport {

PLCodeStream TakeBody(PLCodeStream& stream) {
    if (PLParenthesis* block = stream.MatchGroup(kBracketCurly))
        return PLCodeStream(block);
    // Without braces the body is a window over the same tokens, and the outer stream already
    // stands behind it.
    const u32 start = stream.Position();
    stream.SkipStatement();
    return PLCodeStream(stream, start, stream.Position());
}

u32 CompileCondition(PLCompiler& compiler, PLCodeStream& stream, PLCompiler::Operand& condition) {
    // A failure that does not stop the compiler yields the zero register, so callers check
    // stopped, not the result.
    if (!compiler.CompileExpression(condition, stream, 0) || compiler.stopped ||
        !compiler.ToBoolean(condition) || !condition.inRegister || condition.reg < 0)
        return ULCZerova2::Reg::kZero;
    return static_cast<u32>(condition.reg);
}

bool CompileFalseJump(PLCompiler& compiler, PLCodeStream& stream, u32& jumpEnd, bool keepCache) {
    PLCompiler::Operand condition(&compiler);
    const u32 test = CompileCondition(compiler, stream, condition);
    if (compiler.stopped) {
        compiler.FreeOperand(condition);
        return false;
    }
    if (keepCache)
        compiler.CacheFlush(true);
    else
        compiler.Flush();
    // The operand is freed only after the jump, which still reads its register.
    jumpEnd = compiler.module->EmitForwardConditionalNotJump(test);
    compiler.FreeOperand(condition);
    return true;
}

void ReferVariable(PLCompiler& compiler, PLCompiler::Operand& operand,
                   PLCompiler::Variable* variable, u32 modifiers) {
    Expressions::MakeVariableReference(compiler, operand, variable);
    operand.attributes = modifiers;
}

PLCompiler::Scope* OpenScope(PLCompiler& compiler, bool isLoop) {
    PLCompiler::Scope* scope = compiler.PushScope();
    scope->isLoop = isLoop ? 1 : 0;
    return scope;
}

void CloseScope(PLCompiler& compiler) {
    PLCompiler::Scope* scope = compiler.PopScope();
    // A stopped compiler emits no release code, but the popped scope is still deleted.
    if (scope && !compiler.stopped)
        compiler.ReleaseScopeVariables(scope);
    delete scope;
}

void PatchSites(PLCompiler& compiler, const std::vector<u32>& sites, u32 target) {
    for (u32 site : sites)
        compiler.module->PatchJump(site, target);
}

}  // namespace Pellion::StatementSupport
