// The shading-off filter: a cheap software blur on a quarter-size copy.
#include "sprite/filter/sprite_filter_shading_off.h"

#include <algorithm>
#include <cmath>

#include "pixel/gaussian_blur.h"
#include "raster/paint/paint_context_interface.h"
#include "raster/paint/paint_flags.h"
#include "sprite/core/sprite_stream.h"

// Softens a sprite's image by halving it twice, blurring the small copy and stretching that back
// over the original. Apply does this work on the off-screen pixels and may lay a tint over them;
// Draw only paints the result, faded when the filter is active. The reduced images and the blur's
// work image are kept between calls, to be reused while their sizes match. The fade computation is
// a free function because the mesh warp filter uses it too.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteFilterShadingOff, ZerovaGL::ZGLSpriteFilter);

namespace ZerovaGL {

namespace {

// How far the software blur reaches on the quarter image, in pixels.
constexpr unsigned kBlurRadius = 8;

}  // namespace

bool zglFilterFadeTransparency(i32 param2, i32 transparency, i32* out) {
    // Without a fade the sprite's own transparency passes through unchecked, even above 255.
    if (param2 <= 0) {
        *out = transparency;
        return true;
    }
    // On false the output is not written. Otherwise, with param2 64 and transparency 128, 192 x
    // 128 / 256 = 96 is left visible and the result is 160. The 64-bit product keeps large
    // negative transparencies from overflowing.
    if (param2 > 255 || transparency > 255)
        return false;
    *out = 256 - static_cast<i32>((256 - i64{param2}) * (256 - i64{transparency}) / 256);
    return true;
}

ZGLSpriteFilterShadingOff::~ZGLSpriteFilterShadingOff() = default;

ZGLObject* ZGLSpriteFilterShadingOff::Duplicate() {
    auto* copy = new ZGLSpriteFilterShadingOff;
    if (!copy)
        return nullptr;
    // The reduced images and the work image are left out; the copy's Apply makes its own.
    CopyFilterTo(copy);
    copy->strengthScale = strengthScale;
    copy->active = active;
    copy->argbOverlay = argbOverlay;
    return copy;
}

int ZGLSpriteFilterShadingOff::WriteObject(SSystem::SFileInterface* stream) {
    if (const int result = ZGLSpriteFilter::WriteObject(stream); result != 0)
        return result;
    sprite_stream::Writer w(stream);
    w.U32(strengthScale);
    w.U32(argbOverlay);
    w.U32(active ? 1 : 0);
    return w.Result();
}

int ZGLSpriteFilterShadingOff::ReadObject(SSystem::SFileInterface* stream) {
    if (const int result = ZGLSpriteFilter::ReadObject(stream); result != 0)
        return result;
    sprite_stream::Reader r(stream);
    const u32 scale = r.U32();
    const u32 overlay = r.U32();
    const u32 activeWord = r.U32();
    if (!r.Ok())
        return 1;
    // Fields are set only after all three words were read, so a short stream leaves them
    // unchanged. Only bit 0 of the last word counts.
    strengthScale = scale;
    argbOverlay = overlay;
    active = static_cast<u8>(activeWord & 1);
    return 0;
}

void ZGLSpriteFilterShadingOff::Draw(ZGLPaintContextInterface* context,
                                     const ZGLPaintParameter* param, ZGLImageObject* image) {
    if (!param)
        return;
    ZGLPaintParameter faded = *param;
    if (active && !zglFilterFadeTransparency(param2, param->nTransparency, &faded.nTransparency))
        return;
    ZGLSpriteDrawer::Draw(context, &faded, image);
}

ZGLImageObject* ZGLSpriteFilterShadingOff::GetReducedImage(u32 level) const {
    return level < reducedImages.size() ? reducedImages[level].get() : nullptr;
}

ZGLImage* ZGLSpriteFilterShadingOff::ReducedImage(u32 level, const ZGLImageBufferInfo& source,
                                                  i32 width, i32 height) {
    // Growing the vector moves the owning pointers, not the images, so the half level that Apply
    // still holds stays valid when the quarter level is added.
    if (reducedImages.size() <= level)
        reducedImages.resize(level + 1);
    std::unique_ptr<ZGLImage>& slot = reducedImages[level];
    if (slot) {
        const ZGLImageObject::Size size = slot->GetImageSize();
        if (size.width == width && size.height == height)
            return slot.get();
    }
    slot.reset(new ZGLImage);
    if (!slot)
        return nullptr;
    ZGLImageBufferInfo wanted;
    wanted.format = source.format;
    wanted.depth = source.depth;
    wanted.width = width;
    wanted.height = height;
    // A level that cannot be made stays without pixels; the routines after
    // it refuse it.
    NBX_IGNORE_STATUS(slot->CreateBuffer(&wanted, 0, 1, 0),
                      "a level without pixels is refused by the blur");
    return slot.get();
}

void ZGLSpriteFilterShadingOff::Apply(ZGLPaintContextInterface* context, ZGLImageObject* image) {
    if (param1 <= 0 || !image || !context)
        return;
    // With the default scale of 32, param1 must reach 8 before s is 256 and anything happens;
    // below that the image gets neither blur nor tint.
    const u32 s = static_cast<u32>(param1) * strengthScale;
    if (s < 256)
        return;
    const double r = s / 256.0;

    // Two halvings: the image to the half level, the half to the quarter.
    ZGLImageObject* source = image;
    ZGLImage* quarter = nullptr;
    for (u32 level = 0; level < 2; ++level) {
        ZGLImageBufferInfo info;
        if (source->GetImageInfo(&info) != NBX_SUCCESS)
            return;
        // Halves are rounded up, so no size drops to zero: a width of 101 becomes 51, then 26.
        ZGLImage* reduced = ReducedImage(level, info, (info.width + 1) / 2, (info.height + 1) / 2);
        if (!reduced)
            return;
        ZGLLockedImageBuffer from(source, ZGLImageObject::lockRead);
        ZGLLockedImageBuffer to(reduced, ZGLImageObject::lockWrite);
        if (from.Get() && to.Get())
            NBX_IGNORE_STATUS(zglEnlargeHalfImageBuffer(to.Get(), from.Get()),
                              "pictures of an unsuitable depth are left unchanged");
        source = reduced;
        quarter = reduced;
    }
    const ZGLImageObject::Size small = quarter->GetImageSize();
    const ZGLImageObject::Size work = blurWork.GetImageSize();
    if (work.width != small.width || work.height != small.height) {
        ZGLImageBufferInfo wanted;
        wanted.format = formatARGB;
        wanted.depth = 32;
        wanted.width = small.width;
        wanted.height = small.height;
        NBX_IGNORE_STATUS(blurWork.CreateBuffer(&wanted, 0, 1, 0),
                          "the blur refuses a work image without pixels");
    }
    // The deviation stays at 2 until r passes 8, and in that range the transparency below sets the
    // strength instead: r = 1 gives 224, r = 4 gives 128 and r = 8 gives 0. The ranges thus meet
    // without a jump; beyond, r = 12.5 gives a deviation of 3.125.
    const float deviation = std::max(static_cast<float>(r * 0.25), 2.0f);
    {
        ZGLLockedImageBuffer pixels(quarter, ZGLImageObject::lockReadWrite);
        ZGLLockedImageBuffer scratch(&blurWork, ZGLImageObject::lockReadWrite);
        if (pixels.Get() && scratch.Get())
            NBX_IGNORE_STATUS(
                zglGaussianBlur(pixels.Get(), pixels.Get(), deviation, scratch.Get(), kBlurRadius),
                "pictures of an unsuitable depth are left unchanged");
    }

    if (context->AttachTargetImage(image, nullptr, nullptr) != NBX_SUCCESS)
        return;
    const ZGLImageObject::Size full = image->GetImageSize();
    // The scale divides by size minus one, so a quarter image one pixel wide or high is not drawn.
    // That is the case for images up to 4 pixels in either direction, which stay sharp but can
    // still be tinted.
    if (small.width > 1 && small.height > 1) {
        // First and last pixels map onto each other: 101 pixels over 26 give 100 / 25 = 4, and
        // pixel 25 lands on 100.
        const ZGLAffine stretch = {
            static_cast<float>(full.width - 1) / static_cast<float>(small.width - 1),   0, 0,
            static_cast<float>(full.height - 1) / static_cast<float>(small.height - 1), 0, 0};
        ZGLPaintParameter p;
        p.nFlags = static_cast<u32>(paintFunctionMove);
        p.pAffine = &stretch;
        // Weak blurs fade in over the sharp image.
        if (deviation <= 2.0f)
            p.nTransparency = static_cast<i32>(std::lround(256.0 - r * 32.0));
        NBX_IGNORE_STATUS(context->DrawImage(&p, quarter, nullptr),
                          "a picture the context cannot draw leaves the image sharp");
    }
    if (argbOverlay != 0) {
        // Scales all four channels by k / 256, two at a time: a byte times at most 256 fits its
        // 16-bit lane, so neighbours do not mix. With k = 128, 0x80402010 becomes 0x40201008.
        const u32 k = std::min<u32>(static_cast<u32>(param2), 256);
        const u32 redBlue = ((argbOverlay & 0x00FF00FF) * k >> 8) & 0x00FF00FF;
        const u32 alphaGreen = (((argbOverlay >> 8) & 0x00FF00FF) * k) & 0xFF00FF00;
        NBX_IGNORE_STATUS(
            context->FillRectangle(0, 0, full.width, full.height, redBlue | alphaGreen, 0, 0),
            "an attached target is filled");
    }
    // From the attach to here there is no early return, so the target is released on every path.
    NBX_IGNORE_STATUS(context->DetachTargetImage(), "the target attached above");
}

}  // namespace ZerovaGL
