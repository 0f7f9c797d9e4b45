// Operators and casts whose operands are temporaries the compiled code
// owns (call results, results of other operators) release them in the
// operator's own native call. Each program gives the interpreter's text
// all three ways, with every temporary released (the three-way check
// counts live objects) also when the operation raises, and the code of
// such an operation calls no release native of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/compiler/tests/support/statement_harness.h"
#include "script/compiler/tests/support/three_way_world.h"

namespace {

using statement_test::CompiledBody;
using statement_test::StatementHarness;
using three_way::ProgramCase;

const ProgramCase kCases[] = {
    // Owned on the left, on the right, on both sides and on neither, for
    // each kind of binary operator.
    {"EachSideOwned",
     "function half(d) { return d / 2; }\n"
     "function run() {\n"
     "    var a = 7; var b = 2.5; var z = 0; String out = \"\";\n"
     "    out += (half(a) * b) + \",\" + (b * half(a)) + \",\" + (half(a) - half(b)) + \";\";\n"
     "    out += (half(a) / half(b)) + \",\" + (half(a) % 3) + \",\" + (a % half(4)) + \";\";\n"
     "    out += (half(a) < half(b)) + \",\" + (half(a) >= b) + \",\" + (b <= half(a)) + \",\" +\n"
     "           (half(b) > half(a)) + \";\";\n"
     "    out += (half(b) == half(b)) + \",\" + (half(a) != b) + \",\" + (half(a) === half(a)) +\n"
     "           \",\" + (half(a) !== a) + \";\";\n"
     "    out += ((a * 2) + (b * 2)) + \",\" + ((a * 2) - b) + \",\" + (a - (b * 2)) + \";\";\n"
     "    out += ((a & 6) | (a ^ 3)) + \",\" + ((a << 2) >> 1) + \",\" + ((a * 4) >>> 1) + \";\";\n"
     "    out += (half(a) && half(z)) + \",\" + (half(z) || half(b)) + \",\" + (a + b);\n"
     "    return out;\n"
     "}\n",
     "$", "half run"},
    // Compound assignments of variables of each kind from temporaries.
    {"CompoundAssignmentsFromTemporaries",
     "function f(d) { return d * 1.5; }\n"
     "function run() {\n"
     "    double s = 0; var v = 1; Number n = 300; String t = \"\"; long k = 1;\n"
     "    for (int i = 0; i < 5; i++) {\n"
     "        s += f(i); s -= f(1) / 4; v *= f(i + 1); n %= (i + 7) * 1; t += f(i);\n"
     "        k <<= (i * 1); k |= f(2) * 2; v /= (i + 1) * 2;\n"
     "    }\n"
     "    return s + \",\" + v + \",\" + n + \",\" + t + \",\" + k;\n"
     "}\n",
     "$", "f run"},
    // The conversion of a return to the declared class, of each class,
    // from a temporary; an integral class refuses a fraction.
    {"ReturnConversionsOfTemporaries",
     "class C {\n"
     "    double d(x) { return x * 2; }\n"
     "    float f(x) { return x / 3; }\n"
     "    Number n(x) { return x - 1; }\n"
     "    int i(x) { return x + 1; }\n"
     "    long l(x) { return x * 65536 * 65536; }\n"
     "    boolean b(x) { return x * 0; }\n"
     "    String s(x) { return \"<\" + x; }\n"
     "}\n"
     "function run() {\n"
     "    C c = new C(); String out = \"\";\n"
     "    for (int k = 0; k < 3; k++) {\n"
     "        out += c.d(k + 0.25) + \",\" + c.f(k) + \",\" + c.n(k * 2147483647) + \",\" +\n"
     "               c.i(k) + \",\" + c.l(k) + \",\" + c.b(k) + \",\" + c.s(k * 2) + \";\";\n"
     "    }\n"
     "    return out;\n"
     "}\n",
     "$", "run C.d C.f C.n C.i C.l C.b C.s"},
    // Explicit and implicit casts of temporaries, and a refused one.
    {"CastsOfTemporaries",
     "function f(d) { return d * 2.75; }\n"
     "function run() {\n"
     "    int i = (int) f(3); long l = (long) (f(2) * 1000); double d = (double) (f(1) + 1);\n"
     "    String s = (String) (\"\" + f(4));\n"
     "    String out = i + \",\" + l + \",\" + d + \",\" + s;\n"
     "    String bad = (String) f(6);\n"
     "    return out + bad;\n"
     "}\n",
     "$", "f run"},
    // An operation that raises with both operands owned: both are released
    // and the message is told at the operation's line.
    {"RaisingOperationReleasesItsOperands",
     "function f(d) { return d * 1; }\n"
     "function run() {\n"
     "    var x = f(7) % f(3);\n"
     "    var y = (f(7) + 0) % (f(3) - f(3));\n"
     "    return x + \",\" + y;\n"
     "}\n",
     "$", "f run"},
    // The double loop's shape: a method of a number member on a number
    // parameter, its result added to a number variable.
    {"ScaledSums",
     "class Scaler { double k = 0.5; double scale(double x) { return x * k; } }\n"
     "class Twice extends Scaler { double scale(double x) { return x * k * 4; } }\n"
     "function run() {\n"
     "    Scaler p = new Scaler(); Scaler q = new Twice(); double s = 0; double t = 0;\n"
     "    for (int i = 0; i < 50; i++) { s += p.scale(Math.sqrt(i)); t += q.scale(i); }\n"
     "    return s + \",\" + t;\n"
     "}\n",
     "$", "run Scaler.scale Twice.scale"},
};

class ReleasingOperations : public three_way::CaseSuite<ProgramCase> {};

TEST_P(ReleasingOperations, SameResultAllThreeWaysAndEverythingReleased) {
    three_way::ExpectSameThreeWays(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, ReleasingOperations, testing::ValuesIn(kCases),
                         three_way::CaseName());

size_t Count(const std::vector<std::string>& names, const std::string& name) {
    size_t n = 0;
    for (const std::string& each : names)
        n += each == name ? 1 : 0;
    return n;
}

// The code from each call of the native to the exception check after it.
std::vector<std::string> AfterEach(const std::string& listing, const std::string& call) {
    std::vector<std::string> parts;
    for (size_t at = listing.find(call); at != std::string::npos;
         at = listing.find(call, at + call.size()))
        parts.push_back(listing.substr(at, listing.find("cnjump r128", at) - at));
    return parts;
}

// An operator on two temporaries and the cast of its result: one native
// each, and no release call between it and its exception check.
TEST(ReleasingOperationShapes, OperandsAndCastValuesGoInTheOperationsCall) {
    StatementHarness h;
    ASSERT_TRUE(h.RunSetup("function f(d) { return d; }"));
    const CompiledBody body = h.Compile("var v = (int) (f(1) * f(2));");
    ASSERT_TRUE(body.errors.empty() && !body.stopped) << body.listing;
    EXPECT_EQ(Count(body.syscalls, "__npl_operate_releasing"), 2u) << body.listing;
    EXPECT_EQ(Count(body.syscalls, "__npl_operator_mul"), 0u) << body.listing;
    EXPECT_EQ(Count(body.syscalls, "__npl_cast_object"), 0u) << body.listing;
    const std::vector<std::string> parts =
        AfterEach(body.listing, "syscall __npl_operate_releasing");
    ASSERT_EQ(parts.size(), 2u) << body.listing;
    for (const std::string& part : parts)
        EXPECT_EQ(part.find("__npl_release"), std::string::npos) << part;
}

// Operands the code does not own keep the operator's own native.
TEST(ReleasingOperationShapes, OperandsOfVariablesCallTheOperatorAlone) {
    StatementHarness h;
    const CompiledBody body = h.Compile("var a = 1; var b = 2; var c = a * b;");
    ASSERT_TRUE(body.errors.empty() && !body.stopped) << body.listing;
    EXPECT_EQ(Count(body.syscalls, "__npl_operator_mul"), 1u) << body.listing;
    EXPECT_EQ(Count(body.syscalls, "__npl_operate_releasing"), 0u) << body.listing;
}

}  // namespace
