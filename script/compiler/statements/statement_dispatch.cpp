// The statement loop and the statement table: a statement that begins with
// a keyword goes to the keyword's handler, any other is a declaration (when
// it begins with a type) or an expression statement.
#include "script/compiler/compiler.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/statements/statement_messages.h"
#include "script/core/context.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"

namespace Pellion {

namespace {

using Handler = void (PLCompiler::*)(PLCodeStream&, u32);

// One handler per keyword code.
constexpr Handler kStatementTable[kKeywordCount] = {
    &PLCompiler::CompileStop,                  // import
    &PLCompiler::CompileStop,                  // class
    &PLCompiler::CompileStop,                  // struct
    &PLCompiler::CompileStop,                  // function
    &PLCompiler::CompileReserved,              // extends
    &PLCompiler::CompileReserved,              // implements
    &PLCompiler::CompileFor,                   // for
    &PLCompiler::CompileWhile,                 // while
    &PLCompiler::CompileDo,                    // do
    &PLCompiler::CompileIf,                    // if
    &PLCompiler::CompileReserved,              // else
    &PLCompiler::CompileSwitch,                // switch
    &PLCompiler::CompileStrayCase,             // case
    &PLCompiler::CompileStrayDefault,          // default
    &PLCompiler::CompileBreak,                 // break
    &PLCompiler::CompileContinue,              // continue
    &PLCompiler::CompileStop,                  // try
    &PLCompiler::CompileReserved,              // catch
    &PLCompiler::CompileStop,                  // throw
    &PLCompiler::CompileReturn,                // return
    &PLCompiler::CompileStop,                  // with
    &PLCompiler::CompileStop,                  // synchronized
    &PLCompiler::CompileModifiers,             // static
    &PLCompiler::CompileModifiers,             // abstract
    &PLCompiler::CompileModifiers,             // native
    &PLCompiler::CompileModifiers,             // const
    &PLCompiler::CompileModifiers,             // public
    &PLCompiler::CompileModifiers,             // protected
    &PLCompiler::CompileModifiers,             // private
    &PLCompiler::CompilePrimitiveDeclaration,  // var
    &PLCompiler::CompilePrimitiveDeclaration,  // void
    &PLCompiler::CompilePrimitiveDeclaration,  // boolean
    &PLCompiler::CompilePrimitiveDeclaration,  // byte
    &PLCompiler::CompilePrimitiveDeclaration,  // short
    &PLCompiler::CompilePrimitiveDeclaration,  // char
    &PLCompiler::CompilePrimitiveDeclaration,  // int
    &PLCompiler::CompilePrimitiveDeclaration,  // long
    &PLCompiler::CompilePrimitiveDeclaration,  // float
    &PLCompiler::CompilePrimitiveDeclaration,  // double
    &PLCompiler::CompileKeywordExpression,     // this
    &PLCompiler::CompileKeywordExpression,     // super
    &PLCompiler::CompileStop,                  // extern
};

}  // namespace

void PLCompiler::CompileStatements(PLCodeStream& stream) {
    while (!stopped && !stream.AtEnd()) {
        const u32 before = stream.Position();
        CompileStatement(stream);
        // A token no rule takes (a stray operator after an error) is passed
        // over, so the loop always moves on.
        if (!stopped && stream.Position() == before)
            stream.Skip();
    }
}

void PLCompiler::CompileBlockOrStatement(PLCodeStream& stream) {
    if (PLParenthesis* block = stream.MatchGroup(kBracketCurly)) {
        PLCodeStream inner(block);
        CompileStatements(inner);
        return;
    }
    CompileStatement(stream);
}

void PLCompiler::CompileStatement(PLCodeStream& stream) {
    if (stopped)
        return;
    PLCode* token = stream.Peek(0);  // passes over statement markers
    if (!token)
        return;
    struct Depth {
        u32& depth;
        explicit Depth(u32& d) : depth(++d) {}
        ~Depth() { --depth; }
    } depth(statementDepth);
    if (statementDepth == 1)
        function.endsInReturn = false;
    sourceIndex = token->GetPosition();
    context->SetCurrentIndex(sourceIndex);
    module->AddSourcePosition(module->GetCodePosition(), sourceNode, sourceIndex);
    if (token->GetKind() == kCodeControl) {
        stream.Skip();
        DispatchKeyword(stream, static_cast<PLCodeControl*>(token)->GetKeyword());
    } else if (PLClass* cls = context->ParseType(stream)) {
        // An error of the type's own parse is a report of its own.
        ReportPendingError();
        CompileDeclaration(stream, 0, cls);
    } else if (!stream.MatchOperator(kOpSemicolon)) {
        Operand value(this);
        // An element or field reached only to be dropped is reached all the
        // same: the interpreter refuses a bad one.
        if (CompileExpression(value, stream, 0) && value.isReference && !value.isVariable &&
            value.accessKind)
            NBX_IGNORE_STATUS(LoadOperand(value, true),
                              "a failure leaves the compiler stopped or its error pending");
        FreeOperand(value);
        stream.SkipOptional(kOpSemicolon);
    }
    FreePendingThis();
    ResetTemporaries();
    ReportPendingError();
}

void PLCompiler::DispatchKeyword(PLCodeStream& stream, u32 code) {
    if (code >= kKeywordCount)
        return;
    const Handler handler = kStatementTable[code];
    (this->*handler)(stream, code);
}

void PLCompiler::CompileStop(PLCodeStream&, u32) {
    stopped = 1;
}

void PLCompiler::CompileReserved(PLCodeStream&, u32) {
    RaiseError(StatementMessages::kReservedWord);
}

void PLCompiler::CompileStrayCase(PLCodeStream& stream, u32) {
    stream.FindColonBeforeSemicolon();
}

void PLCompiler::CompileStrayDefault(PLCodeStream& stream, u32) {
    stream.SkipOptional(kOpColon);
}

void PLCompiler::CompileKeywordExpression(PLCodeStream& stream, u32) {
    // The keyword is read again as the start of the expression.
    stream.SetPosition(stream.Position() - 1);
    Operand value(this);
    NBX_IGNORE_STATUS(CompileExpression(value, stream, 0),
                      "a failure leaves the compiler stopped or its error pending");
    FreeOperand(value);
    stream.SkipOptional(kOpSemicolon);
}

}  // namespace Pellion
