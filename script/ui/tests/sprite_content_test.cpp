// Sprite content through scripts: images and animations, buffers, the
// widget operations on a plain sprite, XML commands and ID paths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "graphics/codec/image_codec.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"
#include "script/ui/sprite_class.h"
#include "script/ui/tests/sprite_bridge_helpers.h"
#include "script/ui/ui_classes.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/imager/sprite_imager.h"
#include "testing/scratch_folder.h"

namespace {

using script_test::ScriptCase;
using script_test::ScriptMachine;
using ZerovaGL::ZGLSprite;
using ZerovaGL::ZGLSpriteAnimator;

// Has the bit 0x40 on top of 0x1F. The class tests find no Sprite class on a machine made with
// 0x1F, so the scripts here need this larger set.
constexpr unsigned kSpriteContentUIFlags = 0x5F;

class SpriteContentScripts : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so the UI classes are installed before a test
    // builds its ScriptMachine.
    static void SetUpTestSuite() { Pellion::InstallUIClasses(); }
};

TEST_F(SpriteContentScripts, PlainSpriteIgnoresWidgetOperations) {
    ScriptMachine machine(kSpriteContentUIFlags);
    // The cases run in order on one machine, so the s of the first case serves the later ones.
    // Disabling shows up in the UI flags: getUIFlag() is 1 after setEnable(false) and back to 0
    // after setEnable(true).
    const ScriptCase cases[] = {
        {"var s = new Sprite(); s.setText(\"abc\"); s.setTextFont(\"Face\", 20);"
         "s.setScrollPos(5, Sprite.scrollVert); s.setScrollRange(9); s.setScrollPageSize(3);"
         "s.checkButton(true);",
         "s.getText()", ""},
        {"", "s.getScrollPos(Sprite.scrollVert) + s.getScrollRange() + s.getScrollPageSize()", "0"},
        {"", "s.isButtonChecked()", "false"},
        {"", "s.isEnabled()", "true"},
        {"s.setEnable(false);", "s.isEnabled() == false && s.getUIFlag() == 1", "true"},
        {"s.setEnable(true);", "s.getUIFlag()", "0"},
        // Commands that do not parse, or that nothing handles, return
        // nothing either way.
        {"", "s.invokeCommands(\"<<not xml\")", "null"},
        {"", "s.invokeCommands(\"<command id='x'/>\")", "null"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

TEST_F(SpriteContentScripts, Buffers) {
    ScriptMachine machine(kSpriteContentUIFlags);
    // Width and height are packed into one number: the 8 x 6 buffer gives 8 * 10 + 6 = 86. The
    // rectangle gives the same 86 because its x and y, weighted 1000 and 100, are both 0. The
    // second releaseBuffer runs on a sprite whose buffer is already gone and must be harmless.
    const ScriptCase cases[] = {
        {"var s = new Sprite();", "s.isBuffered()", "false"},
        {"", "s.getImageSize().w + s.getImageSize().h", "0"},
        {"", "s.createBuffer(8, 6)", "true"},
        {"", "s.isBuffered()", "true"},
        {"", "s.getImageSize().w * 10 + s.getImageSize().h", "86"},
        {"var r = s.getRectangle();", "r.x * 1000 + r.y * 100 + r.w * 10 + r.h", "86"},
        {"s.setFillBackColor(0xFF00FF00);", "s.isBuffered()", "true"},
        {"s.releaseBuffer(); s.releaseBuffer();", "s.isBuffered()", "false"},
        // Without a buffer the fill colour has nowhere to go.
        {"s.setFillBackColor(0xFF00FF00, false);", "s.isBuffered()", "false"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

// The animator's counters as beginAnimation and setLoopAnimation leave
// them; a sprite without animator is left alone.
TEST_F(SpriteContentScripts, Animation) {
    ScriptMachine machine(kSpriteContentUIFlags);
    // plain has no imager when beginAnimation(3) runs; the null check on its imager below shows
    // that the call doesn't create one. Attaching the 4 x 2 image is what gives s its animator.
    ASSERT_EQ(machine
                  .Run("var plain = new Sprite(); plain.beginAnimation(3);"
                       "var s = new Sprite(); var img = new Image(); img.createImage(4, 2);"
                       "s.attachAnimation(img);")
                  .exception,
              "");
    ZGLSprite* sprite = sprite_test::SpriteOf(machine, u"s");
    ASSERT_NE(sprite, nullptr);
    ZGLSprite* plain = sprite_test::SpriteOf(machine, u"plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetImager(), nullptr);
    // The cast proves that attachAnimation installed an animator and not some other imager. The
    // pointer is borrowed from the sprite, so it is good only while s keeps this imager; the
    // lambdas below use it before the image is detached.
    auto* animator = SSystem::DynamicCast<ZGLSpriteAnimator>(sprite->GetImager());
    ASSERT_NE(animator, nullptr);
    EXPECT_EQ(machine.Eval("s.getImageSize().w"), "4");
    // Takes the six counters in one hold of the graphics lock. Their order here is the order of
    // the expected lists in the cases.
    const auto counters = [&] {
        ZerovaGL::SpriteLock lock;
        return std::vector<i64>{animator->loopCount,  animator->loopStart,
                                animator->loopEnd,    animator->position,
                                animator->msecPeriod, animator->msecAccumulated};
    };
    // Sets the counters to 7, a value no call below passes or expects to write. A 7 found
    // afterwards therefore means the call left that counter alone, and a 0 means it really wrote
    // 0.
    const auto scramble = [&] {
        ZerovaGL::SpriteLock lock;
        animator->loopCount = 7;
        animator->loopStart = 7;
        animator->loopEnd = 7;
        animator->position = 7;
        animator->msecPeriod = 7;
        animator->msecAccumulated = 7;
    };
    // The arguments are loop count, loop start, loop end, position and period: (2, 1, 3, 1, 500)
    // is stored in that order, and the accumulated time goes to 0. Omitted arguments give -1 for
    // the count and 0 for the rest. setLoopAnimation(4, 2) writes 4, 2 and a default end of 0,
    // while the last three counters stay at 7.
    const struct {
        const char* call;
        std::vector<i64> expected;
    } cases[] = {
        {"s.beginAnimation()", {-1, 0, 0, 0, 0, 0}},
        {"s.beginAnimation(2, 1, 3, 1, 500)", {2, 1, 3, 1, 500, 0}},
        {"s.beginAnimation(0)", {0, 0, 0, 0, 0, 0}},
        // Only the loop: the frame and the time run on.
        {"s.setLoopAnimation()", {-1, 0, 0, 7, 7, 7}},
        {"s.setLoopAnimation(4, 2)", {4, 2, 0, 7, 7, 7}},
    };
    // Scrambling before each call keeps the cases independent of their order. The lock is free
    // again when the script call starts, as scramble and counters hold it only inside their own
    // bodies.
    for (const auto& c : cases) {
        scramble();
        EXPECT_EQ(machine.Eval(c.call), "null") << c.call;
        EXPECT_EQ(counters(), c.expected) << c.call;
    }
    // Detaching the image leaves an animator without images.
    EXPECT_EQ(machine.Eval("s.attachAnimation(null)"), "null");
    // The width was 4 while the image was attached, so 0 shows that the image is gone.
    EXPECT_EQ(machine.Eval("s.getImageSize().w"), "0");
}

// Pictures for the tests: "SPR", width, height (a byte each); the
// extension "spr".
class TinyPictureDecoder : public ZerovaGL::ZGLImageDecoderInterface {
public:
    // The extension is compared without a dot and without regard to case: "spr" and "SPR" match,
    // ".spr" does not.
    bool IsSupportedExtension(const char16_t* extension) override {
        return ZerovaGL::zglEqualsNoCase(extension, u"spr");
    }
    bool IsSupportedMIMEType(const char16_t*) override { return false; }
    // Returns 0 on success and 1 on failure. The image is not touched until the header has passed
    // its checks.
    NBXError DecodeImage(ZerovaGL::ZGLImageObject* image, SSystem::SFileInterface* stream,
                         u32) override {
        u8 head[5];
        // The length test comes first, so a short file is refused before the unfilled bytes of
        // head are looked at. The three-byte "SPQ" file already fails here. A width or height of 0
        // is refused too.
        if (stream->Read(head, 5) != 5 || std::memcmp(head, "SPR", 3) != 0 || !head[3] || !head[4])
            return 1;
        // No pixel data is read from the stream; the size alone comes from the header. An error of
        // CreateImage is reduced to 1.
        return image->CreateImage(head[3], head[4], formatRGB, 32, 0, 1, 0) == NBX_SUCCESS ? 0 : 1;
    }
};

TEST_F(SpriteContentScripts, LoadImageKeepsTheOldPictureOnFailure) {
    // The static makes registration happen once per process, even if the test is repeated in the
    // same run.
    static const bool registered = zglRegisterImageDecoder(new TinyPictureDecoder);
    ASSERT_TRUE(registered);
    nbx_test::ScratchFolder folder(u"sprite");
    const std::u16string path = folder / u"picture.spr";
    const std::u16string broken = folder / u"broken.spr";
    // Three letters, then width 5 and height 3, which the cases below read back as 5 * 10 + 3 =
    // 53.
    ASSERT_TRUE(nbx_test::ScratchFolder::WriteFile(folder.PathOf(u"picture.spr"),
                                                   std::string("SPR\x05\x03", 5)));
    ASSERT_TRUE(nbx_test::ScratchFolder::WriteFile(folder.PathOf(u"broken.spr"), "SPQ"));
    ScriptMachine machine(kSpriteContentUIFlags);
    ASSERT_EQ(machine
                  .Run("var path = " + script_test::ScriptLiteral(path) +
                       "; var broken = " + script_test::ScriptLiteral(broken) + ";")
                  .exception,
              "");
    // The first load fails on a sprite that has no picture yet. After the good load come two
    // failures, one from bad content and one from a path with ".none" appended; the size must
    // still read 53 after both.
    const ScriptCase cases[] = {
        {"var s = new Sprite();", "s.loadImage(broken)", "false"},
        {"", "s.loadImage(path)", "true"},
        {"", "s.getImageSize().w * 10 + s.getImageSize().h", "53"},
        {"", "s.loadImage(broken)", "false"},
        {"", "s.loadImage(path + \".none\")", "false"},
        {"", "s.getImageSize().w * 10 + s.getImageSize().h", "53"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

// ID paths: each segment takes the first child of that ID and goes no
// further back; a trailing backslash ends at the sprite reached.
TEST_F(SpriteContentScripts, IdPaths) {
    ScriptMachine machine(kSpriteContentUIFlags);
    // The tree is r with a, d1 and d2, then c under a and e under d2. d1 and d2 share the ID "d",
    // and priority 1 sorts d2 after d1. So "d" finds d1, which has no children, and "d\e" fails
    // although d2 does have an e.
    ASSERT_EQ(machine
                  .Run("var r = new Sprite(); var a = new Sprite(); var c = new Sprite();"
                       "var d1 = new Sprite(); var d2 = new Sprite(); var e = new Sprite();"
                       "a.setID(\"a\"); c.setID(\"c\"); d1.setID(\"d\"); d2.setID(\"d\");"
                       "e.setID(\"e\"); d2.changePriority(1);"
                       "r.addChild(a); a.addChild(c); r.addChild(d1); r.addChild(d2);"
                       "d2.addChild(e);")
                  .exception,
              "");
    // Four backslashes in this source are two in the script literal and one in the path. With u,
    // which has no ID, under a, the path with one trailing backslash reaches a (5) and the one
    // with two reaches u (7): 5 * 10 + 7 = 57. The empty path is r itself, with three children. A
    // path that finds nothing reads as 0, false, null or empty text, and setting through it
    // changes nothing. Transparency 300 is stored unclamped, hence 300 + 300 = 600.
    const ScriptCase cases[] = {
        {"", "r.isSpriteVisible(\"a\\\\c\")", "true"},
        // A grandchild is not found without its parent's segment.
        {"", "r.isSpriteVisible(\"c\")", "false"},
        {"", "r.isSpriteVisible(\"d\\\\e\")", "false"},
        {"", "r.getItemAs(\"d\").getChildCount()", "0"},
        // A trailing backslash ends at the sprite reached; an empty ID
        // before another backslash names a child without ID.
        {"a.setTransparency(5);", "r.getItemAs(\"a\\\\\").getTransparency()", "5"},
        {"var u = new Sprite(); u.setTransparency(7); a.addChild(u);",
         "r.getItemAs(\"a\\\\\").getTransparency() * 10 + "
         "r.getItemAs(\"a\\\\\\\\\").getTransparency()",
         "57"},
        {"a.setTransparency(0);", "r.isSpriteVisible(\"a\\\\c\\\\\")", "true"},
        {"a.detachChild(u);", "a.getChildCount()", "1"},
        {"", "r.getItemAs(\"\").getChildCount()", "3"},
        {"r.setSpriteVisible(\"a\\\\c\", false);", "c.isVisible()", "false"},
        {"r.setSpriteVisible(\"a\\\\x\", false);", "a.isVisible()", "true"},
        {"r.changeSpritePriority(\"a\", 5);", "a.getPriority() * 10 + r.getSpritePriority(\"a\")",
         "55"},
        {"", "r.getSpritePriority(\"a\\\\x\")", "0"},
        {"r.setSpriteTransparency(\"a\\\\c\", 300);",
         "r.getSpriteTransparency(\"a\\\\c\") + c.getTransparency()", "600"},
        {"", "r.getSpriteText(\"a\\\\c\") + r.getSpriteText(\"a\\\\x\") + \"-\"", "-"},
        {"r.setSpriteText(\"a\", \"t\"); r.setSpriteTextFont(\"a\", \"Face\", 9);"
         "r.setSpriteImage(\"a\", \"img\");",
         "a.getText() + \"-\"", "-"},
        {"", "r.getSpriteRectangle(\"a\")", "null"},
        {"", "r.getSpriteRectangle(\"x\")", "null"},
        {"c.createBuffer(4, 3); var rc = r.getSpriteRectangle(\"a\\\\c\");", "rc.w * 10 + rc.h",
         "43"},
        {"r.setSpriteEnable(\"a\", false);",
         "a.isEnabled() == false && r.isSpriteEnabled(\"a\") == false", "true"},
        {"", "r.isSpriteEnabled(\"x\")", "false"},
        {"r.setSpriteScrollPos(\"a\", 3); r.setSpriteScrollRange(\"a\", 3, Sprite.scrollHorz);"
         "r.setSpriteScrollPageSize(\"a\", 3);",
         "r.getSpriteScrollPos(\"a\") + r.getSpriteScrollRange(\"a\", Sprite.scrollHorz) + "
         "r.getSpriteScrollPageSize(\"a\")",
         "0"},
        {"r.checkSpriteButton(\"a\", true);", "r.isSpriteButtonChecked(\"a\")", "false"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

TEST_F(SpriteContentScripts, KeyFocus) {
    ScriptMachine machine(kSpriteContentUIFlags);
    // setKeyFocus has no effect until the sprite carries the UI flag 0x20, which is why the same
    // call fails in the first case and works in the second. The last case shows that taking and
    // releasing the mouse capture doesn't bring the focus back.
    const ScriptCase cases[] = {
        {"var p = new Sprite(); var c = new Sprite(); p.addChild(c); c.setKeyFocus();",
         "c.hasKeyFocus()", "false"},
        {"c.modifyUIFlag(0x20); c.setKeyFocus();", "c.hasKeyFocus()", "true"},
        {"c.killKeyFocus();", "c.hasKeyFocus()", "false"},
        {"c.setMouseCapture(); c.releaseMouseCapture();", "c.hasKeyFocus()", "false"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

}  // namespace
