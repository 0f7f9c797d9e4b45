// A slot program's call of another slot program's function (one overload,
// as many arguments, each typed parameter of an integer class and given an
// Integer, no `this`) skips InvokePrototype's general steps; every other
// call keeps them. Each program compares the token reader with slot
// programs (with and without a step budget): the calls that may go the
// short way, and each case that must not (a `this`, a monitor, a const
// `this`, a converting return class, parameters of other classes or given
// other values, default or extra parameters, several overloads, a body the
// token reader runs, a callee replaced while it runs, an exception in the
// callee, the call bound).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/object/runtime_startup.h"
#include "script/builtins/number.h"
#include "script/class/class.h"
#include "script/class/function_object.h"
#include "script/class/function_prototype.h"
#include "script/core/context.h"
#include "script/core/machine_services.h"
#include "script/machine/virtual_machine.h"
#include "script/tests/support/resolved_form_runner.h"

namespace {

using script_test::CompareForms;
using script_test::FormAfterRun;
using script_test::FormComparison;
using script_test::RunBothForms;
using script_test::Utf16Text;

void ExpectFormsAgree(const std::string& program) {
    const std::u16string text = Utf16Text(program);
    const FormComparison unbudgeted = RunBothForms(text, 0, 20000);
    EXPECT_NE(unbudgeted.model.report, "");
    EXPECT_EQ(unbudgeted.Difference(), "");
    EXPECT_EQ(CompareForms(text, 555), "");
}

struct DirectCase {
    const char* text;
    // The global function that must run from its slot program (else the
    // case would compare the token reader with itself); null: none named.
    const char16_t* slotFunction;
};

template <std::size_t N>
void ExpectCasesAgree(const DirectCase (&cases)[N]) {
    for (const DirectCase& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.slotFunction) {
            EXPECT_EQ(FormAfterRun(Utf16Text(c.text), c.slotFunction), "slots");
        }
        ExpectFormsAgree(c.text);
    }
}

TEST(SlotDirectCall, CallsAgreeWithTheTokenReader) {
    const DirectCase cases[] = {
        // The short way: recursion, chains, held longs given and returned,
        // a returned value kept and stepped.
        {"function g(a, b) { return a * 10 + b; }\n"
         "function f(n) { if (n < 1) return g(n, n + 1); return f(n - 1) + g(n - 1, n) + f(n - 2); "
         "}\n"
         "var r = f(6); var r2 = f(2.5);",
         u"f"},
        {"function h(n) { return n; }\n"
         "function f(n) { var a = h(n + 1); a++; return h(a) + h(n - 1) * 2 + h(\"s\"); }\n"
         "var r = f(3);",
         u"f"},
        // A return class that converts (int, double) or fails.
        {"function double d(n) { return n; } function int k(n) { return \"x\" + n; }\n"
         "function f(n) { var x = d(n) + 1; return d(n - 1) + \",\" + d(n + 0.25) + \",\" + x; }\n"
         "function g(n) { return k(n + 1); }\n"
         "var r = f(2) + \"/\" + f(3); var r2; try { r2 = g(1); } catch (e) { r2 = \"\" + e; }\n"
         "var r3; try { r3 = g(2); } catch (e) { r3 = \"\" + e; }",
         u"f"},
        // Typed, default and extra parameters, and too few.
        {"function t(int a, b) { return a + b; } function h(a, b = 5) { return a * b; }\n"
         "function f(n) { return t(n + 0.5, n) + h(n - 1) + h(n, n + 1); }\n"
         "var r = f(2); var r2 = f(3);",
         u"f"},
        {"function h(a) { return a; } function f(n) { return h(n - 1, n); }\n"
         "var r; try { r = f(2); } catch (e) { r = \"\" + e; } var r2 = f(3);",
         u"f"},
        {"function h(a, b) { return b; } function f(n) { return h(n - 1); }\n"
         "var r; try { r = f(2); } catch (e) { r = \"\" + e; } var r2 = f(3);",
         u"f"},
        // A callee whose body the token reader runs, called before and
        // after its first run.
        {"function t(n) { return n > 0 && n < 5; }\n"
         "function f(n) { return t(n - 1) + \",\" + t(n + 10) + \",\" + t(n); }\n"
         "var r = f(2) + f(3);",
         u"f"},
        // An exception in the callee: caught, and uncaught with its line.
        {"function h(n) {\n"
         "  if (n < 1)\n"
         "    return n + missing;\n"
         "  return h(n - 1) + 1;\n"
         "}\n"
         "function f(n) { return h(n) * 2; }\n"
         "var r; try { r = f(3); } catch (e) { r = \"\" + e; }\n"
         "var r2 = f(2);",
         u"f"},
        {"function h(n) { return n / 0; } function f(n) { var k = h(n - 1); return k; }\n"
         "var r; try { r = f(1); } catch (e) { r = \"\" + e; } var r2 = f(2);",
         u"f"},
        // The call bound: the same message at the same depth.
        {"var depth = 0; function f(n) { depth = n; return f(n + 1); }\n"
         "var r; try { r = f(0); } catch (e) { r = \"\" + e; } var at = depth;",
         u"f"},
        {"var depth = 0; function f(n) { depth = n; return 1 + f(n + 1); }\n"
         "var r; try { r = f(0); } catch (e) { r = \"\" + e; } var at = depth;",
         u"f"},
        // Methods called by name: their `this`, a monitor (waiting needs
        // it), a const `this` calling what is not const.
        {"class C { var k = 3; function m(n) { if (n < 1) return k; return m(n - 1) + k; } }\n"
         "var c = new C(); var r = c.m(3) + c.m(2);",
         nullptr},
        {"class C { synchronized var s(n) { wait(1); return n + 1; }\n"
         "  function m(n) { return s(n - 1) * 2; } }\n"
         "var c = new C(); var r; try { r = c.m(3) + c.m(2); } catch (e) { r = \"\" + e; }",
         nullptr},
        {"class C { var k = 1; const var c(n) { return b(n - 1); } var b(n) { k = n; return k; }\n"
         "  const var d(n) { return e(n - 1); } const var e(n) { return n * 2; } }\n"
         "var o = new C(); var r; try { r = o.c(2); } catch (e) { r = \"\" + e; }\n"
         "var r2 = o.d(4) + o.d(5); var r3; try { r3 = o.c(3); } catch (e) { r3 = \"\" + e; }",
         nullptr},
        // A method calling a global function: its class (a private
        // member read after the call) and its `this` (which a method the
        // callee has a native call takes over) come back.
        {"class C { private var k = 5; function m(n) { var a = f(n); return a + k; } }\n"
         "function f(n) { return n * 2; }\n"
         "var c = new C(); var r = c.m(2) + c.m(3);",
         u"f"},
        {"class D { var j = 4; function toString() { return \"d\" + j; } }\n"
         "class C { var k = 5; function m(n) { var a = f(n); return a + k + this.k; } }\n"
         "var o = new D(); function f(n) { return \"\" + o + n; }\n"
         "var c = new C(); var r = c.m(2) + c.m(3);",
         u"f"},
        // Statics by name, one overload and several.
        {"class K { static var s(n) { if (n < 1) return 0; return s(n - 1) + n; } }\n"
         "var r = K.s(4) + K.s(3);",
         nullptr},
        {"class K { static var s(a) { return a; } static var s(a, b) { return a * b; }\n"
         "  static var t(n) { return s(n - 1) + s(n, n + 1); } }\n"
         "var r = K.t(3) + K.t(2);",
         nullptr},
    };
    ExpectCasesAgree(cases);
}

// Typed parameters: an integer class given a held long (`n + 1`) or an
// Integer takes the short way, and narrows the value to its width as its
// Assign does; every other class or value takes the overload choice and
// its message.
TEST(SlotDirectCall, TypedParametersAgreeWithTheTokenReader) {
    const DirectCase cases[] = {
        {"function fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
         "var r = fib(16); var r2 = fib(1);",
         u"fib"},
        // Every width, given sums past its ends and the caller's Integers.
        {"function w(byte a, short b, char c, int d, long e) {\n"
         "  return \"\" + a + \",\" + b + \",\" + c + \",\" + d + \",\" + e; }\n"
         "function f(n) { int k = -3; long l = 9223372036854775807; byte y = 7;\n"
         "  return w(n + 200, n + 70000, n - 70000, n + 2147483647, l + n) + \"/\" +\n"
         "    w(k, k, k, k, k) + \"/\" + w(y, y, l, l, n - l) + \"/\" + w(n, n, n, n, n); }\n"
         "var r = f(1); var r2 = f(-129);",
         u"f"},
        // A typed parameter is the callee's own copy: stepped and assigned
        // there, the caller's variable stays.
        {"function t(int a, b) { a++; a += 1000; b++; return a; }\n"
         "function f(n) { int k = 5; var v = t(k, k) + t(k + 1, n); return v * 100 + k; }\n"
         "var r = f(2); var r2 = f(7);",
         u"f"},
        // Values an integer class does not take, or takes the general way:
        // a fraction, a Number, a text, null, a truth value, an untyped
        // variable; each side of a sum that is no Integer.
        {"function t(int a) { return a * 2; }\n"
         "function f(n) { var x = 4; return \"\" + t(x) + t(true) + t(n + 1); }\n"
         "function g(m) { return t(m); } function h(m) { return t(m + 1); }\n"
         "function d() { double d = 2; return t(d); }\n"
         "var r = f(3) + \",\" + f(-2); var r2 = \"\";\n"
         "try { r2 += g(2.5); } catch (e) { r2 += \"/\" + e; }\n"
         "try { r2 += h(2.5); } catch (e) { r2 += \"/\" + e; }\n"
         "try { r2 += g(\"3\"); } catch (e) { r2 += \"/\" + e; }\n"
         "try { r2 += g(null); } catch (e) { r2 += \"/\" + e; }\n"
         "try { r2 += d(); } catch (e) { r2 += \"/\" + e; }",
         u"f"},
        // Other classes' parameters, defaults, extra and missing arguments.
        {"function t(double a, int b, boolean c) { return a + b + c; }\n"
         "function u(int a, int b = 40) { return a + b; }\n"
         "function f(n) { return \"\" + t(n + 1, n + 2, n - 1) + \",\" + u(n + 1) + \",\" + u(n + "
         "1, "
         "n); }\n"
         "function g(n) { return u(n + 1, n, n); } function h() { return u(); }\n"
         "var r = f(2); var r2 = \"\"; try { r2 += g(1); } catch (e) { r2 += \"/\" + e; }\n"
         "try { r2 += h(); } catch (e) { r2 += \"/\" + e; }",
         u"f"},
        // A converting return class, several overloads, a callee the token
        // reader runs, a callee read on its first call, an exception and
        // the call bound.
        {"function int k(int a) { return a + 0.5; } function s(int a) { return a; }\n"
         "function t(int a) { return a > 1 && a < 9; }\n"
         "function f(n) { return \"\" + s(n + 1) + t(n + 1) + t(n - 5) + k(n + 1); }\n"
         "var r = f(2); var r2 = f(3);",
         u"f"},
        {"class K { static var s(int a) { return a; } static var s(int a, int b) { return a * b; "
         "}\n"
         "  static var t(n) { return s(n - 1) + s(n, n + 1); } }\n"
         "var r = K.t(3) + K.t(2);",
         nullptr},
        {"function h(int n) {\n"
         "  if (n < 1)\n"
         "    return n / 0;\n"
         "  return h(n - 1) + 1;\n"
         "}\n"
         "function f(n) { return h(n + 2) * 2; }\n"
         "var r; try { r = f(3); } catch (e) { r = \"\" + e; } var r2 = f(-5);",
         u"f"},
        {"var depth = 0; function f(int n) { depth = n; return f(n + 1); }\n"
         "var r; try { r = f(0); } catch (e) { r = \"\" + e; } var at = depth;",
         u"f"},
        // A method's typed parameter (a `this`).
        {"class C { var k = 2; function m(int n) { if (n < 1) return k; return m(n - 1) + k; } }\n"
         "var c = new C(); var r = c.m(4);",
         nullptr},
    };
    ExpectCasesAgree(cases);
}

// `n * 1000`, a native overload the host declares.
Pellion::PLObject* Thousandfold(Pellion::PLContext* ctx, std::uintptr_t, Pellion::PLObject*,
                                Pellion::PLObject** arguments, u32 count) {
    i64 n = 0;
    if (count < 1 || !arguments[0] || !arguments[0]->GetInteger(n))
        return nullptr;
    return ctx->NewInteger(n * 1000, Pellion::kIntegerInt64);
}

// `reload()`: the host declares the static K.s (n) again, natively, and
// gives the global `g` the global `h`'s value.
Pellion::PLObject* Reload(Pellion::PLContext* ctx, std::uintptr_t, Pellion::PLObject*,
                          Pellion::PLObject**, u32) {
    Pellion::PLMachineServices* machine = ctx->GetMachine();
    if (Pellion::PLClass* cls = machine->FindClass(Pellion::PLName(u"K")))
        cls->DeclareStaticMethod(ctx, nullptr, Pellion::PLName(u"s"), u"var", u"n", Thousandfold);
    Pellion::PLObject* global = machine->GetMachineObject();
    Pellion::PLObject* h = global->FindMember(ctx, Pellion::PLName(u"h"));
    ctx->ReleaseObject(global->SetMember(ctx, Pellion::PLName(u"g"), h));
    return nullptr;
}

// `owner()` and `self()`: the names of the class whose code runs and of
// the class of `this`, as a native sees them ("none" for none).
Pellion::PLObject* Owner(Pellion::PLContext* ctx, std::uintptr_t, Pellion::PLObject*,
                         Pellion::PLObject**, u32) {
    Pellion::PLClass* cls = ctx->GetCurrentClass();
    return ctx->NewString(cls ? cls->GetName() : SSystem::SString(u"none"));
}

Pellion::PLObject* Self(Pellion::PLContext* ctx, std::uintptr_t, Pellion::PLObject*,
                        Pellion::PLObject**, u32) {
    Pellion::PLObject* self = ctx->GetThis();
    Pellion::PLClass* cls = self ? self->GetClass() : nullptr;
    return ctx->NewString(cls ? cls->GetName() : SSystem::SString(u"none"));
}

// `callG(o)`: o.g(), called by the host.
Pellion::PLObject* CallG(Pellion::PLContext* ctx, std::uintptr_t, Pellion::PLObject*,
                         Pellion::PLObject** arguments, u32 count) {
    if (count < 1)
        return nullptr;
    return ctx->CallMethod(arguments[0], Pellion::PLName(u"g"), nullptr, 0, true, nullptr);
}

void DefineNative(Pellion::PLVirtualMachine& machine, const char16_t* name,
                  Pellion::PLNativeFunction native, u32 parameters) {
    Pellion::PLContext* ctx = machine.GetMainContext();
    auto* prototype = new Pellion::PLFunctionPrototype;
    prototype->SetNative(native, 0);
    for (u32 i = 0; i < parameters; ++i)
        prototype->AddParameter(nullptr, Pellion::PLName(u"a"));
    auto* function =
        new Pellion::PLFunctionObject(prototype, ctx->GetCachedClass(Pellion::kCacheFunction));
    ctx->ReleaseObject(machine.DefineMember(ctx, Pellion::PLName(name), function));
}

// The script's `r` and `r2` with the natives above defined, in one form.
std::string RunWithNatives(const char* text, bool resolved) {
    if (!SSystem::InitializeRuntime())
        return "no runtime";
    Pellion::PLVirtualMachine machine;
    machine.Initialize(1);
    Pellion::PLContext* ctx = machine.GetMainContext();
    ctx->SetResolvedForm(resolved);
    machine.GetParseContext()->SetResolvedForm(resolved);
    DefineNative(machine, u"reload", Reload, 0);
    DefineNative(machine, u"owner", Owner, 0);
    DefineNative(machine, u"self", Self, 0);
    DefineNative(machine, u"callG", CallG, 1);
    const std::u16string script = Utf16Text(text);
    machine.RunScriptText(ctx, SSystem::SString(script.c_str()), SSystem::SString(u"natives"));
    std::string report = script_test::ExceptionAndResults(machine, ctx);
    machine.Terminate();
    return report;
}

// What a call leaves to its caller as natives see it, and callees
// replaced while calls of them run: the calls under way go on in the body
// they started with (alive: the address sanitizer's build reads nothing
// freed), the calls after take the new function.
TEST(SlotDirectCall, WhatNativesSeeAgreesWithTheTokenReader) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        // The caller's class and `this` after the call; the callee's
        // native call of a method lets `this` go on the way.
        {"class C { function m(n) {\n"
         "  var a = f(n); var t = this; return a + \",\" + owner() + \",\" + self(); } }\n"
         "class D { function g() { return 1; } }\n"
         "var d = new D(); function f(n) { return callG(d) + n; }\n"
         "var c = new C(); var r = c.m(1) + \"/\" + c.m(2); var r2 = owner() + self();",
         "r = 2,C,C/3,C,C\nr2 = nonenone\n"},
        // A static declared again by the host halfway down its recursion,
        // every call of the old body made the short way.
        {"class K { static var s(n) { if (n == 2) reload(); if (n > 0) return s(n - 1) + n; "
         "return 7; }\n"
         "  static var t(n) { return s(n); } }\n"
         "var r0 = K.s(0); var r = K.t(4); var r2 = K.s(3);",
         "r = 1009\nr2 = 3000\n"},
        // A global given another function halfway down.
        {"function h(n) { return 100 + n; }\n"
         "function g(n) { if (n == 2) reload(); if (n > 0) return g(n - 1) + 1; return 0; }\n"
         "function run() { return g(4) * 1000 + g(3); } var r0 = g(0); var r = run();\n"
         "var r2 = g(3);",
         "r = 104103\nr2 = 103\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RunWithNatives(c.text, false), c.expected);
        EXPECT_EQ(RunWithNatives(c.text, true), c.expected);
    }
}

}  // namespace
