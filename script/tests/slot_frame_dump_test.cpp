// A frame dump taken from inside a body that runs from a slot program
// writes what the token reader writes: the call's locals by name and the
// block frames its loops and branches would have pushed, with the same
// values in the same order.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>

#include "base/platform/platform.h"
#include "script/tests/support/resolved_form_runner.h"

namespace {

using script_test::RunInForm;
using script_test::Utf16Text;

std::string gPrinted;
void CapturePrinted(const char* text) {
    gPrinted += text;
}

// Everything the run printed to the debugger output, with the objects'
// addresses (which differ from run to run) taken out, then its report.
std::string DumpsOf(const std::string& program, bool resolved, std::uint64_t steps) {
    gPrinted.clear();
    const auto previous = nbx::platform::SetDebugOutputHook(CapturePrinted);
    const script_test::FormRun run = RunInForm(Utf16Text(program), resolved, steps, 20000);
    nbx::platform::SetDebugOutputHook(previous);
    static const std::regex address("#[0-9A-Fa-f]{16}");
    return std::regex_replace(gPrinted, address, "#<address>") + "----\n" + run.report;
}

// Whether the function runs from a slot program once the text ran.
std::string FormAfterRun(const std::string& program, const char16_t* function) {
    const auto previous = nbx::platform::SetDebugOutputHook(CapturePrinted);
    std::string form = script_test::FormAfterRun(Utf16Text(program), function);
    nbx::platform::SetDebugOutputHook(previous);
    return form;
}

struct DumpCase {
    const char* program;
    // The function whose body must run from a slot program.
    const char16_t* function;
    // Texts the model's dump must hold, so that the case shows locals.
    const char* shows[3];
};

// Thread.dumpStack is a member step, which keeps d's own body with the
// token reader; the bodies that call d run from slot programs.
constexpr const char* kDumper = "function d() { Thread.dumpStack(); }\n";

TEST(SlotFrameDump, AgreesWithTheTokenReader) {
    const DumpCase cases[] = {
        // Parameters, typed and untyped locals, loop and
        // branch bodies, a body of one statement, a local declared after
        // the dump.
        {"function f(a, int b, c) {\n"
         "  var x = a + 1; double y = 2.5; var s = \"t\";\n"
         "  for (int i = 0; i < 2; i++) {\n"
         "    var t = i * 10;\n"
         "    if (i == 1) { long deep = 7; d(); } else { var other = \"s\"; d(); }\n"
         "  }\n"
         "  while (x < 4) { x++; var w = x; d(); }\n"
         "  if (a) d();\n"
         "  for (; a < 2; a++) d();\n"
         "  d();\n"
         "  var later = 3;\n"
         "  return later; }\n"
         "var r = f(1, 2, \"z\");",
         u"f",
         {"deep = ", "other = ", "w = "}},
        // A recursive call: each call's slots in its own frames.
        {"function rec(n) { var k = n * 2;\n"
         "  if (n > 0) { var m = n; rec(n - 1); } else { byte z = 9; d(); }\n"
         "  return k; }\n"
         "var r = rec(2);",
         u"rec",
         {"k = ", "m = ", "z = "}},
        // In a declaration's initial value (the variable exists already),
        // a for head's condition and step, and a while condition.
        {"function h() { d(); return 5; }\n"
         "function g(p) { var a = 1; var b = h(); var c = 2;\n"
         "  for (int i = 0; i < h(); i += h()) { }\n"
         "  while (a < h()) { a += 3; }\n"
         "  return a + b + c; }\n"
         "var r = g(0);",
         u"g",
         {"b = ", "i = ", "p = "}},
        // Parameters given a call's `n + 5` or `n - 1` held unboxed (below
        // the dump in g's frames and h's recursion), shown as the Integers
        // they stand for.
        {"function g(n) { var k = n; d(); return k + n; }\n"
         "function h(n) { if (n > 0) return h(n - 1); return g(n + 5) + g(n - 2); }\n"
         "var r = h(2) + h(1);",
         u"g",
         {"n = Integer : --> Integer (#<address>) : 5",
          "n = Integer : --> Integer (#<address>) : -2",
          "k = Integer : --> Integer (#<address>) : -2"}},
        // A method: this, and a local shadowing a field.
        {"class C { var n = 1; function m(int k) { var z = k; var n = 4; d(); return z; } }\n"
         "var c = new C(); var r = c.m(3);",
         nullptr,
         {"this #<address>", "z = ", "n = "}},
    };
    for (const DumpCase& c : cases) {
        const std::string program = std::string(kDumper) + c.program;
        SCOPED_TRACE(program);
        if (c.function) {
            EXPECT_EQ(FormAfterRun(program, c.function), "slots");
        }
        for (std::uint64_t steps : {std::uint64_t{0}, std::uint64_t{20000}}) {
            SCOPED_TRACE(steps);
            const std::string model = DumpsOf(program, false, steps);
            for (const char* shown : c.shows)
                EXPECT_NE(model.find(shown), std::string::npos) << shown << "\n" << model;
            EXPECT_EQ(DumpsOf(program, true, steps), model);
        }
    }
}

}  // namespace
