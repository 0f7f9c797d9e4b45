// ZGLSmartImage: an image object over one buffer record, with the lock
// protocol every image object uses.
#pragma once

#include "graphics/object/image_object.h"
#include "runtime/memory/array.h"

namespace ZerovaGL {

class ZGLSmartImage : public ZGLImageObject {
    NBX_DECLARE_CLASS()

public:
    ZGLSmartImage() = default;
    // Takes over one reference of the record (may be null).
    explicit ZGLSmartImage(ZGLImageBuffer* buffer);
    // A record used without holding a reference (the object that stands for
    // a root, which lives as long as the root).
    ZGLSmartImage(ZGLImageBuffer* buffer, bool ownsBuffer);
    ~ZGLSmartImage() override;

    // Releases an owned buffer and takes over the new one.
    void AttachBuffer(ZGLImageBuffer* buffer);
    // A new object over the record, taking over its reference; null (the
    // reference released) for a null record or when memory runs out.
    static ZGLSmartImage* NewOver(ZGLImageBuffer* record);
    ZGLImageBuffer* GetBuffer() const { return buffer; }

    int GetFrameCount() override { return 0; }
    int GetSequenceLength() override { return 0; }
    int GetSequenceTable(i32*, int) override { return 0; }
    u64 GetTotalTime() override { return 0; }
    int FrameFromMilliSec(u64) override { return 0; }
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
    void SetSequenceTable(const i32*, int) override {}
    void SetImageOrigin(int x, int y) override;
    void SetAnimationDuration(i32) override {}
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
    ZGLImageObject* GetImageObject() override { return this; }

    int GetLockCount() const;

protected:
    // Makes `record` (one reference taken over, may be null) the buffer,
    // letting go of the previous one.
    void ReplaceBuffer(ZGLImageBuffer* record);
    // The rectangle of `record` within its root, and whether it is a root.
    static Rect RectInRoot(ZGLImageBuffer* record, bool* isRoot);
    // Drops the interfaces that belong to this object, then the reference.
    void LetGo(ZGLImageBuffer* record);

    ZGLImageBuffer* buffer = nullptr;
    bool ownsBuffer = false;
    i32 lockCount = 0;  // atomic
    Rect modifiedRect;
    // One pixel-block reference per outstanding lock, most recent last.
    SSystem::SArray<u8*> lockedBlocks;
};

namespace zgl_detail {

// Re-formats one record: a new root of `format` and `depth` (0: keep) with
// the pixels converted, then (flag 0x02) limited to maxWidth x maxHeight as
// a view (flag 0x04: the bottom part). `*out` receives a new record with
// one reference, or null when nothing changes. 1 when a record cannot be
// made.
[[nodiscard]] NBXError ReformatImageBuffer(ZGLImageBuffer* record, u32 format, u32 depth, u32 flags,
                                           int maxWidth, int maxHeight, ZGLImageBuffer** out);
// The image object that stands for a root record (borrowed; made on first
// use and kept with the root).
ZGLImageObject* RootImageOf(ZGLImageBuffer* root);

}  // namespace zgl_detail

}  // namespace ZerovaGL
