// The names of the built-in classes that creation by name finds before the
// registry.
#include "graphics/object/object_class_table.h"

namespace ZerovaGL {

namespace {

// A name's position here is also its factory's position in `factories`. Order is by UTF-16 unit,
// and ':' (0x3A) comes before the letters, so ZGLSprite::Action stands ahead of ZGLSpriteAction. A
// new name goes in at its sorted place, and kSize grows with it.
constexpr const char16_t* kNames[] = {
    u"ZerovaGL::S3DScene::AngleBezier",
    u"ZerovaGL::S3DScene::Animation",
    u"ZerovaGL::S3DScene::ColorBezier",
    u"ZerovaGL::S3DScene::MoveBezier",
    u"ZerovaGL::S3DScene::RotationBezier",
    u"ZerovaGL::S3DScene::TransparencyBezier",
    u"ZerovaGL::UI::ZGLJoyStick",
    u"ZerovaGL::ZGLObject",
    u"ZerovaGL::ZGLResourceManager",
    u"ZerovaGL::ZGLSkinManager",
    u"ZerovaGL::ZGLSprite",
    u"ZerovaGL::ZGLSprite::Action",
    u"ZerovaGL::ZGLSprite::Buffer",
    u"ZerovaGL::ZGLSprite::Imager",
    u"ZerovaGL::ZGLSpriteAction",
    u"ZerovaGL::ZGLSpriteAnimator",
    u"ZerovaGL::ZGLSpriteButton",
    u"ZerovaGL::ZGLSpriteDrawer",
    u"ZerovaGL::ZGLSpriteEdit",
    u"ZerovaGL::ZGLSpriteFilter",
    u"ZerovaGL::ZGLSpriteFilterBlendAlpha",
    u"ZerovaGL::ZGLSpriteFilterMeshWarp",
    u"ZerovaGL::ZGLSpriteFilterMeshWarp::Effector",
    u"ZerovaGL::ZGLSpriteFilterTone",
    u"ZerovaGL::ZGLSpriteFilterTransparencyDrawer",
    u"ZerovaGL::ZGLSpriteFormed",
    u"ZerovaGL::ZGLSpriteFrame",
    u"ZerovaGL::ZGLSpriteKeyListener",
    u"ZerovaGL::ZGLSpriteMessage",
    u"ZerovaGL::ZGLSpriteMouseListener",
    u"ZerovaGL::ZGLSpriteMouseScroller",
    u"ZerovaGL::ZGLSpriteMouseScrollerListener",
    u"ZerovaGL::ZGLSpriteMouseStateListener",
    u"ZerovaGL::ZGLSpriteMovie",
    u"ZerovaGL::ZGLSpriteProgressBar",
    u"ZerovaGL::ZGLSpriteRectangle",
    u"ZerovaGL::ZGLSpriteRectangle::ZGLRectDrawer",
    u"ZerovaGL::ZGLSpriteScrollBar",
    u"ZerovaGL::ZGLSpriteText",
    u"ZerovaGL::ZGLSpriteTimer",
    u"ZerovaGL::ZGLSpriteWindowKeyInterface",
    u"ZerovaGL::ZGLSpriteWindowMouseInterface",
    u"ZerovaGL::ZGLSpriteWindowPaintInterface",
    u"ZerovaGL::ZGLVirtualInput",
    u"ZerovaGL::ZGLVirtualInput::PollingTimer",
    u"ZerovaGL::ZGLWindowSprite",
};
// The array takes its length from the list, while kSize is written by hand in the header; this
// keeps the two equal.
static_assert(sizeof kNames / sizeof kNames[0] == ZGLObjectClassTable::kSize,
              "the class table holds the built-in classes");

// Runs at compile time. Equal neighbours fail as well, so a name cannot be listed twice.
constexpr bool IsOrdered() {
    for (u32 i = 1; i < ZGLObjectClassTable::kSize; ++i) {
        if (zglCompareClassNames(kNames[i - 1], kNames[i]) >= 0)
            return false;
    }
    return true;
}
static_assert(IsOrdered(), "the class table is searched by halving, so it stays sorted");

// Bound by the start-up calls before other threads exist; read only after.
ZGLObjectFactory factories[ZGLObjectClassTable::kSize] = {};

}  // namespace

const char16_t* ZGLObjectClassTable::GetName(u32 index) {
    return index < kSize ? kNames[index] : nullptr;
}

// Halves the range from lo up to but not including hi. For ZerovaGL::ZGLSprite the probes are 23,
// 11, 5, 8 and then 10, where it is found.
int ZGLObjectClassTable::Find(const char16_t* name) {
    if (!name)
        return -1;
    u32 lo = 0;
    u32 hi = kSize;
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        const int order = zglCompareClassNames(kNames[mid], name);
        if (order == 0)
            return static_cast<int>(mid);
        if (order < 0) {
            lo = mid + 1;
        } else {
            // hi is exclusive, so setting it to mid already rules mid out.
            hi = mid;
        }
    }
    return -1;
}

// A -1 from Find may be passed straight in: as a u32 it is 4294967295, which fails the range test
// and gives null.
ZGLObjectFactory ZGLObjectClassTable::GetFactory(u32 index) {
    return index < kSize ? factories[index] : nullptr;
}

// Binding a name again replaces its earlier factory; an unknown name changes nothing.
bool ZGLObjectClassTable::Bind(const char16_t* name, ZGLObjectFactory factory) {
    const int index = Find(name);
    if (index < 0)
        return false;
    factories[index] = factory;
    return true;
}

}  // namespace ZerovaGL
