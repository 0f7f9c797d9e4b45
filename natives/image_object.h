// ULCZerova2::ULCImageObject ("ZerovaGL::Image"): an engine multi-frame
// image that is also a volatile script object. Pixels cannot go into a
// saved state, so the wrapper records how they came to be (its origin: a
// view of another image, a file loaded by path, a buffer created from a
// description) and makes them again when a saved heap is restored.
//
// The wrapper lends scripts the rows of its current buffer as its memory
// block (base 0): top-down rows start at the first row, so the top-left
// pixel's script address is the wrapper's reference; bottom-up rows start
// at the last row, the lowest address, so the block holds exactly the
// buffer's bytes either way.
//
// State record (the second save entry): the 8-byte volatile interface; u32
// origin kind, u32 recorded frame, u32 recorded side; the creation record
// {u32 flags word, u32 frame count, u64 duration}; then by kind: 1 the view
// record {u32 source handle, i32 frame, i32 side, i32 x, y, w, h}; 2 the
// path and MIME texts and u32 load flags; 3 the ten description words of
// the current buffer.
#pragma once

#include "graphics/object/multi_image.h"
#include "natives/volatile_object.h"
#include "natives/wrapper_class.h"
#include "runtime/string/string.h"

namespace ULCZerova2 {

class ULCImageObject : public ULCVolatileObject, public ZerovaGL::ZGLMultiImage {
    ULC_DECLARE_WRAPPER_CLASS()

public:
    enum Origin : u32 { kNoOrigin = 0, kViewOrigin = 1, kFileOrigin = 2, kCreatedOrigin = 3 };

    // Pixels a restore creates at most (all frames together): a saved
    // heap comes from outside.
    static constexpr u64 kMaxRestoredPixelBytes = u64{1} << 28;

    ULCImageObject() = default;
    // A view of the source's frames (clipped to the rectangle, for the
    // side); the origin is set by the caller.
    ULCImageObject(ULCImageObject& source, const Rect* rect, int side);
    ~ULCImageObject() override = default;

    // Both SObject bases declare the hook; neither acts on it.
    void OnLastReferenceReleased() override {}
    const char16_t* GetScriptClassName() override;
    MemoryBlockInfo* QueryMemoryBlock(MemoryBlockInfo* info) override;

    // ---- the image operations whose effects the origin records ----
    [[nodiscard]] NBXError SelectFrame(int frame, int side) override;
    ZGLImageObject* NewReference(const Rect* rect, int frame, int side) override;
    [[nodiscard]] NBXError NormalizeToTexture(u32 flags) override;
    [[nodiscard]] NBXError NormalizeToMipmapTexture(u32 flags) override;
    // Every frame in 32-bit pixels and power-of-two sizes; 0.
    [[nodiscard]] NBXError NormalizeToRenderTarget(u32 flags) override;
    [[nodiscard]] NBXError CreateBuffer(const ZGLImageBufferInfo* info, u32 flags, int frames,
                                        u64 duration) override;
    void ReleaseBuffer() override;
    ZGLImageObject* NewAnimationReference(Rect* rects, int count) override;

    // Opens the path through the machine and decodes it: the decoder of
    // its extension, then ReadImage. 0, or 1 (no path is recorded) when
    // the file does not open or nothing decodes it.
    [[nodiscard]] virtual NBXError LoadImage(VirtualMachine* opener, const SSystem::SString& path,
                                             const SSystem::SString& mime, u32 flags);
    // The decoder of the MIME type, then every decoder; records no origin.
    [[nodiscard]] virtual NBXError ReadImage(SSystem::SFileInterface* stream,
                                             const SSystem::SString& mime, u32 flags);

    [[nodiscard]] NBXError SaveState(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                     Context* context) override;
    // 1 for a record cut short; pixels that cannot be made again leave the
    // image empty.
    [[nodiscard]] NBXError LoadState(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                     Context* context) override;
    // Re-links a view to its restored source, re-selects a made image's
    // frame.
    [[nodiscard]] NBXError AfterLoad(VirtualMachine* vm, Context* context) override;

    // The host address the memory block starts at and its length (0 when
    // there is none).
    u8* PixelBlock(u32* length);

    u32 originKind = kNoOrigin;
    i32 recordedFrame = -1;
    i32 recordedSide = 0;
    SSystem::SString path;
    SSystem::SString mimeType;
    u32 loadFlags = 0;
    struct ViewRecord {
        u32 source = 0;
        i32 frame = 0;
        i32 side = 0;
        Rect rect;
    } view;
    struct CreationRecord {
        u32 flags = 0;
        u32 frameCount = 0;
        u64 duration = 0;
    } creation;
};

}  // namespace ULCZerova2
