// if and switch statements. Every jump and every label is reached with the
// register cache written back and cleared, so no block relies on registers
// cached by another; the code right after an if's condition, which only
// the condition's fall-through reaches, keeps the cache as it was, and so
// does the code where only the condition's jump arrives (an else branch,
// or what follows an if whose branch is one return statement).
#include <vector>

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

// One branch of an if statement in a scope of its own. False once stopped.
bool CompileBranch(PLCompiler& compiler, PLCodeStream& stream) {
    OpenScope(compiler, false);
    compiler.CompileBlockOrStatement(stream);
    CloseScope(compiler);
    if (compiler.stopped)
        return false;
    compiler.Flush();
    return true;
}

// A case label: the code position of its statements and the tokens of its
// value, [start, end) of the block.
struct CaseLabel {
    u32 label;
    u32 start;
    u32 end;
};

}  // namespace

void PLCompiler::CompileIf(PLCodeStream& stream, u32) {
    PLParenthesis* group = stream.MatchGroup(kBracketRound);
    if (!group) {
        RaiseError(StatementMessages::kIfCondition);
        return;
    }
    PLCodeStream head(group);
    u32 toElse = 0;
    // The branch is entered only from the condition: it keeps the cache.
    if (!CompileFalseJump(*this, head, toElse, true))
        return;
    // The cache as the jump leaves it (written back, every entry kept):
    // where only the jump arrives, the code starts from it.
    CacheState atJump;
    SaveCacheState(atJump);
    const bool branchReturns = PLCodeStream::IsKeyword(stream.Peek(0), kKeywordReturn);
    const u32 returnsBefore = returnPaths;
    if (!CompileBranch(*this, stream))
        return;
    if (!stream.MatchKeyword(kKeywordElse)) {
        module->PatchJump(toElse, module->GetCodePosition());
        // A branch that is one return statement never falls through.
        if (branchReturns && returnPaths != returnsBefore)
            RestoreCacheEntries(atJump);
        return;
    }
    const u32 toEnd = module->EmitJump(0);
    module->PatchJump(toElse, module->GetCodePosition());
    RestoreCacheEntries(atJump);
    if (!CompileBranch(*this, stream))
        return;
    module->PatchJump(toEnd, module->GetCodePosition());
}

// The selector is evaluated once, before the block, into a hidden variable
// of a scope around the switch; the case values are compared with it in
// order after the block. Its reference is released where every way out of
// the switch meets (a return path releases it with every open scope).
void PLCompiler::CompileSwitch(PLCodeStream& stream, u32) {
    PLParenthesis* group = stream.MatchGroup(kBracketRound);
    if (!group) {
        RaiseError(StatementMessages::kSwitchSelector);
        return;
    }
    PLParenthesis* block = stream.MatchGroup(kBracketCurly);
    if (!block) {
        RaiseError(StatementMessages::kSwitchBlock);
        return;
    }
    Flush();
    OpenScope(*this, false);
    Variable* selector = nullptr;
    {
        Operand value(this);
        PLCodeStream head(group);
        bool ok = CompileExpression(value, head, 0) && !stopped;
        if (ok) {
            // Objects go to an object slot as they are; pointers keep their
            // class; an integer is kept whole (the result of arithmetic is a
            // 64-bit integer in the interpreter, whatever its type here).
            PLClass* slotClass = value.IsObject() ? nullptr : value.valueClass;
            if (!value.isPointer && value.valueType >= kTypeInt8 && value.valueType <= kTypeInt64 &&
                slotClass != GetCachedClass(kCacheBoolean))
                slotClass = GetCachedClass(kCacheLong);
            selector = DeclareVariable(SSystem::SString(u""), slotClass);
            InitializeVariable(selector);
            Operand target(this);
            ReferVariable(*this, target, selector, 0);
            ok = CompileAssign(target, value);
            FreeOperand(target);
        }
        FreeOperand(value);
        if (!ok)
            selector = nullptr;
    }
    if (stopped) {
        CloseScope(*this);
        return;
    }
    Flush();
    const u32 toDispatch = module->EmitJump(0);
    Scope* scope = OpenScope(*this, true);

    std::vector<CaseLabel> cases;
    bool hasDefault = false;
    u32 defaultLabel = 0;
    PLCodeStream walk(block);
    while (!stopped && !walk.AtEnd()) {
        if (walk.MatchKeyword(kKeywordCase)) {
            if (!scope->variables.empty()) {
                RaiseError(StatementMessages::kCaseAfterVariable);
                break;
            }
            Flush();
            const u32 start = walk.Position();
            if (!walk.FindColonBeforeSemicolon()) {
                stopped = 1;  // a label without its colon: left to the interpreter
                break;
            }
            cases.push_back({module->GetCodePosition(), start, walk.Position() - 1});
            continue;
        }
        if (PLCodeStream::IsKeyword(walk.Peek(0), kKeywordDefault) &&
            PLCodeStream::IsOperator(walk.Peek(1), kOpColon)) {
            if (!scope->variables.empty()) {
                RaiseError(StatementMessages::kDefaultAfterVariable);
                break;
            }
            walk.Skip();
            walk.Skip();
            Flush();
            defaultLabel = module->GetCodePosition();
            hasDefault = true;
            continue;
        }
        const u32 before = walk.Position();
        CompileStatement(walk);
        if (!stopped && walk.Position() == before)
            walk.Skip();
    }
    if (stopped) {
        delete PopScope();
        CloseScope(*this);
        return;
    }
    PopScope();
    ReleaseScopeVariables(scope);
    Flush();
    const u32 toEnd = module->EmitJump(0);
    module->PatchJump(toDispatch, module->GetCodePosition());

    PLCodeStream labels(block);
    for (const CaseLabel& label : cases) {
        if (stopped || !selector)
            break;
        Operand left(this);
        ReferVariable(*this, left, selector, 0);
        Operand right(this);
        PLCodeStream value(labels, label.start, label.end);
        bool ok =
            CompileExpression(right, value, 0) && !stopped && CompileBinary(left, right, kOpEqual);
        FreeOperand(right);
        ok = ok && ToBoolean(left) && left.inRegister && left.reg >= 0;
        CacheFlush(true);
        module->EmitConditionalJump(ok ? static_cast<u32>(left.reg) : ULCZerova2::Reg::kZero,
                                    label.label);
        FreeOperand(left);
    }
    Flush();
    if (hasDefault)
        module->EmitJump(defaultLabel);
    const u32 end = module->GetCodePosition();
    module->PatchJump(toEnd, end);
    PatchSites(*this, scope->breakSites, end);
    if (!scope->continueSites.empty())
        RaiseError(StatementMessages::kContinueInSwitch);
    delete scope;
    CloseScope(*this);  // the selector's slot
}

}  // namespace Pellion
