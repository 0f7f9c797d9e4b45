// ZGLImageComposition: the layers of a Photoshop document as separate
// images with their position, blend mode, visibility, transparency and
// group structure. It blends nothing itself; scripts place and combine the
// layers.
#pragma once

#include "graphics/object/image_holder.h"
#include "pixel/image_buffer.h"
#include "runtime/file/stream.h"
#include "runtime/memory/array.h"
#include "runtime/object/object.h"
#include "runtime/string/string.h"

namespace ZerovaGL {

// Blend keys: the four characters as a big-endian u32.
inline constexpr u32 blendPass = 0x70617373;         // 'pass'
inline constexpr u32 blendNormal = 0x6E6F726D;       // 'norm'
inline constexpr u32 blendDarken = 0x6461726B;       // 'dark'
inline constexpr u32 blendLighten = 0x6C697465;      // 'lite'
inline constexpr u32 blendHue = 0x68756520;          // 'hue '
inline constexpr u32 blendSat = 0x73617420;          // 'sat '
inline constexpr u32 blendColor = 0x636F6C72;        // 'colr'
inline constexpr u32 blendLuminosity = 0x6C756D20;   // 'lum '
inline constexpr u32 blendMultiply = 0x6D756C20;     // 'mul '
inline constexpr u32 blendDivision = 0x64697620;     // 'div '
inline constexpr u32 blendAddition = 0x6C646467;     // 'lddg'
inline constexpr u32 blendSubtraction = 0x66737562;  // 'fsub'
inline constexpr u32 blendScreen = 0x7363726E;       // 'scrn'
inline constexpr u32 blendDissolve = 0x64697373;     // 'diss'
inline constexpr u32 blendOverlay = 0x6F766572;      // 'over'
inline constexpr u32 blendHardLight = 0x684C6974;    // 'hLit'
inline constexpr u32 blendSoftLight = 0x734C6974;    // 'sLit'
inline constexpr u32 blendDifference = 0x64696666;   // 'diff'

class ZGLImageComposition : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    // A layer: an image object (its picture in a wrapped multi-frame image)
    // with its place in the document.
    class Layer : public ZGLImage {
        NBX_DECLARE_CLASS()

    public:
        Layer() = default;

        // The bounding box, on the canvas and inclusive, of the pixels
        // above `threshold` (alpha for 32 bits, the sum of the colour bytes
        // for 24, the value for 8); false when none is. Other depths give
        // the whole layer.
        bool LayerSizeOf(ZGLRect* out, int threshold);

        u32 GetChildCount() const { return children.GetLength(); }
        Layer* GetChild(u32 index) const { return children.GetAt(index); }

        Layer* parentGroup = nullptr;
        SSystem::SString name;
        i32 kind = 0;
        i32 left = 0;
        i32 top = 0;
        u32 blendMode = blendNormal;
        bool visible = true;
        i32 transparency = 0;
        SSystem::SPointerArray<Layer> children;
    };

    ZGLImageComposition() = default;
    ~ZGLImageComposition() override = default;

    // 0, or 1 when the file cannot be opened or read.
    [[nodiscard]] NBXError LoadPsdFile(const char16_t* path);
    // 0, or 1 at the first failure (the layers read before it stay).
    [[nodiscard]] NBXError ReadPsdFile(SSystem::SFileInterface* stream);

    i32 GetCanvasWidth() const { return canvasWidth; }
    i32 GetCanvasHeight() const { return canvasHeight; }
    // Top-most layer first.
    u32 GetLayerCount() const { return layers.GetLength(); }
    Layer* GetLayer(u32 index) const { return layers.GetAt(index); }
    u32 GetTreeCount() const { return tree.GetLength(); }
    Layer* GetTreeEntry(u32 index) const { return tree.GetAt(index); }

private:
    i32 canvasWidth = 0;
    i32 canvasHeight = 0;
    SSystem::SObjectArray<Layer> layers;
    SSystem::SPointerArray<Layer> tree;
};

}  // namespace ZerovaGL
