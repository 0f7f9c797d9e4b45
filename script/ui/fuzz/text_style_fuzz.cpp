// Text and rectangle styles as a script chooses them: each input is a list
// of stores (one byte choosing the member, four little-endian bytes of
// value) into a TextSprite.TextStyle, which is then set on a text sprite
// that lays out a short text with it; a RectangleSprite takes styles from
// structures of any length. No crash, sanitizer report, hang or huge
// allocation, and a style read back from the sprite and set again leaves
// the sprite's style exactly as it was. A fresh machine runs each input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/object/runtime_startup.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"
#include "script/system/graphics/image_classes.h"
#include "script/ui/ui_classes.h"
#include "sprite/text/sprite_text.h"
#include "testing/fuzz_check.h"
#include "testing/letter_test_font.h"

namespace {

using ZerovaGL::ZGLSpriteText;

// Each byte is widened to u32 before its shift, because a promoted byte of 0x80 or more shifted by
// 24 would not fit a signed int. The bytes 01 02 00 00 give 1 + 2 * 256 = 513. The caller must
// have four readable bytes at `p`.
i32 Read32(const std::uint8_t* p) {
    return static_cast<i32>(static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 |
                            static_cast<u32>(p[2]) << 16 | static_cast<u32>(p[3]) << 24);
}

// Each entry is a complete left side of a script assignment into the variable `s`, which the
// set-up text declares. The position decides which operation byte selects a member, so inserting
// or reordering entries changes what stored inputs do.
constexpr const char* kIntegerMembers[] = {
    "s.boxAlign",
    "s.font.nStyles",
    "s.font.nSize",
    "s.context.rectWritable.x",
    "s.context.rectWritable.y",
    "s.context.rectWritable.w",
    "s.context.rectWritable.h",
    "s.context.typeAlignment",
    "s.context.flagVertical",
    "s.context.pitchChar",
    "s.context.offsetChar",
    "s.context.scalePitch",
    "s.context.pitchTab",
    "s.context.pitchLine",
    "s.context.widthIndent",
    "s.context.minHyphening",
    "s.context.maxProhibition",
    "s.decoration.nFlags",
    "s.decoration.rgbaBody",
    "s.decoration.widthBorder",
    "s.decoration.rgbaBorder",
    "s.decoration.rgbaShadow",
    "s.decoration.ptShadow.x",
    "s.decoration.ptShadow.y",
};
constexpr std::size_t kIntegerCount = sizeof kIntegerMembers / sizeof kIntegerMembers[0];

// A short text of the value's letters (an alphabet the test font knows in
// part).
std::string Letters(u32 v) {
    // None of these letters is a quote or a backslash, so the result can stand inside a script
    // literal as it is.
    static const char kAlphabet[] = "AB.-;C ";
    std::string text;
    // The length, 0 to 4, is taken before `v` is divided. For v = 9 the length is 4 and the
    // remainders 2, 1, 0, 0 give ".BAA".
    for (u32 n = v % 5; n > 0; --n, v /= 7)
        text += kAlphabet[v % 7];
    return text;
}

// One store as script text.
std::string Store(std::uint8_t op, i32 value) {
    const std::string number = std::to_string(value);
    // With 24 integer members there are 31 choices: bytes 0 to 23 store a number, 24 to 30 reach
    // the cases below, and 31 starts again at the first member.
    const std::size_t choice = op % (kIntegerCount + 7);
    if (choice < kIntegerCount)
        return std::string(kIntegerMembers[choice]) + " = " + number + ";";
    switch (choice - kIntegerCount) {
        case 0:
            return "s.font.strFace = \"" +
                   std::string(value & 1 ? "LetterTest" : "LetterTest;Missing") + "\";";
        case 1:
            return "s.context.strProhibition = \"" + Letters(static_cast<u32>(value)) + "\";";
        // The cast to unsigned keeps the index in range, since the remainder of a negative value
        // would be negative.
        case 2:
            // A member of another kind (a long, a text) where a number goes.
            return std::string(kIntegerMembers[static_cast<u32>(value) % kIntegerCount]) +
                   (value & 1 ? " = 0x7FFFFFFFFFFF;" : " = \"12\";");
        // Later stores in the same input may then go through a null record, and the style given to
        // the sprite may lack one of its parts.
        case 3: {
            static const char* const kParts[] = {"s.font", "s.context", "s.decoration",
                                                 "s.context.rectWritable", "s.decoration.ptShadow"};
            return std::string(kParts[static_cast<u32>(value) % 5]) + " = null;";
        }
        // The backing memory is 0 to 19 bytes long, so the structure may be given less than it
        // needs.
        case 4:
            return "r.setRectStyle(new RectangleSprite.RectStyle(new Uint8Pointer(" +
                   std::to_string(static_cast<u32>(value) % 20) + ")));";
        case 5:
            return "r.setRectangleSize(" + number + ", " + number + "); r.setRectangleColor(" +
                   number + "); var q = r.getRectStyle();";
        // A new style drops all earlier stores, along with the font face and the 64 by 48
        // rectangle of the set-up.
        default:
            return "s = new TextSprite.TextStyle();";
    }
}

// The prohibition list is a pointer inside the style, so its text is copied out before a later
// setTextStyle can replace what it points to. A null list becomes "(none)", which differs from an
// empty list and cannot be built from the alphabet of Letters.
ZGLSpriteText::TextStyle StyleOf(ZGLSpriteText* sprite, std::u16string& prohibition) {
    ZGLSpriteText::TextStyle style = sprite->GetTextStyle();
    prohibition = style.context.strProhibition ? style.context.strProhibition : u"(none)";
    return style;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The initialiser of a static local runs once per process, so later inputs reuse the installed
    // classes and the font. The font is registered only if the runtime has started.
    static const bool ready = [] {
        Pellion::InstallGraphicsClasses();
        Pellion::InstallUIClasses();
        return SSystem::InitializeRuntime() && nbx_test::RegisterLetterTestFont();
    }();
    nbx_test::Check(ready);
    std::string text =
        "var t = new TextSprite(); var r = new RectangleSprite();"
        "var s = new TextSprite.TextStyle(); s.font.strFace = \"LetterTest\";"
        "s.context.rectWritable.w = 64; s.context.rectWritable.h = 48;\n";
    // A tail shorter than five bytes is ignored. The length is tested before each store, so the
    // text can pass 4096 by at most one store.
    for (std::size_t at = 0; at + 5 <= size && text.size() < 4096; at += 5)
        text += Store(data[at], Read32(data + at + 1)) + "\n";
    text += "t.setTextStyle(s);\n";

    Pellion::PLVirtualMachine machine;
    machine.Initialize(0x5F);
    Pellion::PLContext* ctx = machine.GetMainContext();
    // Stores of odd values may raise exceptions, which is no failure here. Clearing them lets the
    // second script start without one pending.
    const auto run = [&](const std::string& script) {
        const std::u16string wide(script.begin(), script.end());
        // The generated text always parses.
        nbx_test::Check(machine.RunScriptText(ctx, SSystem::SString(wide.c_str()),
                                              SSystem::SString(u"fuzz")) != nullptr);
        ctx->ClearException();
    };
    run(text);
    // The reference from FindMember is given back at once. `sprite` is only borrowed from the
    // object that `t` names, so it must not be used after Terminate.
    Pellion::PLObject* wrapper = machine.FindMember(ctx, u"t");
    auto* sprite = Pellion::PLNativeObject::NativeAs<ZGLSpriteText>(wrapper);
    ctx->ReleaseObject(wrapper);
    nbx_test::Check(sprite != nullptr);
    sprite->SetText(SSystem::SString(u"AB C-D\nE.F"));
    std::u16string listBefore, listAfter;
    const ZGLSpriteText::TextStyle before = StyleOf(sprite, listBefore);
    run("t.setTextStyle(t.getTextStyle());");
    const ZGLSpriteText::TextStyle after = StyleOf(sprite, listAfter);

    const ZerovaGL::ZGLLetteringContext &a = before.context, &b = after.context;
    // The lists are compared as copied text, because equal lists may lie at different addresses.
    nbx_test::Check(before.boxAlign == after.boxAlign &&
                    before.font.nStyles == after.font.nStyles &&
                    before.font.nSize == after.font.nSize &&
                    before.font.strFace == after.font.strFace && listBefore == listAfter);
    // The edges pass through x, y, w and h on the way: left 0 and right 63 go out as w = 64 and
    // must come back as right 63.
    nbx_test::Check(
        a.rectWritable.left == b.rectWritable.left && a.rectWritable.top == b.rectWritable.top &&
        a.rectWritable.right == b.rectWritable.right &&
        a.rectWritable.bottom == b.rectWritable.bottom && a.typeAlignment == b.typeAlignment &&
        a.flagVertical == b.flagVertical && a.pitchChar == b.pitchChar &&
        a.offsetChar == b.offsetChar && a.scalePitch == b.scalePitch && a.pitchTab == b.pitchTab &&
        a.pitchLine == b.pitchLine && a.widthIndent == b.widthIndent &&
        a.minHyphening == b.minHyphening && a.maxProhibition == b.maxProhibition);
    const ZerovaGL::ZGLLetteringDecoration &c = before.decoration, &d = after.decoration;
    nbx_test::Check(c.nFlags == d.nFlags && c.rgbaBody == d.rgbaBody &&
                    c.widthBorder == d.widthBorder && c.rgbaBorder == d.rgbaBorder &&
                    c.rgbaShadow == d.rgbaShadow && c.ptShadow.x == d.ptShadow.x &&
                    c.ptShadow.y == d.ptShadow.y);
    machine.Terminate();
    return 0;
}
