// Test support: runs script text in a fresh machine and reads back globals,
// the uncaught exception and its position.
#pragma once

#include <string>
#include <vector>

#include "script/machine/virtual_machine.h"

namespace script_test {

struct ScriptOutcome {
    bool parsed = false;
    std::string exception;       // message of the uncaught exception, UTF-8
    std::string exceptionClass;  // its class name
    int exceptionLine = 0;
    std::vector<std::string> parseErrors;  // "line:column: message"
};

// A machine initialised with the given flags, terminated when destroyed.
class ScriptMachine {
public:
    explicit ScriptMachine(unsigned flags = 0);
    ~ScriptMachine();
    ScriptMachine(const ScriptMachine&) = delete;
    ScriptMachine& operator=(const ScriptMachine&) = delete;

    Pellion::PLVirtualMachine& Machine() { return machine_; }
    Pellion::PLContext* Context() { return machine_.GetMainContext(); }

    // Runs the text as a script (file name "test") in the main context.
    ScriptOutcome Run(const std::string& utf8Text);
    // The text form of a global, "undefined" when there is none.
    std::string Global(const std::string& name);
    // Evaluates one expression and answers its text, or "!" + the message
    // of the exception it raised.
    std::string Eval(const std::string& expression);

private:
    Pellion::PLVirtualMachine machine_;
};

// One row of a script table: a script run first (may be empty), then an
// expression and its expected text ("!" and the message when it raises).
struct ScriptCase {
    const char* setup;
    const char* expression;
    const char* result;
};

// Runs the rows in order in one machine; a setup that fails stops the
// table.
void ExpectScriptCases(ScriptMachine& machine, const ScriptCase* cases, size_t count);
template <size_t N>
void ExpectScriptCases(ScriptMachine& machine, const ScriptCase (&cases)[N]) {
    ExpectScriptCases(machine, cases, N);
}

// Calls the class's method without arguments with `self` as this and
// answers the message of what it raised ("" when nothing; the exception is
// cleared), followed by " (and a value)" when the call also returned one:
// how the this-checks of engine-backed classes are tested.
std::string RaisedByCall(ScriptMachine& machine, Pellion::PLObject* self, const char16_t* className,
                         const char16_t* method);

std::u16string Utf16(const std::string& utf8);
std::string Utf8(const char16_t* text, size_t length);
std::string Utf8(const SSystem::SString& text);
// The text as a script string literal: quoted, with backslashes and quotes
// escaped (a Windows path keeps its separators).
std::string ScriptLiteral(const std::u16string& text);

}  // namespace script_test
