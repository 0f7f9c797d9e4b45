// ZGLImageObject: the reference-counted handle through which sprites,
// paint and render contexts and scripts use pictures. It hides whether the
// picture is one buffer or frames of an animation, hands out locked pixel
// pointers (a write unlock tells the attached copies what changed and has
// them commit at once), re-formats buffers for textures, and loads and
// saves pictures through the codec registry.
//
// Results: 0 success, non-zero failure; frame arguments are frame indices
// and side arguments stereo sides (-1, 0, 1). Objects returned by the New*
// operations belong to the caller; GetRootImage's result is borrowed.
#pragma once

#include "base/types.h"
#include "pixel/image_buffer.h"
#include "runtime/file/stream.h"
#include "runtime/object/object.h"

namespace ZerovaGL {

class ZGLImageBufferInterface;

class ZGLImageObject : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    // Lock flags.
    static constexpr u32 lockRead = 1;
    static constexpr u32 lockWrite = 2;
    static constexpr u32 lockReadWrite = 3;
    // Buffer flags.
    static constexpr u32 bufferOnMemory = 0;
    static constexpr u32 bufferNoWritable = 1;
    static constexpr u32 bufferNoReadable = 2;
    static constexpr u32 bufferNonPowerOf2 = 8;
    static constexpr u32 bufferForTexture = 16;
    static constexpr u32 bufferForMipmapTexture = 32;
    static constexpr u32 bufferForRenderTarget = 64;
    static constexpr u32 bufferCubeFaces = 0x80;
    static constexpr u32 bufferOnDeviceOnly = 256;
    static constexpr u32 bufferFrameStrip = 0x1000;

    ZGLImageObject() = default;
    ~ZGLImageObject() override = default;

    virtual int GetFrameCount() = 0;
    virtual int GetSequenceLength() = 0;
    virtual int GetSequenceTable(i32* dst, int count) = 0;
    virtual u64 GetTotalTime() = 0;
    virtual int FrameFromMilliSec(u64 milliseconds) = 0;
    [[nodiscard]] virtual NBXError SelectFrame(int frame, int side) = 0;
    virtual int GetSelectedFrame(int* side) = 0;
    [[nodiscard]] virtual NBXError GetImageInfo(ZGLImageBufferInfo* out) = 0;
    virtual int GetPaletteTable(u32* dst, int count) = 0;
    // The first pixel of the locked rectangle (null: everything) or null;
    // `out` receives the locked size and the pitches of the memory.
    virtual u8* LockBuffer(ZGLImageBufferInfo* out, u32 flags, const Rect* rect) = 0;
    [[nodiscard]] virtual NBXError FlushBuffer(u32 flags) = 0;
    [[nodiscard]] virtual NBXError UnlockBuffer(u32 flags) = 0;
    [[nodiscard]] virtual NBXError ReadFrameBuffer(const ZGLImageBufferInfo* info, void* pixels,
                                                   int frame, int side) = 0;
    virtual ZGLImageObject* NewReference(const Rect* rect, int frame, int side) = 0;
    [[nodiscard]] virtual NBXError NormalizeToTexture(u32 flags) = 0;
    [[nodiscard]] virtual NBXError NormalizeToMipmapTexture(u32 flags) = 0;
    [[nodiscard]] virtual NBXError NormalizeToRenderTarget(u32 flags) = 0;
    [[nodiscard]] virtual NBXError CreateBuffer(const ZGLImageBufferInfo* info, u32 flags,
                                                int frames, u64 duration) = 0;
    virtual void ReleaseBuffer() = 0;
    virtual u32 GetBufferFlags() = 0;
    virtual int SetPaletteTable(const u32* src, int count) = 0;
    virtual void SetSequenceTable(const i32* src, int count) = 0;
    virtual void SetImageOrigin(int x, int y) = 0;
    virtual void SetAnimationDuration(i32 milliseconds) = 0;
    [[nodiscard]] virtual NBXError NormalizeFormat(u32 format, u32 depth, u32 flags, int maxWidth,
                                                   int maxHeight) = 0;
    virtual ZGLImageObject* NewAnimationReference(Rect* rects, int count) = 0;
    virtual ZGLImageObject* GetRootImage(Rect* out, int frame) = 0;
    virtual ZGLImageBufferInterface* FindBufferInterface(u32 kind, Rect* out,
                                                         bool thisRecordOnly) = 0;
    virtual bool AttachBufferInterface(ZGLImageBufferInterface* iface, bool toRoot) = 0;
    virtual bool DetachBufferInterface(ZGLImageBufferInterface* iface) = 0;
    [[nodiscard]] virtual NBXError NotifyModified(const Rect* rect) = 0;
    virtual void FlushImageObject() = 0;
    [[nodiscard]] virtual NBXError ReadBackBufferInterface(u32 kind) = 0;
    [[nodiscard]] virtual NBXError NotifyChanged(int parameter) = 0;
    virtual ZGLImageObject* GetImageObject() = 0;

    // ---- helpers over the operations above ----
    struct Size {
        i32 width;
        i32 height;
    };
    Size GetImageSize();
    i32 GetImageWidth() { return GetImageSize().width; }
    i32 GetImageHeight() { return GetImageSize().height; }
    [[nodiscard]] NBXError CreateImage(i32 width, i32 height, u32 format, u32 depth,
                                       u32 bufferFlags, int frames, u64 duration);
    // Copies a buffer (and its palette) into this picture at (0, 0).
    [[nodiscard]] NBXError CopyImageBuffer(const ZGLImageBuffer* src);
    // Copies / blends another image object's picture into this one.
    [[nodiscard]] NBXError CopyImage(ZGLImageObject* src);
    [[nodiscard]] NBXError BlendImage(ZGLImageObject* src, int x, int y, const Rect* srcClip);

    // Loading tries the decoder of the path's extension, then the one of
    // `mime`, then every decoder; 1 when the file does not open or nothing
    // decodes it.
    [[nodiscard]] NBXError LoadImageFile(const char16_t* path, const char16_t* mime);
    [[nodiscard]] NBXError ReadImage(SSystem::SFileInterface* stream, const char16_t* mime);
    // 1 when the file cannot be created, else the encoder's result (1
    // without an encoder for the type).
    [[nodiscard]] NBXError SaveImageFile(const char16_t* path, const char16_t* mime, int quality);
};

// Unlocks an image object (when there is one) with the given flags at the
// end of a scope.
class ZGLImageLockHolder {
public:
    ZGLImageLockHolder(ZGLImageObject* image, u32 flags) : image_(image), flags_(flags) {}
    ~ZGLImageLockHolder() {
        if (image_)
            (void)image_->UnlockBuffer(flags_);
    }
    ZGLImageLockHolder(const ZGLImageLockHolder&) = delete;
    ZGLImageLockHolder& operator=(const ZGLImageLockHolder&) = delete;

private:
    ZGLImageObject* image_;
    u32 flags_;
};

// A whole image object locked for the pixel routines: a buffer record over
// the locked pixels, unlocked at the end of the scope.
class ZGLLockedImageBuffer {
public:
    ZGLLockedImageBuffer(ZGLImageObject* image, u32 flags) : image_(image), flags_(flags) {
        ZGLImageBufferInfo info;
        u8* pixels = image ? image->LockBuffer(&info, flags, nullptr) : nullptr;
        if (pixels) {
            record_.InitFromInfo(info);
            record_.pixels = pixels;
        }
    }
    ~ZGLLockedImageBuffer() {
        if (record_.pixels)
            (void)image_->UnlockBuffer(flags_);
    }
    ZGLLockedImageBuffer(const ZGLLockedImageBuffer&) = delete;
    ZGLLockedImageBuffer& operator=(const ZGLLockedImageBuffer&) = delete;

    // The record, or null when the image has no pixels to lock.
    ZGLImageBuffer* Get() { return record_.pixels ? &record_ : nullptr; }

private:
    ZGLImageObject* image_;
    u32 flags_;
    ZGLImageBuffer record_;
};

// Creation flags of a record for the buffer flags of CreateBuffer, and the
// buffer flags a record reports.
u32 zglCreationFlagsFromBufferFlags(u32 bufferFlags);
u32 zglBufferFlagsOfRecord(const ZGLImageBuffer* record);

}  // namespace ZerovaGL
