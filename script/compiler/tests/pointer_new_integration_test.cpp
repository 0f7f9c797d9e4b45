// Programs with constructors calling super(...), super.method() calls,
// typed pointers and structures made with `new`, casts between structures
// and to byte pointers, and pointer assignments, run three ways:
// interpreted, compiled to bytecode and compiled on to native code. Each
// way gives the same result and message, the named functions are really
// compiled, and a second run leaves no script object and no pointer mapper
// alive that the first did not.
#include <gtest/gtest.h>

#include <string>

#include "runtime/object/runtime_startup.h"
#include "script/compiler/tests/support/three_way_world.h"

namespace {

using three_way::ProgramCase;
using three_way::Way;
using three_way::World;

// A row holds a name, the script, the text expected from run() and the functions that must end up
// compiled; a program that raises expects "null | message @ line". In the first row new C(3) calls
// super(3, 4), which calls super(3 * 2 + 4), so v is 10 and get() gives (10 + 1) * 10 = 110. In
// the structure rows Body starts at byte 8 of the 16-byte Item, so pb[0] = 7 reads back as all[8],
// and a cast or assignment that forgot the offset would change the digits. The 64 read at byte 15
// is the top byte, 0x40, of a double (2.5 or 3.5).
const ProgramCase kPrograms[] = {
    {"SuperThroughThreeLevels",
     "class A {\n"
     "    int v;\n"
     "    A(int x) { v = x; }\n"
     "    int get() { return v; }\n"
     "    String name() { return \"A\" + get(); }\n"
     "}\n"
     "class B extends A {\n"
     "    B(int x, int y) { super(x * 2 + y); }\n"
     "    int get() { return super.get() + 1; }\n"
     "}\n"
     "class C extends B {\n"
     "    C(int x) { super(x, x + 1); }\n"
     "    int get() { return super.get() * 10; }\n"
     "    String name() { return \"C\" + super.name(); }\n"
     "}\n"
     "function run() {\n"
     "    A a = new C(3); A b = new B(1, 2); A c = new A(7);\n"
     "    return a.name() + \",\" + b.name() + \",\" + c.name() + \",\" + a.get();\n"
     "}\n",
     "CA110,A5,A7,110", "run B.<init> C.<init> B.get C.get C.name"},
    {"SuperConstructorRaises",
     "class A {\n"
     "    A(int d) { int q = 10 / d; }\n"
     "}\n"
     "class B extends A {\n"
     "    B(int d) {\n"
     "        super(d);\n"
     "    }\n"
     "}\n"
     "function run() { B ok = new B(2); B bad = new B(0); return 1; }\n",
     "null | 零除算エラー @ 2", "B.<init>"},
    {"TypedPointersNewAndAssign",
     "function run() {\n"
     "    Int32Pointer p = new Int32Pointer(4);\n"
     "    for (int i = 0; i < 4; i++) p[i] = i * 3 + 1;\n"
     "    Int32Pointer q = p;\n"
     "    q = q;\n"
     "    Int32Pointer r = null;\n"
     "    r = p;\n"
     "    p = null;\n"
     "    p = p;\n"
     "    int s = 0;\n"
     "    for (int i = 0; i < 4; i++) s += r[i] + q[i];\n"
     "    Uint8Pointer c = new Uint8Pointer(r);\n"
     "    Int32Pointer back = new Int32Pointer(c);\n"
     "    Uint8Pointer view = (Uint8Pointer) c;\n"
     "    Int32Pointer again = new Int32Pointer(view);\n"
     "    Float64Pointer d = new Float64Pointer(2);\n"
     "    d[1] = 2.5;\n"
     "    Uint8Pointer e = new Uint8Pointer(d);\n"
     "    return s + \":\" + c[8] + \":\" + back[3] + \":\" + again[2] + \":\" + e[15];\n"
     "}\n",
     "44:7:10:7:64", "run"},
    {"StructuresNewAndCasts",
     "struct Head { int tag; }\n"
     "struct Body { double weight; }\n"
     "struct Item extends Head, Body { }\n"
     "function run() {\n"
     "    Item it = new Item(2);\n"
     "    Uint8Pointer all = (Uint8Pointer) it;\n"
     "    Body b = it;\n"
     "    Uint8Pointer pb = (Uint8Pointer) b;\n"
     "    pb[0] = 7;\n"
     "    Body c = (Body) it;\n"
     "    Item back = (Item) c;\n"
     "    Uint8Pointer pk = (Uint8Pointer) back;\n"
     "    pk[1] = 5;\n"
     "    Head h = it;\n"
     "    Uint8Pointer ph = h;\n"
     "    ph[2] = 9;\n"
     "    Item one = new Item();\n"
     "    Uint8Pointer po = one;\n"
     "    po[15] = 3;\n"
     "    Item none = null;\n"
     "    Body nb = none;\n"
     "    b = b;\n"
     "    b = null;\n"
     "    return \"\" + all[8] + all[1] + all[2] + po[15] + \":\" + all[31];\n"
     "}\n",
     "7593:0", "run"},
    {"StructureFieldsThroughCasts",
     "struct Head { int tag; function int tagTwice() { return tag * 2; } }\n"
     "struct Body { double weight; function double heavier(double d) { weight += d; return weight; "
     "} }\n"
     "struct Item extends Head, Body { }\n"
     "function weigh(Body b) { return b.weight; }\n"
     "function run() {\n"
     "    Item it = new Item(2);\n"
     "    it.tag = 21;\n"
     "    it.weight = 1.5;\n"
     "    Body b = it;\n"
     "    Body c = (Body) it;\n"
     "    Item back = (Item) c;\n"
     "    Head h = it;\n"
     "    Uint8Pointer all = (Uint8Pointer) it;\n"
     "    double w = b.weight + c.weight;\n"
     "    int t = back.tag + h.tag;\n"
     "    double hv = b.heavier(2.0);\n"
     "    int tt = it.tagTwice();\n"
     "    Item none = null;\n"
     "    Body nb = none;\n"
     "    b = b;\n"
     "    b = null;\n"
     "    return w + \":\" + t + \":\" + hv + \":\" + tt + \":\" + weigh(it) + \":\" + (nb == "
     "null) +\n"
     "        \":\" + (b == null) + \":\" + all[15];\n"
     "}\n",
     "3.:42:3.5:42:3.5:true:true:64", "run weigh Item.tagTwice Body.heavier"},
    {"ComparisonResultsBoxAsBooleans",
     "function less(int a, int b) { return a < b; }\n"
     "function run() { int a = 1; boolean t = a < 2; return \"\" + (a < 2) + t + less(2, 1); }\n",
     "truetruefalse", "run less"},
};

// The parameter is the bare ProgramCase, with no count of call sites or pair calls beside it, so
// these programs are judged by their results and by which functions were compiled.
class PointerNewIntegration : public three_way::CaseSuite<ProgramCase> {};

TEST_P(PointerNewIntegration, SameResultAllThreeWaysAndEverythingReleased) {
    // SuperConstructorRaises shows what must agree: new B(2) succeeds first, then new B(0) divides
    // 10 by 0 inside A's constructor, so the line reported is 2, that of the division, not that of
    // the super(d) call.
    three_way::ExpectSameThreeWays(GetParam());
}

// A pointer taken over by `new` of a typed pointer class must be aligned
// for the class's elements; the error releases every pointer held.
TEST(PointerNewAlignment, MisalignedPointerRaises) {
    // This is a plain TEST without the suite's fixture, so it starts the runtime itself, before
    // the first World and SString are made.
    ASSERT_TRUE(SSystem::InitializeRuntime());
    const char* script =
        "struct B1 { byte x; }\n"
        "struct B2 { byte y; }\n"
        "struct D extends B1, B2 { }\n"
        "function run() {\n"
        "    D d = new D(4);\n"
        "    B2 odd = d;\n"
        "    Int16Pointer w = new Int16Pointer(odd);\n"
        "    return 1;\n"
        "}\n";
    for (Way way : {Way::kInterpreted, Way::kCompiled, Way::kJit}) {
        SCOPED_TRACE(static_cast<int>(way));
        // A new World for each way keeps code compiled in one pass from serving the next.
        World world(way);
        ASSERT_NE(world.machine->RunScriptText(world.Ctx(),
                                               SSystem::SString(World::Widen(script).c_str()),
                                               SSystem::SString(u"program")),
                  nullptr);
        const std::string expected = "null | アライメントエラー @ 7";
        // The first run compiles (the machine's heaps gain the module's
        // objects).
        EXPECT_EQ(world.Call("run()"), expected);
        // The object count is static, not tied to this world, so the test compares it before and
        // after the second run instead of expecting zero.
        const i64 objects = Pellion::PLObject::GetLiveCount();
        const u32 mappers = world.LiveMappers();
        EXPECT_EQ(world.Call("run()"), expected);
        EXPECT_EQ(Pellion::PLObject::GetLiveCount(), objects);
        // A count left behind by d, odd or the refused w would keep the mapper of the D(4) memory
        // alive and show here.
        EXPECT_EQ(world.LiveMappers(), mappers);
        if (way != Way::kInterpreted) {
            // The interpreter gives the same error text, so without this check a function that was
            // never compiled would pass unnoticed.
            EXPECT_TRUE(world.IsCompiled("run"));
        }
    }
}

// A row added to kPrograms becomes a test with no further edit; its name must be unique and hold
// only letters, digits and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Programs, PointerNewIntegration, testing::ValuesIn(kPrograms),
                         three_way::CaseName());

}  // namespace
