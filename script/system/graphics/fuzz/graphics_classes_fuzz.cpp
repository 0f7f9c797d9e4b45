// The image, painting and 3D classes on sizes, counts, rectangles and
// pointers a script chooses: each input is a list of operations (one byte)
// with four 32-bit little-endian numbers each, run as script text against
// images, a paint context, a material and a model. Locks, meshes, polygon
// counts, tone tables, triangle lists and surface attributes must never
// reach outside the memory they are given: no crash, no sanitizer report,
// no hang, no huge allocation (buffer sizes are kept small; counts are
// not). A fresh machine runs each input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/object/runtime_startup.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"
#include "script/system/graphics/image_classes.h"
#include "testing/fuzz_check.h"

namespace {

constexpr char kSetUp[] =
    "var img = new Image(); img.createImage(8, 6);"
    "var src = new Image(); src.createImage(5, 7);"
    "var grey = new Image(); grey.createImage(4, 4, Image.formatGray, 8);"
    "var bi = new Image.BufferInfo();"
    "var pc = new PaintContext(); pc.attachTargetImage(img, null);"
    "var pp = new PaintContext.PaintParam();"
    "var mat = new Material(); var model = new ModelBuffer();";

i32 Read32(const std::uint8_t* p) {
    return static_cast<i32>(static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 |
                            static_cast<u32>(p[2]) << 16 | static_cast<u32>(p[3]) << 24);
}

// An element count for a new buffer: small, so that no input allocates
// much.
std::string Small(i32 v) {
    return std::to_string(static_cast<u32>(v) % 40);
}

// One operation as script text, with the numbers a, b, c, d.
std::string Operation(std::uint8_t op, i32 a, i32 b, i32 c, i32 d) {
    const std::string A = std::to_string(a), B = std::to_string(b), C = std::to_string(c),
                      D = std::to_string(d);
    const std::string rect = "new Rect(" + A + ", " + B + ", " + C + ", " + D + ")";
    switch (op % 12) {
        case 0:
            return "var p = img.lockBuffer(bi, " + std::to_string(a & 3) + ", " + rect +
                   "); if (p != null) { var n = p.length(); if (n > 0) { p[0] = 1; p[n - 1] = 2; }"
                   " } img.unlockBuffer(" +
                   std::to_string(a & 3) + ");";
        case 1:
            return "pc.drawMesh(new Vector2D(" + Small(a) + "), new Vector2D(" + Small(b) + "), " +
                   C + ", " + D + ", pp, src);";
        case 2:
            return "pc.fillPolygon(new Vector2D(" + Small(a) + "), " + B + ", " + C + ");" +
                   "pc.drawBezier(new Vector2D(" + Small(a) + "), " + D + ", " + C + ");" +
                   "pc.drawThinLines(new Vector2D(" + Small(a) + "), " + B + ", " + C + ");";
        case 3:
            return "pp.countVertex = " + B + "; pp.pVertices = new Float32Pointer(" + Small(a) +
                   "); pp.nFlags = " + C + "; pp.ptPaint.x = " + std::to_string(d % 20) +
                   "; pc.drawImage(pp, src, " + rect + ");";
        case 4: {
            static const char* const kOps[] = {"copyImage", "blendImage", "halfBlendImage",
                                               "convertImage"};
            return std::string("img.") + kOps[static_cast<u32>(a) % 4] + "(src, " + B + ", " + C +
                   ", new Rect(" + D + ", " + A + ", " + C + ", " + B + "));" +
                   "img.convertImage(grey, " + C + ", " + D + ");";
        }
        case 5:
            return "img.filterToneTable(new Uint8Pointer(" +
                   std::to_string(static_cast<u32>(a) % 300) +
                   "), null, new Uint8Pointer(256), null, " + rect + ");" +
                   "Image.makeToneFilter(new Uint8Pointer(" +
                   std::to_string(static_cast<u32>(b) % 300) + "), " + C + ", " + D + ");";
        case 6:
            return "model.addIndexedTriangleList(mat, 0, " + A + ", " + B + ", new Vector3D4(" +
                   Small(c) + "), new Vector3D4(" + Small(c) + "), new Vector2D(" + Small(d) +
                   "), null, new Uint32Pointer(" + Small(d) + "));";
        case 7:
            return "mat.setSurfaceAttribute(new SurfaceAttribute(new Uint8Pointer(" +
                   std::to_string(static_cast<u32>(a) % 80) + ")));" +
                   "mat.getBackSurfaceAttribute(new SurfaceAttribute(new Uint8Pointer(" +
                   std::to_string(static_cast<u32>(b) % 80) + ")));";
        case 8:
            return "img.orthogonalRotate(src, " + A +
                   "); img.enlargeHalfImage(src);"
                   "img.blendWithAlphaChannel(grey, " +
                   B + ", " + C + ", " + D + ", " + A + ");";
        case 9:
            return "src.createImage(" + std::to_string(static_cast<u32>(a) % 33) + ", " +
                   std::to_string(static_cast<u32>(b) % 33) + ", " + C + ", " + D + ");";
        case 10:
            return "var r = img.newReference(" + rect + ", " + std::to_string(c % 3) +
                   ");"
                   "if (r != null) r.fillImage(" +
                   D + ");";
        default:
            return "pc.setTransformation(new Affine(), " + A + "); pc.fillRectangle(" + A + ", " +
                   B + ", " + C + ", " + D + ", -1); pc.drawArc(" + A + ", " + B + ", " + C + ", " +
                   D + ", 0, 7, -1); pc.resetTransformation();";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        Pellion::InstallGraphicsClasses();
        return SSystem::InitializeRuntime();
    }();
    nbx_test::Check(ready);
    std::string text = kSetUp;
    for (std::size_t at = 0; at + 17 <= size && text.size() < 8192; at += 17)
        text += Operation(data[at], Read32(data + at + 1), Read32(data + at + 5),
                          Read32(data + at + 9), Read32(data + at + 13)) +
                "\n";
    const std::u16string wide(text.begin(), text.end());
    // A fresh machine for every input, so that a crash replays alone.
    Pellion::PLVirtualMachine machine;
    machine.Initialize(0x7F);
    Pellion::PLContext* ctx = machine.GetMainContext();
    // The generated text always parses.
    nbx_test::Check(machine.RunScriptText(ctx, SSystem::SString(wide.c_str()),
                                          SSystem::SString(u"fuzz")) != nullptr);
    ctx->ClearException();
    machine.Terminate();
    return 0;
}
