// Declarations of local variables, with and without modifiers.
#include "script/compiler/compiler.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/statements/statement_messages.h"
#include "script/compiler/statements/statement_support.h"
#include "script/core/context.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"

namespace Pellion {

namespace {

bool IsModifierKeyword(u32 code) {
    return code >= kKeywordSynchronized && code <= kKeywordPrivate;
}

// The modifier word after one more modifier keyword.
u32 ApplyModifier(u32 flags, u32 code) {
    switch (code) {
        case kKeywordSynchronized:
            return flags | PLCompiler::kModifierSynchronized;
        case kKeywordStatic:
            return flags | PLCompiler::kModifierStatic;
        case kKeywordAbstract:
            return flags | PLCompiler::kModifierAbstract;
        case kKeywordNative:
            return flags | PLCompiler::kModifierNative;
        case kKeywordConst:
            return flags | PLCompiler::kModifierConst;
        case kKeywordPublic:
            return flags & ~PLCompiler::kAccessMask;
        case kKeywordProtected:
            return (flags & ~PLCompiler::kAccessMask) | PLCompiler::kAccessProtected;
        case kKeywordPrivate:
            return (flags & ~PLCompiler::kAccessMask) | PLCompiler::kAccessPrivate;
        default:
            return flags;
    }
}

// A declaration whose type is the keyword `var`, `void` or boolean ..
// double (with `[]` suffixes).
void DeclareWithKeyword(PLCompiler& compiler, PLCodeStream& stream, u32 code, u32 modifiers) {
    PLClass* cls = nullptr;
    if (code == kKeywordVar) {
        cls = compiler.GetCachedClass(kCacheVar);
    } else if (code != kKeywordVoid) {
        // boolean .. double sit in the class cache in keyword order.
        cls = compiler.GetCachedClass(kCacheBoolean + (code - kKeywordBoolean));
        if (!cls) {
            // A context without the class: left to the interpreter.
            compiler.stopped = 1;
            return;
        }
        cls = compiler.context->ParseArraySuffix(stream, cls);
    }
    compiler.CompileDeclaration(stream, modifiers, cls);
}

}  // namespace

void PLCompiler::CompilePrimitiveDeclaration(PLCodeStream& stream, u32 code) {
    DeclareWithKeyword(*this, stream, code, 0);
}

void PLCompiler::CompileModifiers(PLCodeStream& stream, u32 code) {
    u32 flags = 0;
    for (;;) {
        flags = ApplyModifier(flags, code);
        PLCode* token = stream.Peek(0);
        if (!token)
            return;  // the statement ends after its modifiers
        if (token->GetKind() == kCodeControl) {
            const u32 next = static_cast<PLCodeControl*>(token)->GetKeyword();
            stream.Skip();
            if (IsModifierKeyword(next)) {
                code = next;
                continue;
            }
            if (next >= kKeywordVar && next <= kKeywordDouble) {
                DeclareWithKeyword(*this, stream, next, flags);
                return;
            }
            // Any other keyword runs its own handler; the modifiers drop.
            DispatchKeyword(stream, next);
            return;
        }
        if (PLClass* cls = context->ParseType(stream)) {
            CompileDeclaration(stream, flags, cls);
            return;
        }
        RaiseError(StatementMessages::kInvalidModifier);
        return;
    }
}

void PLCompiler::CompileDeclaration(PLCodeStream& stream, u32 modifiers, PLClass* cls) {
    auto* name = static_cast<PLCodeSymbol*>(stream.MatchSymbol(nullptr));
    if (!name) {
        RaiseError(StatementMessages::kMissingName);
        return;
    }
    if (PLCodeStream::IsGroup(stream.Peek(0), kBracketRound)) {
        stopped = 1;  // a function definition: not compiled
        return;
    }
    if (!cls) {
        RaiseError(StatementMessages::kVoidVariable);
        return;
    }
    for (;;) {
        // A number of its own that never leaves: its form and value alone.
        const bool pair = numberPairs && IsNumberClass(cls) && !(modifiers & kModifierConst);
        Variable* variable = DeclareVariable(name->GetName(), cls, pair, name->GetPosition());
        if (!variable || HasPendingError())
            return;
        variable->modifiers = modifiers;
        if (modifiers & kModifierStatic) {
            RaiseError(StatementMessages::kStaticLocal);
            return;
        }
        if ((modifiers & kModifierConst) && (IsNumberClass(cls) || variable->integerObject)) {
            // The interpreter's const number carries the const bit on the
            // number itself, seen wherever the number goes: left to it (an
            // integer object alike).
            stopped = 1;
            return;
        }
        InitializeVariable(variable);
        if (stream.MatchOperator(kOpAssign)) {
            Operand value(this);
            bool ok = CompileExpression(value, stream, 1);
            if (ok) {
                // The declaration's own initialiser may fill a const variable.
                Operand target(this);
                StatementSupport::ReferVariable(*this, target, variable,
                                                modifiers & ~kModifierConst);
                ok = CompileAssign(target, value);
                FreeOperand(target);
            }
            FreeOperand(value);
            if (!ok)
                return;
        } else if (!IsNumberClass(cls) && !variable->integerObject) {
            CacheStore(variable, ULCZerova2::Reg::kZero);
        }
        if (stream.MatchOperator(kOpComma)) {
            name = static_cast<PLCodeSymbol*>(stream.MatchSymbol(nullptr));
            if (!name) {
                RaiseError(StatementMessages::kNameAfterComma);
                return;
            }
            continue;
        }
        if (stream.AtEnd() || stream.MatchOperator(kOpSemicolon))
            return;
        RaiseError(StatementMessages::kMissingComma);
        return;
    }
}

}  // namespace Pellion
