// Every message of the compiler, each produced by a small function body
// through the compiler and read from its error listener.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/compiler.h"
#include "script/compiler/tests/support/statement_harness.h"
#include "script/parse/code.h"

namespace {

using statement_test::BodyOptions;
using statement_test::CompiledBody;
using statement_test::StatementHarness;

// One row of the table below. The body is compiled on its own as a function body, and the message
// must equal the compiler's first error exactly, including any symbol name in it: renaming x in
// "int x; int x;" also changes the expected text.
struct MessageCase {
    // May be cut short on purpose: "int x =" has no operand and no semicolon, because running out
    // of text is what it tests.
    const char* body;
    // Follow-on errors after it are not compared, so a body must not trip an earlier error than
    // the one it is meant for.
    const char* message;  // the first message reported
};

// Classes and functions the bodies below use.
const char kSetup[] =
    "class Guarded { private static var hidden = 1; }\n"
    "function int one(int a) { return a; }\n"
    "class Base { function m() { } }\n"
    "class Derived extends Base { }\n"
    "struct Secret { private int hidden; }\n";

// Rows share one harness but count on fresh locals for each body: many declare x again, and a
// leftover x would turn their message into the redefinition error of the first row. Guarded, one
// and Secret come from kSetup.
const MessageCase kMessages[] = {
    // Declarations and statements.
    {"int x; int x;", "x は二重定義です"},
    {"int;", "定義名が記述されていません"},
    {"void x;", "void 変数は定義できません"},
    {"static int x;", "static は不正な修飾です"},
    {"int x, ;", "変数定義で、',' の後に変数名がありません"},
    {"int x 1;", "変数の初期値と次の変数が ',' で区切られていません"},
    {"static 1;", "アクセス修飾子が無効です"},
    {"else;", "予約語が無効です"},
    {"extends;", "予約語が無効です"},
    {"implements;", "予約語が無効です"},
    {"catch;", "予約語が無効です"},
    {"if;", "if 文の条件式がありません"},
    {"while;", "while 文の構文エラーです"},
    {"do { } ;", "do ～ while 文の構文エラーです"},
    {"do { } while;", "do ～ while 文の反復条件がありません"},
    {"do { } while (true)", "do ～ while 文末のセミコロンがありません"},
    {"for;", "for 文の構文エラーです"},
    {"switch;", "switch 文評価式がありません"},
    {"switch (1);", "switch 文ブロックがありません"},
    {"switch (1) { case 1: int x; case 2: }", "case 文で初期化されない変数があります"},
    {"switch (1) { case 1: int x; default: }", "default 文で初期化されない変数があります"},
    {"for (;;) { switch (1) { case 1: continue; } }", "switch 文ブロックで continue 文は無効です"},
    {"break;", "break 文に対応する反復文がありません"},
    {"continue;", "continue 文に対応する反復文がありません"},
    // Expressions.
    {"int x =", "数式の解釈中に文末に到達しました"},
    {"var x = while;", "数式中に不正な予約語が含まれています"},
    {"var x = * 2;", "* 演算子には左辺が必要です"},
    {"var x = 1 ~;", "数式の書式エラー：単項演算子の用法が不正です"},
    {"var x = 1 2;", "数式の書式エラー：項間に演算子がありません"},
    {"var x = 1 { };", "数式の書式エラー：{} 括弧が不正です"},
    {"var x = 1(2);", "関数ではないオブジェクトの関数呼び出しです"},
    {"var x = super.f;", "super は存在しません"},
    {"var x = Guarded.nothing;", "nothing メンバが見つかりません"},
    {"var x = Guarded.;", "数式の書式エラー：メンバが指定されていません"},
    {"var x = 1::a;", ":: 演算子の左辺がクラスではありません"},
    {"var x = Guarded.hidden;", "hidden は保護されたメンバです"},
    {"var x = nothing;", "自明でないシンボル 'nothing'"},
    {"var x = true ? 1;", "数式の書式エラー：? に対応する : が見つかりません"},
    {"var x = true ? 1 : \"a\";", "? : 演算子で各項の評価型が一致しません"},
    {"var x = one();", "one 関数の呼び出しで引数がプロトタイプに一致しません"},
    {"var x = one(1 -> 2);", "引数が ',' で区切られていません"},
    {"var x = new 1;", "new 演算子の型指定が不正です"},
    {"Int32Pointer p; var x = -p;", "ポインタエラー：- は定義されない単項演算子です"},
    {"const int x = 1; ++x;", "const オブジェクトへのインクリメントです"},
    {"const int x = 1; --x;", "const オブジェクトへのデクリメントです"},
    {"int x; ++(x + 1);", "左辺式ではないオブジェクトのインクリメントです"},
    {"int x; --(x + 1);", "左辺式ではないオブジェクトのデクリメントです"},
    {"Float64Pointer f; ++f[0];", "不正な浮動小数点のインクリメントです"},
    {"Float32Pointer f; --f[1];", "不正な浮動小数点のデクリメントです"},
    {"const int x = 1; x = 2;", "const オブジェクトへの代入です"},
    {"int a; int b; var x = a : b;", ": は定義されない二項演算子です"},
    {"var v; var x = v instanceof 1;", "instanceof の右辺が型指定ではありません"},
    {"int a; (a + 1) = 2;", "左辺式ではない数値の代入です"},
    // Operands.
    {"var v; var x = v[0].a;", "抽象オブジェクトのメンバ参照です"},
    {"Int32Pointer p; p = 1;", "ポインタへの不正な代入です"},
    {"var x = (Int32Pointer) 1;", "Integer から Int32Pointer へキャストできません"},
    {"Int32Pointer p; var x = p[1.5];", "ポインタの不正な添え字です"},
    {"Int32Pointer p; Float64Pointer q; p = q;", "Float64Pointer を Int32Pointer へ変換できません"},
    // Operands.
    {"var x = undefined;", "不正なオブジェクト即値です"},
    // Typed-pointer arithmetic and structure fields.
    {"Int32Pointer p; var x = p + 1.5;", "整数ではないポインタ加算です"},
    {"Int32Pointer p; (p + 1) += 1;", "左辺式ではないポインタへの代入です"},
    {"Int32Pointer p; var x = p * 2;", "不正なポインタへの演算です"},
    {"Secret s; var x = s.hidden;", "hidden はプライベートなメンバ参照です"},
    // Casts and assignments of typed pointers and structures.
    {"Int32Pointer p; var x = (Int16Pointer) p;", "Int16Pointer へキャストできません"},
    {"Int32Pointer p; var x = (int) p;", "int へキャストできません"},
    {"Int32Pointer p; var x = (Structure) p;", "Structure へキャストできません"},
    {"Structure s; Int32Pointer p; p = s;", "Structure を Int32Pointer へ変換できません"},
    {"Structure s; Int32Pointer p; s = p;", "Int32Pointer を Structure へ変換できません"},
};

TEST(StatementMessages, EveryMessageIsReportedForItsConstruct) {
    StatementHarness harness;
    // Has to succeed before any row runs, since rows such as "var x = Guarded.hidden;" depend on
    // these declarations to get as far as their own error.
    ASSERT_TRUE(harness.RunSetup(kSetup));
    for (const MessageCase& c : kMessages) {
        // Several rows expect the same text, for example the four reserved words, so only the body
        // tells which row failed.
        SCOPED_TRACE(c.body);
        const CompiledBody body = harness.Compile(c.body);
        // The "(none)" stands in for an empty list, on which front() would be undefined, and makes
        // a body that compiled without error fail with a readable mismatch.
        EXPECT_EQ(body.errors.empty() ? std::string("(none)") : body.errors.front(), c.message);
    }
}

// A token of a kind the code tree never holds.
class UnknownToken : public Pellion::PLCode {
public:
    UnknownToken() : PLCode(9, 0) {}
};

// Messages that need the function around the body: a method of a class,
// a const method, or a tree holding a token no rule knows.
TEST(StatementMessages, MessagesOfMethodsAndOddTrees) {
    StatementHarness harness;
    ASSERT_TRUE(harness.RunSetup(kSetup));
    BodyOptions method;
    // Derived has a super class, so "super.nothing" gets past the lookup of super and fails on the
    // member instead. Without a class around the body, "super.f" in the table above already fails
    // on super itself.
    method.thisClass = "Derived";
    // Copied after thisClass is set, so the const variant is also a method of Derived. There
    // this.m() finds the m inherited from Base, which is not declared const, and the call is
    // refused.
    BodyOptions constMethod = method;
    constMethod.functionFlags = Pellion::PLCompiler::kFunctionConst;
    BodyOptions oddTree;
    // The token is appended to the script before compiling, so for "var x =" it stands where the
    // operand is expected. Without it, a body ending there gives the end-of-text message, as the
    // "int x =" row shows.
    oddTree.prepare = [](Pellion::PLScript* script) { (void)script->Append(new UnknownToken); };
    const struct {
        const char* body;
        // Points at the locals above rather than copying them, so they must live until the loop
        // ends.
        const BodyOptions* options;
        const char* message;
    } cases[] = {
        {"super;", &method, "super メンバが指定されていません"},
        {"var x = super.nothing;", &method, "nothing メンバが見つかりません"},
        {"this.m();", &constMethod, "const ポインタから非 const な関数を呼び出しています"},
        {"var x =", &oddTree, "内部エラー：未定義コードを解釈できません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const CompiledBody body = harness.Compile(c.body, *c.options);
        EXPECT_EQ(body.errors.empty() ? std::string("(none)") : body.errors.front(), c.message);
    }
}

// 113 temporaries in use at once: the sum nests to the right, so each left
// operand waits in a register while the rest is compiled.
TEST(StatementMessages, AnExpressionNeedingTooManyRegistersIsTooComplex) {
    StatementHarness harness;
    // Builds depth additions over depth + 1 reads of a: nested(2) is "int a; var x = a + (a +
    // (a));".
    auto nested = [](int depth) {
        std::string text = "int a; var x = ";
        for (int i = 0; i < depth; ++i)
            text += "a + (";
        text += "a";
        text += std::string(static_cast<size_t>(depth), ')');
        return text + ";";
    };
    // The two depths pin the limit from both sides: 111 gives 112 operands and still compiles, 112
    // gives 113 and is refused. A change in how many registers expressions may use moves both
    // numbers together.
    EXPECT_TRUE(harness.Compile(nested(111)).errors.empty());
    const CompiledBody tooDeep = harness.Compile(nested(112));
    // An assertion, so that the test stops here instead of calling front() on an empty list.
    ASSERT_FALSE(tooDeep.errors.empty());
    EXPECT_EQ(tooDeep.errors.front(), "数式が複雑すぎます");
}

// super(...): only in a constructor, and only when the super class has one.
TEST(StatementMessages, MessagesOfSuperConstructorCalls) {
    StatementHarness harness;
    ASSERT_TRUE(
        harness.RunSetup("class Plain { }\n"
                         "class Made extends Plain { Made() { } }\n"
                         "class Built { Built(int a) { } }\n"
                         "class Further extends Built { Further() { } }\n"));
    BodyOptions method;
    method.thisClass = "Further";
    // Each variant copies the previous one and changes one thing: constructor stays in Further,
    // and withoutSuperConstructor stays a constructor but moves to Made, whose super class Plain
    // declares none.
    BodyOptions constructor = method;
    constructor.constructor = true;
    BodyOptions withoutSuperConstructor = constructor;
    withoutSuperConstructor.thisClass = "Made";
    const struct {
        const char* body;
        const BodyOptions* options;
        // Here "(none)" is also an expected result, for the valid call super(1) that matches
        // Built(int a). It must stay the same text as the fallback in the loop. With two arguments
        // the same constructor no longer matches, and the message names it <init>.
        const char* message;
    } cases[] = {
        {"super(1);", &method, "super() がコンストラクタ外で呼び出されています"},
        {"super();", &withoutSuperConstructor, "super クラスにコンストラクタは存在しません"},
        {"super;", &constructor, "super メンバが指定されていません"},
        {"super(1, 2);", &constructor, "<init> 関数の呼び出しで引数がプロトタイプに一致しません"},
        {"var x = super(1);", &constructor, "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const CompiledBody body = harness.Compile(c.body, *c.options);
        EXPECT_EQ(body.errors.empty() ? std::string("(none)") : body.errors.front(), c.message);
        // Holds for the failing rows too: reporting one of these errors must leave stopped false.
        EXPECT_FALSE(body.stopped);
    }
}

}  // namespace
