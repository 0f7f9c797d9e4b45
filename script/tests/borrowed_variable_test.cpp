// Variables read without a reference (PLContext::BorrowVariable): only from
// scopes a context made for its own frames and never handed out, with the
// same answer LookupVariable gives; and programs that read locals that way
// leave exactly what the token reader leaves, objects included.
#include <gtest/gtest.h>

#include <string>

#include "script/class/namespace.h"
#include "script/core/context.h"
#include "script/core/pl_object.h"
#include "script/tests/script_run_helpers.h"
#include "script/tests/support/resolved_form_runner.h"

namespace {

using Pellion::PLContext;
using Pellion::PLObject;
using script_test::ScriptMachine;

// Each program leaves the same report in both forms, and as many objects
// alive.
template <size_t N>
void ExpectFormsAgree(const char* const (&programs)[N]) {
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        const std::u16string text = script_test::Utf16Text(program);
        const long long before = Pellion::PLObject::GetLiveCount();
        const script_test::FormRun model = script_test::RunInForm(text, false, 0, 5000);
        const long long afterModel = Pellion::PLObject::GetLiveCount();
        const script_test::FormRun resolved = script_test::RunInForm(text, true, 0, 5000);
        const long long afterResolved = Pellion::PLObject::GetLiveCount();
        ASSERT_FALSE(model.stopped || resolved.stopped);
        EXPECT_EQ(resolved.report, model.report);
        EXPECT_EQ(afterResolved - afterModel, afterModel - before) << "objects left alive";
    }
}

// Reading a borrowed variable leaves its count as it was.
TEST(BorrowVariable, ReadsTheOwnScopeOfAFrameWithoutAReference) {
    ScriptMachine machine;
    PLContext* ctx = machine.Context();
    ctx->PushLocalFrame(nullptr);
    PLObject* a = ctx->NewNumberInt32(3);
    a->AddRef();
    ctx->DefineVariable(u"a", a);
    ctx->PushBlockFrame();  // no scope yet: passed as LookupVariable passes it
    const int count = a->GetReferenceCount();
    EXPECT_EQ(ctx->BorrowVariable(u"a", nullptr), a);
    EXPECT_EQ(a->GetReferenceCount(), count);
    EXPECT_EQ(ctx->BorrowVariable(u"missing", nullptr), nullptr);
    PLObject* looked = ctx->LookupVariable(u"a");
    EXPECT_EQ(looked, a);
    ctx->ReleaseObject(looked);
    ctx->PopFrame();
    ctx->PopFrame();
    ctx->ReleaseObject(a);
}

// Where another answer could come first, or another holder reaches the
// scope, the look-up is left to LookupVariable.
TEST(BorrowVariable, LeavesEveryOtherLookupToLookupVariable) {
    ScriptMachine machine;
    PLContext* ctx = machine.Context();
    ASSERT_TRUE(machine.Run("class Holder { var h = 1; }").parsed);

    // A scope made elsewhere (as `with` pushes one).
    PLObject* given = ctx->NewScope();
    ctx->PushFrame(nullptr, given, 0, false, nullptr);
    ctx->DefineVariable(u"w", ctx->NewNumberInt32(1));
    EXPECT_EQ(ctx->BorrowVariable(u"w", nullptr), nullptr);

    // A name below a frame with an object: the object could answer first.
    ctx->PushLocalFrame(nullptr);
    ctx->DefineVariable(u"below", ctx->NewNumberInt32(2));
    PLObject* self = ctx->NewObjectOfClass(u"Holder");
    ASSERT_NE(self, nullptr);
    ctx->PushLocalFrame(self);
    ctx->DefineVariable(u"local", ctx->NewNumberInt32(3));
    EXPECT_NE(ctx->BorrowVariable(u"local", nullptr), nullptr);
    EXPECT_EQ(ctx->BorrowVariable(u"below", nullptr), nullptr);
    EXPECT_EQ(ctx->BorrowVariable(u"h", nullptr), nullptr);
    ctx->PopFrame();

    // Past a call's boundary nothing is borrowed.
    ctx->PushFrame(nullptr, nullptr, 0, true, nullptr);
    ctx->PushLocalFrame(nullptr);
    EXPECT_EQ(ctx->BorrowVariable(u"below", nullptr), nullptr);
    ctx->PopFrame();
    ctx->PopFrame();

    // Once the chain is handed out (a function made here keeps it), its
    // holder reaches the scope too.
    EXPECT_NE(ctx->BorrowVariable(u"below", nullptr), nullptr);
    ctx->PushFrame(nullptr, nullptr, 0, true, nullptr);
    ctx->PushLocalFrame(nullptr);
    ctx->DefineVariable(u"kept", ctx->NewNumberInt32(4));
    EXPECT_NE(ctx->BorrowVariable(u"kept", nullptr), nullptr);
    PLObject* chain = ctx->GetCurrentScope();
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(ctx->BorrowVariable(u"kept", nullptr), nullptr);
    ctx->ReleaseObject(chain);
    ctx->PopFrame();
    ctx->PopFrame();

    ctx->PopFrame();
    ctx->PopFrame();
    EXPECT_FALSE(ctx->HasPendingException());
}

// Programs whose locals are read borrowed: compound assignments, postfix
// steps, operands that call, raise or define, classes and functions made in
// a block, closures over a loop's scope, methods with fields and locals.
// Both forms must leave the same report and the same objects alive.
TEST(BorrowVariable, ProgramsAgreeWithTheTokenReader) {
    const char* const programs[] = {
        "function run() { long s = 0; for (int i = 0; i < 50; i++) { s += i; s = s + i * 2;\n"
        "  i++; i--; s -= i % 3; } return s; } var r = run();",
        "function f(n) { if (n < 2) return n; return f(n - 1) + f(n - 2); } var fib = f(10);",
        "function g(int a, b) { var c = a; c += b; c = c * a - b; a++; return a + b + c; }\n"
        "var r1 = g(3, 4); var r2 = g(-2, 0.5);",
        "function d() { var x = 2; var y = x + (x = 5) + x; return y * 10 + x; } var dv = d();",
        "function e() { var a = 1; return a + undefinedName; } var caught = \"\";\n"
        "try { e(); } catch (x) { caught = \"\" + x; } var after = e();",
        "function q() { var i = 5; var v = i + System.eval(\"#define i 7\\n1\"); return v + i; }\n"
        "var qv = q();",
        "function h() { var k = 1; { var k2 = k + 1; k += k2; } if (k > 0) { var k3 = k; k = k3 * "
        "2; }\n"
        "  return k; } var hv = h();",
        "class Box { var n = 0; function add(int k) { var t = k; n += t; t++; return t + n; } }\n"
        "var b = new Box(); var bv = b.add(2) + b.add(3); var bn = b.n;",
        // A class made in a call: a declaration's type and a statement's
        // first term with member steps.
        "function c() { class Cell { static var z = 3; var v = 1; } Cell a = null; Cell.z += 2;\n"
        "  var o = new Cell(); o.v += Cell.z; int q = o.v; o = null; return q; } var cv = c();",
        "function p() { var o = new Box(); o.n = 4; o.n++; var m = o; m.n += 1; return o.n; }\n"
        "class Box { var n = 0; } var pv = p();",
        // A function made in a loop body takes the scopes with it.
        "function k() { var t = 0; for (int i = 0; i < 3; i++) { var j = i * 10;\n"
        "  t += (function(v) { return v + j; })(1) + j; } return t; } var kv = k();",
        "function t() { var r = \"\"; try { throw \"x\"; } catch (e) { var m = e + e; r += m; }\n"
        "  var map = {a: 1, b: 2}; for (key in map) r += key; return r; } var tv = t();",
        "function u() { const int c = 3; var v = c; v += c; c += 1; return v; } var uv = u();",
        "function w() { var s = 0; for (int i = 0; i < 5; i++) { if (i == 2) continue; s += i;\n"
        "  if (s > 5) break; } return s; } var wv = w();",
        "function z(n) { var a = n; return a > 0 ? a + z(a - 1) : a; } var zv = z(30);",
    };
    ExpectFormsAgree(programs);
}

// A call's arguments are passed from the array the call made for them
// without references of their own: values, temporaries, variables, more
// arguments than the stack holds, defaults, natives, constructors and
// methods, and an argument that raises.
TEST(BorrowVariable, CallArgumentsAgreeWithTheTokenReader) {
    static const std::string many = [] {
        std::string parameters;
        std::string arguments;
        for (int i = 0; i < 40; ++i) {
            parameters += (i ? ", p" : "p") + std::to_string(i);
            arguments += (i ? ", " : "") + std::to_string(i) + " * k";
        }
        return "function many(" + parameters +
               ") { return p0 + p17 + p39; }\n"
               "function callMany(k) { return many(" +
               arguments + "); } var mv = callMany(3);";
    }();
    const char* const programs[] = {
        "function add(a, int b, c = 5) { a += b; return a + b + c; }\n"
        "function run() { var x = 1; var s = add(x, x + 1); s += add(s, 2, x); x = add(x, x); "
        "return s * 10 + x; } var rv = run();",
        many.c_str(),
        "class P { var v; function P(int a, b) { v = a + b; } function twice(k) { return v * k; } "
        "}\n"
        "function mk() { var n = 3; var p = new P(n, n * 2); return p.twice(n) + Math.max(n, 7); "
        "}\n"
        "var pv = mk();",
        "function bad(a, b) { return a + b; } function go() { var t = 1; return bad(t, missing); "
        "}\n"
        "var caught = \"\"; try { go(); } catch (e) { caught = \"\" + e; }",
        "function same(a, b) { a = 9; return b; } function go2() { var v = 4; var w = same(v, v); "
        "return w * 100 + v; } var sv = go2();",
    };
    ExpectFormsAgree(programs);
}

// The values themselves, so that both forms agreeing on a wrong one fails.
TEST(BorrowVariable, LocalsKeepTheirValues) {
    ScriptMachine machine;
    const script_test::ScriptOutcome outcome = machine.Run(
        "function run() { long s = 0; for (int i = 0; i < 1000; i++) s += i; return s; }\n"
        "function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
        "function post() { var i = 1; var a = i++; var b = i++ + i; return a * 100 + b * 10 + i; "
        "}\n"
        "var sum = run(); var f = fib(15); var p = post();");
    ASSERT_TRUE(outcome.parsed);
    EXPECT_EQ(outcome.exception, "");
    EXPECT_EQ(machine.Global("sum"), "499500");
    EXPECT_EQ(machine.Global("f"), "610");
    EXPECT_EQ(machine.Global("p"), "153");
}

}  // namespace
