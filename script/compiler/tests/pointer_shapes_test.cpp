// Code shapes of typed pointers and structure fields in expressions: cells
// at the structure's address, pointers into it bounded to the field or
// element unless bound checks are off, constant steps folded into the
// displacement, and comparisons through the pointer natives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/compiler/compiler.h"
#include "script/compiler/tests/support/expression_fixture.h"
#include "script/compiler/tests/support/listing_order.h"
#include "script/core/context.h"

namespace {

using Pellion::PLCompiler;
using Pellion::Testing::ExpressionFixture;
using Pellion::Testing::InOrder;

// In: 4 bytes; S: a at 0, b at 4, in at 8, arr at 12, 24 bytes in all.
const char16_t kPointerShapesStructures[] =
    u"struct In { short x; short y; }\n"
    u"struct S { byte a; int b; In in; int arr[3]; }\n";

struct ShapeCase {
    const char16_t* text;
    u32 options;
    std::vector<std::string> shapes;   // in this order in the listing
    std::vector<std::string> natives;  // every native called, in order
};

// The way out of a refused access releases the fixture's three pointer
// variables.
const std::vector<std::string> kWayOut = {"__npl_release_ptr_ref", "__npl_release_ptr_ref",
                                          "__npl_release_ptr_ref"};

std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A bound that refuses what the interpreter refuses, and the way out then.
const std::vector<std::string> kBound =
    Then({"__npl_bound_access", "__npl_set_exception_position"}, kWayOut);
// A negative index or step count refused in the interpreter's words.
const std::vector<std::string> kNegativeRefused =
    Then({"__npl_set_currrent_position", "__npl_throw_exception"}, kWayOut);

void ExpectShapes(const ShapeCase& c) {
    ExpressionFixture f;
    ASSERT_TRUE(f.RunScript(kPointerShapesStructures));
    f.Declare(u"s", u"S");
    f.Declare(u"p", u"Int32Pointer");
    f.Declare(u"q", u"Int32Pointer");
    f.Declare(u"k", u"int");
    f.compiler->options = c.options;
    PLCompiler::Operand result(f.compiler.get());
    ASSERT_TRUE(f.Compile(c.text, result)) << f.Error();
    const std::string listing = f.Listing();
    ASSERT_TRUE(InOrder(listing, c.shapes));
    EXPECT_EQ(f.NativesCalled(), c.natives) << listing;
    f.compiler->FreeOperand(result);
}

TEST(StructureShapes, FieldsAreCellsOrBoundedPointers) {
    const ShapeCase cases[] = {
        // Cells of the element type at the field's offset.
        {u"s.b + 0", 0, {"load.int32", "+4]"}, {}},
        {u"s.a = 7", 0, {"store.int8 [zp+r16*1],"}, {}},
        // A nested structure: a pointer bounded to the field's 4 bytes.
        {u"s.in",
         0,
         {"add r17,r17,8", "cmp.ne", "or r17,r18", "add r19,#zero,4", "push r18,2", "syscall"},
         kBound},
        {u"s.in.y + 0", 0, {"syscall", "move r17,acc", "load.int16 r18,[zp+r17*1+2]"}, kBound},
        // An embedded array: bounded to its 12 bytes, elements as cells.
        {u"s.arr[2] + 0", 0, {"add r17,r17,12", "add r19,#zero,12", "syscall", "+8]"}, kBound},
        // Without bound checks the offsets add up in the displacement.
        {u"s.in.y + 0", PLCompiler::kOptionNoBoundChecks, {"load.int16", "+10]"}, {}},
        {u"s.arr[2] + 0", PLCompiler::kOptionNoBoundChecks, {"load.int32", "+20]"}, {}},
        // Updates read and write the cell at its width.
        {u"s.b++", 0, {"load.int32", "add", "#one", "store.int32 [acc+4]"}, {}},
        {u"s.b += 2", 0, {"load.int32", "add", "store.int32", "+4]"}, {}},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.options);
        ExpectShapes(c);
    }
}

TEST(StructureShapes, ElementsOfStructurePointersAreBoundedToOneElement) {
    const ShapeCase cases[] = {
        {u"s[2]", 0, {"add r17,r17,48", "add r19,#zero,24", "push r18,2", "syscall"}, kBound},
        {u"s[k]",
         0,
         {"cmp.lt acc,#zero", "mul r16,r16,24", "move r18,r17", "add r18,r16", "cmp.ne",
          "push r19,2"},
         Then(kNegativeRefused, kBound)},
        {u"s[1].b + 0", 0, {"syscall", "load.int32", "+4]"}, kBound},
        {u"s[2]", PLCompiler::kOptionNoBoundChecks, {"move r16,r"}, {}},
        {u"s[k].b + 0", PLCompiler::kOptionNoBoundChecks, {"mul", "add", "load.int32", "+4]"}, {}},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.options);
        ExpectShapes(c);
    }
}

TEST(PointerShapes, ArithmeticScalesByTheElementSize) {
    const ShapeCase cases[] = {
        // A constant step lands in the displacement: no add at all.
        {u"(p + 3)[0] + 0", 0, {"load.int32", "+12]"}, {}},
        {u"(p - 1)[0] + 0", 0, {"load.int32", "-4]"}, {}},
        // A step count must not be negative; the moved pointer is probed
        // (the byte before it forward, the byte at it back).
        {u"p - k",
         0,
         {"cmp.lt acc,#zero", "sll r16,r16,2", "sub r17,r16", "load.uint8"},
         kNegativeRefused},
        {u"p + 2", 0, {"load.uint8 acc,[zp+r16*1+7]"}, {}},
        {u"++p", 0, {"add r16,r16,4"}, {}},
        // Back by one element, but not below the start (maskmove).
        {u"--p", 0, {"add r16,r16,-4", "maskmove r16,"}, {}},
        {u"p += 2", 0, {"add r16,r16,8"}, {}},
        {u"p -= k",
         0,
         {"sll r16,r16,2", "sub r17,r16", "load.uint8 acc,[zp+r17*1]"},
         kNegativeRefused},
        {u"!p", 0, {"cmp.eq"}, {}},
        // Both sides become script values for the pointer natives, which
        // are released afterwards.
        {u"p == q",
         0,
         {"syscall", "syscall", "push r18,2", "syscall"},
         {"__npl_new_pointer", "__npl_new_pointer", "__npl_ptr_operator_equal", "__npl_release_ref",
          "__npl_release_ref"}},
        {u"p != q",
         0,
         {"push r18,2"},
         {"__npl_new_pointer", "__npl_new_pointer", "__npl_ptr_operator_not_equal",
          "__npl_release_ref", "__npl_release_ref"}},
    };
    for (const ShapeCase& c : cases)
        ExpectShapes(c);
}

TEST(PointerShapes, ErrorsOfPointerOperators) {
    const struct {
        const char16_t* text;
        const char* message;
    } cases[] = {
        {u"p + 1.5", "整数ではないポインタ加算です"},
        {u"p - q", "整数ではないポインタ加算です"},
        {u"(p + 1) -= 1", "左辺式ではないポインタへの代入です"},
        {u"p *= 2", "不正なポインタへの演算です"},
        {u"p < q", "不正なポインタへの演算です"},
        {u"1 + p", "不正なポインタへの演算です"},
        {u"~p", "ポインタエラー：~ は定義されない単項演算子です"},
        {u"++(p + 1)", "左辺式ではないオブジェクトのインクリメントです"},
        {u"s[1.5]", "ポインタの不正な添え字です"},
    };
    for (const auto& c : cases) {
        ExpressionFixture f;
        ASSERT_TRUE(f.RunScript(kPointerShapesStructures));
        f.Declare(u"s", u"S");
        f.Declare(u"p", u"Int32Pointer");
        f.Declare(u"q", u"Int32Pointer");
        PLCompiler::Operand result(f.compiler.get());
        EXPECT_FALSE(f.Compile(c.text, result));
        EXPECT_EQ(f.Error(), c.message);
        EXPECT_FALSE(f.compiler->stopped);
        f.compiler->FreeOperand(result);
    }
}

TEST(StructureShapes, PrivateFieldsAreRefusedAndFieldsOfOtherClassesStop) {
    ExpressionFixture f;
    ASSERT_TRUE(f.RunScript(u"struct Secret { private int hidden; String name; }\n"));
    f.Declare(u"t", u"Secret");
    PLCompiler::Operand result(f.compiler.get());
    EXPECT_FALSE(f.Compile(u"t.hidden", result));
    EXPECT_EQ(f.Error(), "hidden はプライベートなメンバ参照です");
    EXPECT_FALSE(f.compiler->stopped);
    f.compiler->FreeOperand(result);
    f.context->ClearException();
    PLCompiler::Operand other(f.compiler.get());
    EXPECT_FALSE(f.Compile(u"t.name", other));
    EXPECT_EQ(f.Error(), "");
    EXPECT_TRUE(f.compiler->stopped);
    f.compiler->FreeOperand(other);
}

}  // namespace
