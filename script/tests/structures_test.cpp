// Structures through scripts: layout, default values, members, elements,
// bases and casts, equality, the listing, and hostile declarations.
#include <gtest/gtest.h>

#include <string>

#include "script/builtins/array.h"
#include "script/builtins/memory/array_buffer.h"
#include "script/builtins/memory/structure_class.h"
#include "script/builtins/memory/structured_pointer.h"
#include "script/class/class.h"
#include "script/class/function_object.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptMachine;
using script_test::Utf8;

using StructuresCase = script_test::ScriptCase;

// The layouts that the table's numbers follow from: a member starts at a multiple of its own
// alignment, and the size is rounded up to the largest one. L1 puts a at 0, b at 4 and c at 8, so
// 10 bytes become 12. L3 ends at 17 and becomes 20. D holds A1 at 0, A2 at 8 and e at 16, so 20
// becomes 24. Changing a member here shifts the offsets the rows expect.
const char kDeclarations[] =
    "struct L1 { byte a; int b; short c; }\n"
    "struct L2 { byte a; double d; }\n"
    "struct L3 { int v[4]; byte t; }\n"
    "struct P { int x = 3; int y = 4; }\n"
    "struct Q { byte k; P p = [7, 8]; }\n"
    "struct R { P p; }\n"
    "struct A1 { int a; }\n"
    "struct A2 { double d; }\n"
    "struct D extends A1, A2 { int e; }\n"
    "struct E extends P { short z = -1; }\n"
    "struct M { int v = 2; function int twice() { return v * 2; } }\n"
    "var twice = new M().twice();\n";

// Rows depend on their order: each has a setup script, an expression and the expected text, and
// later rows reuse variables such as l1, ps and dd from earlier setups. A leading "!" marks an
// expected exception message. Q's own initial value [7, 8] wins over P's 3 and 4, giving 7 * 10 +
// 8 = 78. A P laid over existing bytes keeps them, so y reads 0 and not 4. In new P(0x20000000), 8
// bytes per element make 2^32 bytes, which no 32-bit length can hold.
const StructuresCase kStructuresCases[] = {
    // Layout: offsets seen through byte windows on the same bytes.
    {"", "Structure.sizeof(L1)", "12"},
    {"var l1 = new L1(); l1.b = 0x0102; l1.c = 0x0304;", "new Uint8Pointer(l1)[4]", "2"},
    {"", "new Uint8Pointer(l1)[8]", "4"},
    {"", "Structure.sizeof(L2)", "16"},
    {"var l2 = new L2(); l2.d = 1.5;", "new Float64Pointer(l2)[1]", "1.5"},
    {"", "Structure.sizeof(L3)", "20"},
    {"var l3 = new L3(); l3.v[3] = 9;", "l3.v.getBytes()", "16"},
    {"", "l3.v.length()", "4"},
    {"", "new Int32Pointer(l3)[3]", "9"},
    {"", "Structure.sizeof(l3)", "20"},
    {"", "Structure.sizeof(String)", "0"},
    {"", "Structure.sizeof(D)", "24"},
    // Default values, in every element and in nested structures.
    {"var ps = new P(3);", "ps[2].y", "4"},
    {"", "ps.length()", "3"},
    {"", "new Q().p.x * 10 + new Q().p.y", "78"},
    {"", "new R().p.y", "4"},
    {"", "new E().y * 10 + new E().z", "39"},
    // Members and elements.
    {"ps[1].x = 11;", "ps[1].x + ps[0].x", "14"},
    {"", "ps[3]", "!指標が範囲外です"},
    {"", "(ps + 1).x", "11"},
    {"", "(ps + 1).getOffset()", "8"},
    {"", "ps + 4", "!+ 演算子は評価されませんでした"},
    {"", "ps.nothing", "!nothing メンバが見つかりません"},
    {"var shortOne = new P(new ArrayBuffer(4));", "shortOne.x",
     "!不正な構造体ポインタのメンバ参照です"},
    {"P none;", "none.x", "!不正な構造体ポインタのメンバ参照です"},
    {"", "none", "null"},
    {"", "new P(new Uint8Pointer(8)).y", "0"},
    {"", "new P(new ArrayBuffer(24), 8, 8).getOffset()", "8"},
    {"P fromBytes;", "fromBytes = new Uint8Pointer(8)", "!ポインタに変換できません"},
    {"Uint8Pointer bytesOfP = new P();", "bytesOfP[0]", "3"},
    {"", "new P(0x20000000)", "!バッファの大きさが不正です"},
    {"", "new P(-1)", "!バッファの大きさが不正です"},
    // Bases: a second base lies at its own offset; assignment is an up-cast.
    {"var dd = new D(); dd.d = 2.5; dd.a = 6; A2 second = dd;", "second.d", "2.5"},
    {"", "second.getOffset()", "8"},
    {"", "second.getBytes()", "8"},
    {"A1 first = dd;", "first.a", "6"},
    {"D back;", "back = second", "!ポインタ型を変換できません"},
    {"", "new Float64Pointer(dd)[1]", "2.5"},
    // Equality by bytes, through a common base.
    {"var e1 = new P(); var e2 = new P();", "e1.equals(e2)", "true"},
    {"e2.y = 5;", "e1.equals(e2)", "false"},
    {"", "first.equals(dd)", "true"},
    {"", "first.equals(new Uint8Pointer(4))", "false"},
    {"", "new A1().equals(new A2())", "!A2 から A1 へキャストできません"},
    {"", "twice", "4"},
    {"", "new P().toString().indexOf(\",type:P}\") > 0", "true"},
};

// One machine serves the declarations and every row, because the rows need the structures and the
// variable twice. The assertions stop the test here if the declarations fail; otherwise each row
// would fail for that one reason.
TEST(ScriptStructures, Table) {
    ScriptMachine machine;
    const auto declared = machine.Run(kDeclarations);
    ASSERT_TRUE(declared.parsed);
    ASSERT_EQ(declared.exception, "");
    script_test::ExpectScriptCases(machine, kStructuresCases);
}

// Nested structures, array members, a derived structure's defaults and a
// byte window over the whole array.
TEST(ScriptStructures, NestedRecordsShareOneBuffer) {
    // P takes 8 bytes. Q holds P at 0, d at 8 and t at 16, so 17 bytes round up to 24. R holds p
    // at 0 and q at 8, 32 bytes in all.
    ScriptMachine machine;
    const auto outcome = machine.Run(
        "struct P { int x = 3; short y[2]; }\n"
        "struct Q extends P { double d = 1.5; byte t; }\n"
        "struct R { P p = [7]; Q q; }\n"
        "var r = new R(3); r[1].q.y[1] = -2; P up = r[2].q;\n"
        "var u = new Uint8Pointer(r); ArrayBuffer.memset(u + 4, 9, 8);\n"
        "var same = r[0].equals(r[1]); var n = Structure.sizeof(R) + r.length();\n");
    ASSERT_EQ(outcome.exception, "");
    // With R at 32 bytes, n is 32 + 3 = 35, and r[2].q starts at 2 * 32 + 8 = 72. The memset
    // covers bytes 4 to 11 of r[0], which are p.y and q.x: q.x becomes 0x09090909 = 151587081,
    // while p.x in bytes 0 to 3 keeps 7. That write also makes r[0] differ from r[1].
    const StructuresCase kChecks[] = {
        {"", "n", "35"},           {"", "up.x", "3"},     {"", "up.getOffset()", "72"},
        {"", "r[1].q.y[1]", "-2"}, {"", "r[0].p.x", "7"}, {"", "r[0].q.x", "151587081"},
        {"", "r[1].q.d", "1.5"},   {"", "same", "false"}, {"", "r[2].p.y[0]", "0"},
    };
    script_test::ExpectScriptCases(machine, kChecks);
}

// Declarations the language refuses, each in a fresh machine.
TEST(ScriptStructures, RefusedDeclarations) {
    // Both size rows go past what a structure may hold in different ways. 0x40000000 ints come to
    // 2^32 bytes, which would wrap to 0 in 32 bits. In the other, a and b add up to 0x10000000
    // bytes and c adds one more, so the running total has to be checked as well as each member.
    const struct {
        const char* script;
        const char* message;
    } kRefused[] = {
        {"struct N { N n; }", "構造体が入れ子になっています"},
        {"struct V { int v[4] = [1, 2]; }", "構造体メンバの初期値が記述されています"},
        {"struct M { int m[2][2]; }", "構造体メンバに多次元配列は使用できません"},
        {"struct H { int h[-1]; }", "構造体メンバの配列長が不正です"},
        {"struct H { int h[0]; }", "構造体メンバの配列長が不正です"},
        {"struct H { int h[1.5]; }", "構造体メンバの配列長が不正です"},
        {"struct H { int h[0x40000000]; }", "構造体が大きすぎます"},
        {"struct H { byte a[0x8000000]; byte b[0x8000000]; byte c; }", "構造体が大きすぎます"},
        {"struct B { int a = new Array(); }", "構造体メンバの不正な初期値です"},
        {"struct B { String s = \"x\"; }", "構造体の初期値が不正です"},
        {"struct B extends String { }", "派生元構造体が不正です"},
        {"struct P { } class C extends P { }", "クラスが構造体から派生しています"},
        {"struct P { } struct P { }", "P 構造体が二重定義されています"},
        {"class K { } struct K { }", "K は構造体ではありません"},
        {"struct { }", "構造体名が指定されていません"},
        {"struct F", "構造体実装がありません"},
        {"struct I { int i; } struct J extends I, I { }", "実装インターフェースが循環しています"},
    };
    for (const auto& r : kRefused) {
        // Names such as P, K, H and B return in several rows. In a shared machine a later row
        // could meet the double-definition message in place of its own.
        ScriptMachine machine;
        const auto outcome = machine.Run(r.script);
        EXPECT_EQ(outcome.exception, r.message) << r.script;
    }
}

// A forward declaration, then the definition.
TEST(ScriptStructures, ForwardDeclarationThenDefinition) {
    ScriptMachine machine;
    // The semicolon makes the difference: "struct F" with nothing after it is refused in the test
    // above, while "struct F;" only announces the name and leaves the later body free to define
    // it.
    const auto outcome = machine.Run("struct F; struct F { long w = 5; } var f = new F();");
    ASSERT_EQ(outcome.exception, "");
    EXPECT_EQ(machine.Eval("f.w"), "5");
}

Pellion::PLStructuredPointerClass* StructureNamed(ScriptMachine& machine, const char16_t* name) {
    return Pellion::AsStructureClass(machine.Context()->FindClass(name));
}

// Looks a script variable up by evaluating its name. The caller owns the reference it gets and has
// to release it, as the tests below do once they have finished with the value.
Pellion::PLObject* Global(ScriptMachine& machine, const char16_t* name) {
    return machine.Context()->Eval(SSystem::SString(name), nullptr, nullptr);
}

// Explicit conversions go back down from a base when there is room before
// the pointer; implicit ones only up.
TEST(ScriptStructures, CastsUpAndDown) {
    ScriptMachine machine;
    const auto outcome = machine.Run(
        "struct A1 { int a; } struct A2 { double d; } struct D extends A1, A2 { int e; }"
        "var dd = new D(); dd.e = 77; var second = new A2(dd.getBuffer(), 8);"
        "A2 single = dd; var lone = new A2();");
    ASSERT_EQ(outcome.exception, "");
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLStructuredPointerClass* derived = StructureNamed(machine, u"D");
    ASSERT_NE(derived, nullptr);
    Pellion::PLObject* second = Global(machine, u"second");
    Pellion::PLObject* lone = Global(machine, u"lone");
    Pellion::PLObject* single = Global(machine, u"single");

    // A2 is a base of D, so going from A2 to D is a down-cast. ConvertValue and CanAssign must
    // agree on it: both refuse it as implicit, and both take it as explicit.
    EXPECT_EQ(derived->ConvertValue(ctx, second, Pellion::PLClass::kConvertImplicit), nullptr);
    EXPECT_FALSE(derived->CanAssign(second, Pellion::PLClass::kConvertImplicit));
    EXPECT_TRUE(derived->CanAssign(second, Pellion::PLClass::kConvertExplicit));
    // The cast subtracts the place of A2 inside D: second starts at 8, so D starts at 8 - 8 = 0.
    // The window of second runs to the end of dd's buffer, so all 24 bytes of D fit, and e can be
    // read at 16.
    Pellion::PLObject* down =
        derived->ConvertValue(ctx, second, Pellion::PLClass::kConvertExplicit);
    auto* pointer = Pellion::AsStructuredPointer(down);
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer->GetOffset(), 0u);
    EXPECT_EQ(pointer->GetLength(), 24u);
    Pellion::PLObject* e = pointer->FindMember(ctx, u"e");
    ASSERT_NE(e, nullptr);
    SSystem::SString text;
    ASSERT_TRUE(e->ToString(text));
    EXPECT_EQ(Utf8(text), "77");
    // One A2 element (the up-cast's window) or a lone A2 has no room for a
    // D around it: a null pointer of D.
    Pellion::PLObject* narrow =
        derived->ConvertValue(ctx, single, Pellion::PLClass::kConvertExplicit);
    // The window of single covers bytes 8 to 15 only, while a D starting at 0 needs bytes up to
    // 23. The failed cast still returns a pointer object, so callers have to test its buffer and
    // not just the object.
    ASSERT_NE(Pellion::AsStructuredPointer(narrow), nullptr);
    EXPECT_EQ(Pellion::AsStructuredPointer(narrow)->GetBuffer(), nullptr);
    // lone starts at offset 0, so the D around it would have to begin at -8.
    Pellion::PLObject* none = derived->ConvertValue(ctx, lone, Pellion::PLClass::kConvertExplicit);
    ASSERT_NE(Pellion::AsStructuredPointer(none), nullptr);
    EXPECT_EQ(Pellion::AsStructuredPointer(none)->GetBuffer(), nullptr);
    EXPECT_EQ(Pellion::AsStructuredPointer(none)->GetOwnClass(), derived);
    for (Pellion::PLObject* value : {second, lone, single, down, e, none, narrow})
        ctx->ReleaseObject(value);
}

// The constructor run again on a structure that has bytes: the buffer grows
// and every element starts from the default values again.
TEST(ScriptStructures, ConstructingAgainFillsEveryElement) {
    ScriptMachine machine;
    ASSERT_EQ(
        machine.Run("struct P { int x = 3; int y = 4; } var g = new P(); g.x = 100;").exception,
        "");
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLStructuredPointerClass* cls = StructureNamed(machine, u"P");
    ASSERT_NE(cls, nullptr);
    Pellion::PLObject* g = Global(machine, u"g");
    // The constructor is fetched as a function object so that it can be called on the object g
    // already holds. Writing new P(5) in a script would make another object and leave this case
    // untested.
    Pellion::PLFunctionObject* init = cls->FindFunction(u"<init>");
    ASSERT_NE(init, nullptr);
    auto* arguments = ctx->NewArray(Pellion::kUnboundedArrayLimit, nullptr);
    ctx->ReleaseObject(arguments->SetElementAt(ctx, 0, ctx->NewInteger(3, 5)));
    ctx->ReleaseObject(ctx->CallWithArray(init, g->Dereference(), arguments, false, nullptr));
    EXPECT_FALSE(ctx->HasPendingException());
    auto* pointer = Pellion::AsStructuredPointer(g);
    ASSERT_NE(pointer, nullptr);
    // Three elements of 8 bytes make 24, up from the 8 bytes of the first construction.
    EXPECT_EQ(pointer->GetBuffer()->GetViewLength(), 24u);
    // x was set to 100 before the second call, so reading 3 shows that the old element was filled
    // again and not kept. The next check reads the last element through a new pointer over the
    // whole buffer.
    EXPECT_EQ(machine.Eval("g.x"), "3");
    EXPECT_EQ(machine.Eval("new P(g.getBuffer())[2].y"), "4");
    for (Pellion::PLObject* value :
         {g, static_cast<Pellion::PLObject*>(init), static_cast<Pellion::PLObject*>(arguments)})
        ctx->ReleaseObject(value);
}

// Members, elements and equality of a structure whose buffer shrank under it
// never reach past the bytes the view holds now.
TEST(ScriptStructures, MembersFollowTheViewAsItIsNow) {
    ScriptMachine machine;
    ASSERT_EQ(machine.Run("struct P { int x = 3; int y = 4; } var s = new P(4); var t = s + 3;")
                  .exception,
              "");
    Pellion::PLObject* s = Global(machine, u"s");
    auto* pointer = Pellion::AsStructuredPointer(s);
    ASSERT_NE(pointer, nullptr);
    // Cuts the 32 bytes of four elements down to the 8 of the first one, while s and t keep the
    // positions they were made with. t points at offset 24, now beyond the end.
    ASSERT_TRUE(pointer->GetBuffer()->SetOwnedLength(8));
    machine.Context()->ReleaseObject(s);

    // Adding 1 forces the member's value to be read. Element 0 is still there, so 3 + 1 gives 4.
    // The write through t below has to fail just as the read does.
    EXPECT_EQ(machine.Eval("s.x + 1"), "4");
    EXPECT_EQ(machine.Eval("t.y + 1"), "!ポインタが領域を超えています");
    EXPECT_EQ(machine.Eval("t.y = 1"), "!ポインタが領域を超えています");
    EXPECT_EQ(machine.Eval("s[3].equals(s)"), "!ポインタが領域を超えています");
    EXPECT_EQ(machine.Eval("s.equals(s[0])"), "true");
}

TEST(ScriptStructures, ListingShowsFieldsInOffsetOrder) {
    ScriptMachine machine;
    ASSERT_EQ(machine.Run("struct P { int y = 4; protected byte a; double b[2]; }").exception, "");
    Pellion::PLClass* cls = machine.Context()->FindClass(u"P");
    ASSERT_NE(cls, nullptr);
    SSystem::SString out;
    cls->WriteSource(machine.Context(), out);
    const std::string listing = Utf8(out);
    // The offsets are y at 0, a at 4 and b at 8. An array member is listed under its pointer type
    // without its length, and a member without an initial value shows none. Only this stretch is
    // compared, so the text around it may change freely.
    EXPECT_NE(listing.find("{\r\n\tpublic int y = 4 ;\r\n\tprotected byte a ;\r\n"
                           "\tpublic Float64Pointer b ;\r\n"),
              std::string::npos)
        << listing;
}

// Engine code declares record classes with fixed fields and its own packing.
TEST(ScriptStructures, EngineDeclaredRecordWithPacking) {
    ScriptMachine machine;
    Pellion::PLContext* ctx = machine.Context();
    auto* cls =
        new Pellion::PLStructuredPointerClass(ctx->GetCachedClass(Pellion::kCacheClass), u"Packed");
    // A packing of 3 is refused, and the return value is the only sign of it. The accepted value
    // is set before any field is added, since the offsets checked below depend on it.
    EXPECT_FALSE(cls->SetPacking(3));
    cls->Initialize(ctx);
    ASSERT_TRUE(cls->SetPacking(1));
    cls->AddField(ctx, u"tag", ctx->GetCachedClass(Pellion::kCacheByte), 0, 0, nullptr);
    cls->AddField(ctx, u"value", ctx->GetCachedClass(Pellion::kCacheInt), 0, 0, nullptr);
    // Fields come first, then AfterDeclare, and only then are offset, size and alignment read.
    cls->AfterDeclare(ctx);
    EXPECT_FALSE(ctx->HasPendingException());
    ASSERT_NE(cls->FindField(u"value"), nullptr);
    // Packing 1 removes the padding: value follows the one-byte tag directly, and the size is 1 +
    // 4 = 5. With natural alignment value would be at 4 and the size would be 8.
    EXPECT_EQ(cls->FindField(u"value")->info.offset, 1u);
    EXPECT_EQ(cls->GetSize(), 5u);
    EXPECT_EQ(cls->GetAlignment(), 1u);
    // Scripts can name Packed only after the class is registered with the machine.
    machine.Machine().RegisterClass(cls);
    ASSERT_EQ(machine.Run("var pk = new Packed(2); pk[1].value = -2;").exception, "");
    // Element 1 starts at byte 5 and its value at byte 6. The lowest byte of -2 is 0xFE, which is
    // 254.
    EXPECT_EQ(machine.Eval("new Uint8Pointer(pk)[6]"), "254");
}

// A long chain of bases and a wide fan of shared bases are searched once
// each: conversions stay quick.
TEST(ScriptStructures, DeepAndSharedBasesConvertQuickly) {
    ScriptMachine machine;
    std::string script = "struct S0 { int a; }\n";
    for (int i = 1; i < 300; ++i)
        script += "struct S" + std::to_string(i) + " extends S" + std::to_string(i - 1) + " { }\n";
    script += "struct T0 { }\n";
    // Each T has two bases, U and W, that both extend the T before it, so the number of paths from
    // T39 down to T0 doubles 39 times to 2^39. A search that walked every path would not end in
    // useful time, and the test would hang instead of failing a check.
    for (int i = 1; i < 40; ++i) {
        const std::string n = std::to_string(i), p = std::to_string(i - 1);
        script += "struct U" + n + " extends T" + p + " { } struct W" + n + " extends T" + p +
                  " { } struct T" + n + " extends U" + n + ", W" + n + " { }\n";
    }
    script += "var deep = new S299(); deep.a = 5; S0 root = deep; var wide = new T39(); S0 other;";
    const auto outcome = machine.Run(script);
    ASSERT_EQ(outcome.exception, "");
    EXPECT_EQ(machine.Eval("root.a"), "5");
    // No S0 lies among the bases of T39, so the refusal comes only after the whole fan has been
    // searched.
    EXPECT_EQ(machine.Eval("other = wide"), "!ポインタ型を変換できません");
}

TEST(ScriptStructures, ContextFactoriesAndArgumentReaders) {
    ScriptMachine machine;
    ASSERT_EQ(machine.Run("struct P { float x = 1.5; float y = 2.5; }").exception, "");
    Pellion::PLContext* ctx = machine.Context();
    // Two elements of P take 16 bytes and start from the default values, so floats[1] below is y
    // of the first element, 2.5.
    Pellion::PLObject* made = ctx->NewStructure(u"P", 2);
    ASSERT_NE(made, nullptr);
    Pellion::PLContext::SArgList list(&made, 1);
    u32 count = 0;
    const float* floats = list.GetFloatArray(0, count);
    ASSERT_NE(floats, nullptr);
    // The element count of the structure window is 2; the bytes hold 4 floats.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(floats[1], 2.5f);
    EXPECT_NE(list.GetBytes(0, 2), nullptr);
    // The limit is the element count here too: 3 is refused although the structure holds 16 bytes.
    EXPECT_EQ(list.GetBytes(0, 3), nullptr);
    // The floats are read before this release, as they belong to the structure.
    ctx->ReleaseObject(made);
    // Failure shows in two ways, a null result and a pending exception. The exception is cleared
    // before the next call so that it cannot carry over.
    EXPECT_EQ(ctx->NewStructure(u"String", 1), nullptr);
    SSystem::SString text;
    ASSERT_NE(ctx->GetPendingException(), nullptr);
    (void)ctx->GetPendingException()->ToString(text);
    EXPECT_NE(Utf8(text).find("String は構造体ではありません"), std::string::npos);
    ctx->ClearException();
    // An offset off the structure's alignment is flagged; the pointer is made.
    Pellion::PLObject* odd = ctx->NewStructuredPointer(ctx->FindClass(u"P"), nullptr, 2, -1);
    EXPECT_NE(odd, nullptr);
    ctx->ReleaseObject(odd);
}

}  // namespace
