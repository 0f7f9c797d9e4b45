// The natives of compiled code, each called on a processor context bound to
// a script context: results in acc, errors as the pending exception.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "script/class/class.h"
#include "script/compiler/emit/module_maker.h"
#include "script/compiler/runtime/releasing_works.h"
#include "script/compiler/runtime/runtime_natives.h"
#include "script/compiler/tests/support/runtime_world.h"
#include "script/core/context.h"
#include "vm/machine/native_tables.h"

namespace {

using Pellion::PLObject;
using runtime_test::RuntimeWorld;

// Truth as a machine word has all 64 bits set, and false is 0. Natives that answer a truth
// directly use these two words, not a boolean object.
constexpr u64 kTrue = ~u64{0};

TEST(RuntimeNativeTable, EveryNativeIsFoundByItsExportedName) {
    Pellion::RegisterRuntimeNatives();
    Pellion::RegisterRuntimeNatives();  // once is enough; again changes nothing
#define NPL_EXPECT_FOUND(name) \
    EXPECT_EQ(ULCZerova2::FindStaticNative(u"" #name), &ulc_nakedcall_##name) << #name;
    // Expands the check once for each name in the native list, so a native added to the list is
    // tested here without further work. The lookup must give the very function, not just something
    // under that name.
    NPL_RUNTIME_NATIVES(NPL_EXPECT_FOUND)
#undef NPL_EXPECT_FOUND
    // The names are kept as compiled code spells them.
    EXPECT_NE(ULCZerova2::FindStaticNative(u"__npl_set_currrent_position"), nullptr);
    EXPECT_NE(ULCZerova2::FindStaticNative(u"__npl_operator_grater_equal"), nullptr);
    EXPECT_EQ(ULCZerova2::FindStaticNative(u"__npl_set_current_position"), nullptr);
    // The machine's own natives are still found.
    EXPECT_NE(ULCZerova2::FindStaticNative(u"SSystem_Thread_Wait"), nullptr);
}

// The operator natives stand in both lists; the releasing works keep
// their order (compiled code carries the index), each a runtime native.
TEST(RuntimeNativeTable, ReleasingWorksAreRuntimeNativesInTheirOrder) {
    // The same list macro that defines the releasing works is expanded into names, so position i
    // in this vector is the index the list gives to that work.
    const std::vector<std::u16string> works = {
#define NPL_NAME(name) u"" #name,
        NPL_RELEASING_WORKS(NPL_NAME)
#undef NPL_NAME
    };
    // The size and the names below pin the list at several places. Inserting, removing or swapping
    // an entry shifts the indexes after it, and code that carries an index would then run another
    // operator. With 34 entries the last index is 33.
    ASSERT_EQ(works.size(), 34u);
    EXPECT_EQ(works.front(), u"__npl_cast_object");
    EXPECT_EQ(works[1], u"__npl_operator_mul");
    EXPECT_EQ(works[17], u"__npl_operator_not_equal");
    EXPECT_EQ(works[18], u"__npl_operator_pointer_equal");
    EXPECT_EQ(works[22], u"__npl_operator_move");
    EXPECT_EQ(works.back(), u"__npl_operator_move_bit_xor");
    Pellion::RegisterRuntimeNatives();
    for (size_t i = 0; i < works.size(); ++i) {
        EXPECT_EQ(Pellion::ReleasingWorkIndex(works[i].c_str()), static_cast<i32>(i));
        EXPECT_NE(ULCZerova2::FindStaticNative(works[i].c_str()), nullptr);
    }
    // A runtime native that is not a releasing work gives -1, and so does a null name. Index 0 is
    // a real work, so a caller has to test for a negative number, not for zero.
    EXPECT_EQ(Pellion::ReleasingWorkIndex(u"__npl_operator_plus"), -1);
    EXPECT_EQ(Pellion::ReleasingWorkIndex(nullptr), -1);
}

// A native without a script context has nowhere to leave an exception. It returns a message
// instead, which is the machine's own way to fail, and clears acc.
TEST(RuntimeNativeTable, WithoutAScriptContextTheyFailAsMachineErrors) {
    RuntimeWorld w;
    w.Processor().plContext = nullptr;
    u64 args[ULCZerova2::kNativeArgumentSlots] = {};
    for (ULCZerova2::NativeFunction native :
         {&ulc_nakedcall___npl_operator_add, &ulc_nakedcall___npl_is_exception,
          &ulc_nakedcall___npl_new_integer, &ulc_nakedcall___npl_get_element_as}) {
        // A value other than 0 is planted first, so the 0 expected below must have been written by
        // the native itself.
        w.Processor().r[0] = 9;
        EXPECT_NE(native(&w.Processor(), args), nullptr);
        EXPECT_EQ(w.Processor().r[0], 0u);
    }
    // Reference counting needs none.
    EXPECT_EQ(ulc_nakedcall___npl_release_ref(&w.Processor(), args), nullptr);
}

// One operator call: the operands as script expressions ("" for null), the
// result's text ("null" for none; "true"/"false" for truth words) and the
// exception it leaves pending.
struct OperatorCase {
    ULCZerova2::NativeFunction native;
    const char* left;
    const char* right;
    const char* result;
    const char* exception;
};

// The address of a native from the part of its name after __npl_. The table and the tests below
// use it, and it is undefined at the end of the file.
#define NPL(name) &ulc_nakedcall___npl_##name

// Each row is one call; a unary operator leaves the right side empty. The bit rows use 12 = 1100
// and 10 = 1010, giving 1000 = 8, 1110 = 14 and 0110 = 6. Shifting -1 right by 60 without sign
// leaves the top four of 64 bits, 15, while the arithmetic shift keeps the sign: -8 by 1 is -4.
// Null operands are mostly no error: adding to null gives null, but dividing by 0 or assigning to
// null leaves an exception.
const OperatorCase kOperatorCases[] = {
    {NPL(operator_add), "", "1", "null", ""},
    {NPL(operator_add), "2", "", "null", ""},  // the right null becomes a null value
    {NPL(operator_add), "2", "3", "5", ""},
    {NPL(operator_sub), "2", "3", "-1", ""},
    {NPL(operator_mul), "6", "7", "42", ""},
    {NPL(operator_div), "7", "0", "null", "零除算エラー"},
    {NPL(operator_mod), "7", "4", "3", ""},
    {NPL(operator_shift_left), "1", "4", "16", ""},
    {NPL(operator_shift_right_arithmetic), "-8", "1", "-4", ""},
    {NPL(operator_shift_right), "-1", "60", "15", ""},
    {NPL(operator_bit_and), "12", "10", "8", ""},
    {NPL(operator_bit_or), "12", "10", "14", ""},
    {NPL(operator_bit_xor), "12", "10", "6", ""},
    {NPL(operator_grater_equal), "3", "3", "true", ""},
    {NPL(operator_grater_than), "3", "3", "false", ""},
    {NPL(operator_less_equal), "2", "3", "true", ""},
    {NPL(operator_less_than), "3", "2", "false", ""},
    {NPL(operator_equal), "", "", "true", ""},
    {NPL(operator_equal), "", "null", "true", ""},
    {NPL(operator_equal), "", "1", "false", ""},
    {NPL(operator_equal), "\"a\"", "\"a\"", "true", ""},
    {NPL(operator_not_equal), "", "", "false", ""},
    {NPL(operator_not_equal), "", "1", "true", ""},
    {NPL(operator_negate), "5", "", "-5", ""},
    {NPL(operator_negate), "", "", "null", ""},
    {NPL(operator_bit_not), "7", "", "-8", ""},
    {NPL(operator_plus), "\"s\"", "", "s", ""},
    {NPL(operator_logical_and), "1", "0", "false", ""},
    {NPL(operator_logical_and), "1", "true", "true", ""},
    {NPL(operator_logical_or), "", "1", "true", ""},
    {NPL(operator_logical_or), "0", "", "false", ""},
    {NPL(operator_pointer_equal), "", "", "true", ""},
    {NPL(operator_pointer_not_equal), "1", "", "true", ""},
    {NPL(operator_move), "", "1", "null", "null への代入です"},
    {NPL(operator_instance_of), "1", "2", "false", "instanceof の右辺が型指定ではありません"},
    {NPL(operator_instance_of), "1", "Integer", "true", ""},
    {NPL(operator_instance_of), "", "Integer", "false", ""},
    {NPL(operator_boolean), "", "", "false", ""},
    {NPL(operator_logical_not), "", "", "true", ""},
    {NPL(operator_boolean), "\"x\"", "", "true", ""},
    {NPL(ptr_operator_equal), "1", "", "true", ""},
    {NPL(ptr_operator_not_equal), "1", "2", "true", ""},
};

// Tells how to read acc after a call: these natives answer a truth word, the others in the table
// an object the caller must release. A truth native left out here would have its word used as an
// object's address. Comparisons such as operator_equal are rightly absent, since they answer a
// boolean object whose text is "true" or "false".
bool IsTruthNative(ULCZerova2::NativeFunction native) {
    return native == NPL(operator_boolean) || native == NPL(operator_logical_not) ||
           native == NPL(ptr_operator_equal) || native == NPL(ptr_operator_not_equal) ||
           native == NPL(operator_instance_of);
}

TEST(RuntimeOperators, ResultsAndErrorsOfEachOperator) {
    RuntimeWorld w;
    int row = 0;
    for (const OperatorCase& c : kOperatorCases) {
        SCOPED_TRACE(testing::Message() << "row " << row++ << ": " << c.left << " , " << c.right);
        // An empty text passes a null pointer and evaluates nothing, whereas "null" is evaluated
        // as a script expression. The operator_equal rows use both, and the two must compare
        // equal.
        PLObject* left = *c.left ? w.Eval(c.left) : nullptr;
        PLObject* right = *c.right ? w.Eval(c.right) : nullptr;
        // Evaluating the operands must leave nothing pending, or the exception would be taken for
        // the operator's.
        ASSERT_EQ(w.TakeException(), "");
        // Left as it was by the row before: the native must set it.
        w.Processor().r[ULCZerova2::Reg::kPendingException] = *c.exception ? 0 : 1;
        // The register starts as the opposite of what the row expects. For 7 / 0 it goes from 0 to
        // 1; for 2 + 3 it starts at 1 and must be cleared to 0.
        const u64 acc = w.Call(c.native, {RuntimeWorld::Word(left), RuntimeWorld::Word(right)});
        // Compiled code tests the register, not the context.
        EXPECT_EQ(w.Processor().r[ULCZerova2::Reg::kPendingException], *c.exception ? 1u : 0u);
        if (IsTruthNative(c.native)) {
            // Any other nonzero word is wrong here, even though a plain test for nonzero would
            // accept it as true.
            ASSERT_TRUE(acc == 0 || acc == kTrue) << acc;
            EXPECT_EQ(acc ? "true" : "false", std::string(c.result));
        } else {
            PLObject* result = RuntimeWorld::Object(acc);
            EXPECT_EQ(RuntimeWorld::Text(result), c.result);
            PLObject::Release(result);
        }
        // Taking the exception also clears it, so the next row starts with none pending.
        EXPECT_EQ(w.TakeException(), c.exception);
        PLObject::Release(left);
        PLObject::Release(right);
    }
}

TEST(RuntimeOperators, AssignmentsChangeTheTargetAndConstTargetsStay) {
    RuntimeWorld w;
    Pellion::PLContext* ctx = w.Script();
    PLObject* target = ctx->NewInteger(-8, 7);
    PLObject* one = ctx->NewInteger(1, 7);
    // The name says left; the operation is >>=.
    PLObject* r =
        RuntimeWorld::Object(w.Call(NPL(operator_move_shift_left_arithmetic),
                                    {RuntimeWorld::Word(target), RuntimeWorld::Word(one)}));
    // -8 shifted right by 1 with its sign is -4. The target itself has changed, and the result is
    // a separate reference that is released on its own.
    EXPECT_EQ(RuntimeWorld::Text(target), "-4");
    PLObject::Release(r);
    r = RuntimeWorld::Object(
        w.Call(NPL(operator_move_add), {RuntimeWorld::Word(target), RuntimeWorld::Word(one)}));
    // Works on the value the shift left behind: -4 + 1 is -3.
    EXPECT_EQ(RuntimeWorld::Text(target), "-3");
    PLObject::Release(r);
    EXPECT_EQ(w.TakeException(), "");

    // Adds the const mark and keeps the target's other attributes. The assignment of 1 below must
    // then leave -3 in place.
    target->SetAttributes(target->GetAttributes() | Pellion::kAttributeConst);
    r = RuntimeWorld::Object(
        w.Call(NPL(operator_move), {RuntimeWorld::Word(target), RuntimeWorld::Word(one)}));
    EXPECT_EQ(r, target);  // the target itself, one reference for the caller
    EXPECT_EQ(RuntimeWorld::Text(target), "-3");
    EXPECT_EQ(w.TakeException(), "const オブジェクトへの代入です");
    PLObject::Release(r);
    PLObject::Release(target);
    PLObject::Release(one);
}

TEST(RuntimeConversions, IntegersRealsAndTheirFailures) {
    RuntimeWorld w;
    // A string converts by its text; a value that gives no number fails.
    PLObject* text = w.Eval("[1]");
    PLObject* number = w.Eval("2.5");
    PLObject* digits = w.Eval("\"42\"");
    // The result is a bare 64-bit integer and not an object, so there is nothing to release.
    EXPECT_EQ(w.Call(NPL(realize_integer), {RuntimeWorld::Word(digits)}), 42u);
    PLObject::Release(digits);
    // A failed conversion answers 0, which is also a valid integer. Only the pending exception
    // tells the two apart, so callers must test it.
    EXPECT_EQ(w.Call(NPL(realize_integer), {RuntimeWorld::Word(text)}), 0u);
    EXPECT_EQ(w.TakeException(), "整数へ変換できません");
    EXPECT_EQ(w.Call(NPL(realize_integer), {0}), 0u);
    EXPECT_EQ(w.TakeException(), "整数へ変換できません");
    // A real number travels in acc as the bit pattern of a double, so it is read back with
    // bit_cast; a numeric conversion of the word would give another value.
    EXPECT_EQ(std::bit_cast<double>(w.Call(NPL(realize_real_number), {RuntimeWorld::Word(number)})),
              2.5);
    EXPECT_EQ(w.Call(NPL(realize_real_number), {RuntimeWorld::Word(text)}), 0u);
    EXPECT_EQ(w.TakeException(), "数値へ変換できません");
    EXPECT_EQ(w.Call(NPL(realize_real_number), {0}), 0u);
    EXPECT_EQ(w.TakeException(), "数値へ変換できません");

    // A negative integer is passed as its 64-bit two's complement word and comes back as the same
    // word.
    PLObject* made = RuntimeWorld::Object(w.Call(NPL(new_integer), {static_cast<u64>(-5)}));
    EXPECT_EQ(w.Call(NPL(realize_integer), {RuntimeWorld::Word(made)}), static_cast<u64>(-5));
    PLObject::Release(made);
    // 0.25 has an exact binary form, so its text can be compared without rounding.
    made = RuntimeWorld::Object(w.Call(NPL(new_real_number), {std::bit_cast<u64>(0.25)}));
    EXPECT_EQ(RuntimeWorld::Text(made), "0.25");
    PLObject::Release(made);
    PLObject::Release(text);
    PLObject::Release(number);
}

// An integer or boolean variable's one-call assignment gives what its own
// object gives: `=` into a 64-bit integer (or a boolean), then realised, with
// the same message when refused.
TEST(RuntimeConversions, AssignedIntegersAndTruthsAreTheHolderRoads) {
    RuntimeWorld w;
    Pellion::PLContext* ctx = w.Script();
    // Covers the integer widths with negative values, values beyond 32 bits (5000000000 is above
    // 4294967295, so a cut to 32 bits would show), reals with and without a fraction, negative
    // zero, truths, text, an array and, as the empty entry, null.
    const char* const sources[] = {
        "(byte)-3",
        "(char)65535",
        "(short)-300",
        "(int)-7",
        "(long)1099511627777",
        "5000000000",
        "(double)3",
        "(double)-2147483648",
        "2.0",
        "2.5",
        "-0.0",
        "true",
        "false",
        "\"12\"",
        "[1]",
        "",
    };
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        PLObject* value = *source ? w.Eval(source) : nullptr;
        const u64 word = RuntimeWorld::Word(value);
        // Made anew for each source, so that a refused assignment can't leave an earlier source's
        // value to be compared. Each holder stands at the same index as the native that has to
        // match it.
        PLObject* holders[] = {ctx->NewInteger(0, 7), ctx->NewBoolean(false)};
        const decltype(&ulc_nakedcall___npl_assign_integer) fast[] = {NPL(assign_integer),
                                                                      NPL(assign_boolean)};
        for (int i = 0; i < 2; ++i) {
            PLObject::Release(RuntimeWorld::Object(
                w.Call(NPL(operator_move), {RuntimeWorld::Word(holders[i]), word})));
            // Taken before anything is realised, so realize_integer runs only with no exception
            // pending. A refused assignment has no value to realise, and 0 is expected with the
            // message.
            std::string message = w.TakeException();
            const u64 expected =
                message.empty() ? w.Call(NPL(realize_integer), {RuntimeWorld::Word(holders[i])})
                                : 0;
            // The short road gets the source itself and must match the long one in both value and
            // message. The expected word comes from the long road, so no table of results has to
            // be kept for the 16 sources.
            EXPECT_EQ(w.Call(fast[i], {word}), expected) << i;
            EXPECT_EQ(w.TakeException(), message) << i;
            PLObject::Release(holders[i]);
        }
        PLObject::Release(value);
    }
}

TEST(RuntimeConstruction, StringsFromMachineTextAndCasts) {
    RuntimeWorld w;
    // The text is given by its address in the machine's memory, not by a host pointer as the
    // member names further down are.
    PLObject* s = RuntimeWorld::Object(w.Call(NPL(new_String), {w.program.NewText(u"héllo")}));
    EXPECT_EQ(RuntimeWorld::Text(s), "héllo");
    PLObject::Release(s);
    // Neither a zero address nor this one yields text. Both give an empty string object rather
    // than a failure or a null result.
    for (u64 address : {u64{0}, u64{0x07FFFFF0ull << 32}}) {
        s = RuntimeWorld::Object(w.Call(NPL(new_String), {address}));
        EXPECT_EQ(RuntimeWorld::Text(s), "");
        PLObject::Release(s);
    }
    PLObject* cls = w.Eval("Integer");
    PLObject* text = w.Eval("\"abc\"");
    // Null casts to any class as null without an exception, so acc is 0 here and also after the
    // refused cast below. Only the message tells them apart.
    EXPECT_EQ(w.Call(NPL(cast_object), {RuntimeWorld::Word(cls), 0, 0}), 0u);
    EXPECT_EQ(w.TakeException(), "");
    EXPECT_EQ(w.Call(NPL(cast_object), {RuntimeWorld::Word(cls), RuntimeWorld::Word(text), 0}), 0u);
    EXPECT_EQ(w.TakeException(), "String から Integer へキャストできません");
    // The second word is the length: the new array has an index limit of 3.
    PLObject* array = RuntimeWorld::Object(w.Call(NPL(new_Array), {0, 3}));
    EXPECT_EQ(array->GetIndexLimit(), 3u);
    PLObject* copy = RuntimeWorld::Object(w.Call(NPL(clone_object), {RuntimeWorld::Word(text)}));
    // A clone is an object of its own with the same text, so both are released below. Cloning null
    // gives null.
    EXPECT_NE(copy, text);
    EXPECT_EQ(RuntimeWorld::Text(copy), "abc");
    EXPECT_EQ(w.Call(NPL(clone_object), {0}), 0u);
    for (PLObject* o : {cls, text, array, copy})
        PLObject::Release(o);
}

TEST(RuntimeElements, IndexesMembersAndTheirErrors) {
    RuntimeWorld w;
    PLObject* array = w.Eval("[10, 20, 30]");
    PLObject* map = w.Eval("{a: 1, b: 2}");
    // A null container or an empty index text passes a null pointer. 0x80000000 is 2147483648, one
    // above the largest signed 32-bit number, and must be reported as out of range instead of
    // wrapping to some other index. An array raises for a missing element, while the map answers
    // an undefined value with no exception.
    struct {
        PLObject* container;
        const char* index;
        const char* result;
        const char* exception;
    } cases[] = {
        {array, "1", "20", ""},
        {array, "-1", "null", "指標が範囲を超えています"},
        {array, "0x80000000", "null", "指標が範囲を超えています"},
        {array, "", "null", "要素の参照で指標が null です"},
        {nullptr, "1", "null", "null への要素参照です"},
        {map, "\"b\"", "2", ""},
        {map, "\"c\"", "undefined", ""},  // an open object answers a new member
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        PLObject* index = *c.index ? w.Eval(c.index) : nullptr;
        PLObject* r = RuntimeWorld::Object(w.Call(
            NPL(get_element_as), {RuntimeWorld::Word(c.container), RuntimeWorld::Word(index)}));
        EXPECT_EQ(RuntimeWorld::Text(r), c.result);
        EXPECT_EQ(w.TakeException(), c.exception);
        PLObject::Release(r);
        PLObject::Release(index);
    }
    // The member name is a host pointer to UTF-16 text, unlike the element index, which is an
    // object.
    PLObject* member = RuntimeWorld::Object(
        w.Call(NPL(get_member_as), {RuntimeWorld::Word(map), RuntimeWorld::Word(u"a")}));
    EXPECT_EQ(RuntimeWorld::Text(member), "1");
    PLObject::Release(member);
    PLObject* number = w.Eval("1");
    // A number without that member and a null holder fail alike, and the message names the member.
    // The cast gives both list entries one type; a bare nullptr would stop the loop from
    // compiling.
    for (PLObject* holder : {number, static_cast<PLObject*>(nullptr)}) {
        EXPECT_EQ(
            w.Call(NPL(get_member_as), {RuntimeWorld::Word(holder), RuntimeWorld::Word(u"zz")}),
            0u);
        EXPECT_EQ(w.TakeException(), "zz メンバが見つかりません");
    }
    PLObject::Release(number);
    PLObject::Release(array);
    PLObject::Release(map);
}

TEST(RuntimeExceptions, PositionsAndTheFirstExceptionWins) {
    RuntimeWorld w;
    Pellion::PLContext* ctx = w.Script();
    // A made-up address that the test only compares, so no parsed script is needed.
    const auto node = reinterpret_cast<Pellion::PLCode*>(std::uintptr_t{0x1234});
    // acc starts at 99 and must still be 99 afterwards: setting the position must not disturb a
    // result that compiled code holds there.
    EXPECT_EQ(w.Call(NPL(set_currrent_position), {RuntimeWorld::Word(node), 7}, 99), 99u);
    EXPECT_EQ(ctx->GetCurrentNode(), node);
    EXPECT_EQ(ctx->GetCurrentIndex(), 7u);
    EXPECT_EQ(w.Call(NPL(is_exception), {}), 0u);
    // The arguments are the message and the name of the exception's class. The error takes the
    // position that is current at the throw, here the node and index 7.
    w.Call(NPL(throw_exception),
           {RuntimeWorld::Word(u"first"), RuntimeWorld::Word(u"IOException")});
    EXPECT_EQ(ctx->GetErrorNode(), node);
    EXPECT_EQ(ctx->GetErrorIndex(), 7u);
    EXPECT_EQ(w.Processor().r[ULCZerova2::Reg::kPendingException], 1u);
    EXPECT_EQ(w.Call(NPL(is_exception), {}), kTrue);
    // Moves the error index of the exception already pending from 7 to 3, while the current
    // position stays at 7. If the second throw replaced the first, the index would be 7 again; the
    // 3 below shows that it was ignored.
    w.Call(NPL(set_exception_position), {0, 3});
    w.Call(NPL(throw_exception), {RuntimeWorld::Word(u"second"), 0});
    EXPECT_EQ(ctx->GetErrorIndex(), 3u);
    // Borrowed from the context and not released here; the exception is still pending for the
    // TakeException below.
    PLObject* pending = ctx->GetPendingException();
    ASSERT_NE(pending, nullptr);
    ASSERT_NE(pending->GetClass(), nullptr);
    EXPECT_EQ(runtime_test::Utf8(pending->GetClass()->GetName().GetText()), "IOException");
    EXPECT_EQ(w.TakeException(), "first");
}

// The count starts at 1, goes to 2 with add_ref and back to 1 with release_ref. The calls with a
// null word between them must pass without effect, so compiled code needs no null test of its own.
TEST(RuntimeReferences, AddAndReleaseCountOnTheObject) {
    RuntimeWorld w;
    PLObject* text = w.Eval("\"counted\"");
    w.Call(NPL(add_ref), {RuntimeWorld::Word(text)});
    w.Call(NPL(add_ref), {0});
    EXPECT_EQ(text->GetReferenceCount(), 2u);
    w.Call(NPL(release_ref), {RuntimeWorld::Word(text)});
    w.Call(NPL(release_ref), {0});
    EXPECT_EQ(text->GetReferenceCount(), 1u);
    PLObject::Release(text);
}

}  // namespace

#undef NPL
