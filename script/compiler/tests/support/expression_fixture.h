// A script world and a compiler for tests of the expression compiler:
// expressions are tokenised, compiled into a function frame of local
// variables, listed with the disassembler and, when their code calls no
// runtime native, run on a test machine.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/parse/parser_error.h"
#include "script/compiler/compiler.h"
#include "script/compiler/emit/module_maker.h"
#include "script/machine/virtual_machine.h"
#include "script/parse/code.h"

namespace Pellion::Testing {

class ExpressionFixture {
public:
    ExpressionFixture();
    ~ExpressionFixture();
    ExpressionFixture(const ExpressionFixture&) = delete;
    ExpressionFixture& operator=(const ExpressionFixture&) = delete;

    // A local variable of the named class (a class name or a primitive
    // keyword), initialised as a declaration does.
    PLCompiler::Variable* Declare(const char16_t* name, const char16_t* className);
    // A plain slot holding a machine double: what the code makes of a
    // double memory cell or a Math result (a variable of a number class is
    // the script's number object).
    PLCompiler::Variable* DeclareMachineReal(const char16_t* name);
    // Stores a value into a plain variable's slot (integer bits or a
    // double's bits), as code of the function.
    void SetInteger(PLCompiler::Variable* v, i64 value);
    void SetReal(PLCompiler::Variable* v, double value);
    // Stores a word into a linked variable's owned-reference word.
    void SetOwned(PLCompiler::Variable* v, u64 value);

    // Compiles the text (one expression) into result; false when it
    // failed. The code position before it is kept for Listing.
    bool Compile(const std::u16string& text, PLCompiler::Operand& result);
    // The instructions emitted by the last Compile, one a line.
    std::string Listing() const;
    // The native names the code calls, in the order of its syscalls, with
    // kExceptionCheck for each test of the pending-exception register.
    std::vector<std::string> NativesCalled() const;
    // What NativesCalled lists for the test of a pending exception.
    static constexpr const char* kExceptionCheck = "exception check";
    // The pending error's message (UTF-8), "" when none.
    std::string Error() const;

    // Ends the function with the result's value in acc and runs it on a
    // test machine; false when the run did not end normally.
    bool Run(PLCompiler::Operand& result, u64* value);

    PLClass* Class(const char16_t* name);
    // Runs script text in the machine (class declarations for the tests).
    bool RunScript(const char16_t* text);

    PLVirtualMachine machine;
    PLContext* context = nullptr;
    ULCZerova2::ExecutableModuleMaker module;
    std::unique_ptr<PLCompiler> compiler;
    SSystem::SParserErrorTracer errors;

private:
    std::vector<std::unique_ptr<PLScript>> scripts_;
    u32 frameImmediate_ = 0;  // offset of the prologue's add.sp immediate
    u32 listingStart_ = 0;
    // Declaration keys of the variables, one each, as a body's are.
    u32 declarations_ = 0;
};

}  // namespace Pellion::Testing
