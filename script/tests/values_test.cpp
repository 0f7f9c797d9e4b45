// Values: release pools, finalizers, member tables, dynamic objects,
// references and placeholders.
#include <gtest/gtest.h>

#include "script/builtins/number.h"
#include "script/class/class.h"
#include "script/class/dynamic_object.h"
#include "script/core/context.h"
#include "script/core/generic_object.h"
#include "script/core/reference.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptMachine;
using script_test::Utf8;

std::string Text(Pellion::PLObject* value) {
    SSystem::SString text;
    if (!value || !value->ToString(text))
        return "<none>";
    return Utf8(text);
}

TEST(ScriptValues, PoolsHoldSixteenPerTypeCode) {
    ScriptMachine machine;
    Pellion::PLContext* ctx = machine.Context();
    // One more than a pool keeps. All are taken before the first is released, so they are
    // seventeen different objects.
    Pellion::PLObject* values[17];
    for (auto& value : values)
        value = ctx->NewInteger(1, 7);
    const u32 before = ctx->GetPoolCount(Pellion::kTypeInteger);
    for (auto* value : values)
        ctx->ReleaseObject(value);
    EXPECT_EQ(ctx->GetPoolCount(Pellion::kTypeInteger), 16u);
    EXPECT_LE(before, 16u);
    // A factory takes the newest pooled object again.
    Pellion::PLObject* again = ctx->NewInteger(5, 5);
    // The pool hands back the last object it kept. With the pool empty after the seventeen were
    // taken, values[0] to values[15] fill it and values[16] finds it full, so values[15] is the
    // newest. Had one object still been pooled, values[14] would come back instead.
    EXPECT_EQ(again, values[15]);
    // The reused object must carry the new 5 and nothing of its earlier 1.
    EXPECT_EQ(Text(again), "5");
    ctx->ReleaseObject(again);
    ctx->ReleaseObject(nullptr);  // nothing happens
    Pellion::PLObject::Release(nullptr);
}

TEST(ScriptValues, FinalizerRunsOnceThroughTheContext) {
    ScriptMachine machine;
    const auto outcome = machine.Run(
        "var count = 0;\n"
        "class F { function finalize() { count++; } }\n"
        "var f = new F(); f = null;\n"
        "var g = new F(); g = null;\n");
    EXPECT_EQ(outcome.exception, "");
    // Setting the variable to null drops the only reference, which runs finalize at once or at the
    // latest before the script's end. Two objects with one run each give 2; a second run for
    // either would give more.
    EXPECT_EQ(machine.Global("count"), "2");
}

// The finalizer stores this in a global, so the object gains a new reference while it is being
// dropped. It must still be usable afterwards, which reading kept.v as 7 shows. Setting kept to
// null drops it a second time, and count staying at 1 shows that finalize is not run again.
TEST(ScriptValues, FinalizerThatKeepsItsObjectLeavesItAlive) {
    ScriptMachine machine;
    const auto outcome = machine.Run(
        "var kept = null; var count = 0;\n"
        "class K { int v = 7; function finalize() { count++; kept = this; } }\n"
        "var k = new K(); k = null;\n"
        "var v = kept.v; kept = null;\n");
    EXPECT_EQ(outcome.exception, "");
    EXPECT_EQ(machine.Global("v"), "7");
    EXPECT_EQ(machine.Global("count"), "1");
}

TEST(ScriptValues, MemberTablesKeepNameOrder) {
    ScriptMachine machine;
    Pellion::PLContext* ctx = machine.Context();
    auto* object = new Pellion::PLGenericObject(nullptr, Pellion::kTypeGenericObject);
    // DefineMember returns a value the caller has to release, or null when it refuses.
    ctx->ReleaseObject(object->DefineMember(ctx, u"name", ctx->NewInteger(1, 7)));
    ctx->ReleaseObject(object->DefineMember(ctx, u"Name", ctx->NewString(u"x\ny")));
    ctx->ReleaseObject(object->DefineMember(ctx, u"Na", ctx->NewInteger(3, 7)));
    // The members were defined as name, Name, Na and come out sorted: the shorter "Na" before
    // "Name", and capital N before small n. Strings are quoted with the line break escaped, and a
    // comma follows the last member too.
    EXPECT_EQ(Text(object), "{Na:3,Name:\"x\\ny\",name:1,}");
    // A name defined twice is refused and the first value stays.
    EXPECT_EQ(object->DefineMember(ctx, u"name", ctx->NewInteger(9, 7)), nullptr);
    EXPECT_EQ(Text(ctx->GetPendingException()), "name は二重定義です");
    // The exception stays pending until it is cleared; left in place it would blur the next
    // message check and fail the HasPendingException check further down.
    ctx->ClearException();
    // A member that does not exist cannot be assigned.
    EXPECT_EQ(object->SetMember(ctx, u"other", ctx->NewInteger(1, 7)), nullptr);
    EXPECT_EQ(Text(ctx->GetPendingException()), "other は未定義のメンバです");
    ctx->ClearException();
    // Still 1 and not 9, so the refused definition changed nothing. The last argument is what a
    // missing name gives.
    EXPECT_EQ(object->GetMemberInteger(ctx, u"name", -1), 1);
    EXPECT_EQ(object->GetMemberInteger(ctx, u"missing", -1), -1);
    // Unlike DefineMember, this call accepts a name that already exists and raises nothing.
    EXPECT_TRUE(object->DefineIntegerMember(ctx, u"name", 5, Pellion::kAttributeConst));
    EXPECT_FALSE(ctx->HasPendingException());
    ctx->ReleaseObject(object);
}

TEST(ScriptValues, DynamicObjectModesAndPlaceholders) {
    ScriptMachine machine;
    Pellion::PLContext* ctx = machine.Context();
    auto* map = new Pellion::PLDynamicObject(nullptr, Pellion::kTypeDynamicObject);
    // Looking up a name that is not there gives a placeholder and no exception. It reads as
    // undefined, counts as false and equals null, and it remembers its map and name, so that
    // assigning to it creates the member.
    Pellion::PLObject* missing = map->FindMember(ctx, u"a");
    EXPECT_EQ(Text(missing), "undefined");
    EXPECT_FALSE(missing->IsTrue());
    Pellion::PLObject* equal = missing->IsEqual(ctx, nullptr);
    EXPECT_TRUE(equal->IsTrue());
    ctx->ReleaseObject(equal);
    ctx->ReleaseObject(missing->Assign(ctx, ctx->NewInteger(4, 7)));  // adds the member
    ctx->ReleaseObject(missing);
    EXPECT_EQ(Text(map), "{a:4,}");

    // The modes differ in what they refuse: the fixed mode is tried with the new name b, mode 2
    // with the existing a.
    map->SetMemberMode(Pellion::PLDynamicObject::kModeFixed);
    EXPECT_EQ(map->SetMember(ctx, u"b", ctx->NewInteger(1, 7)), nullptr);
    EXPECT_EQ(Text(ctx->GetPendingException()), "メンバの追加は禁止されています");
    ctx->ClearException();
    map->SetMemberMode(2);
    EXPECT_EQ(map->SetMember(ctx, u"a", ctx->NewInteger(1, 7)), nullptr);
    EXPECT_EQ(Text(ctx->GetPendingException()), "メンバの変更は禁止されています");
    ctx->ClearException();

    map->SetMemberMode(0);
    // From here a value must convert to Integer to be stored, which "text" does not.
    map->SetValueClass(ctx->GetCachedClass(Pellion::kCacheInteger));
    EXPECT_EQ(map->SetMember(ctx, u"s", ctx->NewString(u"text")), nullptr);
    EXPECT_EQ(Text(ctx->GetPendingException()), "Integer へ型変換できません");
    ctx->ClearException();
    Pellion::PLObject* clone = map->Clone(ctx);
    auto* copy = static_cast<Pellion::PLDynamicObject*>(clone);
    EXPECT_EQ(copy->GetMemberMode(), 0u);
    // The clone takes the members but not the value class, which is still set on the original. The
    // text {a:4,} also shows that none of the three refused assignments left a trace.
    EXPECT_EQ(copy->GetValueClass(), nullptr);
    EXPECT_EQ(Text(copy), "{a:4,}");
    ctx->ReleaseObject(clone);
    ctx->ReleaseObject(map);
}

TEST(ScriptValues, ReferencesAndTypedVariables) {
    ScriptMachine machine;
    Pellion::PLContext* ctx = machine.Context();
    // An empty reference and an empty pointer differ in text: the first is undefined, the second
    // null, and the null pointer also equals a null operand.
    Pellion::PLObject* empty = ctx->NewReference(nullptr);
    EXPECT_EQ(Text(empty), "undefined");
    Pellion::PLObject* none = ctx->NewPointer(nullptr, nullptr);
    EXPECT_EQ(Text(none), "null");
    Pellion::PLObject* equal = none->IsEqual(ctx, nullptr);
    EXPECT_TRUE(equal->IsTrue());
    ctx->ReleaseObject(equal);

    // A variable given itself keeps its value: no loop is built.
    ctx->ReleaseObject(none->Assign(ctx, ctx->NewInteger(3, 7)));
    ctx->ReleaseObject(none->Assign(ctx, none));
    EXPECT_EQ(Text(none), "3");
    // Dereference has to arrive at the integer itself; a pointer that held itself would never get
    // there.
    EXPECT_EQ(none->Dereference()->GetTypeCode(), static_cast<u32>(Pellion::kTypeInteger));

    // A typed variable refuses a value of another class and keeps its own.
    Pellion::PLObject* typed = ctx->NewPointer(nullptr, ctx->GetCachedClass(Pellion::kCacheArray));
    Pellion::PLObject* text = ctx->NewString(u"x");
    EXPECT_EQ(typed->Assign(ctx, text), nullptr);
    EXPECT_EQ(Text(ctx->GetPendingException()), "Array へ型変換できません");
    ctx->ClearException();
    EXPECT_EQ(Text(typed), "null");
    ctx->ReleaseObject(text);

    // Members reached through a constant reference are constant.
    auto* object = new Pellion::PLGenericObject(nullptr, Pellion::kTypeGenericObject);
    ctx->ReleaseObject(object->DefineMember(ctx, u"m", ctx->NewInteger(1, 7)));
    Pellion::PLObject* constant = ctx->NewReference(object);
    // The member m was defined without the constant attribute, so the constness checked below
    // comes from the path taken and not from the member.
    constant->SetAttributes(Pellion::kAttributeConst);
    Pellion::PLObject* member = constant->FindMember(ctx, u"m");
    EXPECT_TRUE(member->IsConstant());
    ctx->ReleaseObject(member);
    ctx->ReleaseObject(constant);
    ctx->ReleaseObject(typed);
    ctx->ReleaseObject(none);
    ctx->ReleaseObject(empty);
}

// The expression is evaluated by the machine and its result compared as text.
struct NumberCase {
    const char* expression;
    const char* expected;
};

// The casts wrap: 200 - 256 = -56 for a byte, 70000 - 65536 = 4464 for a char. A cast binds
// tighter than the minus, so "(char) 0 - 1" subtracts after the cast and stays -1. 1e300 is beyond
// a long and gives its smallest value. The bit conversions use the IEEE 754 patterns,
// 0x3FF0000000000000 for 1.0 and 0xBFC00000, read as a signed int, for -1.5. A whole double prints
// with its point, "1.".
const NumberCase kNumberCases[] = {
    {"(byte) 200", "-56"},
    {"(char) 70000", "4464"},
    {"(char) 0 - 1", "-1"},
    {"1 == 1.0", "true"},
    {"(Number) 1 == 1.0", "true"},
    {"(Number) -2147483648 == -2147483648", "true"},
    {"(long) 1e300", "-9223372036854775808"},
    {"Number.doubleToLongBits(1.0)", "4607182418800017408"},
    {"Integer.longBitsToDouble(4607182418800017408)", "1."},
    {"Number.floatToIntBits(-1.5)", "-1077936128"},
};

TEST(ScriptValues, NumberEdges) {
    ScriptMachine machine;
    for (const NumberCase& c : kNumberCases)
        EXPECT_EQ(machine.Eval(c.expression), c.expected) << c.expression;
    // Here the wrap comes from the declared type of the variable: char is unsigned 16 bits, so 0 -
    // 1 gives 65535, while byte and int are signed and pass from their largest value to their
    // smallest. The char joins the text as a number, not as a character.
    const auto outcome = machine.Run(
        "char c = 0; c--; byte b = 127; b++; int i = 2147483647; i++;\n"
        "var r = \"\" + c + \",\" + b + \",\" + i;");
    EXPECT_EQ(outcome.exception, "");
    EXPECT_EQ(machine.Global("r"), "65535,-128,-2147483648");
}

TEST(ScriptValues, BooleanConvertsToMinusOne) {
    ScriptMachine machine;
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* truth = ctx->NewBoolean(true);
    // Both start at 0, so a conversion that reports success without writing would fail the checks
    // for -1.
    i64 integer = 0;
    double real = 0;
    EXPECT_TRUE(truth->GetInteger(integer));
    EXPECT_TRUE(truth->GetNumber(real));
    EXPECT_EQ(integer, -1);
    EXPECT_EQ(real, -1.0);
    EXPECT_EQ(Text(truth), "true");
    ctx->ReleaseObject(truth);
    // The C++ helpers give the same results as the script casts: 200 - 256 = -56, and the smallest
    // 64-bit value for a number out of range.
    EXPECT_EQ(Pellion::NormalizeInteger(200, Pellion::kIntegerInt8), -56);
    EXPECT_EQ(Pellion::RoundToInteger(1e300), INT64_MIN);
    // Rounding halves up would give 3.
    EXPECT_EQ(Pellion::RoundToInteger(2.5), 2);
}

}  // namespace
