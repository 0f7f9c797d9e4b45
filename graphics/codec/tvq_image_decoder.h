// The registry's decoder of the codec library's own pictures ("image/x-tvq",
// extension "tvq"): a media file whose first key frame is decoded into the
// image object.
#pragma once

#include "graphics/codec/image_codec.h"

namespace ZerovaGL {

class ZGLTVQImageDecoder : public ZGLImageDecoderInterface {
    NBX_DECLARE_CLASS()

public:
    bool IsSupportedExtension(const char16_t* extension) override;
    bool IsSupportedMIMEType(const char16_t* mime) override;
    // The picture of the file's image information, from its first "ImageFrm"
    // record (after the "Palette " records before it), top line first.
    [[nodiscard]] NBXError DecodeImage(ZGLImageObject* image, SSystem::SFileInterface* stream,
                                       u32 flags) override;
};

}  // namespace ZerovaGL
