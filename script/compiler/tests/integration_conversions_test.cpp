// Values stored into integer variables and typed hash maps, run three ways
// (interpreted, compiled on the bytecode interpreter, and as native code):
// an integer variable takes whatever integer its value gives (a text's
// digits, a real rounded in the processor's mode) and refuses only values
// that give none; a typed hash map converts or refuses every store, however
// it was made.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tests/support/three_way_world.h"

namespace {

using three_way::ProgramCase;

// Each row gives a name, the script, the text `run` must return and the functions listed for
// compilation; rows whose `run` has a try list only the others. Results narrow to the variable's
// width after the integer is taken: "200" in a byte is 200 - 256 = -56, and "70000" in a char is
// 70000 - 65536 = 4464. A text bound for a long keeps 64 bits, while the real 5000000000.0 gives
// 5000000000 - 4294967296 = 705032704 even there. Compound assignments compute first and convert
// last: 34 += "5" joins to "345", then stores 345; 7 /= 2.0 gives 3.5, stored as 4.
const ProgramCase kIntegerStores[] = {
    {"TextsGiveTheirIntegers",
     "function run() {\n"
     "    int a = \"12abc\";\n"
     "    int b = \"abc\";\n"
     "    byte c = \"200\";\n"
     "    char d = \"70000\";\n"
     "    long e = \"-9000000000\";\n"
     "    int f = 1;\n"
     "    f = \"-34x\";\n"
     "    short g = \"40000\";\n"
     "    return a + \",\" + b + \",\" + c + \",\" + d + \",\" + e + \",\" + f + \",\" + g;\n"
     "}\n",
     "12,0,-56,4464,-9000000000,-34,-25536", "run"},
    {"RealsRoundToNearestEven",
     "function run() {\n"
     "    double h = 2.5;\n"
     "    int a = h;\n"
     "    int b = 3.5;\n"
     "    int c = -2.5;\n"
     "    long d = 5000000000.0;\n"
     "    byte e = h * 119;\n"
     "    int f = 0;\n"
     "    f = h * 3;\n"
     "    return a + \",\" + b + \",\" + c + \",\" + d + \",\" + e + \",\" + f;\n"
     "}\n",
     // 297.5 rounds to 298, which a byte keeps as 42; a real's integer is
     // its low 32 bits.
     "2,4,-2,705032704,42,8", "run"},
    {"CompoundAssignmentsStoreTheirResultsInteger",
     "function run() {\n"
     "    int n = 34;\n"
     "    n += \"5\";\n"
     "    int m = 7;\n"
     "    m /= 2.0;\n"
     "    long k = 10;\n"
     "    k *= 0.25;\n"
     "    return n + \",\" + m + \",\" + k;\n"
     "}\n",
     "345,4,2", "run"},
    {"ElementsAndFieldsTakeTheirIntegers",
     "struct S { int a; byte b; }\n"
     "function run() {\n"
     "    int[] e = new int[2];\n"
     "    e[0] = \"5\";\n"
     "    e[1] = 2.5;\n"
     "    S t = new S();\n"
     "    t.a = \"34x\";\n"
     "    t.b = 300.5;\n"
     "    return e[0] + \",\" + e[1] + \",\" + t.a + \",\" + t.b;\n"
     "}\n",
     "5,2,34,44", "run"},
    // Refusals are caught by the interpreted `run`: compiled functions
    // leave try statements to the interpreter.
    {"ValuesWithoutAnIntegerAreRefused",
     "function refuse(k) {\n"
     "    int n = 5;\n"
     "    if (k == 0) n = new Array();\n"
     "    else if (k == 1) n = null;\n"
     "    else n = new HashMap();\n"
     "    return n;\n"
     "}\n"
     "function run() {\n"
     "    String s = \"\";\n"
     "    for (int k = 0; k < 3; k++) { try { s += refuse(k); } catch (e) { s += e; } s += \";\"; "
     "}\n"
     "    return s;\n"
     "}\n",
     "整数へ変換できません;整数へ変換できません;整数へ変換できません;", "refuse"},
    {"IntegerConstructionTakesTheArgumentsInteger",
     "function make() {\n"
     "    return \"\" + new int(\"12abc\") + \",\" + new byte(\"200\") + \",\" + new int(2.5)"
     " + \",\" + new long(\"x\") + \",\" + new long(\" -12x\");\n"
     "}\n"
     "function refuse(k) { if (k == 0) return new int(null); return new short(new Array()); }\n"
     "function run() {\n"
     "    String s = make();\n"
     "    for (int k = 0; k < 2; k++) { try { s += refuse(k); } catch (e) { s += \";\" + e; } }\n"
     "    return s;\n"
     "}\n",
     "12,-56,2,0,-12;int の初期値が不正です;short の初期値が不正です", "make refuse"},
};

// Maps are stricter than variables: "12", 2.5 and 5000000000 would all go into an int variable,
// yet an int map refuses each. A refused store must leave no entry behind, so the size stays 2
// after three attempts, from "a" and "b" alone; `fill` gives 5 * 2 + -3 = 7. In the long map the
// short -2 is kept as a long, which `run` checks by asking the element's class after `read` has
// removed only "big". Both tables of maps are built with and without parentheses, since the two
// forms must behave alike.
const ProgramCase kTypedMaps[] = {
    {"BothConstructionsConvertAndRefuse",
     "function fill(HashMap<int> m) {\n"
     "    m[\"a\"] = 5;\n"
     "    m[\"b\"] = (byte)-3;\n"
     "    int x = m[\"a\"] * 2 + m[\"b\"];\n"
     "    return x;\n"
     "}\n"
     "function store(HashMap<int> m, k) {\n"
     "    if (k == 0) m[\"c\"] = \"12\";\n"
     "    else if (k == 1) m[\"d\"] = 2.5;\n"
     "    else m[\"e\"] = 5000000000;\n"
     "    return m.size();\n"
     "}\n"
     "function run() {\n"
     "    String s = \"\";\n"
     "    var maps = [new HashMap<int>(), new HashMap<int>];\n"
     "    for (int i = 0; i < 2; i++) {\n"
     "        s += fill(maps[i]) + \":\";\n"
     "        for (int k = 0; k < 3; k++) {\n"
     "            try { s += store(maps[i], k); } catch (e) { s += e; }\n"
     "            s += \";\";\n"
     "        }\n"
     "        s += maps[i].size() + \"|\";\n"
     "    }\n"
     "    return s;\n"
     "}\n",
     "7:int へ型変換できません;int へ型変換できません;int へ型変換できません;2|"
     "7:int へ型変換できません;int へ型変換できません;int へ型変換できません;2|",
     "fill store"},
    {"TypedMemberReadsGiveTheElementClass",
     "function read(HashMap<long> m) {\n"
     "    m[\"big\"] = 5000000000;\n"
     "    m[\"small\"] = (short)-2;\n"
     "    long t = m[\"big\"] + m[\"small\"];\n"
     "    return t + \",\" + m.remove(\"big\") + \",\" + m.size();\n"
     "}\n"
     "function run() {\n"
     "    var a = new HashMap<long>();\n"
     "    var b = new HashMap<long>;\n"
     "    return read(a) + \",\" + a[\"small\"].getClass().getName() + \"|\" + read(b) + \",\""
     " + b[\"small\"].getClass().getName();\n"
     "}\n",
     "4999999998,5000000000,1,long|4999999998,5000000000,1,long", "read"},
};

// One suite serves both tables, so integer stores and typed maps are held to the same check.
class IntegerStores : public three_way::CaseSuite<ProgramCase> {};

// Refusals need no separate assertion here: the scripts catch them and append the message to their
// result, so a changed message or a missing refusal shows up as different text.
TEST_P(IntegerStores, SameResultAllThreeWays) {
    three_way::ExpectSameThreeWays(GetParam());
}

// The row's name becomes the last part of the test's name, so it must be unique within its table
// and hold only letters, digits and underscores, as googletest requires.
std::string CaseName(const testing::TestParamInfo<ProgramCase>& info) {
    return info.param.name;
}

// A row added to the table is run without further registration.
INSTANTIATE_TEST_SUITE_P(Integers, IntegerStores, testing::ValuesIn(kIntegerStores), CaseName);
INSTANTIATE_TEST_SUITE_P(TypedMaps, IntegerStores, testing::ValuesIn(kTypedMaps), CaseName);

}  // namespace
