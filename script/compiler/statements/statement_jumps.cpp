// break, continue and return: each leaves scopes early, so each emits the
// release code of the scopes it leaves before its jump or return path.
#include "script/compiler/compiler.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/expressions/expression_parts.h"
#include "script/compiler/expressions/pointer_parts.h"
#include "script/compiler/statements/statement_messages.h"
#include "script/core/context.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"

namespace Pellion {

namespace {

// Releases the variables of the scopes from the innermost out to the first
// loop scope and records a jump in that scope's break or continue list.
// Without a loop scope nothing is emitted and the message is raised.
void LeaveToLoop(PLCompiler& compiler, PLCodeStream& stream, bool isBreak,
                 const char16_t* message) {
    size_t loop = compiler.scopes.size();
    while (loop > 0 && !compiler.scopes[loop - 1]->isLoop)
        --loop;
    if (loop == 0) {
        compiler.RaiseError(message);
        return;
    }
    compiler.Flush();
    for (size_t i = compiler.scopes.size(); i >= loop; --i)
        compiler.ReleaseScopeVariables(compiler.scopes[i - 1]);
    PLCompiler::Scope* scope = compiler.scopes[loop - 1];
    const u32 site = compiler.module->EmitJump(0);
    (isBreak ? scope->breakSites : scope->continueSites).push_back(site);
    stream.SkipOptional(kOpSemicolon);
}

// Whether the return's cast of a number object to the declared class is
// the cast of objects (CompileCast's CastObject road): a class of objects
// other than "var", no structure, no typed pointer.
bool ReturnCastIsObjectCast(const PLCompiler& compiler) {
    PLClass* cls = compiler.function.returnClass;
    if (!cls || cls == compiler.GetCachedClass(kCacheVar) || Expressions::StructureClassOf(cls))
        return false;
    u8 pointer = 0;
    return compiler.ClassToValueType(cls, &pointer) == PLCompiler::kTypeObject && !pointer;
}

}  // namespace

void PLCompiler::CompileBreak(PLCodeStream& stream, u32) {
    LeaveToLoop(*this, stream, true, StatementMessages::kBreakOutsideLoop);
}

void PLCompiler::CompileContinue(PLCodeStream& stream, u32) {
    LeaveToLoop(*this, stream, false, StatementMessages::kContinueOutsideLoop);
}

void PLCompiler::CompileReturn(PLCodeStream& stream, u32) {
    const bool last = statementDepth == 1;
    if (stream.AtEnd() || stream.MatchOperator(kOpSemicolon)) {
        if (function.integerResult || function.pairResult) {
            stopped = 1;  // null is no integer, no number
            return;
        }
        Flush();
        module->EmitMove(ULCZerova2::Reg::kAcc, ULCZerova2::Reg::kZero);
        EmitReturnPath(ULCZerova2::Reg::kAcc);
        function.endsInReturn = last;
        return;
    }
    Operand value(this);
    bool ok = CompileExpression(value, stream, 0) && !stopped;
    bool castDone = false;
    if (ok)
        stream.SkipOptional(kOpSemicolon);
    if (function.pairResult) {
        if (ok && ReturnNumberPair(value))
            function.endsInReturn = last;
        FreeOperand(value);
        return;
    }
    if (ok && value.numberPair) {
        // No machine integer: the integer-result code stops; otherwise the
        // number goes back as an object of its own, cast to a declared
        // class of objects in the same call.
        if (function.integerResult) {
            stopped = 1;
            ok = false;
        } else if (ReturnCastIsObjectCast(*this)) {
            function.convertingReturn = true;
            ok = BoxNumberPair(value, function.returnClass);
            function.convertingReturn = false;
            castDone = true;
        } else {
            ok = BoxNumberPair(value);
        }
    }
    if (function.integerResult) {
        // The word the box would be made of goes back as it is; a cast to
        // "var" of a value in a register is the box alone.
        if (ok && function.returnClass && value.IsConstant())
            ok = CompileCast(value, function.returnClass, false);
        // A machine-integer variable goes back from its cache register
        // (the return path pushes it before anything else).
        PLClass* booleanClass = GetCachedClass(kCacheBoolean);
        const i32 cached = ok && !(booleanClass && value.valueClass == booleanClass)
                               ? Expressions::PinnedCacheRegister(*this, value)
                               : -1;
        if (cached >= 0) {
            Flush();
            EmitReturnPath(static_cast<u32>(cached));
            function.endsInReturn = last;
            FreeOperand(value);
            return;
        }
        ok = ok && LoadOperand(value, false);
        if (ok && !IsBoxedAsInteger(value)) {
            stopped = 1;
            ok = false;
        }
        if (ok) {
            Flush();
            EmitReturnPath(static_cast<u32>(value.reg));
            function.endsInReturn = last;
        }
        FreeOperand(value);
        return;
    }
    // The variables end with the function: no one else keeps what it
    // returns, cast or not.
    ++transientBoxes;
    if (ok && function.returnClass && !castDone) {
        function.convertingReturn = true;
        ok = CompileCast(value, function.returnClass, false);
        function.convertingReturn = false;
    }
    ok = ok && Box(value) && value.inRegister && value.reg >= 0;
    --transientBoxes;
    if (!ok) {
        FreeOperand(value);
        return;
    }
    const u32 result = static_cast<u32>(value.reg);
    if (value.ownedRegister < 0) {
        // The caller receives a reference of its own.
        EmitUnaryNativeCall(u"__npl_add_ref", result);
    } else if (value.ownedRegister != value.reg) {
        module->EmitMove(result, static_cast<u32>(value.ownedRegister));
        if (IsTemporary(value.ownedRegister))
            FreeTemporary(value.ownedRegister);
    }
    // The reference passes to the return value: the return path must not
    // release it with the live operands.
    value.ownedRegister = -1;
    Flush();
    EmitReturnPath(result);
    FreeOperand(value);
    function.endsInReturn = last;
}

}  // namespace Pellion
