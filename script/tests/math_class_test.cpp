// Math (class group 0x01): constants, functions and the rounding edges.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "script/builtins/math/math_class.h"
#include "script/class/function_object.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptMachine;

// The value of an expression as a double; NaN with a failure when it has
// none.
double Number(ScriptMachine& machine, const std::string& expression) {
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* value =
        ctx->Eval(SSystem::SString(script_test::Utf16(expression).c_str()), nullptr, nullptr);
    // Starts as NaN so that a failed evaluation cannot pass for a real number. A case that expects
    // NaN is still caught, because ok is checked on its own.
    double number = std::numeric_limits<double>::quiet_NaN();
    const bool ok = value && value->GetNumber(number);
    EXPECT_TRUE(ok) << expression;
    EXPECT_FALSE(ctx->HasPendingException()) << expression;
    // Callers evaluate many expressions on one machine, so an exception left by this one must not
    // fail the next.
    ctx->ClearException();
    ctx->ReleaseObject(value);
    return number;
}

// Comparing bits tells 0.0 from -0.0, which == calls equal: Math.abs(-0.0) must give all bits
// zero, while -0.0 has the sign bit set.
u64 Bits(double value) {
    u64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

TEST(ScriptMath, FunctionsAndEdges) {
    ScriptMachine machine(1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* expression;
        double expected;
    };
    // With a NaN the order of arguments counts, as in a > b ? a : b: NaN > 1 is false and gives 1,
    // 1 > NaN is false and gives NaN. Halves go to the even neighbour, 2.5 to 2 and 3.5 to 4.
    // Math.rint gives -2^63 for NaN and for values too large on either side, so even 1e300 turns
    // negative.
    const Case cases[] = {
        {"Math.E", std::exp(1.0)},
        {"Math.PI", 3.141592653589793},
        {"Math.abs(-0.0)", 0.0},
        {"Math.abs(-1.0 / 0.0)", inf},
        {"Math.abs(-2)", 2.0},
        {"Math.max(0.0 / 0.0, 1)", 1.0},
        {"Math.max(1, 0.0 / 0.0)", nan},
        {"Math.min(0.0 / 0.0, 1)", 1.0},
        {"Math.min(1, 0.0 / 0.0)", nan},
        {"Math.max(2, 3)", 3.0},
        {"Math.min(2, 3)", 2.0},
        {"Math.round(0.5)", 0.0},
        {"Math.round(1.5)", 2.0},
        {"Math.round(2.5)", 2.0},
        {"Math.round(3.5)", 4.0},
        {"Math.round(-2.5)", -2.0},
        {"Math.rint(1e300)", -9223372036854775808.0},
        {"Math.rint(-1e300)", -9223372036854775808.0},
        {"Math.rint(0.0 / 0.0)", -9223372036854775808.0},
        {"Math.rint(2.5)", 2.0},
        {"Math.atan2(1, 1)", std::atan2(1.0, 1.0)},
        {"Math.pow(2, 10)", 1024.0},
        {"Math.log10(1000)", 3.0},
        {"Math.floor(-1.5)", -2.0},
        {"Math.sin(1)", std::sin(1.0)},
        {"Math.tan(1)", std::tan(1.0)},
        {"Math.acos(0.5)", std::acos(0.5)},
        {"Math.asin(0.5)", std::asin(0.5)},
        {"Math.atan(2)", std::atan(2.0)},
        // A string is no number: 0.
        {"Math.cos(\"x\")", 1.0},
    };
    for (const Case& c : cases) {
        const double got = Number(machine, c.expression);
        // NaN has many bit patterns, so only its kind is checked; other results must match to the
        // last bit.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.expression;
        else
            EXPECT_EQ(Bits(got), Bits(c.expected)) << c.expression << " gave " << got;
    }
}

// The core only calls a native without an argument that has no default
// when asked directly; the native then counts it as 0.
TEST(ScriptMath, MissingArgumentCountsAsZero) {
    ScriptMachine machine(1);
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLClass* math = ctx->FindClass(u"Math");
    ASSERT_NE(math, nullptr);
    struct Case {
        const char16_t* name;
        double expected;
    };
    // Arguments taken as 0 give cos(0) = 1, log(0) = minus infinity, max(0, 0) = 0 and round(0) =
    // 0.
    const Case cases[] = {{u"cos", 1.0},
                          {u"log", -std::numeric_limits<double>::infinity()},
                          {u"max", 0.0},
                          {u"round", 0.0}};
    for (const Case& c : cases) {
        Pellion::PLObject* member = math->FindMember(ctx, c.name);
        auto* function = member ? static_cast<Pellion::PLFunctionObject*>(
                                      member->DynamicCast(&Pellion::PLFunctionObject::classInfo))
                                : nullptr;
        ASSERT_NE(function, nullptr);
        Pellion::PLObject* result =
            ctx->InvokePrototype(function->GetPrototype(0), nullptr, nullptr, 0, false);
        // No case expects 1234, so a GetNumber that leaves the value alone cannot pass.
        double value = 1234.0;
        ASSERT_TRUE(result && result->GetNumber(value));
        EXPECT_EQ(value, c.expected);
        ctx->ReleaseObject(result);
        ctx->ReleaseObject(member);
    }
    // Through a script call the core refuses the missing argument.
    EXPECT_EQ(machine.Eval("Math.cos()").substr(0, 1), "!");
}

TEST(ScriptMath, RoundIsALongAndConstantsStayConstant) {
    ScriptMachine machine(1);
    // The text has no decimal point, unlike a double's, which shows that round gives an integer.
    EXPECT_EQ(machine.Eval("Math.round(1e300)"), "-9223372036854775808");
    EXPECT_EQ(machine.Eval("Math.round(-7.5)"), "-8");
    // The number is 2^53 + 1, which no double can hold; its even neighbour 2^53 comes back.
    EXPECT_EQ(machine.Eval("Math.round(9007199254740993.0)"), "9007199254740992");
    EXPECT_EQ(machine.Run("Math.PI = 3;").exception.empty(), false);
    EXPECT_EQ(Number(machine, "Math.PI"), 3.141592653589793);
}

TEST(ScriptMath, RoundingFollowsTheCurrentMode) {
    const int saved = std::fegetround();
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    // Rounding to nearest would give 1 and -1 here, so 2 and -2 can come only from the mode set
    // just before. Both results are kept and compared after the old mode is back.
    const i64 up = Pellion::RoundToInt64(1.25);
    ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
    const i64 down = Pellion::RoundToInt64(-1.25);
    std::fesetround(saved);
    EXPECT_EQ(up, 2);
    EXPECT_EQ(down, -2);
    // The first double past the 64-bit range and the last inside it.
    EXPECT_EQ(Pellion::RoundToInt64(9223372036854775808.0), std::numeric_limits<i64>::min());
    // Doubles just below 2^63 lie 1024 apart, so this is 2^63 - 1024.
    EXPECT_EQ(Pellion::RoundToInt64(9223372036854774784.0), 9223372036854774784LL);
    // -2^63 is itself in range, so this result alone does not tell a valid input from one out of
    // range.
    EXPECT_EQ(Pellion::RoundToInt64(-9223372036854775808.0), std::numeric_limits<i64>::min());
}

TEST(ScriptMath, OnlyWithGroupOne) {
    ScriptMachine plain;
    EXPECT_EQ(plain.Context()->FindClass(u"Math"), nullptr);
}

}  // namespace
