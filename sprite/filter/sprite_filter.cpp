// The filter base and the transparency drawer.
#include "sprite/filter/sprite_filter.h"

#include "sprite/core/sprite_math.h"
#include "sprite/core/sprite_stream.h"

// A filter is a drawer that turns two incoming integers into param1 and param2 through its own
// affine matrix. The base leaves pictures and ticks alone and reports itself inactive, but
// supplies storage, copying and a reusable work image for derived filters. The transparency drawer
// reads param1 as an extra fade on top of the one in the paint parameter.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteFilter, ZerovaGL::ZGLSpriteDrawer);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteFilterTransparencyDrawer, ZerovaGL::ZGLSpriteFilter);

namespace ZerovaGL {

ZGLSpriteFilter::~ZGLSpriteFilter() = default;

// The work image is not copied, so each duplicate creates its own buffer when it needs one.
void ZGLSpriteFilter::CopyFilterTo(ZGLSpriteFilter* copy) const {
    copy->parameterAffine = parameterAffine;
    copy->param1 = param1;
    copy->param2 = param2;
}

ZGLObject* ZGLSpriteFilter::Duplicate() {
    auto* copy = new ZGLSpriteFilter;
    if (copy)
        CopyFilterTo(copy);
    return copy;
}

int ZGLSpriteFilter::WriteObject(SSystem::SFileInterface* stream) {
    sprite_stream::Writer w(stream);
    const ZGLAffine& a = parameterAffine;
    // The matrix is stored column by column, and ReadObject relies on exactly this order.
    for (float value : {a.a11, a.a21, a.a12, a.a22, a.a13, a.a23})
        w.F32(value);
    w.I32(param1);
    w.I32(param2);
    return w.Result();
}

int ZGLSpriteFilter::ReadObject(SSystem::SFileInterface* stream) {
    sprite_stream::Reader r(stream);
    ZGLAffine a;
    a.a11 = r.F32();
    a.a21 = r.F32();
    a.a12 = r.F32();
    a.a22 = r.F32();
    a.a13 = r.F32();
    a.a23 = r.F32();
    const i32 p = r.I32();
    const i32 q = r.I32();
    // Nothing is assigned until all eight values have been read, so a failure leaves the filter
    // unchanged.
    if (!r.Ok())
        return 1;
    parameterAffine = a;
    param1 = p;
    param2 = q;
    return 0;
}

bool ZGLSpriteFilter::IsActive() {
    return false;
}

// The filter owns the image, and a call with another size rebuilds its buffer, so earlier contents
// are lost. A reused image is not cleared and may still show the last picture. Null means that no
// buffer could be made.
ZGLImageObject* ZGLSpriteFilter::GetWorkImage(const ZGLImageBufferInfo& info) {
    if (!workImage) {
        workImage.reset(new ZGLImage);
        if (!workImage)
            return nullptr;
    }
    const ZGLImageObject::Size size = workImage->GetImageSize();
    if (size.width == info.width && size.height == info.height && size.width > 0)
        return workImage.get();
    ZGLImageBufferInfo wanted;
    wanted.format = info.format;
    wanted.depth = info.depth;
    wanted.width = info.width;
    wanted.height = info.height;
    if (workImage->CreateBuffer(&wanted, 0, 1, 0) != NBX_SUCCESS)
        return nullptr;
    return workImage.get();
}

void ZGLSpriteFilter::Apply(ZGLPaintContextInterface*, ZGLImageObject*) {}

void ZGLSpriteFilter::SetParameters(i32 p, i32 q) {
    const ZGLAffine& a = parameterAffine;
    // With a11 = 0.5, a12 = 0 and a13 = 10, p = 100 gives a param1 of 60. The factors are widened
    // to double so that large integers keep their precision.
    param1 = zglSpriteRoundToEven(p * static_cast<double>(a.a11) + q * static_cast<double>(a.a12) +
                                  a.a13);
    param2 = zglSpriteRoundToEven(p * static_cast<double>(a.a21) + q * static_cast<double>(a.a22) +
                                  a.a23);
}

void ZGLSpriteFilter::OnTimer(ZGLSprite*, u32) {}

ZGLObject* ZGLSpriteFilterTransparencyDrawer::Duplicate() {
    auto* copy = new ZGLSpriteFilterTransparencyDrawer;
    if (copy)
        CopyFilterTo(copy);
    return copy;
}

void ZGLSpriteFilterTransparencyDrawer::Draw(ZGLPaintContextInterface* context,
                                             const ZGLPaintParameter* param,
                                             ZGLImageObject* image) {
    if (!image || !param)
        return;
    const i32 t = param1;
    // Fully faded, so drawing is skipped.
    if (t > 255)
        return;
    ZGLPaintParameter faded = *param;
    // The remaining opacities are multiplied: 128 here and 128 in the parameter leave 64 of 256, a
    // transparency of 192. 64-bit factors keep the product from overflowing.
    if (t > 0)
        faded.nTransparency =
            256 - static_cast<i32>((256 - i64{t}) * (256 - i64{param->nTransparency}) / 256);
    ZGLSpriteDrawer::Draw(context, &faded, image);
}

}  // namespace ZerovaGL
