// ZGLSpriteProgressBar: a position within a range shown as a bar picture
// revealed in proportion over a frame picture, both composed from three
// skin pieces (leading cap, repeated middle, trailing cap) along the bar.
// It does not react to input.
#pragma once

#include <memory>

#include "graphics/object/image_holder.h"
#include "runtime/object/reference.h"
#include "sprite/core/sprite.h"
#include "sprite/skin/image_clip.h"

namespace SSystem {
class SXMLDocument;
}

namespace ZerovaGL {

class ZGLSkinManager;

// A strip of a leading cap, `count` middle pieces and a trailing cap laid
// along an axis; null when it cannot be composed.
std::unique_ptr<ZGLImage> zglComposeStrip(const ZGLImageClip (&pieces)[3], i64 count,
                                          bool vertical);

class ZGLSpriteProgressBar : public ZGLSprite {
    NBX_DECLARE_CLASS()

public:
    static constexpr i32 orientationHorizontal = 0;
    static constexpr i32 orientationVertical = 1;

    struct BarLayout {
        i32 orientation = orientationHorizontal;
        i32 barX = 0;
        i32 barY = 0;
        ZGLImageClip framePieces[3];  // "left", "way", "right"
        ZGLImageClip barPieces[3];
    };

    ZGLSpriteProgressBar() = default;
    ~ZGLSpriteProgressBar() override;

    ZGLObject* Duplicate() override;
    void PaintImage(ZGLPaintContextInterface* context, const ZGLPaintParameter* param,
                    ZGLImageObject* image) override;
    bool GetRectangle(ZGLRect* out) override;
    i32 GetScrollPos(i32 direction) override;
    // Held in [0, range].
    void SetScrollPos(i32 position, i32 direction) override;
    i32 GetScrollRange(i32 direction) override;
    void SetScrollRange(i32 range, i32 direction) override;
    // "bar": "pos" and "range" stored as given.
    int InvokeCommand(SSystem::SXMLDocument* command) override;

    void SetBarLayout(const BarLayout& layout);
    const BarLayout& GetBarLayout() const { return layout; }
    // The extent along the bar (width, then height) and a rebuild.
    void SetBarLength(i32 width, i32 height);
    void RebuildBarImages();
    ZGLImage* GetFrameImage() const { return frameImage.get(); }
    ZGLImage* GetBarImage() const { return barImage.get(); }
    // The part of the bar picture shown now {x, y, w, h} in the picture;
    // false when nothing of it shows.
    bool GetRevealedPart(Rect* out);

    static void ReadBarLayout(ZGLSkinManager* skin, BarLayout* layout,
                              const SSystem::SXMLDocument* element);

private:
    std::unique_ptr<ZGLImage> frameImage;
    std::unique_ptr<ZGLImage> barImage;
    SSystem::SSmartReference<ZGLImageObject> references[6];
    BarLayout layout;
    i32 length[2] = {0, 0};
    i32 range = 256;
    i32 position = 0;
};

}  // namespace ZerovaGL
