// FontStyle, LetteringContext, LetteringDecoration and TextSprite with its
// TextStyle: defaults, constants, the conversions to and from the engine
// records, and the style of a text sprite through scripts.
#include <gtest/gtest.h>

#include <string>

#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/system/graphics/image_classes.h"
#include "script/tests/script_run_helpers.h"
#include "script/ui/lettering_classes.h"
#include "script/ui/text_sprite_class.h"
#include "script/ui/ui_classes.h"

namespace {

using Pellion::PLContext;
using Pellion::PLObject;
using script_test::ScriptCase;
using script_test::ScriptMachine;
using SSystem::SString;
using ZerovaGL::ZGLLetteringContext;
using ZerovaGL::ZGLLetteringDecoration;
using ZerovaGL::ZGLSpriteText;

// Checks the script classes for fonts, lettering, decoration and text styles against the engine
// records they are converted to and from. The tests first look at the defaults and constants, then
// call the static Read and Write converters directly with script objects, and then pass whole
// styles through a text sprite with setTextStyle and getTextStyle. Objects that carry a few of the
// members, or members of the wrong type, show which fields keep their old values. The last tests
// cover a missing style class and methods called on a foreign object.
constexpr unsigned kTextStyleClassesUIFlags = 0x5F;

// The default prohibition text as a script sees it. It is expected both from a new
// LetteringContext and from a style the engine filled with its own defaults, so the two defaults
// have to agree.
const char* const kProhibitionText =
    ",.!?;:)]，．、。！？；：」】）〕｝〉》』ぁぃぅぇぉっゃゅょァィゥェォッャュョー～";

class TextStyleClasses : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Pellion::InstallGraphicsClasses();
        Pellion::InstallUIClasses();
    }

    // The object of the script's global; the variable keeps it alive.
    static PLObject* Global(ScriptMachine& machine, const char16_t* name) {
        // The lookup hands over a reference of its own, which is released before returning. The
        // caller gets a borrowed pointer: it must not release it, and it may use it while the
        // script variable still holds the object.
        PLObject* value = machine.Machine().FindMember(machine.Context(), name);
        EXPECT_NE(value, nullptr);
        machine.Context()->ReleaseObject(value);
        return value;
    }
};

TEST_F(TextStyleClasses, DefaultsAndConstants) {
    ScriptMachine machine(kTextStyleClassesUIFlags);
    for (const char16_t* name : {u"FontStyle", u"LetteringContext", u"LetteringDecoration",
                                 u"TextSprite", u"TextSprite.TextStyle"}) {
        // A nested class is found by its dotted name, as in TextSprite.TextStyle.
        Pellion::PLClass* cls = machine.Context()->FindClass(name);
        ASSERT_NE(cls, nullptr) << script_test::Utf8(SString(name));
    }
    // Finding a class does not show that its declaration succeeded, so that is asked separately
    // for these four.
    for (const char16_t* name :
         {u"FontStyle", u"LetteringContext", u"LetteringDecoration", u"TextSprite.TextStyle"})
        EXPECT_TRUE(machine.Context()->FindClass(name)->GetDeclarationFailure().IsNull());
    Pellion::PLClass* textSprite = machine.Context()->FindClass(u"TextSprite");
    EXPECT_EQ(textSprite->GetSuperClass(), machine.Context()->FindClass(u"Sprite"));
    // Several constants are packed into one number to check them together: italic 1 and bold 2
    // give 1 + 2 * 10 = 21, minHyphening 5 and maxProhibition 3 give 53, and centre 2 with
    // vertical centre 32 gives 232. Right is 1 and bottom is 16, so their union is 17 and the two
    // masks split it again. The cases share one machine, and later ones use variables declared by
    // earlier ones.
    const ScriptCase cases[] = {
        {"", "FontStyle.styleItalic + FontStyle.styleBold * 10", "21"},
        {"", "FontStyle.styleNoSmooth", "65536"},
        {"", "FontStyle.StandardFont + \"/\" + FontStyle.FixedPitchFont", "Default/FixedDefault"},
        {"var f = new FontStyle();", "f.nStyles + f.nSize + f.strFace.length()", "0"},
        {"var c = new LetteringContext();", "c.scalePitch", "65536"},
        {"", "c.minHyphening * 10 + c.maxProhibition", "53"},
        {"", "c.strProhibition", kProhibitionText},
        {"", "c.rectWritable.x + c.rectWritable.y + c.rectWritable.w + c.rectWritable.h", "0"},
        {"", "c.typeAlignment + c.flagVertical + c.pitchChar + c.offsetChar + c.pitchTab", "0"},
        {"", "c.pitchLine + c.widthIndent", "0"},
        // Each instance has its own rectangle.
        {"var c2 = new LetteringContext(); c.rectWritable.x = 5;", "c2.rectWritable.x", "0"},
        {"", "LetteringDecoration.flagShadow * 10 + LetteringDecoration.flagBorder", "12"},
        {"var d = new LetteringDecoration();", "d.nFlags + d.rgbaBody + d.widthBorder", "0"},
        {"", "d.rgbaBorder + d.rgbaShadow + d.ptShadow.x + d.ptShadow.y", "0"},
        {"var ts = new TextSprite.TextStyle();", "ts.boxAlign", "0"},
        {"", "ts.font.nSize * 10 + ts.context.maxProhibition", "3"},
        {"", "ts.decoration.rgbaBody", "0"},
        {"", "TextSprite.alignBoxBottom | TextSprite.alignBoxRight", "17"},
        {"", "(TextSprite.alignBoxBottom | TextSprite.alignBoxRight) & TextSprite.alignBoxHorzMask",
         "1"},
        {"", "(TextSprite.alignBoxBottom | TextSprite.alignBoxRight) & TextSprite.alignBoxVertMask",
         "16"},
        {"", "TextSprite.alignBoxCenter * 100 + TextSprite.alignBoxVCenter", "232"},
        {"", "TextSprite.alignBoxLeft + TextSprite.alignBoxTop", "0"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

// Reading takes the record's values as defaults: the rectangle's corner
// and size, low bits of narrow fields, and missing or unconvertible
// members keep what the record had.
TEST_F(TextStyleClasses, ReadingIntoRecords) {
    ScriptMachine machine(kTextStyleClassesUIFlags);
    PLContext* ctx = machine.Context();
    // The values are picked to exceed or contradict the engine's fields: numbers wider than 16 or
    // 32 bits, negative ones for signed and unsigned fields, a null where a number belongs and a
    // plain Object where a pitch belongs.
    const auto setup = machine.Run(
        "var c = new LetteringContext();\n"
        "c.rectWritable.x = 10; c.rectWritable.y = 20;\n"
        "c.rectWritable.w = 100; c.rectWritable.h = 50;\n"
        "c.typeAlignment = 0x12345; c.pitchChar = 0x100000005; c.scalePitch = -2;\n"
        "c.minHyphening = -1; c.strProhibition = \"B.\";\n"
        "class Sparse { int nStyles = 2; String strFace = \"Mono\"; Object nSize = null; }\n"
        "var f = new Sparse();\n"
        "class Corner { Rect rectWritable = new Rect(); Object pitchTab = new Object(); }\n"
        "var corner = new Corner(); corner.rectWritable.x = 7;\n"
        "var d = new LetteringDecoration();\n"
        "d.nFlags = 3; d.rgbaBody = 0xFF102030; d.widthBorder = -2; d.ptShadow.y = 4;\n");
    ASSERT_TRUE(setup.parsed);
    ASSERT_EQ(setup.exception, "");

    ZGLLetteringContext context;
    SString prohibition;
    // The text is stored in the string passed in, and the record just points into it. The string
    // must therefore outlive each use of the record's strProhibition.
    Pellion::PLLetteringContextClass::ReadLetteringContext(ctx, &context, prohibition,
                                                           Global(machine, u"c"));
    EXPECT_EQ(context.rectWritable.left, 10);
    EXPECT_EQ(context.rectWritable.top, 20);
    // The record's right and bottom edges are inclusive: 10 + 100 - 1 = 109 and 20 + 50 - 1 = 69.
    EXPECT_EQ(context.rectWritable.right, 109);
    EXPECT_EQ(context.rectWritable.bottom, 69);
    // The field takes the low 16 bits, so 0x12345 loses its leading 1.
    EXPECT_EQ(context.typeAlignment, 0x2345);
    // The low 32 bits of 0x100000005 are 5.
    EXPECT_EQ(context.pitchChar, 5);
    EXPECT_EQ(context.scalePitch, -2);
    // -1 wraps to the largest value because this field is unsigned, while scalePitch above keeps
    // its -2.
    EXPECT_EQ(context.minHyphening, 0xFFFFFFFFu);
    EXPECT_EQ(context.maxProhibition, 3u);
    // Compares addresses, not contents: the record has to point at the caller's string.
    EXPECT_EQ(context.strProhibition, prohibition.GetText());
    EXPECT_EQ(std::u16string(context.strProhibition), u"B.");

    // Moving the corner alone keeps the record's size; an unconvertible
    // member keeps its field.
    ZGLLetteringContext moved;
    // Starting values that differ from those in the script object, so that a field kept and a
    // field overwritten can be told apart.
    moved.rectWritable = {1, 2, 30, 40};
    moved.pitchTab = 9;
    SString keptList;
    Pellion::PLLetteringContextClass::ReadLetteringContext(ctx, &moved, keptList,
                                                           Global(machine, u"corner"));
    EXPECT_EQ(moved.rectWritable.left, 7);
    // The script set x alone, but its Rect also has a y of 0, and that replaces the 2.
    EXPECT_EQ(moved.rectWritable.top, 0);
    // A plain Object does not convert to a number, so the 9 stays.
    EXPECT_EQ(moved.pitchTab, 9);
    // Corner has no strProhibition, so the default text remains. It is still placed in the
    // caller's string, as the address check after this one shows.
    EXPECT_EQ(std::u16string(moved.strProhibition),
              std::u16string(ZerovaGL::kLetteringProhibition));
    EXPECT_EQ(moved.strProhibition, keptList.GetText());

    // Size 24 and face "Old" are the values to watch: the script object has a null nSize and a
    // usable strFace, so the size must survive and the face must change.
    ZerovaGL::ZGLFontStyle font{0, 24, SString(u"Old")};
    SString face;
    Pellion::PLFontStyleClass::ReadFontStyle(ctx, &font, face, Global(machine, u"f"));
    EXPECT_EQ(font.nStyles, 2u);
    EXPECT_EQ(font.nSize, 24);  // null does not convert
    EXPECT_EQ(font.strFace, SString(u"Mono"));
    // The face is handed back twice, in the record and in the separate string.
    EXPECT_EQ(face, SString(u"Mono"));

    ZGLLetteringDecoration decoration;
    // The script sets just the y of the shadow offset, yet x becomes 0 as well, because the script
    // object's point has an x of its own.
    decoration.ptShadow = {5, 6};
    Pellion::PLLetteringDecorationClass::ReadLetteringDecoration(ctx, &decoration,
                                                                 Global(machine, u"d"));
    EXPECT_EQ(decoration.nFlags, 3u);
    EXPECT_EQ(decoration.rgbaBody, 0xFF102030u);
    EXPECT_EQ(decoration.widthBorder, -2);
    EXPECT_EQ(decoration.ptShadow.x, 0);
    EXPECT_EQ(decoration.ptShadow.y, 4);
    EXPECT_FALSE(ctx->HasPendingException());
}

// Writing: signed fields sign-extended, unsigned ones and colours
// zero-extended, the rectangle as x, y, w, h; an object with only some of
// the members gets those and no exception.
TEST_F(TextStyleClasses, WritingFromRecords) {
    ScriptMachine machine(kTextStyleClassesUIFlags);
    PLContext* ctx = machine.Context();
    // Partial has one member of the lettering context and one of the font style, so the same
    // object can be given to both writers, and each finds a single member to fill.
    const auto setup = machine.Run(
        "var c = new LetteringContext(); var d = new LetteringDecoration();\n"
        "class Partial { int scalePitch = 0; String strFace = \"\"; }\n"
        "var p = new Partial();\n");
    ASSERT_TRUE(setup.parsed);
    ASSERT_EQ(setup.exception, "");

    ZGLLetteringContext context;
    // Inclusive edges again, now in the other direction: 109 - 10 + 1 = 100 wide and 69 - 20 + 1 =
    // 50 high.
    context.rectWritable = {10, 20, 109, 69};
    // All 16 bits are set: the script must read 65535, whereas sign extension would give -1.
    context.typeAlignment = 0xFFFF;
    context.pitchChar = -3;
    context.minHyphening = 0xFFFFFFFF;
    // A record without a text must arrive in the script as an empty string, which the length of 0
    // below confirms.
    context.strProhibition = nullptr;
    Pellion::PLLetteringContextClass::WriteLetteringContext(ctx, Global(machine, u"c"), context);
    ZGLLetteringDecoration decoration;
    // The alpha byte sets the top bit, so the script must read the positive number 4278190080.
    decoration.rgbaBody = 0xFF000000;
    decoration.widthBorder = -1;
    decoration.ptShadow = {-2, 3};
    Pellion::PLLetteringDecorationClass::WriteLetteringDecoration(ctx, Global(machine, u"d"),
                                                                  decoration);
    ZGLLetteringContext partial;
    partial.scalePitch = 123;
    Pellion::PLLetteringContextClass::WriteLetteringContext(ctx, Global(machine, u"p"), partial);
    Pellion::PLFontStyleClass::WriteFontStyle(ctx, Global(machine, u"p"), {1, 2, SString(u"Face")});
    // Covers all four writes above, including the two to Partial, where most fields have no member
    // to go to.
    EXPECT_FALSE(ctx->HasPendingException());

    const ScriptCase cases[] = {
        {"", "c.rectWritable.x + \",\" + c.rectWritable.y", "10,20"},
        {"", "c.rectWritable.w + \",\" + c.rectWritable.h", "100,50"},
        {"", "c.typeAlignment", "65535"},
        {"", "c.pitchChar", "-3"},
        {"", "c.minHyphening", "4294967295"},
        {"", "c.strProhibition.length()", "0"},
        {"", "d.rgbaBody", "4278190080"},
        {"", "d.widthBorder", "-1"},
        {"", "d.ptShadow.x + \",\" + d.ptShadow.y", "-2,3"},
        {"", "p.scalePitch + \",\" + p.strFace", "123,Face"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

// A style read back from a sprite: the same box alignment, font, lettering
// values and colours, the rectangle as x, y, w, h.
TEST_F(TextStyleClasses, StyleRoundTripsThroughTheSprite) {
    ScriptMachine machine(kTextStyleClassesUIFlags);
    // Nearly all fields get a value that differs from the default, so a field lost on the way
    // shows up. The style object is dropped right after setTextStyle, and g is read back
    // afterwards, so its values can come from nowhere but the sprite.
    const auto setup = machine.Run(
        "var t = new TextSprite();\n"
        "var s = new TextSprite.TextStyle();\n"
        "s.boxAlign = TextSprite.alignBoxCenter | TextSprite.alignBoxBottom;\n"
        "s.font.nStyles = FontStyle.styleBold; s.font.nSize = 20; s.font.strFace = \"Serif\";\n"
        "s.context.rectWritable.x = 3; s.context.rectWritable.y = 4;\n"
        "s.context.rectWritable.w = 200; s.context.rectWritable.h = 60;\n"
        "s.context.typeAlignment = 2; s.context.flagVertical = 1; s.context.pitchChar = -1;\n"
        "s.context.offsetChar = 2; s.context.scalePitch = 32768; s.context.pitchTab = 40;\n"
        "s.context.pitchLine = 18; s.context.widthIndent = 8; s.context.minHyphening = 4;\n"
        "s.context.maxProhibition = 2; s.context.strProhibition = \"B\";\n"
        "s.decoration.nFlags = 3; s.decoration.rgbaBody = 0xFF112233;\n"
        "s.decoration.widthBorder = 2; s.decoration.rgbaBorder = 0x80000000;\n"
        "s.decoration.rgbaShadow = 0x40404040; s.decoration.ptShadow.x = 1;\n"
        "s.decoration.ptShadow.y = -1;\n"
        "t.setTextStyle(s);\n"
        "s = null;\n"
        "var g = t.getTextStyle();\n");
    ASSERT_TRUE(setup.parsed);
    ASSERT_EQ(setup.exception, "");
    // Centre 2 and bottom 16 combine to 18. Colours come back as unsigned decimals: 0xFF112233 is
    // 4279312947, 0x80000000 is 2147483648 and 0x40404040 is 1077952576.
    const ScriptCase cases[] = {
        {"", "g.boxAlign", "18"},
        {"", "g.font.nStyles + \",\" + g.font.nSize + \",\" + g.font.strFace", "2,20,Serif"},
        {"", "g.context.rectWritable.x + \",\" + g.context.rectWritable.y", "3,4"},
        {"", "g.context.rectWritable.w + \",\" + g.context.rectWritable.h", "200,60"},
        {"",
         "g.context.typeAlignment + \",\" + g.context.flagVertical + \",\" + g.context.pitchChar + "
         "\",\" + g.context.offsetChar + \",\" + g.context.scalePitch",
         "2,1,-1,2,32768"},
        {"",
         "g.context.pitchTab + \",\" + g.context.pitchLine + \",\" + g.context.widthIndent + "
         "\",\" + g.context.minHyphening + \",\" + g.context.maxProhibition",
         "40,18,8,4,2"},
        {"", "g.context.strProhibition", "B"},
        {"",
         "g.decoration.nFlags + \",\" + g.decoration.rgbaBody + \",\" + g.decoration.widthBorder",
         "3,4279312947,2"},
        {"", "g.decoration.rgbaBorder + \",\" + g.decoration.rgbaShadow", "2147483648,1077952576"},
        {"", "g.decoration.ptShadow.x + \",\" + g.decoration.ptShadow.y", "1,-1"},
        // A null style changes nothing.
        {"t.setTextStyle(null);", "t.getTextStyle().font.strFace", "Serif"},
        // The Sprite methods serve a text sprite; the text is laid out with
        // the sprite's own copy of the prohibition text, the script's
        // style object long gone.
        {"t.setText(\"AB\");", "t.getText()", "AB"},
        {"t.setPosition(5, 6);", "t.getPosition().x + t.getPosition().y", "11."},
    };
    script_test::ExpectScriptCases(machine, cases);

    // Gets the engine's sprite behind the script object, so that the stored style can be examined
    // without going through the script conversion.
    ZGLSpriteText* sprite = Pellion::PLNativeObject::NativeAs<ZGLSpriteText>(Global(machine, u"t"));
    ASSERT_NE(sprite, nullptr);
    // Must hold before the next line, since building a string from a null pointer is undefined.
    ASSERT_NE(sprite->GetTextStyle().context.strProhibition, nullptr);
    EXPECT_EQ(std::u16string(sprite->GetTextStyle().context.strProhibition), u"B");
}

// A style object with nothing but boxAlign gives the engine's defaults for
// everything else: size 16, face "Default", the default lettering and a
// white body; so does a TextStyle whose parts were set to null.
TEST_F(TextStyleClasses, SparseStyleTakesTheEngineDefaults) {
    ScriptMachine machine(kTextStyleClassesUIFlags);
    // 33 is vertical centre 32 plus right 1, and 34 is vertical centre 32 plus centre 2. The
    // different numbers tell the directly read record from the sprite's style.
    const auto setup = machine.Run(
        "class OnlyAlign { int boxAlign = 33; }\n"
        "var only = new OnlyAlign();\n"
        "var t = new TextSprite(); var s = new TextSprite.TextStyle(); s.boxAlign = 34;\n"
        "s.font = null; s.context = null; s.decoration = null;\n"
        "t.setTextStyle(s);\n"
        "var g = t.getTextStyle();\n");
    ASSERT_TRUE(setup.parsed);
    ASSERT_EQ(setup.exception, "");
    // Shared by both routes: the style stored in the sprite and a record filled by ReadTextStyle.
    // The values are the engine's and not those of new script objects, where nSize and rgbaBody
    // start at 0.
    const auto expectDefaults = [](const ZGLSpriteText::TextStyle& style, u32 boxAlign) {
        EXPECT_EQ(style.boxAlign, boxAlign);
        EXPECT_EQ(style.font.nSize, 16);
        EXPECT_EQ(style.font.strFace, SString(u"Default"));
        EXPECT_EQ(style.context.scalePitch, 0x10000);
        // With inclusive edges, a right edge of -1 and a left edge of 0 make a width of 0.
        EXPECT_EQ(style.context.rectWritable.right, -1);
        EXPECT_EQ(style.context.strProhibition, ZerovaGL::kLetteringProhibition);
        EXPECT_EQ(style.decoration.rgbaBody, 0xFFFFFFFFu);
    };
    ZGLSpriteText* sprite = Pellion::PLNativeObject::NativeAs<ZGLSpriteText>(Global(machine, u"t"));
    ASSERT_NE(sprite, nullptr);
    expectDefaults(sprite->GetTextStyle(), 34);
    ZGLSpriteText::TextStyle record;
    SString face, prohibition;
    // The face and the prohibition text each get a string from the caller, as with the separate
    // font and lettering readers.
    Pellion::PLTextSpriteClass::ReadTextStyle(machine.Context(), &record, face, prohibition,
                                              Global(machine, u"only"));
    expectDefaults(record, 33);
    // g was built by getTextStyle, so its font, context and decoration are filled objects again,
    // although the style given to the sprite had null in their place.
    const ScriptCase cases[] = {
        {"", "g.font.nSize + \",\" + g.font.strFace", "16,Default"},
        {"", "g.decoration.rgbaBody", "4294967295"},
        {"", "g.context.strProhibition", kProhibitionText},
    };
    script_test::ExpectScriptCases(machine, cases);
}

// Without its nested class a text sprite cannot hand out its style.
TEST_F(TextStyleClasses, StyleWithoutItsClass) {
    ScriptMachine machine(kTextStyleClassesUIFlags);
    PLContext* ctx = machine.Context();
    // RemoveMember hands over the removed class object, so it is released here. Without that the
    // reference would be left over.
    ctx->ReleaseObject(ctx->FindClass(u"TextSprite")->RemoveMember(ctx, u"TextStyle"));
    // Confirms the setup: if the class could still be found, the case below would not test the
    // failure.
    ASSERT_EQ(ctx->FindClass(u"TextSprite.TextStyle"), nullptr);
    // Creating the sprite still works without the nested class. The failure comes from
    // getTextStyle, which needs the class to make its result, and the expected text is its
    // message.
    const ScriptCase cases[] = {
        {"var t = new TextSprite();", "t.getTextStyle()",
         "!TextSprite.TextStyle インスタンスの生成に失敗しました"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

// Methods of TextSprite on another object raise the class's message and
// leave the object as it was.
TEST_F(TextStyleClasses, ThisCheck) {
    ScriptMachine machine(kTextStyleClassesUIFlags);
    PLContext* ctx = machine.Context();
    ASSERT_EQ(machine.Run("var r = new RectangleSprite();").exception, "");
    // A sprite of another class: it is a valid script object, but not a text sprite.
    PLObject* other = Global(machine, u"r");
    // The new object belongs to this test and is released at its end. It serves as the argument
    // for setTextStyle.
    PLObject* style = ctx->NewObjectOfClass(u"TextSprite.TextStyle");
    ASSERT_NE(style, nullptr);
    // The count is the number of arguments passed. Both calls get the address of style, but with a
    // count of 0 getTextStyle receives none.
    const struct {
        const char16_t* method;
        u32 count;
    } calls[] = {{u"getTextStyle", 0}, {u"setTextStyle", 1}};
    for (const auto& call : calls) {
        // The method is taken from the TextSprite class and run with the foreign object as this,
        // so the method's own check is what has to refuse it.
        PLObject* result = ctx->CallClassMethod(other, ctx->FindClass(u"TextSprite"), call.method,
                                                &style, call.count, false, nullptr);
        EXPECT_EQ(result, nullptr);
        // Ends the test if nothing was raised, because the next lines use the exception.
        ASSERT_NE(ctx->GetPendingException(), nullptr);
        SString message;
        ASSERT_TRUE(ctx->GetPendingException()->ToString(message));
        EXPECT_EQ(script_test::Utf8(message), "this が TextSprite ではありません");
        // Clears the exception so that the next round sees its own and not one left over from this
        // call.
        ctx->ClearException();
    }
    ctx->ReleaseObject(style);
}

}  // namespace
