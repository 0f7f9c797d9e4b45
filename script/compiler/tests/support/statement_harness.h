// Test support for the statement compiler: a script machine whose main
// context compiles function bodies given as text, the messages reported to
// the compiler's error listener, and the emitted code as a listing whose
// jump targets are labels.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/types.h"
#include "script/compiler/tests/support/compiler_test_support.h"

namespace statement_test {

struct CompiledBody {
    std::vector<std::string> errors;  // reported messages, UTF-8, in order
    bool stopped = false;
    u32 frameSize = 0;
    // One instruction a line; a line "Ln:" stands before each jump target
    // and jumps name their target as "Ln" (numbered in code order).
    std::string listing;
    // The native names of the syscalls, in code order.
    std::vector<std::string> syscalls;
};

// What running a compiled body on a VM context gave.
struct BodyRun {
    std::string error;  // why it did not run or what it raised; empty when fine
    u64 value = 0;      // the variable's word after the body
};

// How the function around a compiled body looks.
struct BodyOptions {
    Pellion::PLClass* returnClass = nullptr;  // declared return class, null: none
    std::string thisClass;                    // class of `this`, empty: none
    u32 functionFlags = 0;                    // PLCompiler::kFunctionConst
    bool constructor = false;                 // the body is the this class's constructor
    // Called on the tokenised body before it is compiled.
    std::function<void(Pellion::PLScript*)> prepare;
};

class StatementHarness {
public:
    StatementHarness();
    ~StatementHarness();
    StatementHarness(const StatementHarness&) = delete;
    StatementHarness& operator=(const StatementHarness&) = delete;

    // Runs a script in the machine first (functions, classes); false when
    // it does not parse or raises.
    bool RunSetup(const std::string& utf8Text);
    // Compiles the text as the body of a function with one open scope.
    CompiledBody Compile(const std::string& utf8Body, const BodyOptions& options = {});

    // Compiles the body (it must call no native), wraps it in a frame of
    // its own and runs it on a VM context; answers the named outermost
    // variable's value after the body fell off its end.
    BodyRun Run(const std::string& utf8Body, const std::string& variable);

    Pellion::PLContext* Context() { return world_.Context(); }

private:
    // Compiles into `maker`; with `runVariable`, the body gets a frame of
    // its own and ends by loading that variable into acc and returning.
    CompiledBody CompileInto(ULCZerova2::ExecutableModuleMaker& maker, const std::string& utf8Body,
                             const BodyOptions& options, const std::string* runVariable);

    compiler_test::ScriptWorld world_;
};

// The labelled listing of code bytes (see CompiledBody::listing); syscalls
// show the name of their import number from `natives`.
std::string LabelledListing(const unsigned char* code, u32 size,
                            const std::vector<std::string>& natives);

// The lines of the listing from the first line containing `from` (empty
// when no line does).
std::string ListingFrom(const std::string& listing, const std::string& from);
// How often the text occurs in the listing.
size_t CountOccurrences(const std::string& listing, const std::string& text);

}  // namespace statement_test
