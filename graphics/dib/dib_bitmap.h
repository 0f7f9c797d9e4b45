// ZGLImageWin32DIBitmap (Windows): a buffer interface (kind 256) that keeps
// a DIB section of the picture selected into a memory device context, for
// GDI output of the window code. Written rectangles are remembered and
// copied into the DIB when the image object commits (a write unlock, or a
// lookup through zglGetImageDIBitmap).
#pragma once

#include "graphics/dib/dib_layout.h"
#include "pixel/image_buffer_interface.h"

namespace ZerovaGL {

class ZGLImageObject;

class ZGLImageWin32DIBitmap : public ZGLImageBufferInterface {
    NBX_DECLARE_CLASS()

public:
    ZGLImageWin32DIBitmap() : ZGLImageBufferInterface(kInterfaceDIBitmap) {}
    // Selects the previous bitmap back, deletes the DIB section and the DC.
    ~ZGLImageWin32DIBitmap() override;

    [[nodiscard]] NBXError NotifyModified(ZGLImageBuffer* record, const Rect* rect) override;
    // Creates the DC and the DIB on first use, then copies (or converts)
    // what was written. Always 0; a DIB that could not be made has no
    // pixels and the copies do nothing.
    [[nodiscard]] NBXError CommitBuffer(ZGLImageBuffer* record) override;
    // Copies what was written in the DIB back into the record.
    [[nodiscard]] NBXError ReadBackBuffer(ZGLImageBuffer* record, u32 flags) override;
    bool IsReleasedOnReformat(ZGLImageBuffer*) override { return true; }

    // For GDI output: the memory DC (HDC), the DIB (HBITMAP) and the record
    // that describes the DIB memory.
    void* GetDeviceContext() const { return deviceContext; }
    void* GetBitmap() const { return bitmap; }
    const ZGLImageBuffer& GetRecord() const { return record_; }
    const ZGLDIBDirtyRegion& GetDirtyRegion() const { return dirty; }

private:
    // Creates the DIB for the record's size and depth.
    void CreateSection(ZGLImageBuffer* record);
    // Copies `rect` from one record into the other at the same place.
    static void Transfer(ZGLImageBuffer* to, ZGLImageBuffer* from, const Rect& rect);

    ZGLDIBDirtyRegion dirty;
    void* deviceContext = nullptr;   // HDC
    void* bitmap = nullptr;          // HBITMAP
    void* previousBitmap = nullptr;  // HGDIOBJ
    ZGLDIBLayout layout;
    u8* bits = nullptr;
    ZGLImageBuffer record_;
};

}  // namespace ZerovaGL

// The image's DIB interface, brought up to date (attached on first use),
// or null for a null image.
ZerovaGL::ZGLImageWin32DIBitmap* zglGetImageDIBitmap(ZerovaGL::ZGLImageObject* image);
