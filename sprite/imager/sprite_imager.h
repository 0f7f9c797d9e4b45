// The sprite's imager, which supplies its images over time, with its one
// concrete class ZGLSpriteAnimator (a multi-frame image stepped through in
// time with a loop count and range), and the sprite's off-screen buffer
// (ZGLSprite::Buffer): its image, an optional left-eye image, an optional
// depth buffer and the software render context that draws into them.
#pragma once

#include <memory>
#include <vector>

#include "graphics/object/image_holder.h"
#include "graphics/object/zgl_object.h"
#include "runtime/string/string.h"
#include "sprite/core/sprite.h"

namespace ZerovaGL {

class S3DRenderContext;

class ZGLSprite::Imager : public ZGLObject {
    NBX_DECLARE_CLASS()

public:
    // Puts the imager's images on the sprite.
    virtual void Attach(ZGLSprite* sprite);
    virtual void OnTimer(ZGLSprite* sprite, u32 elapsed);
};

class ZGLSpriteAnimator : public ZGLSprite::Imager {
    NBX_DECLARE_CLASS()

public:
    ZGLSpriteAnimator() = default;
    ~ZGLSpriteAnimator() override;

    ZGLObject* Duplicate() override;
    // The file name, then i32 loopCount, loopStart, loopEnd, u32
    // msecPeriod, msecAccumulated and i32 position.
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;
    void Attach(ZGLSprite* sprite) override;
    void OnTimer(ZGLSprite* sprite, u32 elapsed) override;

    // 0, or 1 with the animator unchanged when the file does not load.
    [[nodiscard]] int LoadImage(const char16_t* path);
    // Views of the image over the clip (null: all); null stops the
    // animator and drops its images.
    void AttachImage(ZGLImageObject* source, const Rect* clip);
    // Shows the frame of sequence position p on both images.
    void SetPosition(i32 p);

    ZGLImageObject* GetImage() const { return image.get(); }
    ZGLImageObject* GetLeftImage() const { return leftImage.get(); }
    const SSystem::SString& GetFileName() const { return fileName; }

    i32 loopCount = -1;
    i32 loopStart = 0;
    i32 loopEnd = -1;
    u32 msecPeriod = 0;
    u32 msecAccumulated = 0;
    i32 position = 0;

private:
    // The sequence table of the image and the counters as after loading.
    void TakeSequence();

    SSystem::SString fileName;
    std::unique_ptr<ZGLImageObject> image;
    std::unique_ptr<ZGLImageObject> leftImage;
    std::vector<i32> sequence;
};

class ZGLSprite::Buffer : public ZGLObject {
    NBX_DECLARE_CLASS()

public:
    // Buffer sizes read from a stream beyond this fail the read, and so do
    // images of more than kMaxStoredPixels (each of the up to three images
    // is zero-filled at once: 256 MiB at 32 bits).
    static constexpr u32 kMaxStoredSize = 16384;
    static constexpr u64 kMaxStoredPixels = u64{16384} * 4096;
    static constexpr u32 kStoredSize = 28;

    Buffer();
    ~Buffer() override;

    ZGLObject* Duplicate() override;
    // u32 bits (hasLeftImage, hasZBuffer, clearBeforePaint), argbClear,
    // creationFlags, then the image's format, depth, width and height.
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;

    // 0, or 1 when the image cannot be made; a refused left image or depth
    // buffer only leaves its flag clear.
    [[nodiscard]] int Create(i32 width, i32 height, u32 format, u32 depth, u32 flags, bool zBuffer,
                             bool stereo);

    // The context that paints into the images (null when it could not be
    // made).
    S3DRenderContext* GetRenderContext() const { return renderContext.get(); }
    ZGLImage* GetImage() { return &image; }
    ZGLImage* GetLeftImage() { return &leftImage; }
    ZGLImage* GetZBuffer() { return &zBuffer; }
    bool IsStereo() const { return hasLeftImage != 0; }

    u8 hasLeftImage = 0;
    u8 hasZBuffer = 0;
    u8 clearBeforePaint = 1;
    u32 argbClear = 0;
    u32 creationFlags = 0;

private:
    std::unique_ptr<S3DRenderContext> renderContext;
    ZGLImage image;
    ZGLImage leftImage;
    ZGLImage zBuffer;
};

}  // namespace ZerovaGL
