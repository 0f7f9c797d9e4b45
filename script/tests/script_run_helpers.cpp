/*
 * Drives the script machine for tests and turns what comes back into plain UTF-8 strings. Text
 * goes in through Utf16 and comes out through Utf8. A caller builds a ScriptMachine, calls Run to
 * define things, then reads results with Global, Eval or RaisedByCall. These share the main
 * context, so definitions carry over from one call to the next. Run, Eval and RaisedByCall clear
 * the pending exception before they return, which keeps one call's failure out of the next.
 */
#include "script/tests/script_run_helpers.h"

#include <gtest/gtest.h>

#include "base/encoding/encoding.h"
#include "runtime/object/runtime_startup.h"
#include "script/class/class.h"
#include "script/core/context.h"

namespace script_test {

std::u16string Utf16(const std::string& utf8) {
    // A UTF-8 byte never yields more than one UTF-16 unit (four bytes give two), so the byte count
    // plus one spare unit is room enough.
    std::u16string wide(utf8.size() + 1, u'\0');
    const int n = nbxUTF8ToUTF16(utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                                 static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return wide;
}

std::string Utf8(const char16_t* text, size_t length) {
    // A unit needs at most three bytes, and a surrogate pair takes four for two units. Two units
    // get 2 * 3 + 4 = 10 bytes.
    std::string bytes(length * 3 + 4, '\0');
    const int n = nbxUTF16ToUTF8(text, static_cast<int>(length), bytes.data(),
                                 static_cast<int>(bytes.size()));
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
}

std::string Utf8(const SSystem::SString& text) {
    return Utf8(text.GetText(), text.GetLength());
}

ScriptMachine::ScriptMachine(unsigned flags) {
    EXPECT_TRUE(SSystem::InitializeRuntime());
    machine_.Initialize(flags);
}

ScriptMachine::~ScriptMachine() {
    machine_.Terminate();
}

ScriptOutcome ScriptMachine::Run(const std::string& utf8Text) {
    ScriptOutcome outcome;
    // The machine's error list outlives a run, so the loop below starts at this count and reports
    // just the errors this script added.
    const u32 errorsBefore = machine_.GetErrorCount();
    Pellion::PLContext* ctx = Context();
    Pellion::PLScript* script = machine_.RunScriptText(
        ctx, SSystem::SString(Utf16(utf8Text).c_str()), SSystem::SString(u"test"));
    outcome.parsed = script != nullptr;
    for (u32 i = errorsBefore; i < machine_.GetErrorCount(); ++i) {
        const Pellion::PLScriptError* e = machine_.GetError(i);
        outcome.parseErrors.push_back(std::to_string(e->line) + ":" + std::to_string(e->column) +
                                      ": " + Utf8(e->message));
    }
    if (Pellion::PLObject* exception = ctx->GetPendingException()) {
        SSystem::SString text;
        (void)exception->ToString(text);
        outcome.exception = Utf8(text);
        if (Pellion::PLClass* cls = exception->GetClass())
            outcome.exceptionClass = Utf8(cls->GetName());
        // The position is asked for while the exception is still pending; ClearException comes
        // last, after everything has been copied into the outcome.
        SSystem::SString file, lineText;
        u32 index = 0;
        (void)ctx->GetErrorPosition(file, lineText, index, outcome.exceptionLine);
        ctx->ClearException();
    }
    return outcome;
}

std::string ScriptMachine::Global(const std::string& name) {
    const std::u16string wide = Utf16(name);
    Pellion::PLObject* value = machine_.FindMember(Context(), Pellion::PLName(wide));
    SSystem::SString text(u"undefined");
    if (value && !value->ToString(text))
        text = u"<abstract object>";
    Context()->ReleaseObject(value);
    return Utf8(text);
}

void ExpectScriptCases(ScriptMachine& machine, const ScriptCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const ScriptCase& c = cases[i];
        // An empty setup is skipped by its first character, so setup must not be null. The ASSERTs
        // leave this function, not the calling test.
        if (*c.setup) {
            const auto outcome = machine.Run(c.setup);
            ASSERT_TRUE(outcome.parsed) << c.setup;
            ASSERT_EQ(outcome.exception, "") << c.setup;
        }
        EXPECT_EQ(machine.Eval(c.expression), c.result) << c.setup << " / " << c.expression;
    }
}

std::string ScriptMachine::Eval(const std::string& expression) {
    Pellion::PLContext* ctx = Context();
    Pellion::PLObject* value =
        ctx->Eval(SSystem::SString(Utf16(expression).c_str()), nullptr, nullptr);
    std::string result;
    if (Pellion::PLObject* exception = ctx->GetPendingException()) {
        SSystem::SString text;
        (void)exception->ToString(text);
        result = "!" + Utf8(text);
        ctx->ClearException();
    } else {
        SSystem::SString text(u"(none)");
        if (value && !value->ToString(text))
            text = u"<abstract object>";
        result = Utf8(text);
    }
    ctx->ReleaseObject(value);
    return result;
}

std::string RaisedByCall(ScriptMachine& machine, Pellion::PLObject* self, const char16_t* className,
                         const char16_t* method) {
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* result =
        ctx->CallClassMethod(self, ctx->FindClass(className), method, nullptr, 0, false, nullptr);
    // A value returned next to an exception is kept visible: a message "bad" with a result becomes
    // "bad (and a value)".
    std::string answer = result ? " (and a value)" : "";
    ctx->ReleaseObject(result);
    if (Pellion::PLObject* exception = ctx->GetPendingException()) {
        SSystem::SString text;
        (void)exception->ToString(text);
        ctx->ClearException();
        answer = Utf8(text) + answer;
    }
    return answer;
}

std::string ScriptLiteral(const std::u16string& text) {
    std::string literal = "\"";
    // Going byte by byte is sound here, because bytes of multi-byte UTF-8 characters are 0x80 or
    // above and cannot equal a quote or backslash.
    for (const char c : Utf8(text.c_str(), text.size())) {
        if (c == '\\' || c == '"')
            literal += '\\';
        literal += c;
    }
    return literal + "\"";
}

}  // namespace script_test
