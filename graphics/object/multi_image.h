// ZGLMultiImage: frames (each a record holding one reference), a frame
// sequence and a duration; the inherited buffer is the selected frame.
#pragma once

#include "graphics/object/smart_image.h"
#include "runtime/memory/array.h"

namespace ZerovaGL {

class ZGLMultiImage : public ZGLSmartImage {
    NBX_DECLARE_CLASS()

public:
    ZGLMultiImage() = default;
    // Shares the source's frames (or, with a rectangle, or a side of
    // side-by-side frames, views of them), its sequence and duration, and
    // selects its selected frame with `side`.
    ZGLMultiImage(ZGLMultiImage& source, const Rect* rect, int side);
    ~ZGLMultiImage() override;

    int GetFrameCount() override { return static_cast<int>(frames.GetLength()); }
    int GetSequenceLength() override { return static_cast<int>(sequence.GetLength()); }
    int GetSequenceTable(i32* dst, int count) override;
    u64 GetTotalTime() override { return totalTime; }
    int FrameFromMilliSec(u64 milliseconds) override;
    [[nodiscard]] NBXError SelectFrame(int frame, int side) override;
    int GetSelectedFrame(int* side) override;
    [[nodiscard]] NBXError ReadFrameBuffer(const ZGLImageBufferInfo* info, void* pixels, int frame,
                                           int side) override;
    ZGLImageObject* NewReference(const Rect* rect, int frame, int side) override;
    [[nodiscard]] NBXError NormalizeToTexture(u32 flags) override;
    [[nodiscard]] NBXError NormalizeToMipmapTexture(u32 flags) override;
    [[nodiscard]] NBXError NormalizeToRenderTarget(u32 flags) override;
    [[nodiscard]] NBXError CreateBuffer(const ZGLImageBufferInfo* info, u32 flags, int frames,
                                        u64 duration) override;
    void ReleaseBuffer() override;
    void SetSequenceTable(const i32* src, int count) override;
    void SetAnimationDuration(i32 milliseconds) override;
    [[nodiscard]] NBXError NormalizeFormat(u32 format, u32 depth, u32 flags, int maxWidth,
                                           int maxHeight) override;
    ZGLImageObject* NewAnimationReference(Rect* rects, int count) override;
    ZGLImageObject* GetRootImage(Rect* out, int frame) override;

    // Frame i's record (borrowed), or null.
    ZGLImageBuffer* GetFrame(int index) const;
    // Lets go of this image's frames and shares the source's instead, as
    // the view constructor does.
    void ViewFramesOf(ZGLMultiImage& source, const Rect* rect, int side);

    // Largest frame count CreateBuffer accepts.
    static constexpr int kMaxFrames = 65536;

private:
    // Replaces frame i (its interfaces of this object dropped, its
    // reference released) with `record` (one reference taken over).
    void ReplaceFrame(u32 index, ZGLImageBuffer* record);
    void ReleaseFrames();
    // Re-selects the selected frame (after the frames changed).
    void Reselect();
    // Stacks count frames of `info` in one root, `flags` its creation flags.
    [[nodiscard]] NBXError CreateStacked(const ZGLImageBufferInfo& info, u32 flags, int count,
                                         bool faces);
    [[nodiscard]] NBXError PackFrames(u32 format, u32 depth, int maxWidth, int maxHeight);

    SSystem::SPointerArray<ZGLImageBuffer> frames;
    SSystem::SArray<i32> sequence;
    u64 totalTime = 0;
    int selectedFrame = -1;
    int selectedSide = -1;
};

}  // namespace ZerovaGL
