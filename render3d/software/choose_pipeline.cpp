// Choosing a job's pixel chain, and the texture it keeps locked.
#include "graphics/object/image_object.h"
#include "render3d/software/pixel_stages.h"

namespace ZerovaGL {

// Any earlier lock is released first, even when the new one fails, so after false the object holds
// no image and an empty description.
bool S3DSoftwareTextureLock::Lock(ZGLImageObject* image) {
    Release();
    if (!image)
        return false;
    ZGLImageBufferInfo info;
    u8* pixels = image->LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
    if (!pixels)
        return false;
    // The stages read 32-bit texels inside width x height only.
    if (info.depth != 32 || info.pitchPixel != 4 || info.width <= 0 || info.height <= 0) {
        (void)image->UnlockBuffer(ZGLImageObject::lockRead);
        return false;
    }
    // Set only once the format checks have passed, because Release unlocks whatever image_ names.
    image_ = image;
    texture_ = {info.format, info.width, info.height, info.pitchLine, pixels};
    return true;
}

void S3DSoftwareTextureLock::Release() {
    if (image_)
        (void)image_->UnlockBuffer(ZGLImageObject::lockRead);
    image_ = nullptr;
    texture_ = {};
}

// On false the pipeline may be partly filled, with a null first stage or writer, and must not be
// drawn with.
bool S3DChoosePipeline(S3DSoftwarePixelPipeline& pipeline, S3DSoftwareTextureLock& lock,
                       const S3DSoftwareJob& job, bool hasDepthBuffer) {
    pipeline = {};
    if (!job.material)
        return false;
    S3DSurfaceAttribute surface;
    job.material->GetSurfaceAttribute(&surface);
    const u64 flags = surface.flagsShading;
    pipeline.materialFlags = flags;
    pipeline.opacity = job.opacity;
    if (flags & texture_mapping) {
        if (!job.textureCoordinates)
            return false;
        const i32 slot = job.material->FindTextureTypeOf(textureMain);
        ZGLImageObject* image = slot >= 0 ? job.material->GetTexture(slot) : nullptr;
        if (!image)
            return false;
        // A texture already locked by the previous job is kept; Lock runs only when the image
        // changes.
        if (lock.Image() != image && !lock.Lock(image))
            return false;
        pipeline.textureDescription = lock.Description();
        pipeline.texture = S3DTextureStageFor(flags);
        pipeline.format = S3DFormatStageFor(pipeline.textureDescription.formatFlags);
        if (job.colours)
            pipeline.colour = S3DColourStage();
    }
    pipeline.first = S3DChainFirstStage();
    // Full opacity skips the scaling, which would turn 255 into 255 * 255 >> 8 = 254. Below 2
    // nothing could show: 255 * 1 >> 8 is 0 in every channel.
    if (job.opacity < 255) {
        if (job.opacity < 2)
            return false;
        pipeline.first = S3DOpacityFirstStage();
    }
    pipeline.writer = S3DWriterFor(flags, hasDepthBuffer);
    return true;
}

}  // namespace ZerovaGL
