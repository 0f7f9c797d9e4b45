// The Sprite class on IDs, paths, indexes, rectangles, parameter records,
// vertex buffers and tree changes a script chooses: each input is a list
// of operations (one byte) with two 32-bit little-endian numbers and four
// path characters, run as script text against a small sprite tree. Paths,
// child indexes, structure sizes and vertex counts must never lead outside
// what is there: no crash, no sanitizer report, no hang, no huge
// allocation. A fresh machine runs each input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/object/runtime_startup.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"
#include "script/ui/ui_classes.h"
#include "testing/fuzz_check.h"

namespace {

constexpr char kSetUp[] =
    "var n = new Sprite[4]; for (int i = 0; i < 4; i++) n[i] = new Sprite();"
    "n[0].setID(\"a\"); n[1].setID(\"b\"); n[2].setID(\"a\"); n[3].setID(\"\");"
    "n[0].addChild(n[1]); n[1].addChild(n[2]); n[0].addChild(n[3]);"
    "var img = new Image(); img.createImage(6, 4);"
    "var p = new Sprite.Parameter();\n";

constexpr std::size_t kRecord = 13;

i32 Read32(const std::uint8_t* p) {
    return static_cast<i32>(static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 |
                            static_cast<u32>(p[2]) << 16 | static_cast<u32>(p[3]) << 24);
}

// Four bytes as a script literal of an ID path over a small alphabet, so
// that paths meet the tree's IDs often.
std::string Path(const std::uint8_t* p) {
    static const char* const kParts[] = {"a", "b", "\\\\", "", "x", "\\\\\\\\", "a\\\\b", "c"};
    std::string text = "\"";
    for (int i = 0; i < 4; ++i)
        text += kParts[p[i] % 8];
    return text + "\"";
}

std::string Node(i32 v) {
    return "n[" + std::to_string(static_cast<u32>(v) % 4) + "]";
}

// A small element count, so that no input allocates much.
std::string Small(i32 v) {
    return std::to_string(static_cast<u32>(v) % 24);
}

std::string Operation(std::uint8_t op, i32 a, i32 b, const std::string& path) {
    const std::string A = std::to_string(a), B = std::to_string(b);
    switch (op % 12) {
        case 0:
            return "n[0].isSpriteVisible(" + path + "); n[0].setSpriteTransparency(" + path + ", " +
                   A + "); n[0].getSpriteRectangle(" + path + "); n[0].getItemAs(" + path +
                   "); n[0].getSpriteText(" + path + "); n[0].changeSpritePriority(" + path + ", " +
                   B + ");";
        case 1:
            return "var c = " + Node(b) + ".getChildAt(" + A + "); if (c != null) c.getID();" +
                   Node(a) + ".getParent();";
        case 2:
            return "p.pVertices = new Vector2D(" + Small(a) + "); p.nFlags = " + B +
                   "; p.xyCross = " + A + "; " + Node(b) + ".setParameter(p); p = " + Node(a) +
                   ".getParameter();";
        case 3:
            return Node(a) + ".setClickableRect(new Rect(new Uint8Pointer(" + Small(b) + ")));" +
                   Node(b) + ".getClickableRect();";
        case 4:
            return Node(a) + ".addChild(" + Node(b) + ");";
        case 5:
            return Node(b) + ".detachChild(" + Node(a) + "); " + Node(a) + ".detachAllChildren();";
        case 6:
            return Node(a) + ".createBuffer(" + std::to_string(static_cast<u32>(a) % 33) + ", " +
                   std::to_string(static_cast<u32>(b) % 33) + "); " + Node(b) +
                   ".getRectangle(); " + Node(b) + ".getHitSpriteAt(" + A + ", " + B + ");" +
                   Node(a) + ".releaseBuffer();";
        case 7:
            return Node(a) + ".setActionLinearTo(" + std::to_string(static_cast<u32>(a) % 3 * 10) +
                   ", " + B + ", new Vector2D(" + A + ", 1), null, 0.5, 2); " + Node(b) +
                   ".flushAction();";
        case 8:
            return Node(a) + ".regulateCenter(" + A + ", " + B + ", -" + B + ");" + Node(b) +
                   ".attachAnimation(img); " + Node(b) + ".beginAnimation(" + A + ", " + B + ", " +
                   A + ");";
        case 9:
            return Node(a) + ".invokeCommands(\"<\" + " + path + " + \"/>\");";
        case 10:
            return Node(a) + " = new Sprite();";
        default:
            return Node(a) + ".setID(" + path + "); " + Node(b) + ".modifyUIFlag(" + A + ", " + B +
                   ");";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        Pellion::InstallUIClasses();
        return SSystem::InitializeRuntime();
    }();
    nbx_test::Check(ready);
    std::string text = kSetUp;
    for (std::size_t at = 0; at + kRecord <= size && text.size() < 8192; at += kRecord)
        text +=
            "try { " +
            Operation(data[at], Read32(data + at + 1), Read32(data + at + 5), Path(data + at + 9)) +
            " } catch (e) { }\n";
    const std::u16string wide(text.begin(), text.end());
    // A fresh machine for every input, so that a crash replays alone.
    Pellion::PLVirtualMachine machine;
    machine.Initialize(0x7F);
    Pellion::PLContext* ctx = machine.GetMainContext();
    // The generated text always parses.
    nbx_test::Check(machine.RunScriptText(ctx, SSystem::SString(wide.c_str()),
                                          SSystem::SString(u"fuzz")) != nullptr);
    // Every operation catches what it raises: an exception left over means
    // the set-up failed and nothing was tried.
    nbx_test::Check(!ctx->HasPendingException());
    machine.Terminate();
    return 0;
}
