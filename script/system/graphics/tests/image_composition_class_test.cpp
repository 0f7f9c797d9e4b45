// ImageComposition and its layers through scripts, on small Photoshop
// documents.
#include <gtest/gtest.h>

#include <string>

#include "graphics/tests/support/psd_samples.h"
#include "script/core/context.h"
#include "script/system/graphics/image_classes.h"
#include "script/tests/script_run_helpers.h"
#include "testing/scratch_folder.h"

namespace {

using script_test::ScriptCase;
using script_test::ScriptMachine;
namespace psd = graphics_test::psd;

// gtest builds a new fixture object for each test, so every test gets a scratch folder of its own,
// while the classes are installed once for the suite.
class CompositionScripts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Pellion::InstallGraphicsClasses(); }

    // Writes the document and defines `path` as its path in the script.
    void WriteDocument(ScriptMachine& machine, const psd::Document& document,
                       const char16_t* name) {
        const psd::Bytes bytes = psd::Write(document);
        const std::u16string path = folder_ / name;
        // The file has to exist before the script learns its path. A failed ASSERT leaves only
        // this helper, so the test goes on without the global.
        ASSERT_TRUE(nbx_test::ScratchFolder::WriteFile(folder_.PathOf(name),
                                                       std::string(bytes.begin(), bytes.end())));
        // The path goes through ScriptLiteral because it becomes part of script source, where a
        // raw path could be misread.
        ASSERT_TRUE(machine.Run("var path = " + script_test::ScriptLiteral(path) + ";").parsed);
    }

    nbx_test::ScratchFolder folder_{u"composition"};
};

TEST_F(CompositionScripts, ClassesNeedTheSpriteGroup) {
    // The masks differ in bit 0x40 alone, so 0x1F, which is enough for Image, does not bring in
    // the composition classes.
    ScriptMachine with(0x5F);
    ScriptMachine without(0x1F);
    for (const char16_t* name : {u"ImageComposition", u"ImageComposition.Layer"}) {
        ASSERT_NE(with.Context()->FindClass(name), nullptr);
        EXPECT_TRUE(with.Context()->FindClass(name)->GetDeclarationFailure().IsNull());
        EXPECT_EQ(without.Context()->FindClass(name), nullptr);
    }
    // A new composition has no layers and a canvas of width 0. A null file raises an exception,
    // whereas a missing one returns false. getParent of a free layer still returns an object, but
    // one without an engine image, so the failure comes from the method called on it.
    const ScriptCase cases[] = {
        {"", "ImageComposition.blendNormal", "1852797549"},
        {"", "ImageComposition.blendHardLight", "1749838196"},
        {"", "ImageComposition.layerEndOfGroup", "3"},
        {"var c = new ImageComposition();", "c.getLayerCount() + c.getCanvasSize().w", "0"},
        {"", "c.readPsdFile(null)", "!ImageComposition.readPsdFile の引数が null です"},
        {"", "c.loadPsdFile(\"no such.psd\")", "false"},
        // A layer of its own is an image with the defaults of a new layer.
        {"var own = new ImageComposition.Layer();",
         "own.getBlendMode() == ImageComposition.blendNormal && own.isVisible()", "true"},
        {"", "own.createImage(3, 2) && own.getImageSize().w == 3", "true"},
        {"", "own.getParent().getFrameCount()", "!this が Image ではありません"},
    };
    script_test::ExpectScriptCases(with, cases);
}

TEST_F(CompositionScripts, TreeAndFlatList) {
    ScriptMachine machine(0x5F);
    WriteDocument(machine, psd::Tree(), u"tree.psd");
    // The flat list has 5 entries and the tree 2 at the top, hence 52. The top two and the group's
    // two children make four, so the flat list holds one entry more than the tree shows. Indexes
    // outside either list, -1 included, give null. The layer at (10, 20) is 5 x 5, and layerSizeOf
    // finds a 1 x 1 area at (13, 24), so its result is in canvas coordinates: 13 * 1000000 + 24 *
    // 10000 + 1 * 100 + 1. Filling with 0 comes after these checks because it wipes the pixels
    // they need.
    const ScriptCase cases[] = {
        {"var c = new ImageComposition();", "c.loadPsdFile(path)", "true"},
        {"", "c.getLayerCount() * 10 + c.getLayerTreeCount()", "52"},
        {"var names = \"\"; var i; for (i = 0; i < c.getLayerCount(); i++)"
         "names += c.getLayerAt(i).getName();",
         "names", "GCB<A"},
        {"var g = c.getLayerTreeAt(0);", "g.getName() + g.getChildrenCount()", "G2"},
        {"", "g.getType() == ImageComposition.layerGroup && !g.isVisible()", "true"},
        {"", "g.getTransparency()", "0"},
        {"", "g.getChildAt(0).getName() + g.getChildAt(0).getType()", "C1"},
        {"", "g.getChildAt(1).getParent().getName()", "G"},
        {"", "g.getChildAt(2) == null && g.getChildAt(-1) == null", "true"},
        {"", "c.getLayerAt(-1) == null && c.getLayerAt(5) == null", "true"},
        {"", "c.getLayerTreeAt(2) == null", "true"},
        {"var a = c.getLayerTreeAt(1);", "a.getBlendMode()", "1852797549"},
        {"", "a.getPosition().x * 100 + a.getPosition().y", "1020"},
        // A layer is an image: its pixels and the inherited methods.
        {"", "a.getImageSize().w * 10 + a.getImageSize().h", "55"},
        {"var r = a.layerSizeOf();", "r.x * 1000000 + r.y * 10000 + r.w * 100 + r.h", "13240101"},
        {"", "a.layerSizeOf(255) == null", "true"},
        {"", "a.fillImage(0) && a.layerSizeOf() == null", "true"},
        // A top-level layer's parent is a wrapper holding nothing.
        {"var none = a.getParent();", "none.getName()",
         "!this が ImageComposition.Layer ではありません"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

// Reading again destroys the layers of the first document: wrappers of
// them fail the this-check, and so do wrappers of a composition's layers
// once the composition is gone.
TEST_F(CompositionScripts, LayerWrappersEmptyWithTheirDocument) {
    ScriptMachine machine(0x5F);
    WriteDocument(machine, psd::Tree(), u"tree.psd");
    // The second read replaces the layers, so the count stays 5 and does not grow to 10. The
    // message depends on the class whose method is called: getName checks for a layer, the
    // inherited getImageSize for an image. Holding a layer wrapper does not keep the composition
    // alive, so after c = null even a layer fetched just before is empty.
    const ScriptCase cases[] = {
        {"var c = new ImageComposition(); c.loadPsdFile(path); var old = c.getLayerAt(0);",
         "old.getName()", "G"},
        {"var file = new RandomAccessFile(path, \"r\");", "c.readPsdFile(file)", "true"},
        {"", "c.getLayerCount()", "5"},
        {"", "old.getName()", "!this が ImageComposition.Layer ではありません"},
        {"", "old.getImageSize()", "!this が Image ではありません"},
        {"var kept = c.getLayerAt(4); c = null;", "kept.getType()",
         "!this が ImageComposition.Layer ではありません"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

}  // namespace
