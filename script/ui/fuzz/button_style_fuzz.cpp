// Button styles and builders as a script chooses them: each input is a
// list of operations (one byte) with two 32-bit little-endian numbers, run
// as script text against a button, a ButtonSprite.ButtonStyle record and
// arrays of any length (shorter or longer than the eight states, elements
// of the wrong class, masks and statuses of any value). Arrays must never
// be read past their end nor grown by reading, and nothing may crash,
// raise a sanitizer report, hang or allocate much; a style read back from
// the button and set again leaves the button's style as it was. A fresh
// machine runs each input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/object/runtime_startup.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"
#include "script/ui/ui_classes.h"
#include "sprite/widgets/sprite_button.h"
#include "testing/fuzz_check.h"

namespace {

using ZerovaGL::ZGLSpriteButton;

constexpr char kSetUp[] =
    "var b = new ButtonSprite(); var s = new ButtonSprite.ButtonStyle();"
    "var i0 = new Image(); i0.createImage(5, 4); var i1 = new Image(); i1.createImage(3, 7);"
    "var ts = new TextSprite.TextStyle(); ts.context.strProhibition = \"ab\";"
    "var ia = new Image[3]; ia[0] = i0; var ca = new int[2]; ca[1] = 0x80FF00FF;"
    "var keep = null;\n";

constexpr std::size_t kRecord = 9;

i32 Read32(const std::uint8_t* p) {
    return static_cast<i32>(static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 |
                            static_cast<u32>(p[2]) << 16 | static_cast<u32>(p[3]) << 24);
}

// A small count or index, so that no input allocates much; past eight on
// purpose.
std::string Small(i32 v) {
    return std::to_string(static_cast<u32>(v) % 12);
}

std::string ImageValue(i32 v) {
    static const char* const kImages[] = {"i0", "i1", "null", "new Image()"};
    return kImages[static_cast<u32>(v) % 4];
}

std::string Operation(std::uint8_t op, i32 a, i32 b) {
    const std::string A = std::to_string(a), B = std::to_string(b);
    switch (op % 12) {
        case 0:
            return "ia = new Image[" + Small(a) + "]; ca = new int[" + Small(b) + "];";
        case 1:
            return "ia[" + Small(a) + "] = " + ImageValue(b) + "; ca[" + Small(b) + "] = " + A +
                   ";";
        case 2:
            return "s.rgbaBackColor[" + Small(a) + "] = " + B + "; s.imgButton[" + Small(b) +
                   "] = " + ImageValue(a) + ";";
        case 3:
            return "s.textStyle[" + Small(a) + "] = new TextSprite.TextStyle(); s.textStyle[" +
                   Small(a) + "].font.nSize = " + std::to_string(static_cast<u32>(b) % 64) +
                   "; s.textStyle[" + Small(a) + "].context.strProhibition = \"" +
                   std::string(static_cast<u32>(b) % 3, 'x') + "\";";
        case 4:
            return "s.maskStatus = " + A + "; s.typeButton = " + B +
                   "; s.flagHitRect = " + (a & 1 ? "true" : "false") +
                   "; s.imgMask = " + ImageValue(b) + ";";
        case 5: {
            static const char* const kArrays[] = {
                "s.imgButton = ia;",   "s.rgbaBackColor = ca;", "s.textStyle = null;",
                "s.imgButton = null;", "s.rgbaBackColor = ia;", "s.textStyle = new int[3];"};
            return kArrays[static_cast<u32>(a) % 6];
        }
        case 6:
            return "b.setButtonStyle(s);";
        case 7:
            return "b.createSimpleImageButton(ia, " + std::string(a & 1 ? "true" : "false") + ", " +
                   ImageValue(b) + ", " + A + ", " + B + ");";
        case 8:
            return "b.createSimpleRectButton(new Size(" + Small(a) + ", " + Small(b) + "), ca, " +
                   A + ", " + B + ");";
        case 9:
            return "b.createSimpleButton(ia, true, " + ImageValue(a) + ", new Size(" + Small(a) +
                   ", 9), " + (b & 1 ? "ts" : "null") + ", ca, ca, " + A +
                   ");"
                   "b.createSimpleTextButton(ts, new Size(" +
                   Small(b) + ", 3), ca, ia, " + B + ");";
        case 10:
            return "b.newButtonImageReference(" + A + "); b.setButtonStatus(" + B +
                   "); keep = b.newButtonImageReference(" + Small(b) + ");";
        default:
            return a & 1 ? "s = b.getButtonStyle();" : "s = new ButtonSprite.ButtonStyle();";
    }
}

// An image the style can hand back: reading a style back gives a shared
// view of each image, and an image with no frames (a new Image never
// created) has nothing to share, so it comes back as null. The button
// holds no view of such an image either, so it shows and hits the same.
bool Shareable(const ZerovaGL::ZGLImageClip& clip) {
    ZerovaGL::ZGLImageObject* image = clip.GetImage();
    return image != nullptr && image->GetFrameCount() > 0;
}

// What a style shows, compared before and after a round trip.
struct Shown {
    i32 type;
    bool hitRect;
    u32 mask;
    bool hasMask;
    bool images[8];
    u32 backs[8];
    u32 sizes[8];
    u32 bodies[8];
    std::u16string prohibitions[8];

    explicit Shown(const ZGLSpriteButton::ButtonStyle& style)
        : type(style.typeButton),
          hitRect(style.flagHitRect),
          mask(style.maskStatus),
          hasMask(Shareable(style.imgMask)) {
        for (int i = 0; i < 8; ++i) {
            images[i] = Shareable(style.imgButton[i]);
            backs[i] = style.rgbaBackColor[i];
            sizes[i] = style.textStyle[i].font.nSize;
            bodies[i] = style.textStyle[i].decoration.rgbaBody;
            const char16_t* list = style.textStyle[i].context.strProhibition;
            prohibitions[i] = list ? list : u"(none)";
        }
    }
    bool operator==(const Shown& o) const {
        bool same =
            type == o.type && hitRect == o.hitRect && mask == o.mask && hasMask == o.hasMask;
        for (int i = 0; i < 8; ++i)
            same = same && images[i] == o.images[i] && backs[i] == o.backs[i] &&
                   sizes[i] == o.sizes[i] && bodies[i] == o.bodies[i] &&
                   prohibitions[i] == o.prohibitions[i];
        return same;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        Pellion::InstallUIClasses();
        return SSystem::InitializeRuntime();
    }();
    nbx_test::Check(ready);
    std::string text = kSetUp;
    for (std::size_t at = 0; at + kRecord <= size && text.size() < 8192; at += kRecord)
        text += Operation(data[at], Read32(data + at + 1), Read32(data + at + 5)) + "\n";

    Pellion::PLVirtualMachine machine;
    machine.Initialize(0x5F);
    Pellion::PLContext* ctx = machine.GetMainContext();
    const auto run = [&](const std::string& script) {
        const std::u16string wide(script.begin(), script.end());
        // The generated text always parses; each line may raise.
        nbx_test::Check(machine.RunScriptText(ctx, SSystem::SString(wide.c_str()),
                                              SSystem::SString(u"fuzz")) != nullptr);
        ctx->ClearException();
    };
    // One line at a time: an exception ends only its own line.
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        run(text.substr(start, end - start));
        start = end + 1;
    }
    Pellion::PLObject* wrapper = machine.FindMember(ctx, u"b");
    auto* button = Pellion::PLNativeObject::NativeAs<ZGLSpriteButton>(wrapper);
    ctx->ReleaseObject(wrapper);
    nbx_test::Check(button != nullptr);
    const Shown before(button->GetButtonStyle());
    // The record read back stays alive while it is compared: its images
    // are the script's.
    run("var back = b.getButtonStyle(); b.setButtonStyle(back);");
    if (!(before == Shown(button->GetButtonStyle())))
        nbx_test::Fail(
            "the style read back and set again changed the button's style; "
            "the script:\n" +
            text);
    // Reading never grows the script's arrays, whatever the mask asks for.
    run("var la = ia.length(); var lc = ca.length();"
        "b.createSimpleButton(ia, false, null, new Size(4, 4), ts, ca, ca, -1, 2);"
        "b.createSimpleImageButton(ia, false, null, 0xFFFF);"
        "b.createSimpleRectButton(new Size(2, 2), ca, 0x7FFFFFFF);"
        "if (ia.length() != la || ca.length() != lc) throw new Exception(\"grown\");"
        "var grown = false;");
    Pellion::PLObject* grown = machine.FindMember(ctx, u"grown");
    if (grown == nullptr)
        nbx_test::Fail("reading the arrays grew them or raised; the script:\n" + text);
    ctx->ReleaseObject(grown);
    machine.Terminate();
    return 0;
}
