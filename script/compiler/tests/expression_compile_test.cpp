// The expression compiler: constant folding, the code shapes of operators
// on numbers and objects, calls, casts and new, the Math functions, and
// numeric results checked by running the code on a test machine.
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/compiler/expressions/expression_parts.h"
#include "script/compiler/tests/support/expression_fixture.h"
#include "script/compiler/tests/support/listing_order.h"
#include "script/core/context.h"

namespace {

using Pellion::PLCompiler;
using Pellion::Testing::ExpressionFixture;
using Pellion::Testing::InOrder;

double Real(u64 bits) {
    return std::bit_cast<double>(bits);
}

bool Has(const std::string& listing, const std::string& text) {
    return listing.find(text) != std::string::npos;
}

// True when the expected names occur in the calls in this order (the
// return paths of exception checks call further natives between them).
bool CallsInOrder(const std::vector<std::string>& calls, const std::vector<std::string>& expected) {
    size_t at = 0;
    for (const std::string& name : calls) {
        if (at < expected.size() && name == expected[at])
            ++at;
    }
    return at == expected.size();
}

std::string ExpressionCompileJoined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += name + " ";
    return text;
}

TEST(ExpressionFolding, ConstantOperandsProduceNoCode) {
    struct Case {
        const char16_t* text;
        double value;
    } cases[] = {
        {u"1 + 2 * 3", 7},          {u"(1 + 2) * 3", 9},      {u"Math.max(2, 3)", 3},
        {u"Math.min(2.5, -1)", -1}, {u"Math.log10(1000)", 3}, {u"-(4 - 6)", 2},
    };
    for (const Case& c : cases) {
        ExpressionFixture f;
        PLCompiler::Operand result(f.compiler.get());
        ASSERT_TRUE(f.Compile(c.text, result)) << f.Error();
        EXPECT_EQ(f.Listing(), "");
        ASSERT_TRUE(result.IsConstant());
        double value = 0;
        ASSERT_TRUE(result.constant->GetNumber(value));
        EXPECT_EQ(value, c.value);
        f.compiler->FreeOperand(result);
    }
}

// Math.max and Math.min compare the way the Math class does: a NaN on
// either side selects the second argument.
TEST(ExpressionMath, MaxAndMinInlineGiveTheClassResults) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char16_t* text;
        double a, b, expected;
    } cases[] = {
        {u"Math.max(a, b)", -2.0, -1.0, -1.0}, {u"Math.max(a, b)", 3.0, -1.0, 3.0},
        {u"Math.max(a, b)", nan, 1.0, 1.0},    {u"Math.max(a, b)", 1.0, nan, nan},
        {u"Math.min(a, b)", -2.0, -1.0, -2.0}, {u"Math.min(a, b)", nan, 1.0, 1.0},
        {u"Math.min(a, b)", 1.0, nan, nan},    {u"Math.max(a, b)", -0.0, 0.0, -0.0},
    };
    for (const Case& c : cases) {
        ExpressionFixture f;
        // The bits themselves: a real immediate of -0.0 is written as 0.
        f.SetInteger(f.DeclareMachineReal(u"a"), std::bit_cast<i64>(c.a));
        f.SetInteger(f.DeclareMachineReal(u"b"), std::bit_cast<i64>(c.b));
        PLCompiler::Operand result(f.compiler.get());
        ASSERT_TRUE(f.Compile(c.text, result)) << f.Error();
        const std::string listing = f.Listing();
        EXPECT_TRUE(Has(listing, "maskmove")) << listing;
        EXPECT_FALSE(Has(listing, "syscall")) << listing;
        u64 bits = 0;
        ASSERT_TRUE(f.Run(result, &bits));
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(Real(bits)));
        else
            EXPECT_EQ(bits, std::bit_cast<u64>(c.expected));
    }
}

TEST(ExpressionMath, InlineFunctionsAndNativeCalls) {
    struct Case {
        const char16_t* text;
        const char* mnemonic;  // inline instruction, or null for a call
        double x;
        double expected;
    } cases[] = {
        {u"Math.sqrt(x)", "fsqrt", 2.0, std::sqrt(2.0)},
        {u"Math.abs(x)", "fabs", -3.5, 3.5},
        {u"Math.rint(x)", "cvt.f2i", 2.5, 2.0},
        {u"Math.pow(x, 2)", "fpow", 3.0, 9.0},
        // log10, atan and floor stay calls of the Math class's native.
        {u"Math.log10(x)", nullptr, 1000.0, 0},
        {u"Math.atan(x)", nullptr, 0.5, 0},
        {u"Math.floor(x)", nullptr, 1.5, 0},
    };
    for (const Case& c : cases) {
        ExpressionFixture f;
        f.SetReal(f.DeclareMachineReal(u"x"), c.x);
        PLCompiler::Operand result(f.compiler.get());
        ASSERT_TRUE(f.Compile(c.text, result)) << f.Error();
        const std::string listing = f.Listing();
        if (!c.mnemonic) {
            EXPECT_TRUE(Has(listing, "syscall")) << listing;
            EXPECT_FALSE(Has(listing, "flog")) << listing;
            EXPECT_FALSE(Has(listing, "ffloor")) << listing;
            EXPECT_FALSE(Has(listing, "fatan")) << listing;
            f.compiler->FreeOperand(result);
            continue;
        }
        EXPECT_TRUE(Has(listing, c.mnemonic)) << listing;
        u64 bits = 0;
        ASSERT_TRUE(f.Run(result, &bits));
        EXPECT_EQ(Real(bits), c.expected) << listing;
    }
}

// A variable of a number class owns a number of its own from its
// declaration; a declaration's initialiser is assigned into it (the
// integer 1 keeps the integer form there), never stored over it.
TEST(ExpressionAssign, NumberVariableTakesItsValueInPlace) {
    ExpressionFixture f;
    PLCompiler::Variable* d = f.Declare(u"d", u"double");
    EXPECT_TRUE(d->linked);
    PLCompiler::Operand target(f.compiler.get());
    PLCompiler::Operand one(f.compiler.get());
    ASSERT_TRUE(f.Compile(u"1", one));
    Pellion::Expressions::MakeVariableReference(*f.compiler, target, d);
    ASSERT_TRUE(f.compiler->CompileAssign(target, one)) << f.Error();
    f.compiler->FreeOperand(one);
    f.compiler->FreeOperand(target);
    const std::vector<std::string> calls = f.NativesCalled();
    // The assignment's own call releases the integer it was given.
    EXPECT_TRUE(
        CallsInOrder(calls, {"__npl_new_integer", "__npl_operate_releasing", "exception check"}))
        << f.Listing();
    EXPECT_FALSE(Has(f.Listing(), "cvt.i2f")) << f.Listing();
    EXPECT_FALSE(Has(f.Listing(), "__npl_add_ref")) << f.Listing();
}

// Numbers computed by the emitted code, each checked against the value
// the interpreter gives for the same expression.
TEST(ExpressionRun, NumbersMatchTheInterpreter) {
    struct Case {
        const char16_t* text;
        i64 expected;
    } cases[] = {
        {u"i + j * 3", 2 + 5 * 3},
        {u"i - j", -3},
        {u"j / i", 2},
        {u"j % i", 1},
        {u"i << 4", 32},
        {u"-i", -2},
        {u"~i", -3},
        {u"i < j ? 10 : 20", 10},
        {u"i > j ? 10 : 20", 20},
        {u"i > j && j > 0", 0},
        {u"i < j && j > 0", -1},
        {u"i > j || j > 0", -1},
        {u"!(i < j)", 0},
        {u"i = j = 7", 7},
        {u"(i += 3) + 0", 5},
        {u"(b += 1) + 0", -128},  // a byte variable keeps its width
        {u"++b", -128},
        {u"(int) 2.5", 2},
        {u"(int) 3.5", 4},
        {u"(byte) 300", 44},
        {u"(char) -1", 65535},
    };
    for (const Case& c : cases) {
        ExpressionFixture f;
        f.SetInteger(f.Declare(u"i", u"int"), 2);
        f.SetInteger(f.Declare(u"j", u"int"), 5);
        f.SetInteger(f.Declare(u"b", u"byte"), 127);
        PLCompiler::Operand result(f.compiler.get());
        ASSERT_TRUE(f.Compile(c.text, result)) << f.Error();
        u64 value = 0;
        ASSERT_TRUE(f.Run(result, &value)) << f.Listing();
        EXPECT_EQ(static_cast<i64>(value), c.expected) << f.Listing();
    }
}

TEST(ExpressionRun, DoublesAndMixedOperands) {
    struct Case {
        const char16_t* text;
        double expected;
    } cases[] = {
        {u"x * 2", 3.0},   {u"x + i", 3.5},         {u"i / 4.0", 0.5},
        {u"-x - 1", -2.5}, {u"x++ + x", 1.5 + 1.5},
    };
    for (const Case& c : cases) {
        ExpressionFixture f;
        f.SetReal(f.DeclareMachineReal(u"x"), 1.5);
        f.SetInteger(f.Declare(u"i", u"int"), 2);
        PLCompiler::Operand result(f.compiler.get());
        const bool compiled = f.Compile(c.text, result);
        if (c.text == std::u16string(u"x++ + x")) {
            // ++ on a double is refused, as the interpreter's compiler does.
            EXPECT_FALSE(compiled);
            EXPECT_EQ(f.Error(), "不正な浮動小数点のインクリメントです");
            f.compiler->FreeOperand(result);
            continue;
        }
        ASSERT_TRUE(compiled) << f.Error();
        u64 bits = 0;
        ASSERT_TRUE(f.Run(result, &bits)) << f.Listing();
        EXPECT_EQ(Real(bits), c.expected) << f.Listing();
    }
}

TEST(ExpressionNew, ArrayLengthArgument) {
    {
        ExpressionFixture f;
        PLCompiler::Operand result(f.compiler.get());
        ASSERT_TRUE(f.Compile(u"new int[]", result)) << f.Error();
        const std::string listing = f.Listing();
        EXPECT_TRUE(Has(listing, "add acc,#zero,2147483647")) << listing;
        EXPECT_TRUE(Has(listing, "__npl_new_Array") || Has(listing, "syscall")) << listing;
        f.compiler->FreeOperand(result);
    }
    {
        ExpressionFixture f;
        f.SetInteger(f.Declare(u"n", u"int"), 4);
        PLCompiler::Operand result(f.compiler.get());
        ASSERT_TRUE(f.Compile(u"new int[n]", result)) << f.Error();
        const std::string listing = f.Listing();
        EXPECT_FALSE(Has(listing, "2147483647")) << listing;
        // n's register is pushed as the length, before the element class.
        const size_t load = listing.find("load.int32 ");
        const size_t push = listing.find("push ");
        EXPECT_NE(load, std::string::npos) << listing;
        EXPECT_LT(load, push) << listing;
        f.compiler->FreeOperand(result);
    }
}

TEST(ExpressionCall, NonConstMethodOnConstObjectEmitsNoCall) {
    ExpressionFixture f;
    ASSERT_TRUE(f.RunScript(u"class Counter { int n; function bump() { n = n + 1; } }"));
    PLCompiler::Variable* v = f.Declare(u"c", u"Counter");
    v->modifiers |= PLCompiler::kModifierConst;
    PLCompiler::Operand result(f.compiler.get());
    EXPECT_FALSE(f.Compile(u"c.bump()", result));
    EXPECT_EQ(f.Error(), "const ポインタから非 const な関数を呼び出しています");
    EXPECT_FALSE(Has(f.Listing(), "syscall")) << f.Listing();
    f.compiler->FreeOperand(result);
}

// Objects go through the runtime natives: the natives each expression
// calls, in order (the natives themselves run in the compiled-code tests).
TEST(ExpressionObjects, NativesOfObjectOperations) {
    struct Case {
        const char16_t* text;
        std::vector<std::string> natives;
    } cases[] = {
        {u"s + t", {"__npl_operator_add", "exception check"}},
        {u"s == t", {"__npl_operator_equal", "exception check"}},
        {u"s === t", {"__npl_operator_pointer_equal", "exception check"}},
        {u"-s", {"__npl_operator_negate", "exception check"}},
        // A compound assignment: the plain operator, then the variable takes
        // the result (its reference counted before the old one is released).
        {u"s >>= 1",
         {"__npl_new_integer", "__npl_operate_releasing", "exception check", "__npl_add_ref",
          "__npl_release_ref"}},
        // The old value is a clone; the variable's object is incremented.
        {u"s++", {"__npl_clone_object", "__npl_operator_increment", "exception check"}},
        {u"s instanceof String", {"__npl_operator_instance_of"}},
        {u"s[1]", {"__npl_new_integer", "__npl_get_element_as", "exception check"}},
        {u"c.n", {"__npl_get_member_as", "exception check"}},
        // A method: the object's class gives the overload, whose code is
        // entered straight (counted as a call) or run by the native.
        {u"c.bump()", {"__npl_call_function_slot", "__npl_enter_call", "exception check"}},
        {u"new Counter()", {"__npl_new_Object", "exception check"}},
        {u"s ? 1 : 2", {"__npl_operator_boolean"}},
        {u"s && t", {"__npl_operator_boolean", "__npl_operator_boolean"}},
        // Numbers of the number classes are the script's numbers: `=` and
        // the compound assignments change the variable's own number.
        {u"d = e", {"__npl_operator_move", "exception check", "__npl_release_ref"}},
        {u"d += 1", {"__npl_new_integer", "__npl_operate_releasing", "exception check"}},
        {u"d * e", {"__npl_operator_mul", "exception check"}},
        {u"d++", {"__npl_clone_object", "__npl_operator_increment", "exception check"}},
        {u"d < i", {"__npl_new_integer", "__npl_operate_releasing", "exception check"}},
        {u"(double)i", {"__npl_new_integer", "__npl_operate_releasing", "exception check"}},
        // An integer or boolean variable takes a number object's value in
        // one call; a compound assignment goes through its own integer.
        {u"i = d", {"__npl_assign_integer", "exception check"}},
        {u"z = d", {"__npl_assign_boolean", "exception check"}},
        {u"i += d", {"__npl_new_integer", "__npl_operate_releasing", "__npl_realize_integer"}},
        {u"d ? 1 : 2", {"__npl_operator_boolean"}},
        {u"x % 2.5", {"__npl_new_real_number", "__npl_new_real_number", "__npl_operate_releasing"}},
        {u"d + 0.5", {"__npl_new_real_number", "__npl_operate_releasing"}},
    };
    for (const Case& c : cases) {
        ExpressionFixture f;
        ASSERT_TRUE(f.RunScript(u"class Counter { int n; function bump() { n = n + 1; } }"));
        f.Declare(u"s", u"var");
        f.Declare(u"t", u"var");
        f.Declare(u"c", u"Counter");
        f.Declare(u"d", u"double");
        f.Declare(u"e", u"float");
        f.Declare(u"i", u"int");
        f.Declare(u"z", u"boolean");
        f.DeclareMachineReal(u"x");
        PLCompiler::Operand result(f.compiler.get());
        ASSERT_TRUE(f.Compile(c.text, result)) << f.Error();
        const std::vector<std::string> calls = f.NativesCalled();
        EXPECT_TRUE(CallsInOrder(calls, c.natives)) << ExpressionCompileJoined(calls);
        f.compiler->FreeOperand(result);
    }
}

// An integer division by a divisor that may be zero raises the
// interpreter's message instead of the machine's fault.
TEST(ExpressionRun, IntegerDivisionChecksItsDivisor) {
    struct Case {
        const char16_t* text;
        std::vector<std::string> natives;
    } cases[] = {
        {u"i / j", {"__npl_set_currrent_position", "__npl_throw_exception"}},
        {u"i % j", {"__npl_set_currrent_position", "__npl_throw_exception"}},
        {u"i /= j", {"__npl_set_currrent_position", "__npl_throw_exception"}},
        {u"i / 2", {}},
        {u"x / 0", {}},  // doubles divide to infinity, as the interpreter's do
    };
    for (const Case& c : cases) {
        ExpressionFixture f;
        f.Declare(u"i", u"int");
        f.Declare(u"j", u"int");
        f.DeclareMachineReal(u"x");
        PLCompiler::Operand result(f.compiler.get());
        ASSERT_TRUE(f.Compile(c.text, result)) << f.Error();
        EXPECT_EQ(f.NativesCalled(), c.natives) << f.Listing();
        f.compiler->FreeOperand(result);
    }
}

// A pointer variable counts the mapper of the pointer it holds: assigning
// a pointer into the mapper it already counts neither counts it again nor
// releases it (the run calls no native), another one is counted and the
// old count released.
TEST(ExpressionAssign, PointerOfTheOwnedMapperSkipsTheCounts) {
    constexpr u64 kMapper = u64{7} << 32;
    {
        ExpressionFixture f;
        PLCompiler::Variable* p = f.Declare(u"p", u"Uint8Pointer");
        PLCompiler::Variable* q = f.Declare(u"q", u"Uint8Pointer");
        f.SetOwned(p, kMapper);
        f.SetInteger(q, static_cast<i64>(kMapper | 0x10));
        PLCompiler::Operand result(f.compiler.get());
        ASSERT_TRUE(f.Compile(u"p = q", result)) << f.Error();
        EXPECT_TRUE(CallsInOrder(f.NativesCalled(), {"__npl_add_ptr_ref", "__npl_release_ptr_ref"}))
            << f.Listing();
        EXPECT_TRUE(Has(f.Listing(), "cjump")) << f.Listing();
        u64 value = 0;
        ASSERT_TRUE(f.Run(result, &value)) << f.Listing();
        EXPECT_EQ(value, kMapper | 0x10);
    }
    struct Case {
        const char16_t* text;
        const char* message;
    } errors[] = {
        {u"p = 1", "ポインタへの不正な代入です"},
        {u"w = p", "Uint8Pointer を Uint16Pointer へ変換できません"},
    };
    for (const Case& c : errors) {
        ExpressionFixture f;
        f.Declare(u"p", u"Uint8Pointer");
        f.Declare(u"w", u"Uint16Pointer");
        PLCompiler::Operand result(f.compiler.get());
        EXPECT_FALSE(f.Compile(c.text, result));
        EXPECT_EQ(f.Error(), c.message);
        f.compiler->FreeOperand(result);
    }
    // A byte pointer takes a byte pointer; one of wider elements would
    // read them through it, which compiled pointers do not carry: the
    // compiler stops, without a message.
    const struct {
        const char16_t* from;
        bool compiles;
    } sources[] = {{u"Uint8Pointer", true}, {u"Uint16Pointer", false}};
    for (const auto& source : sources) {
        ExpressionFixture f;
        f.Declare(u"b", u"Uint8Pointer");
        f.Declare(u"w", source.from);
        PLCompiler::Operand result(f.compiler.get());
        EXPECT_EQ(f.Compile(u"b = w", result), source.compiles) << f.Error();
        EXPECT_EQ(f.compiler->stopped != 0, !source.compiles);
        EXPECT_EQ(f.Error(), "");
        f.compiler->FreeOperand(result);
    }
}

// Elements of typed pointers are memory locations of the element type at
// the pointer plus index x size (the machine checks the address against
// the pointer's mapped range).
TEST(ExpressionPointers, ElementsAreMemoryLocations) {
    struct Case {
        const char16_t* text;
        std::vector<std::string> shapes;  // in this order
    } cases[] = {
        {u"w[3] + 0", {"load.uint16", "+6]"}},
        {u"d[i] + 0", {"sll", ",2", "add", "load.int32"}},
        {u"w[1] = 7", {"store.uint16", "+2]"}},
        {u"f[2] + 1.0", {"load.float", "+8]", "fadd"}},
    };
    for (const Case& c : cases) {
        ExpressionFixture f;
        f.Declare(u"w", u"Uint16Pointer");
        f.Declare(u"d", u"Int32Pointer");
        f.Declare(u"f", u"Float32Pointer");
        f.Declare(u"i", u"int");
        PLCompiler::Operand result(f.compiler.get());
        ASSERT_TRUE(f.Compile(c.text, result)) << f.Error();
        ASSERT_TRUE(InOrder(f.Listing(), c.shapes));
        f.compiler->FreeOperand(result);
    }
    ExpressionFixture f;
    f.Declare(u"w", u"Uint16Pointer");
    PLCompiler::Operand result(f.compiler.get());
    EXPECT_FALSE(f.Compile(u"w[1.5]", result));
    EXPECT_EQ(f.Error(), "ポインタの不正な添え字です");
    f.compiler->FreeOperand(result);
}

TEST(ExpressionMessages, ErrorsOfExpressions) {
    struct Case {
        const char16_t* text;
        const char* message;
        bool stops;
    } cases[] = {
        {u"1 +", "数式の解釈中に文末に到達しました", false},
        {u"* 2", "* 演算子には左辺が必要です", false},
        {u"i j", "数式の書式エラー：項間に演算子がありません", false},
        {u"nothing", "自明でないシンボル 'nothing'", true},
        {u"i ? 1", "数式の書式エラー：? に対応する : が見つかりません", false},
        {u"x++", "不正な浮動小数点のインクリメントです", false},
        {u"(i + 1)++", "左辺式ではないオブジェクトのインクリメントです", false},
        {u"k = 1", "const オブジェクトへの代入です", false},
        {u"k++", "const オブジェクトへのインクリメントです", false},
        {u"i instanceof 3", "instanceof の右辺が型指定ではありません", true},
        {u"i(1)", "関数ではないオブジェクトの関数呼び出しです", true},
        {u"Math.nothing", "nothing メンバが見つかりません", true},
        {u"Math.max(1, 2, 3)", "max 関数の呼び出しで引数がプロトタイプに一致しません", false},
        {u"Math.max(1; 2)", "引数が ',' で区切られていません", false},
        {u"new", "new 演算子の型指定が不正です", false},
        {u"i = 1 ? 2 : \"s\"", "? : 演算子で各項の評価型が一致しません", false},
        {u"i {}", "数式の書式エラー：{} 括弧が不正です", false},
    };
    for (const Case& c : cases) {
        ExpressionFixture f;
        f.Declare(u"i", u"int");
        f.DeclareMachineReal(u"x");
        PLCompiler::Variable* k = f.Declare(u"k", u"int");
        k->modifiers |= PLCompiler::kModifierConst;
        PLCompiler::Operand result(f.compiler.get());
        EXPECT_FALSE(f.Compile(c.text, result));
        EXPECT_EQ(f.Error(), c.message);
        EXPECT_EQ(f.compiler->stopped != 0, c.stops) << c.message;
        f.compiler->FreeOperand(result);
    }
}

// Functions and literals the compiler leaves to the interpreter stop the
// compilation without a message.
TEST(ExpressionMessages, UnsupportedConstructsStop) {
    const char16_t* texts[] = {u"function() {}", u"[1, 2]"};
    for (const char16_t* text : texts) {
        ExpressionFixture f;
        PLCompiler::Operand result(f.compiler.get());
        EXPECT_FALSE(f.Compile(text, result));
        EXPECT_TRUE(f.compiler->stopped);
        EXPECT_EQ(f.Error(), "");
        f.compiler->FreeOperand(result);
    }
}

}  // namespace
