// ZGLSpriteFrame: a static frame (a window border or a panel) composed
// from nine skin pieces, four corners, four edges and a centre pane, into
// one picture that it shows as its image. Edges and the pane repeat in
// steps of the pane's size, so the composed frame is never larger than
// asked for.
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

class ZGLImage;
class ZGLSkinManager;

class ZGLSpriteFrame : public ZGLSprite {
    NBX_DECLARE_CLASS()

public:
    struct FrameLayout {
        enum Piece : int {
            upperLeft,
            upper,
            upperRight,
            left,
            pane,
            right,
            underLeft,
            under,
            underRight,
            pieceCount,
        };
        // The attribute of a style's "image" element that fills each piece.
        static const char16_t* const kAttributes[pieceCount];

        ZGLImageClip pieces[pieceCount];
    };

    ZGLSpriteFrame() = default;
    ~ZGLSpriteFrame() override;

    ZGLObject* Duplicate() override;

    void SetFrameLayout(const FrameLayout& layout);
    const FrameLayout& GetFrameLayout() const { return layout; }
    // Stores the size asked for and recomposes.
    void SetFrameSize(i32 width, i32 height);
    i32 GetFrameWidth() const { return requestedWidth; }
    i32 GetFrameHeight() const { return requestedHeight; }
    void RecomposeFrame();
    // The pane area inside the composed picture; all zero without one.
    Rect GetInnerRect() const { return inner; }
    ZGLImage* GetComposedImage() const { return composed.get(); }

    // The nine pieces from the first "image" child of a style element.
    static void ReadFrameLayout(ZGLSkinManager* skin, FrameLayout* layout,
                                const SSystem::SXMLDocument* element);

private:
    std::unique_ptr<ZGLImage> composed;
    SSystem::SSmartReference<ZGLImageObject> references[FrameLayout::pieceCount];
    FrameLayout layout;
    i32 requestedWidth = 0;
    i32 requestedHeight = 0;
    Rect inner;
};

}  // namespace ZerovaGL
