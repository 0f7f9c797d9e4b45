// Classes: derivation rules, lookup, construction, overloads, prototypes.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/parse/parser_error.h"
#include "script/class/class.h"
#include "script/class/function_object.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptMachine;
using script_test::Utf8;

// Takes the pending exception's text and clears it, so each call reports only what happened since
// the one before. With nothing pending the result is empty, which the tests use as the sign of
// success.
std::string Pending(Pellion::PLContext* ctx) {
    SSystem::SString text;
    if (Pellion::PLObject* e = ctx->GetPendingException())
        (void)e->ToString(text);
    ctx->ClearException();
    return Utf8(text);
}

// The caller owns the returned class and must release it. Passing false leaves it uninitialised,
// which the derivation test needs for a super class that must be refused.
Pellion::PLClass* NewClass(Pellion::PLContext* ctx, const char16_t* name, bool initialise) {
    auto* cls = new Pellion::PLClass(ctx->GetCachedClass(Pellion::kCacheClass), name);
    if (initialise)
        cls->Initialize(ctx);
    return cls;
}

TEST(ScriptClasses, DerivationRules) {
    ScriptMachine machine;
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLClass* a = NewClass(ctx, u"A", true);
    // Built by hand instead of through NewClass because the super class has to be set before
    // Initialize.
    Pellion::PLClass* b = new Pellion::PLClass(ctx->GetCachedClass(Pellion::kCacheClass), u"B");
    b->SetSuperClass(ctx, a);
    b->Initialize(ctx);
    EXPECT_EQ(Pending(ctx), "");
    // A second super class is refused even when it is the same one again.
    b->SetSuperClass(ctx, a);
    EXPECT_EQ(Pending(ctx), "クラスの多重派生は出来ません");
    Pellion::PLClass* c = new Pellion::PLClass(ctx->GetCachedClass(Pellion::kCacheClass), u"C");
    Pellion::PLClass* loose = NewClass(ctx, u"Loose", false);
    c->SetSuperClass(ctx, loose);
    EXPECT_EQ(Pending(ctx), "派生元クラスが未定義です");
    // The refused derivation leaves both classes to the test, so each is released here.
    c->Release();
    loose->Release();
    Pellion::PLClass* fresh =
        new Pellion::PLClass(ctx->GetCachedClass(Pellion::kCacheClass), u"Fresh");
    fresh->AddInterface(ctx, fresh);
    EXPECT_EQ(Pending(ctx), "実装インターフェースが循環しています");
    // The refused second derivation has not disturbed the first one.
    EXPECT_TRUE(b->IsKindOfClass(a));
    // No super class was set for A by hand, so Object is reached through what A got when it was
    // initialised.
    EXPECT_TRUE(b->IsKindOfClassName(u"Object"));
    EXPECT_FALSE(a->IsKindOfClass(b));
    // Derived before base: b goes before the a it derives from.
    for (Pellion::PLClass* cls : {fresh, b, a}) {
        cls->BreakReferences();
        cls->Release();
    }
}

// Derivation found along chains longer than the short walk up the super
// classes and through an interface at a chain's root.
TEST(ScriptClasses, KindOfAlongLongChainsAndInterfaces) {
    ScriptMachine machine;
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLClass* face = NewClass(ctx, u"Face", true);
    Pellion::PLClass* root = NewClass(ctx, u"Root", true);
    root->AddInterface(ctx, face);
    // chain[0] is the root and chain[i + 1] derives from chain[i], so the finished chain has 41
    // classes and its top is 40 steps from the root.
    std::vector<Pellion::PLClass*> chain{root};
    for (int i = 0; i < 40; ++i) {
        // The names repeat along the chain, so the checks by class pointer cannot be answered from
        // the name alone.
        auto* cls = new Pellion::PLClass(ctx->GetCachedClass(Pellion::kCacheClass),
                                         i % 2 ? u"Odd" : u"Even");
        cls->SetSuperClass(ctx, chain.back());
        cls->Initialize(ctx);
        chain.push_back(cls);
    }
    // One check after the loop is enough: an exception from any of the steps would still be
    // pending here.
    ASSERT_EQ(Pending(ctx), "");
    Pellion::PLClass* top = chain.back();
    EXPECT_TRUE(top->IsKindOfClass(root));
    EXPECT_TRUE(top->IsKindOfClass(face));
    EXPECT_TRUE(top->IsKindOfClassName(u"Face"));
    // Five steps from the root, so the same interface is also found from a short chain.
    EXPECT_TRUE(chain[5]->IsKindOfClass(face));
    EXPECT_TRUE(chain[5]->IsKindOfClass(chain[1]));
    // chain[6] derives from chain[5], not the other way round; derivation must not be found
    // downwards.
    EXPECT_FALSE(chain[5]->IsKindOfClass(chain[6]));
    EXPECT_FALSE(top->IsKindOfClassName(u"Nowhere"));
    EXPECT_FALSE(face->IsKindOfClass(root));
    // Walks from the top to the root, so that each class goes before its super class; the
    // interface used by the root goes last.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        (*it)->BreakReferences();
        (*it)->Release();
    }
    face->BreakReferences();
    face->Release();
}

struct ClassScript {
    const char* script;
    const char* global;
    const char* expected;
    const char* exception;
    int line;
};

// "undefined" stands where the script never declares x, "null" where the initialiser of x threw.
// Overloads are tried in declaration order, so f("a") takes the Object version declared first,
// although a String one follows. Two versions with the same parameter types leave only the later,
// hence 2. In the constructor row B() sets v to 2 and D() multiplies it to 20. HashMap keys come
// back sorted, not in the order of insertion.
const ClassScript kScripts[] = {
    {"class A {}\nclass A {}\n", "x", "undefined", "A クラスが二重定義されています", 2},
    {"class A;\nclass A {}\nclass A;\nvar x = 1;", "x", "1", "", 0},
    {"class I { int v; }\nclass C implements I {}\n", "x", "undefined",
     "実装インターフェースにメンバ変数が含まれています", 2},
    {"class A { private int p = 1; }\nclass B extends A {}\nvar x = new B().p;", "x", "null",
     "p は保護されたメンバです", 3},
    {"class O { class I { class D { } } }\nvar x = new O.I.D().getClass().getName();", "x", "D", "",
     0},
    {"class O { function f(int a) { return \"int\"; } function f(String s) { return \"str\"; } }\n"
     "var o = new O(); var x = o.f(1) + o.f(\"a\");",
     "x", "intstr", "", 0},
    {"class O { function f(Object a) { return \"obj\"; } function f(String s) { return \"str\"; } "
     "}\n"
     "var x = new O().f(\"a\");",
     "x", "obj", "", 0},
    {"class O { function f(int a) { return 1; } function f(int b) { return 2; } }\nvar x = new "
     "O().f(0);",
     "x", "2", "", 0},
    {"class P { int v; P(int a) { v = a; } }\nvar x = new P(1, 2);", "x", "null",
     "構築関数の呼び出しで引数がプロトタイプに一致しません", 2},
    {"class B { int v = 1; B() { v = 2; } }\nclass D extends B { D() { super(); v = v * 10; } }\n"
     "var x = new D().v; var y = new B().v;",
     "x", "20", "", 0},
    {"class S { static int n = 5; static int twice() { return n * 2; } }\nvar x = S.twice();", "x",
     "10", "", 0},
    {"class T { function g() { return 1; } }\nvar t = new T(); var x = t.h();", "x", "null",
     "h メンバが見つかりません", 2},
    {"function f(int a, int b = 2) { return a + b; }\nvar x = f(1) + f(1, 1);", "x", "5", "", 0},
    {"function f(int a, int b = 2) { return a + b; }\nvar x = f(1, 2, 3);", "x", "null",
     "関数の呼び出しで引数がプロトタイプに一致しません", 2},
    {"class K { int v = 1; function set() { v = 2; } const int get() { return v; } }\n"
     "const K k = new K();\nvar x = k.get(); k.set();",
     "x", "1", "const ポインタから非 const な関数を呼び出しています", 3},
    {"var h = new HashMap(); h.b = 2; h.a = 1; var x = \"\" + h.keys() + h.size() + h.keyAt(0);",
     "x", "[\"a\",\"b\"]2a", "", 0},
    {"var h = new HashMap(); var x = h.remove(\"none\");", "x", "null", "", 0},
    {"var x = new Exception(\"m\").toString();", "x", "m", "", 0},
    {"var x = new Exception(\"m\", 2);", "x", "null", "Exception の構築引数が多すぎます", 1},
};

TEST(ScriptClasses, ScriptedRulesAndMessages) {
    for (const ClassScript& c : kScripts) {
        // A machine for each script, because the rows reuse class names such as A and O, which
        // would otherwise count as defined twice.
        ScriptMachine machine;
        const auto outcome = machine.Run(c.script);
        EXPECT_TRUE(outcome.parsed) << c.script;
        EXPECT_EQ(outcome.exception, c.exception) << c.script;
        if (c.line) {
            EXPECT_EQ(outcome.exceptionLine, c.line) << c.script;
        }
        // Read even after an exception, which shows how far the script got: in the const row x
        // already holds 1 when k.set() is refused.
        EXPECT_EQ(machine.Global(c.global), c.expected) << c.script;
    }
}

TEST(ScriptClasses, OverloadsReplaceBySignature) {
    ScriptMachine machine;
    Pellion::PLContext* ctx = machine.Context();
    SSystem::SParserErrorLogger logger;
    auto* function = new Pellion::PLFunctionObject(ctx->GetCachedClass(Pellion::kCacheFunction));
    // Parses one parameter list into a new prototype. The test never frees these, since each is
    // handed to AddPrototype.
    auto make = [&](const char16_t* text) {
        auto* p = new Pellion::PLFunctionPrototype;
        EXPECT_EQ(p->ParseParameterText(ctx, text, &logger), 0);
        return p;
    };
    Pellion::PLFunctionPrototype* first = make(u"int a");
    // The result is the index of the place the prototype has in the function.
    EXPECT_EQ(function->AddPrototype(first, true), 0u);
    EXPECT_EQ(function->AddPrototype(make(u"String s"), true), 1u);
    // Only the parameter types make the signature. Another name and a default value still match
    // "int a", so this one takes place 0 and the count stays at 2.
    Pellion::PLFunctionPrototype* third = make(u"int renamed = 4");
    EXPECT_EQ(function->AddPrototype(third, true), 0u);
    EXPECT_EQ(function->GetPrototypeCount(), 2u);
    EXPECT_EQ(function->GetPrototype(0), third);
    // The default prototype follows the replacement and does not keep pointing at the first one.
    EXPECT_EQ(function->GetDefaultPrototype(), third);
    // With false a known signature still gives its index, 1, and adds no entry.
    EXPECT_EQ(function->AddPrototype(make(u"String other"), false), 1u);
    EXPECT_EQ(function->GetPrototypeCount(), 2u);

    Pellion::PLObject* copy = function->Clone(ctx);
    // The original goes before the copy is read, so the copy has to hold its prototypes
    // independently.
    ctx->ReleaseObject(function);
    EXPECT_EQ(static_cast<Pellion::PLFunctionObject*>(copy)->GetPrototypeCount(), 2u);
    ctx->ReleaseObject(copy);
    EXPECT_EQ(logger.GetErrorCount(), 0u);
}

// A native body to fill the method tables; the tests look only at the declarations and never call
// it.
Pellion::PLObject* NoResult(Pellion::PLContext*, std::uintptr_t, Pellion::PLObject*,
                            Pellion::PLObject**, u32) {
    return nullptr;
}

// A method table declares every entry that parses, with its flags and data,
// and keeps the first entry not declared as written: a text that does not
// parse, a prototype of another arity, flags a method may not have.
TEST(ScriptClasses, MethodTablesKeepTheFirstEntryNotDeclaredAsWritten) {
    ScriptMachine machine;
    Pellion::PLContext* ctx = machine.Context();
    SSystem::SParserErrorLogger logger;
    Pellion::PLClass* cls = NewClass(ctx, u"Tabled", true);
    // The number after the name is the count of named parameters: "value" counts although it has a
    // default, while "..." does not, so "String fmt, ..." is declared with 1.
    const Pellion::PLMethodEntry written[] = {
        {u"size", 0, Pellion::kConstMethod, NoResult, u"int", u"", 7},
        {u"put", 2, 0, NoResult, nullptr, u"int key, String value = null"},
        {u"format", 1, 0, NoResult, u"String", u"String fmt, ..."},
    };
    cls->DeclareMethods(ctx, &logger, written);
    EXPECT_TRUE(cls->GetDeclarationFailure().IsNull());
    Pellion::PLFunctionObject* size = cls->FindFunction(u"size");
    ASSERT_NE(size, nullptr);
    // Masked, so that other flags the declaration may set do not matter.
    EXPECT_EQ(size->GetPrototype(0)->GetFlags() & Pellion::kConstMethod, Pellion::kConstMethod);
    EXPECT_EQ(size->GetPrototype(0)->GetNativeData(), 7u);
    // FindFunction hands out a reference that the caller has to release.
    size->Release();

    // One good entry, then three different faults: two arguments announced but one written, a type
    // without a parameter name, and a flag that is not allowed.
    const Pellion::PLMethodEntry faulty[] = {
        {u"fine", 0, 0, NoResult, nullptr, u""},
        {u"wrongArity", 2, 0, NoResult, nullptr, u"int a"},
        {u"unparsed", 1, 0, NoResult, nullptr, u"int"},
        {u"badFlags", 0, 0x10000, NoResult, nullptr, u""},
    };
    cls->DeclareMethods(ctx, &logger, faulty);
    // The failure is kept as name and parameters. The two faulty entries after it do not replace
    // it.
    EXPECT_EQ(Utf8(cls->GetDeclarationFailure()), "wrongArity(int a)");
    for (const char16_t* name : {u"fine", u"wrongArity", u"badFlags", u"unparsed"}) {
        Pellion::PLFunctionObject* found = cls->FindFunction(name);
        // Only the entry that does not parse is missing; the wrong count and the bad flag are
        // recorded but still declared. The string view makes this compare the characters and not
        // the pointers.
        EXPECT_EQ(found != nullptr, name != std::u16string_view(u"unparsed"))
            << Utf8(SSystem::SString(name));
        // The static form is used because found is null for "unparsed".
        Pellion::PLObject::Release(found);
    }
    // Only the text that does not parse reaches the logger; the other two faults show in the
    // declaration failure alone.
    EXPECT_EQ(logger.GetErrorCount(), 1u);

    // Static methods take no flags.
    Pellion::PLClass* statics = NewClass(ctx, u"Statics", true);
    // The same const flag was accepted for "size" in the instance table above; here it makes
    // "flagged" the failure.
    const Pellion::PLMethodEntry staticTable[] = {
        {u"twice", 1, 0, NoResult, u"int", u"int a"},
        {u"flagged", 0, Pellion::kConstMethod, NoResult, nullptr, u""},
    };
    statics->DeclareStaticMethods(ctx, &logger, staticTable);
    EXPECT_EQ(Utf8(statics->GetDeclarationFailure()), "flagged()");
    for (Pellion::PLClass* made : {statics, cls}) {
        made->BreakReferences();
        made->Release();
    }
}

// Every class the machine registers declares its method tables as written.
TEST(ScriptClasses, BuiltInMethodTablesDeclareAsWritten) {
    // Sets all eight low set-up bits, so the optional class groups selected by them are covered as
    // well.
    ScriptMachine machine(0xFF);
    Pellion::PLVirtualMachine& vm = machine.Machine();
    // Guards the loop: with an empty class table it would check nothing and still pass.
    ASSERT_GT(vm.GetClassTableCount(), 40u);
    for (u32 i = 0; i < vm.GetClassTableCount(); ++i) {
        SSystem::SString name;
        ASSERT_TRUE(vm.GetClassTableName(i, name));
        Pellion::PLClass* cls = machine.Context()->FindClass(name.GetText());
        ASSERT_NE(cls, nullptr) << Utf8(name);
        EXPECT_TRUE(cls->GetDeclarationFailure().IsNull())
            << Utf8(name) << ": " << Utf8(cls->GetDeclarationFailure());
    }
}

// One parameter list with the parser's result, 0 for success, the first error message and the text
// it is formatted back to. The last field is used only for lists that parse.
struct ParameterCase {
    const char16_t* text;
    int result;
    const char* error;
    const char* formatted;
};

// "void" alone means no parameters and formats to nothing, but it cannot take a name. "..." may
// stand alone and must come last. A name without a type, such as b, is accepted. The default
// string holds an escaped line break, which has to come back escaped.
const ParameterCase kParameters[] = {
    {u"", 0, "", ""},
    {u"void", 0, "", ""},
    {u"void a", 1, "void 指定の書式が不正です", ""},
    {u"int a, ...", 0, "", "int a, ..."},
    {u"...", 0, "", "..."},
    {u"... a", 1, "引数が ... で終わっていません", ""},
    {u"int", 1, "引数名が指定されていません", ""},
    {u"int a b", 1, "引数が ',' で区切られていません", ""},
    {u"String s = \"x\\ny\", b", 0, "", "String s = \"x\\ny\", b"},
};

TEST(ScriptClasses, ParameterLists) {
    ScriptMachine machine;
    for (const ParameterCase& c : kParameters) {
        // A new logger for each list, so error 0 belongs to this list and not to an earlier one.
        SSystem::SParserErrorLogger logger;
        Pellion::PLFunctionPrototype prototype;
        EXPECT_EQ(prototype.ParseParameterText(machine.Context(), c.text, &logger), c.result);
        const auto* first = logger.GetError(0);
        // Without errors GetError gives null, which is turned into the empty string the table uses
        // for that case.
        EXPECT_EQ(first ? Utf8(first->message) : std::string(), c.error);
        if (c.result == 0) {
            SSystem::SString text;
            EXPECT_EQ(Utf8(prototype.FormatParameters(text)), c.formatted);
        }
    }
}

}  // namespace
