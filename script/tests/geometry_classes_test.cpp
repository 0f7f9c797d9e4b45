// Point, Size, Rect, Vector2D and Affine as byte records: layout, the
// constructors, Affine's identity, the members over real records, the
// members that take pointers, and the engine's readers and writers.
#include <gtest/gtest.h>

#include <string>

#include "script/builtins/geometry/geometry_classes.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptMachine;
using script_test::Utf8;

using script_test::ScriptCase;

// The leading "!" marks a raised exception in an expected value; the rest is its message.
const char* const kBadTransform = "!Affine.transformVectors 引数が不正です";
const char* const kBadMapping = "!Affine.mappingOf 引数が不正です";

// The rows share one machine and run in order, so r, t, dst, src, raw and mp carry over, and
// moving a row can change later results. Several values are packed into one number by powers of
// ten: sizes 8, 16 and 8 give 8 * 1000 + 16 * 10 + 8 = 8168. t moves by (10, 20), so src's (1, 0),
// (0, 2), (-1, -2) become (11, 20), (10, 22), (9, 18), which pack to 11000 + 2200 + 9 + 18 =
// 13227. The same sum after the refused calls shows that they wrote nothing.
const ScriptCase kCases[] = {
    // Layout and the constructors' bytes (little-endian, low 32 bits).
    {"", "Structure.sizeof(Point) * 1000 + Structure.sizeof(Rect) * 10 + Structure.sizeof(Size)",
     "8168"},
    {"", "Structure.sizeof(Vector2D) * 100 + Structure.sizeof(Affine)", "824"},
    {"", "String.encodeHex(new Uint8Pointer(new Point(3, 4)), 8)", "0300000004000000"},
    {"", "String.encodeHex(new Uint8Pointer(new Point()), 8)", "0000000000000000"},
    {"", "String.encodeHex(new Uint8Pointer(new Point(-1, 0x100000002)), 8)", "FFFFFFFF02000000"},
    {"", "String.encodeHex(new Uint8Pointer(new Size(5, 6)), 8)", "0500000006000000"},
    {"", "String.encodeHex(new Uint8Pointer(new Rect(1, 2, 3, -4)), 16)",
     "0100000002000000030000"
     "00FCFFFFFF"},
    {"", "String.encodeHex(new Uint8Pointer(new Vector2D(1.5, -2)), 8)", "0000C03F000000C0"},
    {"var p = new Point(3, 4);", "p.x * 10 + p.y", "34"},
    {"", "new Point(2).length()", "2"},  // Structure's constructor by count
    // Size and Rect members on records.
    {"", "new Size(0, 5).isEmpty()", "false"},
    {"", "new Size(0, 0).isEmpty()", "true"},
    {"var r = new Rect(1, 2, 3, 4); var rp = r.getPosition(); var rs = r.getSize();",
     "rp.x * 1000 + rp.y * 100 + rs.w * 10 + rs.h", "1234"},
    {"", "Structure.sizeof(rp) * 100 + Structure.sizeof(rs)", "808"},
    {"r.setPosition(-7, 8); r.setSize(0, 0);", "String.encodeHex(new Uint8Pointer(r), 16)",
     "F9FFFFFF080000000000000000000000"},
    {"", "r.isEmpty()", "true"},
    {"r.setSize(1, 1); r.clear();", "String.encodeHex(new Uint8Pointer(r), 16)",
     "00000000000000000000000000000000"},
    // Vector2D on records.
    {"", "new Vector2D(1, 2).equals(new Vector2D(1, 2))", "true"},
    {"", "new Vector2D(1, 2).equals(new Vector2D(1, 2.001))", "false"},
    {"var u = new Vector2D(3, 4); u.normalize();", "String.encodeHex(new Uint8Pointer(u), 8)",
     "9A99193FCDCC4C3F"},  // 0.6f, 0.8f
    // Affine: every new element is the identity.
    {"var a = new Affine();", "String.encodeHex(new Uint8Pointer(a), 24)",
     "0000803F00000000000000000000803F0000000000000000"},
    {"", "a.isRotation()", "false"},
    {"var a2 = new Affine(2);", "a2[1].a11 * 10 + a2[1].a22", "11."},
    {"a.setRotation(0.1);", "a.isRotation()", "true"},
    {"var t = new Affine(); t.setPosition(10, 20); var tv = t.transformVector(new Vector2D(1, 2));",
     "tv.x * 100 + tv.y", "1122."},
    {"", "Structure.sizeof(tv)", "8"},
    // A singular matrix: the linear part and the translation become 0.
    {"var sg = new Affine(); sg.a11 = 2; sg.a12 = 4; sg.a21 = 1; sg.a22 = 2; sg.a13 = 5;"
     "sg.a23 = 6; var inv = new Affine(); inv.inverseOf(sg);",
     "inv.a11 == 0 && inv.a21 == 0 && inv.a12 == 0 && inv.a22 == 0 && inv.a13 == 0 && "
     "inv.a23 == 0",
     "true"},
    // transformVectors over records, typed pointers in place, and windows
    // at odd byte offsets.
    {"var src = new Vector2D(3); src[0].x = 1; src[1].y = 2; src[2].x = -1; src[2].y = -2;"
     "var dst = new Vector2D(3); t.transformVectors(dst, src, 3);",
     "dst[0].x * 1000 + dst[1].y * 100 + dst[2].x + dst[2].y", "13227."},
    {"var ip = new Vector2D(2); ip[0].x = 1; ip[0].y = 2; ip[1].x = 3; ip[1].y = 4;"
     "t.transformVectors(ip, ip, 2);",
     "ip[0].x * 1000 + ip[1].y", "11024."},
    {"var raw = new Uint8Pointer(17); var odd = new Vector2D(raw + 1); odd.x = 1; odd.y = 2;"
     "t.transformVectors(odd, odd, 2);",
     "odd.x * 100 + odd.y", "1122."},
    {"", "new Vector2D(raw + 9).x * 100 + new Vector2D(raw + 9).y", "1020."},
    {"", "t.transformVectors(dst, src, 4)", kBadTransform},
    {"", "t.transformVectors(dst, new Vector2D(2), 3)", kBadTransform},
    {"", "t.transformVectors(dst, src, -1)", kBadTransform},
    {"", "t.transformVectors(null, src, 0)", kBadTransform},
    {"", "t.transformVectors(dst, src, 0x100000001)", kBadTransform},
    {"", "dst[0].x * 1000 + dst[1].y * 100 + dst[2].x + dst[2].y", "13227."},
    // mappingOf: three points onto three others, onto themselves, and
    // windows too short for three.
    {"var s3 = new Vector2D(3); s3[1].x = 1; s3[2].y = 1;"
     "var d3 = new Vector2D(3); d3[0].x = 10; d3[0].y = 20; d3[1].x = 12; d3[1].y = 20;"
     "d3[2].x = 10; d3[2].y = 23; var mp = new Affine(); mp.mappingOf(d3, s3);",
     "mp.a11 * 100000 + mp.a22 * 10000 + mp.a13 * 100 + mp.a23 + mp.a21 + mp.a12", "231020."},
    {"var q3 = new Vector2D(3); q3[0].x = 2; q3[0].y = 5; q3[1].x = -3; q3[1].y = 1;"
     "q3[2].x = 7; q3[2].y = -4; var same = new Affine(); same.setRotation(1);"
     "same.mappingOf(q3, q3);",
     "same.isRotation()", "false"},
    {"", "Math.abs(same.a13) < 1e-5 && Math.abs(same.a23) < 1e-5", "true"},
    {"", "mp.mappingOf(new Vector2D(2), s3)", kBadMapping},
    {"", "mp.mappingOf(d3, null)", kBadMapping},
    {"", "mp.a11 * 100000 + mp.a22 * 10000 + mp.a13 * 100 + mp.a23", "231020."},
};

// Some rows test limits of size. A count of 0x100000001 must be refused as it stands, since its
// low 32 bits alone would pass as 1. The 17 raw bytes less the odd first one leave room for
// exactly two vectors, and the second, all zero, becomes (10, 20).
TEST(ScriptGeometryClasses, Table) {
    // Both class groups are needed, 0x01 and 0x10, as the rows mix records with other built-in
    // classes.
    ScriptMachine machine(0x11);
    // A floating-point result that is whole is written with a trailing point, as in "1122.", so
    // the expected texts also tell floats from integers. For mappingOf, the points (0, 0), (1, 0),
    // (0, 1) go to (10, 20), (12, 20), (10, 23): the scales are 2 and 3 and the shift is (10, 20),
    // giving 200000 + 30000 + 1000 + 20 = 231020.
    script_test::ExpectScriptCases(machine, kCases);
}

// The value of a script expression (one reference, released by the caller).
Pellion::PLObject* Value(ScriptMachine& machine, const std::string& expression) {
    // The converted text is a temporary that lives until the end of this full expression, so the
    // pointer from c_str() stays good throughout Eval.
    return machine.Context()->Eval(SSystem::SString(script_test::Utf16(expression).c_str()),
                                   nullptr, nullptr);
}

// Vectors through pointers: the pair at the window's start, and windows
// shorter than a pair read (0, 0) and are not written.
TEST(ScriptGeometryClasses, VectorsThroughPointers) {
    ScriptMachine machine(0x10);
    Pellion::PLContext* ctx = machine.Context();
    // fp covers 12 bytes. tail starts at byte 8 of the same buffer and so has only the 4 bytes of
    // fp[2], half a vector.
    const auto outcome = machine.Run(
        "var fp = new Float32Pointer(3); fp[0] = 5; fp[1] = 7; fp[2] = 9;\n"
        "var tail = new Uint8Pointer(fp.getBuffer(), 8);\n");
    ASSERT_TRUE(outcome.parsed);
    ASSERT_EQ(outcome.exception, "");
    // The rows change fp in turn, so their order matters. Writing through fp + 1 turns 5, 7, 9
    // into 5, -1, -2, which packs to (500 - 1) * 100 - 2 = 49898. The short tail leaves that
    // alone. The Vector2D over fp then reads (5, -1) and writes the first two elements, leaving
    // -1, -2, -2, or -10202.
    const struct {
        const char* pointer;
        float x, y;         // read
        const char* after;  // fp's elements (a, b, c) after writing (-1, -2), as
                            // (a * 100 + b) * 100 + c
    } cases[] = {
        {"fp + 1", 7, 9, "49898."},
        {"tail", 0, 0, "49898."},  // 4 bytes
        {"new Vector2D(fp)", 5, -1, "-10202."},
        {"new Float32Pointer(1)", 0, 0, "-10202."},
    };
    for (const auto& c : cases) {
        Pellion::PLObject* pointer = Value(machine, c.pointer);
        ASSERT_NE(pointer, nullptr) << c.pointer;
        // Filled with a value that no row expects, so that a short window must really store (0, 0)
        // and not just leave the array untouched.
        float read[2] = {-5, -5};
        Pellion::PLVector2DClass::ReadVector2D(read, ctx, pointer);
        EXPECT_EQ(read[0], c.x) << c.pointer;
        EXPECT_EQ(read[1], c.y) << c.pointer;
        const float written[2] = {-1, -2};
        Pellion::PLVector2DClass::WriteVector2D(pointer, ctx, written);
        ctx->ReleaseObject(pointer);
        // fp is read back through the script, which shows whether the native write reached the
        // shared buffer, or stayed out of it for the short windows.
        EXPECT_EQ(machine.Eval("(fp[0] * 100 + fp[1]) * 100 + fp[2]"), c.after) << c.pointer;
    }
}

// ReadRect asks for a structure and for enough bytes. The Int32Pointer has the 16 bytes of a Rect
// but is refused for having no structure, and the Point is a structure but has only 8.
TEST(ScriptGeometryClasses, ReadRect) {
    ScriptMachine machine(0x10);
    const struct {
        const char* value;
        bool read;
    } cases[] = {
        {"new Rect(1, -2, 3, 4)", true},
        {"new Rect(new Uint8Pointer(new Rect(1, -2, 3, 4)))", true},
        {"new Point(1, -2)", false},     // 8 bytes
        {"new Int32Pointer(4)", false},  // no structure
        {"null", false},
    };
    for (const auto& c : cases) {
        Pellion::PLObject* value = Value(machine, c.value);
        ::Rect rect;
        // The return value tells whether the read was accepted: null means refused.
        const ::Rect* out = Pellion::PLRectClass::ReadRect(&rect, value);
        // The object can go before the checks, since they look at the caller's own rect and not at
        // the script's memory.
        machine.Context()->ReleaseObject(value);
        EXPECT_EQ(out != nullptr, c.read) << c.value;
        // The fields are compared only after an accepted read; a refused one promises nothing
        // about rect.
        if (out) {
            EXPECT_EQ(rect.x, 1);
            EXPECT_EQ(rect.y, -2);
            EXPECT_EQ(rect.w, 3);
            EXPECT_EQ(rect.h, 4);
        }
    }
}

// Constructors check their `this`; the group is there only with its flag.
TEST(ScriptGeometryClasses, ConstructorChecksAndGroup) {
    ScriptMachine machine(0x10);
    Pellion::PLContext* ctx = machine.Context();
    // The argument count picks the constructor. With a single argument a class such as Point would
    // take Structure's constructor by count, and a different check would answer.
    const struct {
        const char* name;
        u32 arguments;  // as many as its own constructor takes
    } cases[] = {{"Point", 2}, {"Size", 2}, {"Rect", 4}, {"Vector2D", 2}};
    for (const auto& [name, arguments] : cases) {
        Pellion::PLObject* text = ctx->NewString(u"not a record");
        // Room for Rect, which takes the most. All four values are made and released in each
        // round, but only the first few are passed.
        Pellion::PLObject* values[4];
        for (Pellion::PLObject*& value : values)
            value = ctx->NewInteger(1, 7);
        // <init> is called directly on a string, since a normal new would always supply a fitting
        // object.
        Pellion::PLObject* result =
            ctx->CallClassMethod(text, ctx->FindClass(script_test::Utf16(name).c_str()), u"<init>",
                                 values, arguments, false, nullptr);
        for (Pellion::PLObject* value : values)
            ctx->ReleaseObject(value);
        EXPECT_EQ(result, nullptr);
        // Fetched afresh in each round; the ASSERT below keeps a missing exception from being read
        // through null.
        Pellion::PLObject* exception = ctx->GetPendingException();
        ASSERT_NE(exception, nullptr) << name;
        SSystem::SString message;
        ASSERT_TRUE(exception->ToString(message));
        EXPECT_EQ(Utf8(message),
                  std::string(name) + " 構築関数の this が Structure ではありません");
        // Without this the next class would start with an exception already pending.
        ctx->ClearException();
        ctx->ReleaseObject(text);
    }
    // A second machine with group 0x01 but not 0x10. Affine must be unknown to it even though the
    // first machine, still alive, has the group: classes belong to a machine, not to the process.
    ScriptMachine without(0x01);
    EXPECT_EQ(without.Context()->FindClass(u"Affine"), nullptr);
}

}  // namespace
