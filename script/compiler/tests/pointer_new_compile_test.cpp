// Code shapes of `new` for typed pointers and structures, casts between
// structures and to byte pointers, and assignments of structures, on the
// listing; pointer casts run on a test machine on pointer words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/compiler/tests/support/expression_fixture.h"
#include "script/compiler/tests/support/listing_order.h"

namespace {

using Pellion::PLCompiler;
using Pellion::Testing::ExpressionFixture;
using Pellion::Testing::InOrder;

// Head at 0, Body at 8 (rounded up to its alignment), Item 16 bytes.
const char16_t kStructures[] =
    u"struct Head { int tag; }\n"
    u"struct Body { double weight; }\n"
    u"struct Item extends Head, Body { }\n"
    u"struct Odd { byte a; }\n"
    u"struct Marked { int v = 5; }\n";

constexpr u64 kMapper = u64{9} << 32;

// The native calls of the code in order, one a line.
std::string Natives(const ExpressionFixture& f) {
    std::string out;
    for (const std::string& name : f.NativesCalled())
        out += name + "\n";
    return out;
}

TEST(PointerNewShapes, ConstructorsByArgument) {
    const struct {
        const char16_t* text;
        std::vector<std::string> shapes;   // instructions, in order
        std::vector<std::string> natives;  // native calls, in order
        const char* absent;                // a native the code must not call ("" for none)
    } cases[] = {
        // Count constructors: bytes = count x element size.
        {u"new Int32Pointer(n)",
         {"mul acc,", ",4", "push acc"},
         {"__npl_create_pointer"},
         "new_Pointer"},
        {u"new Uint8Pointer(n)",
         {"move acc,", "push acc"},
         {"__npl_create_pointer"},
         "new_Pointer"},
        {u"new Item(n)", {"mul acc,", ",16"}, {"__npl_create_pointer"}, "new_Pointer"},
        {u"new Item()", {"add acc,#zero,16", "push acc"}, {"__npl_create_pointer"}, "new_Pointer"},
        // From another pointer: taken over with a count of its own, then
        // the alignment of the class checked.
        {u"new Int32Pointer(b)",
         {"add acc,#zero,3", "and acc,", "pcmp.ne.sd acc,#zero", "cnjump acc", "ret"},
         {"__npl_add_ptr_ref", "__npl_set_currrent_position", "__npl_throw_exception"},
         "create_pointer"},
        {u"new Int16Pointer(b)",
         {"cnjump r"},
         {"__npl_add_ptr_ref", "__npl_throw_exception"},
         "create_pointer"},
        {u"new Uint8Pointer(w)", {}, {"__npl_add_ptr_ref"}, "throw"},
        {u"new Body(b)", {"add acc,#zero,7", "pcmp.ne.sd"}, {"__npl_throw_exception"}, ""},
        // Everything else is built by the class.
        {u"new Int32Pointer(buf, 0, 8)", {}, {"__npl_new_Pointer", "exception check"}, "create"},
        {u"new Int32Pointer()", {}, {"__npl_new_Pointer"}, "create"},
        {u"new Marked()", {}, {"__npl_new_Pointer"}, "create"},
        {u"new Marked(n)", {}, {"__npl_new_Pointer"}, "create"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        ExpressionFixture f;
        ASSERT_TRUE(f.RunScript(kStructures));
        f.Declare(u"n", u"int");
        f.Declare(u"b", u"Uint8Pointer");
        f.Declare(u"w", u"Uint16Pointer");
        f.Declare(u"buf", u"ArrayBuffer");
        PLCompiler::Operand result(f.compiler.get());
        ASSERT_TRUE(f.Compile(c.text, result)) << f.Error();
        EXPECT_TRUE(result.isPointer);
        EXPECT_TRUE(InOrder(f.Listing(), c.shapes));
        const std::string natives = Natives(f);
        EXPECT_TRUE(InOrder(natives, c.natives));
        if (*c.absent) {
            EXPECT_EQ(natives.find(c.absent), std::string::npos) << natives;
        }
        f.compiler->FreeOperand(result);
    }
}

// Structure casts move the pointer by the base's offset; null stays null,
// and a down-cast that would leave the start of the mapping gives null.
TEST(PointerNewShapes, StructureCastsMoveByTheBaseOffset) {
    const struct {
        const char16_t* variableClass;
        const char16_t* text;
        u64 value;
        u64 expected;
    } cases[] = {
        {u"Item", u"(Body) v", kMapper | 0x10, kMapper | 0x18},
        {u"Item", u"(Body) v", 0, 0},
        {u"Item", u"(Head) v", kMapper | 0x10, kMapper | 0x10},
        {u"Body", u"(Item) v", kMapper | 0x18, kMapper | 0x10},
        {u"Body", u"(Item) v", kMapper | 0x08, kMapper},
        {u"Body", u"(Item) v", kMapper | 0x04, 0},
        {u"Body", u"(Item) v", 0, 0},
        {u"Item", u"(Uint8Pointer) (Body) v", kMapper, kMapper | 0x08},
        {u"Item", u"(Uint8Pointer) v", kMapper | 0x20, kMapper | 0x20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ExpressionFixture f;
        ASSERT_TRUE(f.RunScript(kStructures));
        f.SetInteger(f.Declare(u"v", c.variableClass), static_cast<i64>(c.value));
        // Bound checks off: the offsets alone (checked casts call the
        // bound of the pointer natives).
        f.compiler->options = PLCompiler::kOptionNoBoundChecks;
        PLCompiler::Operand result(f.compiler.get());
        ASSERT_TRUE(f.Compile(c.text, result)) << f.Error();
        EXPECT_TRUE(f.NativesCalled().empty()) << f.Listing();
        u64 value = 0;
        ASSERT_TRUE(f.Run(result, &value)) << f.Listing();
        EXPECT_EQ(value, c.expected) << f.Listing();
    }
}

TEST(PointerNewShapes, StructureAssignmentsAndTheirErrors) {
    const struct {
        const char16_t* text;
        const char* message;  // "" when it compiles
    } cases[] = {
        {u"body = item", ""},
        {u"head = item", ""},
        {u"bytes = item", ""},
        {u"item = body", "Body を Item へ変換できません"},
        {u"body = head", "Head を Body へ変換できません"},
        {u"item = bytes", "Uint8Pointer を Item へ変換できません"},
        {u"item = 1", "ポインタへの不正な代入です"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ExpressionFixture f;
        ASSERT_TRUE(f.RunScript(kStructures));
        f.Declare(u"item", u"Item");
        f.Declare(u"body", u"Body");
        f.Declare(u"head", u"Head");
        f.Declare(u"bytes", u"Uint8Pointer");
        PLCompiler::Operand result(f.compiler.get());
        EXPECT_EQ(f.Compile(c.text, result), *c.message == 0) << f.Error();
        EXPECT_EQ(f.Error(), c.message);
        EXPECT_FALSE(f.compiler->stopped);
        f.compiler->FreeOperand(result);
    }
}

// A structure taken at a base offset is moved before it is stored, and
// counted like any pointer the variable did not own (bound checks off);
// with them, the part is bounded as a cast bounds it and the variable
// takes the bounded pointer's own count.
TEST(PointerNewShapes, UpCastOnAssignmentKeepsNull) {
    for (u32 options : {u32{PLCompiler::kOptionNoBoundChecks}, u32{0}}) {
        SCOPED_TRACE(options);
        ExpressionFixture f;
        ASSERT_TRUE(f.RunScript(kStructures));
        f.Declare(u"item", u"Item");
        f.Declare(u"body", u"Body");
        f.compiler->options = options;
        PLCompiler::Operand result(f.compiler.get());
        ASSERT_TRUE(f.Compile(u"body = item", result)) << f.Error();
        if (options) {
            EXPECT_TRUE(
                InOrder(f.Listing(), {"add r", ",8", "cmp.ne acc,#zero", "and r", "cjump acc"}));
            EXPECT_TRUE(InOrder(Natives(f), {"__npl_add_ptr_ref", "__npl_release_ptr_ref"}));
        } else {
            EXPECT_TRUE(InOrder(f.Listing(), {"add r", ",8", "add r19,#zero,8", "syscall"}));
            EXPECT_TRUE(InOrder(Natives(f), {"__npl_bound_access", "__npl_release_ptr_ref"}));
            EXPECT_FALSE(InOrder(Natives(f), {"__npl_add_ptr_ref"}));
        }
        f.compiler->FreeOperand(result);
    }
}

}  // namespace
