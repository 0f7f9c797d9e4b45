// SkinManager through scripts, on skin packages written here: files and
// streams, what a failed load keeps or drops, borrowed images, text styles
// and owned page sprites.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/builtins/class_conventions.h"
#include "script/builtins/native_object.h"
#include "script/class/function_object.h"
#include "script/core/context.h"
#include "script/system/graphics/image_classes.h"
#include "script/tests/script_run_helpers.h"
#include "script/ui/skin_manager_class.h"
#include "script/ui/ui_classes.h"
#include "sprite/core/sprite.h"
#include "sprite/tests/support/skin_package.h"
#include "sprite/widgets/sprite_formed.h"
#include "testing/scratch_folder.h"

namespace {

using nbx_test::ScratchFolder;
using script_test::ScriptCase;
using script_test::ScriptMachine;
using sprite_test::SkinPackage;
using sprite_test::SolidPicture;
using sprite_test::Utf8Bytes;

constexpr unsigned kAllGroups = 0x7F;

const char kDescription[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<skin>
  <resource>
    <image id="pic" src="pic.tvq"/>
    <image id="wide" src="wide.tvq"/>
  </resource>
  <declare_style>
    <style id="caption"><font size="20" bold="true"/></style>
  </declare_style>
  <page id="main" width="64" height="48"/>
</skin>)";

std::string Bytes(const std::vector<u8>& data) {
    return std::string(data.begin(), data.end());
}

class SkinManagerScripts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Pellion::InstallGraphicsClasses();
        Pellion::InstallUIClasses();
    }

    void SetUp() override {
        const std::vector<u8> package =
            SkinPackage({{u"system.inf", Utf8Bytes(kDescription)},
                         {u"pic.tvq", SolidPicture(40, 24, 0xFF102030)},
                         {u"wide.tvq", SolidPicture(64, 8, 0xFF405060)}});
        ASSERT_FALSE(package.empty());
        ASSERT_TRUE(ScratchFolder::WriteFile(folder_.PathOf(u"skin.pak"), Bytes(package)));
        ASSERT_TRUE(ScratchFolder::WriteFile(folder_.PathOf(u"junk.pak"), std::string(200, 'x')));
        ASSERT_TRUE(machine_
                        .Run("var dir = " + script_test::ScriptLiteral(folder_.Text()) +
                             "; var sm = new SkinManager();")
                        .parsed);
    }

    ScratchFolder folder_;
    ScriptMachine machine_{kAllGroups};
};

TEST_F(SkinManagerScripts, LoadingKeepsOrDropsTheSkin) {
    const ScriptCase cases[] = {
        {"", "sm.getImageAs(\"pic\") == null", "true"},
        {"", "sm.loadSkinFile(dir + \"/skin.pak\")", "true"},
        {"var img = sm.getImageAs(\"pic\");", "img.getImageSize().w * 100 + img.getImageSize().h",
         "4024"},
        // An ID without a resource: nothing, and nothing raised.
        {"", "sm.getImageAs(\"none\") == null", "true"},
        // A file that does not open keeps the skin and its images.
        {"", "sm.loadSkinFile(dir + \"/missing.pak\")", "false"},
        {"", "img.getImageSize().w", "40"},
        // One that opens but is no package leaves no skin.
        {"", "sm.loadSkinFile(dir + \"/junk.pak\")", "false"},
        {"", "sm.getImageAs(\"pic\") == null", "true"},
        {"", "img.getFrameCount()", "!this が Image ではありません"},
        // Streams, with resources made at once or on demand.
        {"", "sm.readSkinFile(new InputStream(dir + \"/skin.pak\"), true)", "true"},
        {"", "sm.getImageAs(\"wide\").getImageSize().w", "64"},
        {"", "sm.readSkinFile(new RandomAccessFile(dir + \"/skin.pak\", \"r\"))", "true"},
        {"var w = sm.getImageAs(\"wide\");", "w.getImageSize().w", "64"},
        {"", "sm.readSkinFile(new InputStream(dir + \"/junk.pak\"))", "false"},
        {"", "w.getFrameCount()", "!this が Image ではありません"},
        {"", "sm.readSkinFile(null)",
         "!SkinManager.readSkinFile の引数が InputStream ではありません"},
    };
    script_test::ExpectScriptCases(machine_, cases);
}

TEST_F(SkinManagerScripts, BorrowedImagesEmptyWithTheirSkin) {
    const ScriptCase cases[] = {
        {"sm.loadSkinFile(dir + \"/skin.pak\", true); var a = sm.getImageAs(\"pic\");"
         "var b = sm.getImageAs(\"pic\");",
         "a.getImageSize().w + b.getImageSize().w", "80"},
        // Dropping a borrowed wrapper leaves the skin's image.
        {"a = null;", "sm.getImageAs(\"pic\").getImageSize().w", "40"},
        {"sm.cleanupResource();", "b.getImageSize().w", "40"},
        {"sm.removeSkinResource();", "b.getFrameCount()", "!this が Image ではありません"},
        {"", "sm.getImageAs(\"pic\") == null", "true"},
        // The skin manager's end takes its images along.
        {"sm.loadSkinFile(dir + \"/skin.pak\"); var c = sm.getImageAs(\"wide\");",
         "c.getImageSize().h", "8"},
        {"sm = null;", "c.getFrameCount()", "!this が Image ではありません"},
    };
    script_test::ExpectScriptCases(machine_, cases);
}

TEST_F(SkinManagerScripts, ThisChecksAndArguments) {
    Pellion::PLContext* ctx = machine_.Context();
    // Every method is declared; the class needs the sprite group.
    ASSERT_NE(ctx->FindClass(u"SkinManager"), nullptr);
    EXPECT_TRUE(ctx->FindClass(u"SkinManager")->GetDeclarationFailure().IsNull());
    ScriptMachine without(0x3F);
    EXPECT_EQ(without.Context()->FindClass(u"SkinManager"), nullptr);
    Pellion::PLObject* text = ctx->NewString(u"not a skin");
    EXPECT_EQ(script_test::RaisedByCall(machine_, text, u"SkinManager", u"removeSkinResource"),
              "this が SkinManager ではありません");
    // An argument of another class reaches the native, which answers it
    // with its own message, after the this-check.
    for (const char* call : {"sm.readSkinFile(\"skin.pak\")", "sm.readSkinFile(12, true)"})
        EXPECT_EQ(machine_.Eval(call),
                  "!SkinManager.readSkinFile の引数が InputStream ではありません")
            << call;
    // A wrong this and a wrong argument: the this-check speaks.
    Pellion::PLObject* result = ctx->CallClassMethod(text, ctx->FindClass(u"SkinManager"),
                                                     u"readSkinFile", &text, 1, false, nullptr);
    EXPECT_EQ(result, nullptr);
    SSystem::SString message;
    ASSERT_NE(ctx->GetPendingException(), nullptr);
    ASSERT_TRUE(ctx->GetPendingException()->ToString(message));
    EXPECT_EQ(script_test::Utf8(message), "this が SkinManager ではありません");
    ctx->ClearException();
    ctx->ReleaseObject(text);
}

// Text styles: what the description says over the engine's defaults.
TEST_F(SkinManagerScripts, TextStylesKeepDefaultsForMissingMembers) {
    const ScriptCase cases[] = {
        {"", "sm.getTextStyleAs(\"caption\") == null", "true"},
        {"sm.loadSkinFile(dir + \"/skin.pak\"); var ts = sm.getTextStyleAs(\"caption\");",
         "ts.font.nSize + \"/\" + (ts.font.nStyles == FontStyle.styleBold) + \"/\" + "
         "ts.font.strFace",
         "20/true/Default"},
        {"",
         "ts.boxAlign + \"/\" + ts.context.scalePitch + \"/\" + ts.context.rectWritable.w + "
         "\"/\" + ts.decoration.rgbaBody + \"/\" + ts.decoration.nFlags",
         "0/65536/0/4294967295/0"},
        // A new object each time.
        {"ts.font.nSize = 7;", "sm.getTextStyleAs(\"caption\").font.nSize", "20"},
        {"", "sm.getTextStyleAs(\"none\") == null", "true"},
        {"", "sm.getTextStyleAs(\"pic\") == null", "true"},
        {"sm.removeSkinResource();", "sm.getTextStyleAs(\"caption\") == null", "true"},
    };
    script_test::ExpectScriptCases(machine_, cases);
}

// A skin manager whose pages are empty formed pages that count their ends.
class PageMaker : public ZerovaGL::ZGLSkinManager {
public:
    class Page : public ZerovaGL::ZGLSpriteFormed {
    public:
        ~Page() override { ++ended; }
        static inline int ended = 0;
    };
    ZerovaGL::ZGLSpriteFormed* CreateFormedPage(const char16_t* id) override {
        return SSystem::SString(id) == SSystem::SString(u"main") ? new Page : nullptr;
    }
};

TEST_F(SkinManagerScripts, FormedPagesBelongToTheirWrappers) {
    Pellion::PLContext* ctx = machine_.Context();
    Pellion::PLObject* wrapper = Pellion::NewOwningWrapper(ctx, u"SkinManager", new PageMaker);
    ASSERT_NE(wrapper, nullptr);
    ctx->ReleaseObject(machine_.Machine().DefineMember(ctx, u"pages", wrapper));
    PageMaker::Page::ended = 0;
    const ScriptCase cases[] = {
        // The skin manager's own pages are built by the page builder from
        // the page's description; an unknown ID gives none.
        {"", "sm.createFormedPage(\"nowhere\") == null", "true"},
        // The page builder makes the skin's own pages.
        {"sm.loadSkinFile(dir + \"/skin.pak\"); var built = sm.createFormedPage(\"main\");",
         "built != null && built.getChildCount() == 0", "true"},
        {"", "sm.createFormedPage(\"caption\") == null", "true"},
        {"", "pages.createFormedPage(\"none\") == null", "true"},
        {"var page = pages.createFormedPage(\"main\"); page.setID(\"p\");", "page.getID()", "p"},
    };
    script_test::ExpectScriptCases(machine_, cases);
    // The page outlives the skin manager and dies with its wrapper.
    ctx->ReleaseObject(machine_.Machine().RemoveMember(ctx, u"pages"));
    EXPECT_FALSE(ctx->HasPendingException());
    EXPECT_EQ(machine_.Eval("page.getID()"), "p");
    EXPECT_EQ(PageMaker::Page::ended, 0);
    ASSERT_TRUE(machine_.Run("page = null;").parsed);
    EXPECT_EQ(PageMaker::Page::ended, 1);
}

}  // namespace
