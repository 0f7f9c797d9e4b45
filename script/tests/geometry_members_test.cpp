// The geometry members that work through member names, on script classes
// with the records' member names (the byte-buffer record classes declare
// the same members).
#include <gtest/gtest.h>

#include "script/builtins/geometry/geometry_members.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptMachine;

// Script classes with the records' members, given the engine's members.
void DeclareRecords(ScriptMachine& machine) {
    // The text has to run before the lookups below, because FindClass can only return these
    // classes once the script has declared them. The initial values matter too: Size and Rect
    // start with integers and Vector2D and Affine with reals, which decides whether a result
    // prints as 0 or as 0. with a point. Affine starts as the identity.
    const auto outcome = machine.Run(
        "class Point { var x = 0; var y = 0; }\n"
        "class Size { var w = 0; var h = 0; }\n"
        "class Rect { var x = 0; var y = 0; var w = 0; var h = 0; }\n"
        "class Vector2D { var x = 0.0; var y = 0.0; }\n"
        "class Affine { var a11 = 1.0; var a21 = 0.0; var a12 = 0.0; var a22 = 1.0;"
        " var a13 = 0.0; var a23 = 0.0; }\n");
    // A failed ASSERT leaves only this helper, not the test that called it, and it needs a
    // function returning void.
    ASSERT_TRUE(outcome.parsed);
    ASSERT_EQ(outcome.exception, "");
    Pellion::PLContext* ctx = machine.Context();
    // Each call adds the engine's methods to a class that so far had only variables. Point gets
    // none, as the tests only ever need x and y from a position.
    Pellion::geometry::DeclareSizeMembers(ctx->FindClass(u"Size"), ctx);
    Pellion::geometry::DeclareRectMembers(ctx->FindClass(u"Rect"), ctx);
    Pellion::geometry::DeclareVector2DMembers(ctx->FindClass(u"Vector2D"), ctx);
    Pellion::geometry::DeclareAffineMembers(ctx->FindClass(u"Affine"), ctx);
}

TEST(ScriptGeometryMembers, SizeRectAndVector) {
    ScriptMachine machine(0);
    // Each test has a machine of its own, so the record classes must be declared again before any
    // script uses them.
    DeclareRecords(machine);
    const auto outcome = machine.Run(
        "var s = new Size(); s.h = 5; var notEmpty = s.isEmpty(); s.h = 0;"
        " var empty = s.isEmpty();\n"
        "var r = new Rect(); r.setPosition(3, -4); r.setSize(10, 20);\n"
        "var pos = r.getPosition(); var size = r.getSize();\n"
        "var rectText = pos.x + \",\" + pos.y + \",\" + size.w + \",\" + size.h;\n"
        "r.clear(); var cleared = r.x + r.y + r.w + r.h + \"\" + r.isEmpty();\n"
        "var v = new Vector2D(); v.x = 1; v.y = 2; var w = new Vector2D(); w.x = 1; w.y = 2;\n"
        "var same = v.equals(w); w.y = 2.001; var differs = v.equals(w);\n"
        "var noArgument = v.equals(null) == null;\n"
        "var inner = v.innerProduct(v);\n"
        "var u = new Vector2D(); u.x = 3; u.y = 4; var length = u.absolute(); u.normalize();"
        " var unit = u.x + \",\" + u.y;\n"
        "var z = new Vector2D(); z.normalize(); var zero = z.x + \",\" + z.y;\n");
    ASSERT_TRUE(outcome.parsed);
    EXPECT_EQ(outcome.exception, "");
    // The width is 0 and the height 5 here, so one zero side does not make a Size empty. With both
    // at 0 the next check gets true.
    EXPECT_EQ(machine.Global("notEmpty"), "false");
    EXPECT_EQ(machine.Global("empty"), "true");
    EXPECT_EQ(machine.Global("rectText"), "3,-4,10,20");
    // The four integers are added first, giving 0, and only then does the empty text turn the rest
    // into joining: "0" followed by "true".
    EXPECT_EQ(machine.Global("cleared"), "0true");
    EXPECT_EQ(machine.Global("same"), "true");
    // The y values are 2 and 2.001, so whatever tolerance equals has must be smaller than 0.001.
    EXPECT_EQ(machine.Global("differs"), "false");
    // A null argument makes equals return null, neither false nor an exception; the Affine methods
    // below raise for it instead.
    EXPECT_EQ(machine.Global("noArgument"), "true");
    // 1*1 + 2*2 = 5, printed with the trailing point of a real number.
    EXPECT_EQ(machine.Global("inner"), "5.");
    EXPECT_EQ(machine.Global("length"), "5.");
    // 3/5 and 4/5 in single precision: the nearest floats to 0.6 and 0.8 show their error in the
    // ninth decimal. Computing in double would change this text.
    EXPECT_EQ(machine.Global("unit"), "0.600000024,0.800000012");
    // A vector of length 0 has no direction; normalize leaves it at zero and raises nothing.
    EXPECT_EQ(machine.Global("zero"), "0.,0.");
}

TEST(ScriptGeometryMembers, Affine) {
    ScriptMachine machine(0);
    DeclareRecords(machine);
    const auto outcome = machine.Run(
        "var a = new Affine(); var identity = a.isRotation();\n"
        "a.setRotation(0.1); var turned = a.isRotation();\n"
        "var b = new Affine(); b.a11 = 2; b.a22 = 2; var scaled = b.isRotation();\n"
        "b.setPosition(5, 6); var p = b.getPosition(); var position = p.x + \",\" + p.y;\n"
        "var v = new Vector2D(); v.x = 1; v.y = 1; var t = b.transformVector(v);\n"
        "var moved = t.x + \",\" + t.y;\n"
        "var inverse = new Affine(); inverse.inverseOf(b); var back = inverse.transformVector(t);\n"
        "var returned = back.x + \",\" + back.y;\n"
        "var singular = new Affine(); singular.a11 = 1; singular.a12 = 2; singular.a21 = 2;"
        " singular.a22 = 4; singular.a13 = 7; singular.a23 = 8;\n"
        "var zeroed = new Affine(); zeroed.inverseOf(singular);\n"
        "var singularText = \"\" + zeroed.a11 + zeroed.a21 + zeroed.a12 + zeroed.a22 + zeroed.a13"
        " + zeroed.a23;\n"
        "var message = \"\"; try { a.transformVector(null); } catch (NullPointerException e) {"
        " message = e.toString(); }\n"
        "var message2 = \"\"; try { a.inverseOf(null); } catch (NullPointerException e) {"
        " message2 = e.toString(); }\n");
    ASSERT_TRUE(outcome.parsed);
    EXPECT_EQ(outcome.exception, "");
    // The identity gives false, yet the plain scaling by 2 below gives true, so isRotation does
    // not depend on an angle being set.
    EXPECT_EQ(machine.Global("identity"), "false");
    EXPECT_EQ(machine.Global("turned"), "true");
    EXPECT_EQ(machine.Global("scaled"), "true");
    EXPECT_EQ(machine.Global("position"), "5.,6.");
    // Scale 2 and position (5, 6) applied to (1, 1): 2*1 + 5 = 7 and 2*1 + 6 = 8.
    EXPECT_EQ(machine.Global("moved"), "7.,8.");
    // inverseOf writes the inverse of its argument into the receiver. It takes (7, 8) back to the
    // start: (7 - 5) / 2 = 1 and (8 - 6) / 2 = 1.
    EXPECT_EQ(machine.Global("returned"), "1.,1.");
    // The determinant is 1*4 - 2*2 = 0, so there is no inverse. The receiver, an identity before
    // the call, ends with all six elements 0, the position included, and no exception is raised.
    EXPECT_EQ(machine.Global("singularText"), "0.0.0.0.0.0.");
    // The script catches both exceptions itself, which is why the outcome above carries none. The
    // text names the class and method that refused the null.
    EXPECT_EQ(machine.Global("message"), "Affine.transformVector 引数が null です");
    EXPECT_EQ(machine.Global("message2"), "Affine.inverseOf 引数が null です");
}

// Members that are missing or give no number keep the identity's element.
TEST(ScriptGeometryMembers, ReadAffineKeepsIdentityForMissingMembers) {
    ScriptMachine machine(0);
    // A HashMap will do here without DeclareRecords, since the elements are looked up by member
    // name and not by class.
    const auto outcome = machine.Run("var m = new HashMap(); m.a13 = 3; m.a22 = null;");
    ASSERT_TRUE(outcome.parsed);
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* map = ctx->Eval(SSystem::SString(u"m"), nullptr, nullptr);
    ASSERT_NE(map, nullptr);
    const ZerovaGL::ZGLAffine m = Pellion::geometry::ReadAffine(ctx, map->Dereference());
    EXPECT_EQ(m.a11, 1.0f);
    // The script stored the integer 3; it arrives as a float.
    EXPECT_EQ(m.a13, 3.0f);
    EXPECT_EQ(m.a21, 0.0f);
    EXPECT_EQ(m.a22, 1.0f);
    // The object returned by Eval is released here, after the last use of map.
    ctx->ReleaseObject(map);
}

}  // namespace
