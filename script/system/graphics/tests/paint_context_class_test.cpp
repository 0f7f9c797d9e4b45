// PaintContext and its PaintParam through scripts.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/object/image_object.h"
#include "script/core/context.h"
#include "script/system/graphics/image_classes.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptCase;
using script_test::ScriptMachine;
using ZerovaGL::ZGLImageObject;

// Drives PaintContext and PaintParam from script code and compares what each expression yields
// with an expected text. The fixture installs the graphics classes, each test builds its own
// ScriptMachine, and a table of ScriptCase rows gives set-up code, an expression and the answer.
// Rows depend on their order, because variables made by one row's set-up are used by later rows.
// The drawing test then goes behind the script and reads pixels straight from the image that the
// script variable holds.
class PaintScripts : public ::testing::Test {
protected:
    // Googletest calls this once before the first test of the suite, so the classes are in place
    // before any ScriptMachine is built.
    static void SetUpTestSuite() { Pellion::InstallGraphicsClasses(); }
};

// Finds a script variable by name and reads one pixel of its image. The reference from FindMember
// is given back before the image is used, so the variable must still hold that image when this is
// called.
u32 PixelOf(ScriptMachine& machine, const char16_t* name, int x, int y) {
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* value = machine.Machine().FindMember(ctx, name);
    ZGLImageObject* image = Pellion::PLImageClass::GetImageObject(value);
    ctx->ReleaseObject(value);
    EXPECT_NE(image, nullptr);
    if (!image)
        return 0;
    ZGLImageBufferInfo info;
    const u8* pixels = image->LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
    u32 pixel = 0;
    // Rows are pitchLine bytes apart and pixels are 4 bytes wide, so (3, 3) lies at 3 * pitchLine
    // + 12. The cast makes the row offset a signed pointer-sized product. If the lock gives null,
    // the pixel stays 0.
    if (pixels)
        std::memcpy(&pixel, pixels + static_cast<std::ptrdiff_t>(y) * info.pitchLine + 4 * x, 4);
    EXPECT_EQ(image->UnlockBuffer(ZGLImageObject::lockRead), 0);
    return pixel;
}

TEST_F(PaintScripts, ConstantsAndRecord) {
    ScriptMachine machine(0x1F);
    // Stops the test here if the nested class is missing, since the rows below construct it.
    ASSERT_TRUE(machine.Context()->FindClass(u"PaintContext.PaintParam") != nullptr);
    EXPECT_TRUE(machine.Context()->FindClass(u"PaintContext")->GetDeclarationFailure().IsNull());
    // The expected values are signed 32-bit readings of the flag bits: -2147483648 is 0x80000000
    // and -16777216 is 0xFF000000. The `pp` made in the fifth row serves the rows after it.
    const ScriptCase cases[] = {
        {"", "PaintContext.paintNoBlendAlpha == PaintContext.paintFunctionMove", "true"},
        {"", "PaintContext.paintFunctionAdd", "-2147483648"},
        {"", "PaintContext.paintMaskFunction", "-16777216"},
        {"", "PaintContext.paintNoProductOfAlpha", "8912896"},
        {"var pp = new PaintContext.PaintParam();", "pp.nFlags + pp.countVertex", "0"},
        {"", "pp.ptPaint.x", "0"},
        {"", "pp.pAffine == null", "true"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

TEST_F(PaintScripts, NullArgumentsAndShortPointers) {
    ScriptMachine machine(0x1F);
    // An expected text starting with "!" stands for a raised message. Counts are set against what
    // the array holds: `tri` has 3 points, so 4 is refused and 3 is drawn. The misaligned case has
    // 25 bytes less 1, still enough for three points of two floats, so only the alignment can
    // refuse it. For the mesh, (-3 + 1) * (-3 + 1) is 4, exactly its point count, so a test of
    // that product alone would not catch the negative sizes.
    const ScriptCase cases[] = {
        {"var pc = new PaintContext(); var img = new Image(); img.createImage(8, 8);",
         "pc.attachTargetImage(img, null)", "true"},
        {"", "pc.getViewPort(null)", "!PaintContext.getViewPort の引数が null です"},
        {"", "pc.addTransformation(null, 0)", "!PaintContext.addTransformation の引数が null です"},
        {"", "pc.setTransformation(null, 0)", "!PaintContext.setTransformation の引数が null です"},
        // Without a transformation the engine call fails first: no message.
        {"", "pc.currentAffine(null)", "false"},
        {"pc.pushTransformation();", "pc.currentAffine(null)",
         "!PaintContext.currentAffine の引数が null です"},
        {"", "pc.drawImage(null, img)", "!PaintContext.drawImage の引数が null です"},
        {"var tri = new Vector2D(3);", "pc.fillPolygon(tri, 4, -1)",
         "!PaintContext.fillPolygon の引数が null です"},
        {"", "pc.fillPolygon(tri, -1, -1)", "!PaintContext.fillPolygon の引数が null です"},
        {"", "pc.drawBezier(tri, 4, -1)", "!PaintContext.drawBezier の引数が null です"},
        // Two points a line: three points hold one line, not two.
        {"", "pc.drawThinLines(tri, 2, -1)", "!PaintContext.drawThinLines の引数が null です"},
        {"", "pc.fillPolygon(tri, 3, 0xFF00FF00)", "true"},
        // The painter reads the points in place: a misaligned array is
        // refused rather than handed over.
        {"var raw = new Uint8Pointer(25); var odd = new Vector2D(raw + 1);",
         "pc.fillPolygon(odd, 3, -1)", "!PaintContext.fillPolygon の引数が null です"},
        // A short mesh or a negative size draws nothing and raises nothing.
        {"var pp = new PaintContext.PaintParam(); var mesh = new Vector2D(4);",
         "pc.drawMesh(mesh, mesh, 1, 2, pp, img)", "null"},
        {"", "pc.drawMesh(mesh, mesh, -3, -3, pp, img)", "null"},
        {"", "pc.drawMesh(mesh, mesh, 0x7FFFFFFF, 0x7FFFFFFF, pp, img)", "null"},
        {"", "pc.drawMesh(mesh, mesh, 1, 1, null, img)",
         "!PaintContext.drawMesh の引数が null です"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

TEST_F(PaintScripts, DrawsIntoTheTarget) {
    ScriptMachine machine(0x1F);
    // The order matters: the shift of 5 in a13 is reset, and the paint flags go back to 0, before
    // the images are drawn. The 2 by 2 source then covers (5, 5) to (6, 6), and later (0, 6) to
    // (1, 7).
    const ScriptCase cases[] = {
        {"var img = new Image(); img.createImage(8, 8); var pc = new PaintContext();"
         "pc.attachTargetImage(img, null);",
         "pc.getTargetImage().getImageSize().w", "8"},
        {"var view = new Rect();", "pc.getViewPort(view) && view.w == 8 && view.h == 8", "true"},
        {"", "pc.fillClearTarget(0xFF000010, PaintContext.clearTargetColor)", "true"},
        {"", "pc.fillRectangle(2, 2, 2, 2, 0xFF00FF00)", "true"},
        {"var af = new Affine(); af.a13 = 5;", "pc.setTransformation(af, 0)", "true"},
        {"var back = new Affine();", "pc.currentAffine(back) && back.a13 == 5", "true"},
        {"pc.resetTransformation();", "pc.currentTransparency()", "0"},
        {"pc.setPaintFlags(PaintContext.paintFunctionMove);", "pc.getPaintFlags()", "-2013265920"},
        {"pc.setPaintFlags(0); var src = new Image(); src.createImage(2, 2);"
         "src.fillImage(0xFFFF0000); var pp = new PaintContext.PaintParam();"
         "pp.ptPaint.x = 5; pp.ptPaint.y = 5;",
         "pc.drawImage(pp, src)", "true"},
        // An outline whose pointer holds fewer points than the count says is
        // not read past its end: the image is drawn without it.
        {"pp.ptPaint.x = 0; pp.ptPaint.y = 6; pp.pVertices = new Float32Pointer(4);"
         "pp.countVertex = 100000; pp.nFlags = PaintContext.paintPolygonShaped;",
         "pc.drawImage(pp, src)", "true"},
        {"", "pc.flush() && pc.finish()", "true"},
        {"", "pc.detachTargetImage() && pc.getTargetImage() == null", "true"},
    };
    script_test::ExpectScriptCases(machine, cases);
    // Read only after flush, finish and detach have run. No later shape touches (0, 0), so it
    // keeps the clear colour, while the other three points are the far corners of the rectangle
    // and the two images.
    EXPECT_EQ(PixelOf(machine, u"img", 0, 0), 0xFF000010u);
    EXPECT_EQ(PixelOf(machine, u"img", 3, 3), 0xFF00FF00u);
    EXPECT_EQ(PixelOf(machine, u"img", 6, 6), 0xFFFF0000u);
    EXPECT_EQ(PixelOf(machine, u"img", 1, 7), 0xFFFF0000u);
}

}  // namespace
