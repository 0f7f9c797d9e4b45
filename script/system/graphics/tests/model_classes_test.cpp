// The 3D data classes through scripts: vectors and colours, surface
// attributes and materials, texture and material libraries, model buffers.
#include <gtest/gtest.h>

#include "render3d/material.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/system/graphics/image_classes.h"
#include "script/system/graphics/model_classes.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptCase;
using script_test::ScriptMachine;

// Material and texture tests also create Image objects, so one call installs the classes for the
// whole suite before any machine is built.
class ModelScripts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Pellion::InstallGraphicsClasses(); }
};

TEST_F(ModelScripts, ClassesFollowTheirGroups) {
    // The masks differ in bit 0x20 alone. Vector3D and Color3D are there without it; the classes
    // in the second loop need it.
    ScriptMachine graphics(0x1F);
    ScriptMachine model(0x3F);
    for (const char16_t* name : {u"Vector3D", u"Color3D"})
        EXPECT_NE(graphics.Context()->FindClass(name), nullptr);
    for (const char16_t* name : {u"Vector3D4", u"TextureLibrary", u"SurfaceAttribute", u"Material",
                                 u"MaterialLibrary", u"ModelBuffer"}) {
        EXPECT_EQ(graphics.Context()->FindClass(name), nullptr);
        ASSERT_NE(model.Context()->FindClass(name), nullptr);
        EXPECT_TRUE(model.Context()->FindClass(name)->GetDeclarationFailure().IsNull());
    }
}

TEST_F(ModelScripts, Vectors) {
    ScriptMachine machine(0x3F);
    // A trailing dot in the expected text marks a floating-point result. The sizes are 12 and 16
    // bytes: 12 * 100 + 16 = 1216. (2, 3, 4) x (5, 6, 7) is (-3, 6, -3), so -30000 + 600 - 3 =
    // -29403. add, mul and sub change the vector itself and return it for chaining: (1, 2, 3)
    // becomes (2, 3, 4), (4, 6, 8), then zero. Normalizing a zero vector leaves it zero, and
    // dividing by 0 gives infinity without an exception.
    const ScriptCase cases[] = {
        {"", "Structure.sizeof(Vector3D) * 100 + Structure.sizeof(Vector3D4)", "1216"},
        {"var a = new Vector3D(1, 2, 3);", "a.x + a.y * 10 + a.z * 100", "321."},
        {"", "new Vector3D(3, 4, 0).absolute()", "5."},
        {"var zero = new Vector3D(0, 0, 0); zero.normalize();", "zero.x + zero.y + zero.z", "0."},
        {"var n = new Vector3D(0, 3, 4); n.normalize();",
         "n.x == 0 && n.y > 0.5999 && n.y < 0.6001 && n.z > 0.7999 && n.z < 0.8001", "true"},
        {"var e = new Vector3D(1, 0, 0).exteriorProduct(new Vector3D(0, 1, 0));",
         "e.x * 100 + e.y * 10 + e.z", "1."},
        {"e = new Vector3D(0, 1, 0).exteriorProduct(new Vector3D(0, 0, 1));",
         "e.x * 100 + e.y * 10 + e.z", "100."},
        {"e = new Vector3D(2, 3, 4).exteriorProduct(new Vector3D(5, 6, 7));",
         "e.x * 10000 + e.y * 100 + e.z", "-29403."},
        {"", "new Vector3D(1, 2, 3).innerProduct(new Vector3D(4, 5, 6))", "32."},
        {"var s = new Vector3D(1, 2, 3); s.add(new Vector3D(1, 1, 1)).mul(2).sub(new Vector3D(4, "
         "6, "
         "8));",
         "s.x * 100 + s.y * 10 + s.z", "0."},
        {"var c = s.clone(); c.x = 9;", "s.x * 10 + c.x", "9."},
        {"var dz = new Vector3D(1, 0, 0); dz.div(0);", "dz.x > 1e300", "true"},
        // A Vector3D takes the first 12 bytes of a Vector3D4; the reverse
        // is refused.
        {"var v4 = new Vector3D4(7, 8, 9, 10); var v3 = new Vector3D(); v3.copy(v4);",
         "v3.x * 100 + v3.y * 10 + v3.z", "789."},
        {"", "v4.copy(v3)", "!関数の呼び出しで引数がプロトタイプに一致しません"},
        {"", "v4.copy(new Vector3D4(new Uint8Pointer(12)))",
         "!Vector3D4.copy 関数の引数が不正です"},
        {"", "v4.absolute() > 13.9 && v4.clone().w == 10", "true"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

TEST_F(ModelScripts, Colours) {
    ScriptMachine machine(0x3F);
    // blend scales each channel by rgbMul and then adds rgbAdd, stopping at 255. The top byte is
    // dropped: 0x12345678 comes out as 0x345678 = 3430008, and the constructor cuts its arguments
    // to 24 bits as well. For the composed colour, tint's blue 0x20 is scaled by half to 0x10 and
    // gains 0x10, so rgbAdd is 0x101020 = 1052704.
    const ScriptCase cases[] = {
        {"var id = new Color3D(0xFFFFFF, 0);", "id.blend(0x12345678)", "3430008"},
        {"", "new Color3D(0, 0x123456).blend(0x7F7F7F)", "1193046"},
        {"", "new Color3D(0xFFFFFF, 0xFFFFFF).blend(0x808080)", "16777215"},
        {"", "new Color3D(0x1FFFFFF, -1).rgbMul", "16777215"},
        {"", "new Color3D(0x1FFFFFF, -1).rgbAdd", "16777215"},
        // The composition applies the argument first, then this one.
        {"var half = new Color3D(0x7F7F7F, 0x101010); var tint = new Color3D(0xFF0000, 0x000020);"
         "var both = half.blend(tint);",
         "both.blend(0x404040) == half.blend(tint.blend(0x404040))", "true"},
        {"", "both.rgbAdd", "1052704"},
        {"var d = new Color3D(1, 2); d.set(0x10, 0x20).copy(half);", "d.rgbMul", "8355711"},
        {"", "d.copy(null)", "!Color3D.copy 関数の引数が不正です"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

// The 56-byte structure is exchanged with the 64-byte engine record field
// by field.
TEST_F(ModelScripts, SurfaceAttributes) {
    ScriptMachine machine(0x3F);
    // A fresh structure has a white base multiplier and nothing in the other two fields: 16777215
    // * 10 = 167772150. The flags value 0x100000004 needs more than 32 bits, so it would lose its
    // upper part in a narrower field. A structure laid over 55 bytes is one short and raises an
    // exception.
    const ScriptCase cases[] = {
        {"", "Structure.sizeof(SurfaceAttribute)", "56"},
        {"var sa = new SurfaceAttribute();",
         "sa.colorBase.rgbMul * 10 + sa.colorShade.rgbMul + sa.nReflection", "167772150"},
        {"var m = new Material(); m.getSurfaceAttribute(sa);", "sa.colorBase.rgbMul", "16777215"},
        {"sa.flagsShading = 0x100000004; sa.nDeepness = 5; sa.nReflection = 7;"
         "sa.fpRefraction = 1.5; m.setSurfaceAttribute(sa); var back = new SurfaceAttribute();"
         "m.getSurfaceAttribute(back);",
         "back.flagsShading == 0x100000004 && back.nDeepness == 5", "true"},
        {"", "back.nReflection * 10 + back.fpRefraction", "71.5"},
        {"", "m.setSurfaceAttribute(new SurfaceAttribute(new Uint8Pointer(55)))",
         "!SurfaceAttribute 引数の有効長が不足しています"},
        {"m.setBackSurfaceAttribute(sa); m.enableBackSurfaceAttribute(true);",
         "m.isEnabledBackSurfaceAttribute()", "true"},
    };
    script_test::ExpectScriptCases(machine, cases);
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* value = machine.Machine().FindMember(ctx, u"m");
    auto* material = Pellion::PLNativeObject::NativeAs<ZerovaGL::S3DMaterial>(value);
    // The script global m still holds the material, so the borrowed pointer stays valid after this
    // release.
    ctx->ReleaseObject(value);
    ASSERT_NE(material, nullptr);
    ZerovaGL::S3DSurfaceAttribute record;
    // Reading the engine record directly shows that the values arrived in the right fields. A
    // round trip through the script alone could hide two mistakes that cancel out.
    material->GetSurfaceAttribute(&record);
    EXPECT_EQ(record.reflection, 7u);
    // 1.5 is exact in binary, so comparing for equality is fine here.
    EXPECT_EQ(record.refraction, 1.5f);
    EXPECT_EQ(record.deepness_pow, 256);  // not in the structure: kept
    EXPECT_EQ(record.flagsShading, 0x100000004u);
}

TEST_F(ModelScripts, MaterialTextures) {
    ScriptMachine machine(0x3F);
    // Setting slot 4 has no effect, and a failed search gives -1. For slot 1 the flags keep the
    // whole 0x102 = 258, while the type is only its low part, 2: 258 * 100 + 0.25 = 25800.25. An
    // untouched slot has application 1, so 3 + 1 = 4. The bump search returns slot 2 although slot
    // 1 has the same type, because slot 1 has no image. On the back side, type 5 plus slot 0 gives
    // 5.
    const ScriptCase cases[] = {
        {"var m = new Material(); var img = new Image(); img.createImage(2, 2);"
         "m.setTexture(img, 2, Material.textureBump);",
         "m.findTextureTypeOf(Material.textureBump)", "2"},
        {"m.setTexture(img, 4, 7, 0.5, 0.5);", "m.getTextureFlags(4) + m.findTextureTypeOf(7)",
         "-1"},
        {"m.setTexture(null, 1, 0x102, 0.25, 3);", "m.getTextureType(1)", "2"},
        {"", "m.getTextureFlags(1) * 100 + m.getTextureApplication(1)", "25800.25"},
        {"", "m.getTextureParameter(1) + m.getTextureApplication(0)", "4."},
        // A slot without an image is skipped by the search.
        {"", "m.findTextureTypeOf(Material.textureBump)", "2"},
        {"", "m.getTexture(2).getImageSize().w", "2"},
        {"", "m.getTexture(1) == null && m.getTexture(-1) == null", "true"},
        {"m.setBackTexture(img, 0, 0x105);", "m.getBackTextureType(0) + m.findBackTextureTypeOf(5)",
         "5"},
        // The material holds the image while a slot shows it.
        {"img = null;", "m.getTexture(2).getImageSize().h", "2"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

TEST_F(ModelScripts, Libraries) {
    ScriptMachine machine(0x3F);
    // Materials are shared: one stays usable after its script variable is cleared, and in the
    // second library after the first is emptied. Textures added under the same name stack up: the
    // 2 x 2 image hides the 1 x 1 one, and a single remove brings the older back. Removing an
    // absent name still returns true, while adding null returns false.
    const ScriptCase cases[] = {
        {"var lib = new MaterialLibrary(); var m = new Material(); "
         "m.enableBackSurfaceAttribute(true);",
         "lib.addMaterialAs(\"a\", m)", "true"},
        // The wrapper still works, and the material outlives it.
        {"", "m.isEnabledBackSurfaceAttribute()", "true"},
        {"m = null;", "lib.getMaterialAs(\"a\").isEnabledBackSurfaceAttribute()", "true"},
        {"", "lib.getMaterialAs(\"b\") == null", "true"},
        // A borrowed material is shared by a second library.
        {"var other = new MaterialLibrary();",
         "other.addMaterialAs(\"x\", lib.getMaterialAs(\"a\"))", "true"},
        {"lib.removeAllMaterial();", "other.getMaterialAs(\"x\").isEnabledBackSurfaceAttribute()",
         "true"},
        {"", "other.addMaterialAs(\"y\", null)", "false"},
        {"var tex = new TextureLibrary(); var one = new Image(); one.createImage(1, 1);"
         "var two = new Image(); two.createImage(2, 2);",
         "tex.addTextureAs(\"t\", one) && tex.addTextureAs(\"t\", two)", "true"},
        {"", "tex.getTextureAs(\"t\").getImageSize().w", "2"},
        {"", "tex.removeTextureAs(\"t\") && tex.getTextureAs(\"t\").getImageSize().w == 1", "true"},
        {"", "tex.removeTextureAs(\"absent\") && tex.getTextureAs(\"absent\") == null", "true"},
        {"", "tex.addTextureAs(\"n\", null)", "false"},
        {"", "tex.removeAllTexture() && tex.getTextureAs(\"t\") == null", "true"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

TEST_F(ModelScripts, ModelBuffers) {
    ScriptMachine machine(0x3F);
    // One triangle with 3 vertices needs 3 * 16 = 48 bytes of positions and 3 indices. So 47 bytes
    // are refused, as are 2 triangles with only 3 indices. raw + 1 leaves the full 48 bytes but
    // starts at an odd offset, so the failure there comes from alignment and not length. A null
    // material returns false instead of raising. An update may pass null for every array, but 4
    // vertices exceed the 3 that full holds. The mesh count is read after flush.
    const ScriptCase cases[] = {
        {"var model = new ModelBuffer(); var mat = new Material();"
         "var idx = new Uint32Pointer(3); idx[1] = 1; idx[2] = 2;"
         "var normals = new Vector3D4(3);",
         "model.getMeshCount()", "0"},
        {"var shortOne = new Vector3D4(new Uint8Pointer(47));",
         "model.addIndexedTriangleList(mat, 0, 1, 3, shortOne, normals, null, null, idx)",
         "!addIndexedTriangleList 引数ポインタが不正です"},
        {"var full = new Vector3D4(3); full[1].x = 1; full[2].y = 1;",
         "model.addIndexedTriangleList(mat, 0, 1, 3, full, normals, null, null, idx)", "true"},
        {"model.flush();", "model.getMeshCount()", "1"},
        {"", "model.addIndexedTriangleList(mat, 0, 2, 3, full, normals, null, null, idx)",
         "!addIndexedTriangleList 引数ポインタが不正です"},
        {"", "model.addIndexedTriangleList(null, 0, 1, 3, full, normals, null, null, idx)",
         "false"},
        {"var raw = new Uint8Pointer(49); var odd = new Vector3D4(raw + 1);",
         "model.addIndexedTriangleList(mat, 0, 1, 3, odd, normals, null, null, idx)",
         "!addIndexedTriangleList 引数ポインタが不正です"},
        {"", "model.updateIndexedTriangleList(0, 0, 1, 3, null, null, null, null, null)", "true"},
        {"", "model.updateIndexedTriangleList(0, 0, 1, 4, full, null, null, null, null)",
         "!updateIndexedTriangleList 引数ポインタが不正です"},
        {"", "model.getTextureLibrary().getTextureAs(\"none\") == null", "true"},
        {"model.getMaterialLibrary().addMaterialAs(\"m\", mat);",
         "model.getMaterialLibrary().getMaterialAs(\"m\") != null", "true"},
        {"model.clearBuffer();", "model.getMeshCount()", "0"},
        {"", "model.loadModel(\"no such model\")", "false"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

}  // namespace
