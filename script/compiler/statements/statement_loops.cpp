// while, do and for loops. The loop body has a loop scope of its own whose
// break and continue lists collect the jumps that leave it; they are aimed
// once the exit and the continue point are known.
#include "script/compiler/compiler.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/statements/statement_messages.h"
#include "script/compiler/statements/statement_support.h"
#include "script/core/context.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"

namespace Pellion {

using namespace StatementSupport;

namespace {

// Compiles the body in a new loop scope, then pops the scope and emits the
// release of its variables. The scope is answered (the caller aims its
// jumps and deletes it), or null once the compiler stopped.
PLCompiler::Scope* CompileLoopBody(PLCompiler& compiler, PLCodeStream& body, u32 exitSite,
                                   bool hasExit) {
    PLCompiler::Scope* scope = OpenScope(compiler, true);
    if (hasExit)
        scope->breakSites.push_back(exitSite);
    compiler.CompileStatements(body);
    compiler.PopScope();
    if (compiler.stopped) {
        delete scope;
        return nullptr;
    }
    compiler.ReleaseScopeVariables(scope);
    compiler.Flush();
    return scope;
}

// Aims the loop's break jumps at the current position and its continue
// jumps at `continueTarget`, then deletes the scope.
void FinishLoop(PLCompiler& compiler, PLCompiler::Scope* scope, u32 continueTarget) {
    PatchSites(compiler, scope->breakSites, compiler.module->GetCodePosition());
    PatchSites(compiler, scope->continueSites, continueTarget);
    delete scope;
}

// An expression whose value is dropped (a for loop's init and step).
void CompileDiscarded(PLCompiler& compiler, PLCodeStream& stream) {
    PLCompiler::Operand value(&compiler);
    NBX_IGNORE_STATUS(compiler.CompileExpression(value, stream, 0),
                      "a failure leaves the compiler stopped or its error pending");
    compiler.FreeOperand(value);
}

}  // namespace

void PLCompiler::CompileWhile(PLCodeStream& stream, u32) {
    PLParenthesis* group = stream.MatchGroup(kBracketRound);
    if (!group) {
        RaiseError(StatementMessages::kWhileSyntax);
        return;
    }
    PLCodeStream body = TakeBody(stream);
    Flush();
    const u32 top = module->GetCodePosition();
    PLCodeStream head(group);
    u32 exit = 0;
    if (!CompileFalseJump(*this, head, exit))
        return;
    Scope* scope = CompileLoopBody(*this, body, exit, true);
    if (!scope)
        return;
    module->EmitJump(top);
    FinishLoop(*this, scope, top);
}

void PLCompiler::CompileDo(PLCodeStream& stream, u32) {
    PLCodeStream body = TakeBody(stream);
    if (!stream.MatchKeyword(kKeywordWhile)) {
        RaiseError(StatementMessages::kDoSyntax);
        return;
    }
    PLParenthesis* group = stream.MatchGroup(kBracketRound);
    if (!group) {
        RaiseError(StatementMessages::kDoCondition);
        return;
    }
    if (!stream.MatchOperator(kOpSemicolon)) {
        RaiseError(StatementMessages::kDoSemicolon);
        return;
    }
    Flush();
    const u32 top = module->GetCodePosition();
    Scope* scope = CompileLoopBody(*this, body, 0, false);
    if (!scope)
        return;
    const u32 continuePoint = module->GetCodePosition();
    Operand condition(this);
    PLCodeStream head(group);
    const u32 test = CompileCondition(*this, head, condition);
    if (stopped) {
        FreeOperand(condition);
        delete scope;
        return;
    }
    Flush();
    module->EmitConditionalJump(test, top);
    FreeOperand(condition);
    FinishLoop(*this, scope, continuePoint);
}

void PLCompiler::CompileFor(PLCodeStream& stream, u32) {
    PLParenthesis* group = stream.MatchGroup(kBracketRound);
    if (!group) {
        RaiseError(StatementMessages::kForSyntax);
        return;
    }
    PLCodeStream body = TakeBody(stream);
    PLCodeStream head(group);
    PLCode* second = head.Peek(1);
    if (group->GetChildren().GetLength() > 1 && second && second->GetKind() == kCodeSymbol &&
        NameOf(static_cast<PLCodeSymbol*>(second)->GetName()) == PLName(u"in")) {
        stopped = 1;  // for (name in value): left to the interpreter
        return;
    }
    Flush();
    OpenScope(*this, false);  // the init's variables
    if (PLClass* cls = context->ParseType(head)) {
        CompileDeclaration(head, 0, cls);
    } else if (!head.MatchOperator(kOpSemicolon)) {
        CompileDiscarded(*this, head);
        head.SkipOptional(kOpSemicolon);
    }
    if (stopped) {
        CloseScope(*this);
        return;
    }
    // The condition runs once before the body as its guard, and again after
    // each step, from the same tokens, before the jump back to the body: the
    // loop has one entry, at its body (the JIT maps the registers of such
    // loops), and a pass runs one jump. The step's code follows the body's.
    Flush();
    bool hasCondition = false;
    u32 firstExit = 0;
    PLCodeStream condition = head;
    if (!head.AtEnd() && !PLCodeStream::IsOperator(head.Peek(0), kOpSemicolon)) {
        if (!CompileFalseJump(*this, head, firstExit)) {
            CloseScope(*this);
            return;
        }
        hasCondition = true;
    }
    head.SkipOptional(kOpSemicolon);
    const u32 top = module->GetCodePosition();
    Scope* scope = CompileLoopBody(*this, body, firstExit, hasCondition);
    if (!scope) {
        CloseScope(*this);
        return;
    }
    const u32 step = module->GetCodePosition();
    if (!head.AtEnd())
        CompileDiscarded(*this, head);
    if (!stopped) {
        Flush();
        u32 exit = 0;
        if (hasCondition && CompileFalseJump(*this, condition, exit))
            scope->breakSites.push_back(exit);
    }
    if (stopped) {
        delete scope;
        CloseScope(*this);
        return;
    }
    module->EmitJump(top);
    FinishLoop(*this, scope, step);
    CloseScope(*this);
}

}  // namespace Pellion
