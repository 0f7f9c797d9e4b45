// ZGLSpriteDrawer: paints a sprite in place of its plain image, reports the
// rectangle its drawing covers and answers hit tests. Filters are drawers
// too. ZGLSpriteRectangle is the sprite that fills a coloured rectangle
// through its ZGLRectDrawer.
#pragma once

#include "graphics/object/zgl_object.h"
#include "graphics/paint/paint_parameter.h"
#include "pixel/image_buffer.h"
#include "sprite/core/sprite.h"

namespace ZerovaGL {

class ZGLImageObject;
class ZGLPaintContextInterface;

class ZGLSpriteDrawer : public ZGLObject {
    NBX_DECLARE_CLASS()

public:
    ZGLSpriteDrawer() = default;
    ~ZGLSpriteDrawer() override = default;

    ZGLObject* Duplicate() override;

    // Draws the image (when given) with the parameter.
    virtual void Draw(ZGLPaintContextInterface* context, const ZGLPaintParameter* param,
                      ZGLImageObject* image);
    // {0, 0, image width, image height}; false without an image or when its
    // description cannot be read.
    virtual bool GetDrawRect(Rect* out, ZGLImageObject* image);
    // Inside the image and, for pictures with alpha or a colour key, on a
    // pixel that is not transparent.
    virtual bool HitTest(ZGLImageObject* image, double x, double y);
};

class ZGLSpriteRectangle : public ZGLSprite {
    NBX_DECLARE_CLASS()

public:
    // The script structure RectangleSprite.RectStyle.
    struct RectStyle {
        i32 width = 0;
        i32 height = 0;
        u32 argb = 0;
    };

    // Fills a rectangle of the colour at the paint point.
    class ZGLRectDrawer : public ZGLSpriteDrawer {
        NBX_DECLARE_CLASS()

    public:
        void Draw(ZGLPaintContextInterface* context, const ZGLPaintParameter* param,
                  ZGLImageObject* image) override;
        bool GetDrawRect(Rect* out, ZGLImageObject* image) override;
        bool HitTest(ZGLImageObject* image, double x, double y) override;

        u32 argb = 0;
        i32 width = 0;
        i32 height = 0;
    };

    ZGLSpriteRectangle() = default;

    ZGLObject* Duplicate() override;
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;

    void SetRectStyle(const RectStyle& style);
    void SetRectangleSize(i32 width, i32 height);
    void SetRectangleColor(u32 argb);
    const RectStyle& GetRectStyle() const { return rectStyle; }

private:
    // The drawer as a ZGLRectDrawer, made when missing or of another class;
    // null when memory runs out.
    ZGLRectDrawer* EnsureRectDrawer();

    RectStyle rectStyle;
};

}  // namespace ZerovaGL
