// The alpha blend filter: a wipe driven by an 8-bit mask picture.
#include <algorithm>

#include "graphics/codec/image_filters.h"
#include "sprite/core/sprite_stream.h"
#include "sprite/filter/sprite_filter.h"

// Wipes pixels of a sprite's image through a mask picture loaded by file name. Loading, copying
// and reading leave the mask in maskImage, which owns it, and point maskReference at it; Apply
// looks only at the reference, so without one the image stays as it is. Streams carry the
// coefficient and the mask's name but not its pixels, so reading a filter back loads the picture
// again.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteFilterBlendAlpha, ZerovaGL::ZGLSpriteFilter);

namespace ZerovaGL {

ZGLSpriteFilterBlendAlpha::~ZGLSpriteFilterBlendAlpha() {
    maskReference.Detach();
}

ZGLObject* ZGLSpriteFilterBlendAlpha::Duplicate() {
    auto* copy = new ZGLSpriteFilterBlendAlpha;
    if (!copy)
        return nullptr;
    CopyFilterTo(copy);
    copy->maskFileName = maskFileName;
    copy->coefficient = coefficient;
    if (ZGLImageObject* mask = maskReference.Get()) {
        // The copy owns the object returned here and its reference points to that one, so neither
        // filter depends on the other's maskImage.
        copy->maskImage.reset(mask->NewReference(nullptr, -1, 0));
        copy->maskReference.Attach(copy->maskImage.get());
    }
    return copy;
}

int ZGLSpriteFilterBlendAlpha::WriteObject(SSystem::SFileInterface* stream) {
    if (const int result = ZGLSpriteFilter::WriteObject(stream); result != 0)
        return result;
    sprite_stream::Writer w(stream);
    w.U32(coefficient);
    w.String(maskFileName);
    return w.Result();
}

int ZGLSpriteFilterBlendAlpha::ReadObject(SSystem::SFileInterface* stream) {
    if (const int result = ZGLSpriteFilter::ReadObject(stream); result != 0)
        return result;
    sprite_stream::Reader r(stream);
    const u32 readCoefficient = r.U32();
    SSystem::SString name;
    r.String(name);
    if (!r.Ok())
        return 1;
    coefficient = readCoefficient;
    if (name.GetLength() == 0) {
        // A filter stored without a mask reads back without one.
        maskReference.Detach();
        maskImage.reset();
        maskFileName = name;
        return 0;
    }
    return LoadMask(name.GetText());
}

int ZGLSpriteFilterBlendAlpha::LoadMask(const char16_t* path) {
    // The reference must go before reset() deletes the image it points to. On failure the code
    // returns before attaching, so Apply finds no mask.
    maskReference.Detach();
    auto* loaded = new ZGLImage;
    maskImage.reset(loaded);
    if (!loaded || !path || loaded->LoadImageFile(path, nullptr) != NBX_SUCCESS)
        return 1;
    maskFileName = path;
    maskReference.Attach(loaded);
    return 0;
}

void ZGLSpriteFilterBlendAlpha::Apply(ZGLPaintContextInterface*, ZGLImageObject* image) {
    ZGLImageObject* mask = maskReference.Get();
    if (!image || !mask)
        return;
    ZGLLockedImageBuffer destination(image, ZGLImageObject::lockReadWrite);
    ZGLLockedImageBuffer alpha(mask, ZGLImageObject::lockRead);
    if (!destination.Get() || !alpha.Get())
        return;
    // With coefficient 256 the offset runs from 256 at param1 0 to 256 - 257 x 256 = -65536 at
    // param1 256. The product is formed in 64 bits because a large coefficient exceeds 32, then
    // clamped to fit the int argument.
    const i64 offset = 256 - (i64{coefficient} + 1) * param1;
    const i64 held = std::clamp<i64>(offset, -0x7FFFFFFF, 0x7FFFFFFF);
    NBX_IGNORE_STATUS(zglBlendWithAlphaChannel(destination.Get(), alpha.Get(),
                                               static_cast<int>(std::min<u32>(coefficient, 0xFFFF)),
                                               static_cast<int>(held), 0, 0, nullptr),
                      "a picture of another depth is left as it is");
}

}  // namespace ZerovaGL
