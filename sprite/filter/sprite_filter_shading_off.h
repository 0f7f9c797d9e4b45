// ZGLSpriteFilterShadingOff: blurs the sprite's off-screen image in place,
// like an out-of-focus layer, and may tint it; when active it also fades the
// sprite as it draws it. param1 sets the blur strength, param2 the tint and
// the fade. The blur runs on a quarter-size copy that is stretched back.
#pragma once

#include <memory>
#include <vector>

#include "graphics/object/image_holder.h"
#include "sprite/filter/sprite_filter.h"

namespace ZerovaGL {

class ZGLSpriteFilterShadingOff : public ZGLSpriteFilter {
    NBX_DECLARE_CLASS()

public:
    ZGLSpriteFilterShadingOff() = default;
    ~ZGLSpriteFilterShadingOff() override;

    // Copies the filter part, strengthScale, active and argbOverlay.
    ZGLObject* Duplicate() override;
    // Then u32 strengthScale, u32 argbOverlay and u32 active.
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;
    // Inactive: the image as it is; active: faded by param2.
    void Draw(ZGLPaintContextInterface* context, const ZGLPaintParameter* param,
              ZGLImageObject* image) override;
    bool IsActive() override { return active != 0; }
    // Blurs the image with a deviation of param1 x strengthScale / 1024
    // (at least 2) on its quarter-size copy, then tints it.
    void Apply(ZGLPaintContextInterface* context, ZGLImageObject* image) override;

    // The reduced copy of a level (0 half, 1 quarter), or null.
    ZGLImageObject* GetReducedImage(u32 level) const;

    u32 strengthScale = 32;
    u8 active = 0;
    u32 argbOverlay = 0;

private:
    // The reduced image of the level in the size, made when missing or of
    // another size; null when it cannot be made.
    ZGLImage* ReducedImage(u32 level, const ZGLImageBufferInfo& source, i32 width, i32 height);

    std::vector<std::unique_ptr<ZGLImage>> reducedImages;
    ZGLImage blurWork;
};

// The transparency of a sprite drawn by a fading filter: param2 > 0 combines
// with the sprite's as independent coverages (256 − (256 − param2)(256 − t)
// / 256); false when either is above 255 (nothing drawn). Shared by the
// filters that fade what they draw.
bool zglFilterFadeTransparency(i32 param2, i32 transparency, i32* out);

}  // namespace ZerovaGL
