// ZGLImage: a thin holder that forwards every operation to another image
// object, making a multi-frame image of its own when a picture is created
// or read while it holds none. Used as a value member (shadow images,
// layers).
#pragma once

#include "graphics/object/image_object.h"

namespace ZerovaGL {

class ZGLImage : public ZGLImageObject {
    NBX_DECLARE_CLASS()

public:
    ZGLImage() = default;
    // Deletes an owned wrapped object.
    ~ZGLImage() override;

    // Wraps an existing object without owning it (an owned one is deleted).
    void AttachImageObject(ZGLImageObject* object);
    // Reads a picture, creating an owned multi-frame image first when
    // nothing is wrapped.
    [[nodiscard]] NBXError ReadImage(SSystem::SFileInterface* stream, const char16_t* mime);

    int GetFrameCount() override;
    int GetSequenceLength() override;
    int GetSequenceTable(i32* dst, int count) override;
    u64 GetTotalTime() override;
    int FrameFromMilliSec(u64 milliseconds) override;
    [[nodiscard]] NBXError SelectFrame(int frame, int side) override;
    int GetSelectedFrame(int* side) override;
    [[nodiscard]] NBXError GetImageInfo(ZGLImageBufferInfo* out) override;
    int GetPaletteTable(u32* dst, int count) override;
    u8* LockBuffer(ZGLImageBufferInfo* out, u32 flags, const Rect* rect) override;
    [[nodiscard]] NBXError FlushBuffer(u32 flags) override;
    [[nodiscard]] NBXError UnlockBuffer(u32 flags) override;
    [[nodiscard]] NBXError ReadFrameBuffer(const ZGLImageBufferInfo* info, void* pixels, int frame,
                                           int side) override;
    ZGLImageObject* NewReference(const Rect* rect, int frame, int side) override;
    [[nodiscard]] NBXError NormalizeToTexture(u32 flags) override;
    [[nodiscard]] NBXError NormalizeToMipmapTexture(u32 flags) override;
    [[nodiscard]] NBXError NormalizeToRenderTarget(u32 flags) override;
    [[nodiscard]] NBXError CreateBuffer(const ZGLImageBufferInfo* info, u32 flags, int frames,
                                        u64 duration) override;
    void ReleaseBuffer() override;
    u32 GetBufferFlags() override;
    int SetPaletteTable(const u32* src, int count) override;
    void SetSequenceTable(const i32* src, int count) override;
    void SetImageOrigin(int x, int y) override;
    void SetAnimationDuration(i32 milliseconds) override;
    [[nodiscard]] NBXError NormalizeFormat(u32 format, u32 depth, u32 flags, int maxWidth,
                                           int maxHeight) override;
    ZGLImageObject* NewAnimationReference(Rect* rects, int count) override;
    ZGLImageObject* GetRootImage(Rect* out, int frame) override;
    ZGLImageBufferInterface* FindBufferInterface(u32 kind, Rect* out, bool thisRecordOnly) override;
    bool AttachBufferInterface(ZGLImageBufferInterface* iface, bool toRoot) override;
    bool DetachBufferInterface(ZGLImageBufferInterface* iface) override;
    [[nodiscard]] NBXError NotifyModified(const Rect* rect) override;
    void FlushImageObject() override;
    [[nodiscard]] NBXError ReadBackBufferInterface(u32 kind) override;
    [[nodiscard]] NBXError NotifyChanged(int parameter) override;
    ZGLImageObject* GetImageObject() override { return wrapped; }

private:
    // Makes an owned multi-frame image when nothing is wrapped; false when
    // it cannot be made.
    bool EnsureWrapped();

    ZGLImageObject* wrapped = nullptr;
    bool ownsWrapped = false;
};

}  // namespace ZerovaGL
