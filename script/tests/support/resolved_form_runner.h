// Test support: one script text run in two fresh machines, once with the
// interpreter reading every expression from its tokens (the model) and
// once from the resolved form, and what each left compared: the uncaught
// exception with its line, every global's text, what it printed, and the
// steps taken under a step budget (a step taken more or less shows as a
// difference too).
// Used by the resolved-form tests and the differential fuzz target; a
// generator turns fuzz bytes into well-formed expression programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/encoding/encoding.h"
#include "runtime/file/buffered_file.h"
#include "runtime/memory/smart_buffer.h"
#include "runtime/object/runtime_startup.h"
#include "runtime/thread/script_stack.h"
#include "script/class/function_object.h"
#include "script/class/function_prototype.h"
#include "script/core/context.h"
#include "script/interp/slot_program.h"
#include "script/machine/virtual_machine.h"
#include "script/tests/support/stop_watchdog.h"

namespace script_test {

struct FormRun {
    bool parsed = false;
    bool stopped = false;  // the watchdog ended it: not comparable
    std::string report;    // exception, line, steps left and globals
};

inline std::string Utf8Text(const SSystem::SString& text) {
    std::string bytes(static_cast<std::size_t>(text.GetLength()) * 3 + 4, '\0');
    const int n = nbxUTF16ToUTF8(text.GetText(), static_cast<int>(text.GetLength()), bytes.data(),
                                 static_cast<int>(bytes.size()));
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
}

inline std::u16string Utf16Text(const std::string& text) {
    std::u16string wide(text.size() + 1, u'\0');
    const int n = nbxUTF8ToUTF16(text.data(), static_cast<int>(text.size()), wide.data(),
                                 static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return wide;
}

// What a run left, as the slot tests compare it: the pending exception's
// message (cleared) and the texts of the globals `r` and `r2`.
inline std::string ExceptionAndResults(Pellion::PLVirtualMachine& machine,
                                       Pellion::PLContext* ctx) {
    std::string report;
    if (Pellion::PLObject* exception = ctx->GetPendingException()) {
        SSystem::SString message;
        (void)exception->ToString(message);
        report += "exception " + Utf8Text(message) + "\n";
        ctx->ClearException();
    }
    for (const char16_t* name : {u"r", u"r2"}) {
        Pellion::PLObject* value = machine.FindMember(ctx, Pellion::PLName(name));
        SSystem::SString shown(u"undefined");
        if (value && !value->ToString(shown))
            shown = u"<no text>";
        ctx->ReleaseObject(value);
        report += Utf8Text(SSystem::SString(name)) + " = " + Utf8Text(shown) + "\n";
    }
    return report;
}

// Whether the global function `name`'s first overload runs from a slot
// program after the text ran (null text: no such function).
inline const char* BodyFormOf(Pellion::PLVirtualMachine& machine, const char16_t* name) {
    Pellion::PLContext* ctx = machine.GetMainContext();
    Pellion::PLObject* found = machine.FindMember(ctx, Pellion::PLName(name));
    Pellion::PLObject* target = found ? found->Dereference() : nullptr;
    const char* form = nullptr;
    if (target && target->GetTypeCode() == Pellion::kTypeFunction) {
        auto* function = static_cast<Pellion::PLFunctionObject*>(target);
        Pellion::PLFunctionPrototype* prototype = function->GetPrototype(0);
        auto* program = prototype
                            ? static_cast<const Pellion::PLSlotProgram*>(prototype->GetBodyForm())
                            : nullptr;
        form = !program ? "not run" : program->usable ? "slots" : "tokens";
    }
    ctx->ReleaseObject(found);
    return form;
}

// The form the global function `name` runs in once the text ran in a
// machine of its own (with a step budget when one is given): "slots",
// "tokens", "not run", or "no function".
inline std::string FormAfterRun(const std::u16string& text, const char16_t* name,
                                u64 stepBudget = 0) {
    if (!SSystem::InitializeRuntime())
        return "no runtime";
    Pellion::PLVirtualMachine machine;
    machine.Initialize(1);
    Pellion::PLContext* ctx = machine.GetMainContext();
    if (stepBudget != 0)
        ctx->SetStepBudget(stepBudget);
    machine.RunScriptText(ctx, SSystem::SString(text.c_str()), SSystem::SString(u"form"));
    ctx->ClearException();
    const char* form = BodyFormOf(machine, name);
    std::string shown = form ? form : "no function";
    machine.Terminate();
    return shown;
}

// Runs on the calling thread, whose stack must hold the call bound (the
// two forms' native frames differ in size, so a run that reached a small
// stack's floor instead of the bound could stop at another call).
inline FormRun RunInFormHere(const std::u16string& text, bool resolved, std::uint64_t steps,
                             int watchMilliseconds) {
    FormRun run;
    if (!SSystem::InitializeRuntime())
        return run;
    Pellion::PLVirtualMachine machine;
    machine.Initialize(1);
    Pellion::PLContext* ctx = machine.GetMainContext();
    Pellion::PLContext* parser = machine.GetParseContext();
    for (Pellion::PLContext* c : {ctx, parser}) {
        c->SetResolvedForm(resolved);
        c->SetStepBudget(steps);
    }
    // Standard streams of its own: the process's input would feed whichever
    // run read it first (and wait for typing on a terminal).
    auto* printed = new SSystem::SSmartBuffer;
    machine.SetStandardOutput(printed);
    machine.SetStandardInput(new SSystem::SSmartBuffer);
    {
        StopWatchdog watchdog({ctx, parser}, watchMilliseconds);
        run.parsed = machine.RunScriptText(ctx, SSystem::SString(text.c_str()),
                                           SSystem::SString(u"form")) != nullptr;
        run.stopped = watchdog.Fired();
    }
    std::string& report = run.report;
    report = run.parsed ? "parsed\n" : "not parsed\n";
    if (Pellion::PLObject* exception = ctx->GetPendingException()) {
        SSystem::SString message;
        (void)exception->ToString(message);
        SSystem::SString file;
        SSystem::SString lineText;
        u32 index = 0;
        int line = 0;
        (void)ctx->GetErrorPosition(file, lineText, index, line);
        report += "exception " + Utf8Text(message) + " at " + std::to_string(line) + ":" +
                  std::to_string(index) + "\n";
        ctx->ClearException();
    }
    report += "steps left " + std::to_string(ctx->GetStepBudget()) + "\n";
    // Globals are read without a budget: reading is not the run.
    ctx->SetStepBudget(0);
    for (u32 i = 0; i < machine.GetElementCount(); ++i) {
        SSystem::SString name;
        if (!machine.GetElementName(i, name))
            continue;
        Pellion::PLObject* value = machine.FindMember(ctx, Pellion::NameOf(name));
        SSystem::SString text(u"undefined");
        if (value && !value->ToString(text))
            text = u"<no text>";
        ctx->ClearException();
        ctx->ReleaseObject(value);
        report += Utf8Text(name) + " = " + Utf8Text(text) + "\n";
    }
    NBX_IGNORE_STATUS(machine.GetStandardOutput()->Flush(), "a memory buffer takes every byte");
    std::string output(static_cast<std::size_t>(printed->GetLength()), '\0');
    if (!output.empty())
        (void)printed->ReadAt(0, output.data(), static_cast<u32>(output.size()));
    report += "printed " + output + "\n";
    machine.Terminate();
    return run;
}

// The same on a thread with the stack that script threads get.
inline FormRun RunInForm(const std::u16string& text, bool resolved, std::uint64_t steps,
                         int watchMilliseconds) {
    FormRun run;
    if (!SSystem::RunOnScriptStack(
            [&] { run = RunInFormHere(text, resolved, steps, watchMilliseconds); }))
        run.report = "no thread";
    return run;
}

// Both forms' runs of one text.
struct FormComparison {
    FormRun model;     // the token reader
    FormRun resolved;  // the resolved form

    // "" when both forms leave the same, else both reports; also "" when the
    // watchdog stopped either run (a stop lands at a moment, not a step).
    std::string Difference() const {
        if (model.stopped || resolved.stopped || model.report == resolved.report)
            return "";
        return "token reader:\n" + model.report + "resolved form:\n" + resolved.report;
    }
};

inline FormComparison RunBothForms(const std::u16string& text, std::uint64_t steps = 20000,
                                   int watchMilliseconds = 3000) {
    FormComparison both;
    both.model = RunInForm(text, false, steps, watchMilliseconds);
    both.resolved = RunInForm(text, true, steps, watchMilliseconds);
    return both;
}

inline std::string CompareForms(const std::u16string& text, std::uint64_t steps = 20000,
                                int watchMilliseconds = 3000) {
    return RunBothForms(text, steps, watchMilliseconds).Difference();
}

// A program of expression statements over a few globals, a class with a
// field and a method, a function, an array and a map, generated from
// bytes; every statement catches what it raises into `log`. Some bytes
// put stray tokens in, so syntax errors come up where they are read.
class ExpressionProgram {
public:
    ExpressionProgram(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::string Generate() {
        std::string text =
            "var log = \"\"; var a = 7; var b = 2.5; var c = \"s\"; var d = -3; var r = 0;\n"
            "class K { var f = 4; function m(x) { return x * f + 1; } }\n"
            "var k = new K(); var arr = [3, 1, 4]; var map = {one: 1, two: 2};\n"
            "function g(x, y) { return x - y; }\n"
            "function s(int x, y) { return x * 3 - y; }\n";
        // A function of locals, loops and branches (what slot programs run).
        text += "function h(p, int q) { var t = p; long u = q; double w = 0.5;\n";
        for (int i = 0; i < 6 && at_ < size_; ++i)
            text += "  " + LocalStatement() + "\n";
        text += "  return t + u + w; }\n";
        while (at_ < size_ && statements_ < 24) {
            ++statements_;
            text += "try { " + Statement() + "; } catch (e) { log += \"\" + e + \";\"; }\n";
        }
        return text;
    }

private:
    unsigned Take(unsigned choices) { return at_ < size_ ? data_[at_++] % choices : 0; }

    std::string Target() {
        static const char* const kTargets[] = {"a", "b", "c", "d", "r", "k.f", "arr[1]"};
        return kTargets[Take(7)];
    }

    std::string Statement() {
        switch (Take(10)) {
            case 0:
                return Target() + " = " + Expression(0);
            case 1:
                return Target() + (Take(2) ? " += " : " -= ") + Expression(0);
            case 2:
                return Target() + (Take(2) ? "++" : "--");
            case 3:
                return (Take(2) ? "++" : "--") + Target();
            case 4:
                return "if (" + Expression(0) + ") r = 1; else r = 2";
            case 5:
                // At most five rounds, however the condition turns out.
                return "var j = 0; while (j < " + Expression(0) + ") { if (++j > 4) break; } r = j";
            default:
                return "r = " + Expression(0);
        }
    }

    std::string LocalTarget() {
        static const char* const kTargets[] = {"t", "u", "w", "p", "q", "a"};
        return kTargets[Take(6)];
    }

    std::string LocalStatement() {
        switch (Take(8)) {
            case 0:
                return LocalTarget() + " = " + LocalExpression(0) + ";";
            case 1:
                return LocalTarget() + (Take(2) ? " += " : " -= ") + LocalExpression(0) + ";";
            case 2:
                return LocalTarget() + (Take(2) ? "++;" : "--;");
            case 3:
                return "if (" + LocalExpression(0) + ") " + LocalTarget() +
                       " = 1; else { int v = " + LocalExpression(0) + "; " + LocalTarget() +
                       " += v; }";
            case 4:
                return "for (int i = 0; i < 3; i++) " + LocalTarget() +
                       " += " + LocalExpression(0) + ";";
            case 5:
                return "while (" + LocalExpression(0) +
                       ") { u++; if (u > 4) return u; if (u < -4) return u; }";
            case 6:
                return "if (" + LocalExpression(0) + ") return " + LocalExpression(0) + ";";
            default:
                return "var z" + std::to_string(at_) + " = " + LocalExpression(0) + ";";
        }
    }

    // Slots, literals, operators and calls: what slot programs translate.
    std::string LocalExpression(int depth) {
        static const char* const kOperators[] = {" + ", " - ",  " * ",  " / ",  " % ", " < ",
                                                 " > ", " <= ", " == ", " != ", " & ", " << "};
        static const char* const kLiterals[] = {"0",   "1",     "-2",  "2147483647",
                                                "2.5", "\"s\"", "null"};
        if (depth > 3 || at_ >= size_)
            return Take(2) ? LocalTarget() : "1";
        switch (Take(7)) {
            case 0:
                return kLiterals[Take(7)];
            case 1:
            case 2:
                return LocalTarget();
            case 3:
                // Untyped parameters, and an int one (held longs, the
                // overload choice's message for what it does not take).
                return std::string(Take(2) ? "g(" : "s(") + LocalExpression(depth + 1) + ", " +
                       LocalExpression(depth + 1) + ")";
            case 4:
                return LocalTarget() + (Take(2) ? "++" : "--");
            default:
                return LocalExpression(depth + 1) + kOperators[Take(12)] +
                       LocalExpression(depth + 1);
        }
    }

    std::string Expression(int depth) {
        static const char* const kOperators[] = {
            " + ",  " - ",  " * ", " / ", " % ",  " << ", " >> ", " & ",  " | ", " ^ ",
            " == ", " != ", " < ", " > ", " <= ", " >= ", " && ", " || ", " = ", " += "};
        static const char* const kLiterals[] = {"0",    "1",     "-1",    "2147483647",
                                                "3.25", "1e300", "\"x\"", "true",
                                                "null", "'ab'",  "0x10",  "undefined"};
        static const char* const kStray[] = {"+", ")", "(", "]", ";", ",", "?", ":", ".", "{}"};
        if (depth > 5 || at_ >= size_)
            return Take(2) ? "a" : "1";
        switch (Take(16)) {
            case 0:
                return kLiterals[Take(12)];
            case 1:
                return Target();
            case 2:
                return "k.m(" + Expression(depth + 1) + ")";
            case 3:
                return "g(" + Expression(depth + 1) + ", " + Expression(depth + 1) + ")";
            case 4:
                return "arr[" + Expression(depth + 1) + "]";
            case 5:
                return "(" + Expression(depth + 1) + ")";
            case 6:
                return std::string(Take(2) ? "(int) " : "(double) ") + Expression(depth + 1);
            case 7: {
                static const char* const kPrefixes[] = {"-", "!", "~", "++", "--"};
                const char* prefix = kPrefixes[Take(5)];
                return prefix + (prefix[1] ? Target() : Expression(depth + 1));
            }
            case 8:
                return Expression(depth + 1) + " ? " + Expression(depth + 1) + " : " +
                       Expression(depth + 1);
            case 9:
                return Target() + (Take(2) ? "++" : "--");
            case 10:
                return "map." + std::string(Take(2) ? "one" : "two");
            case 11:
                return std::string(kStray[Take(10)]) + " " + Expression(depth + 1);
            case 12:
                return "this";
            case 13:
                return Take(2) ? "c.length()"
                               : "h(" + Expression(depth + 1) + ", " + Expression(depth + 1) + ")";
            default:
                return Expression(depth + 1) + kOperators[Take(20)] + Expression(depth + 1);
        }
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    int statements_ = 0;
};

}  // namespace script_test
