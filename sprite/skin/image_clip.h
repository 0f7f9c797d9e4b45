// ZGLImageClip: an image with an optional clip rectangle, the unit skin
// styles are made of. The clip holds its image through a self-clearing
// reference: once the resource is removed from its manager the clip reads
// null instead of pointing at freed memory, and while a clip names an
// image the manager's clean-up keeps it.
#pragma once

#include "graphics/object/image_object.h"
#include "runtime/object/reference.h"

namespace ZerovaGL {

struct ZGLImageClip {
    SSystem::SSmartReference<ZGLImageObject> image;  // null when empty
    Rect* clip = nullptr;                            // &rect, or null when the whole image is meant
    i32 x = 0;
    i32 y = 0;
    i32 width = 0;
    i32 height = 0;

    ZGLImageClip() = default;
    // Copies point their clip at their own rectangle.
    ZGLImageClip(const ZGLImageClip& other);
    ZGLImageClip& operator=(const ZGLImageClip& other);

    // {image, no clip, 0, 0, 0, 0}.
    void Reset(ZGLImageObject* newImage);
    // Points the clip at the rectangle {x, y, width, height}.
    void SetClipRectangle();
    ZGLImageObject* GetImage() const { return image.Get(); }

private:
    Rect rect;
};

}  // namespace ZerovaGL
