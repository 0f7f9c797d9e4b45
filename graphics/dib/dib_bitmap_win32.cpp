/*
 * Keeps a GDI copy of a picture in step with the picture's own buffer. Notifications only grow the
 * dirty region; the commit makes the device context and DIB section when needed, refreshes the
 * colour table and copies the region into the DIB, and the read-back copies it the other way. Both
 * directions take from the same region, so whichever runs first leaves it clean. GdiFlush comes
 * before the copies because GDI may still have batched drawing pending on the section's memory.
 */
#include <windows.h>

#include <cstring>

#include "graphics/dib/dib_bitmap.h"
#include "graphics/object/image_object.h"
#include "pixel/pixel_convert.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLImageWin32DIBitmap, ZerovaGL::ZGLImageBufferInterface);

namespace ZerovaGL {

namespace {

// A BITMAPINFOHEADER followed by room for the full colour table (or the
// three bit-field masks).
struct DIBInfo {
    BITMAPINFOHEADER header;
    u32 colours[256];
};

}  // namespace

ZGLImageWin32DIBitmap::~ZGLImageWin32DIBitmap() {
    HDC dc = static_cast<HDC>(deviceContext);
    // GDI does not delete a bitmap properly while it is selected into a device context, so the
    // previous one goes back in first.
    if (dc && previousBitmap)
        SelectObject(dc, static_cast<HGDIOBJ>(previousBitmap));
    if (bitmap)
        DeleteObject(static_cast<HGDIOBJ>(bitmap));
    if (dc)
        DeleteDC(dc);
}

NBXError ZGLImageWin32DIBitmap::NotifyModified(ZGLImageBuffer*, const Rect* rect) {
    dirty.Notify(rect);
    return NBX_SUCCESS;
}

// When the layout or the section cannot be made, bitmap and bits stay null and the next commit
// tries again.
void ZGLImageWin32DIBitmap::CreateSection(ZGLImageBuffer* record) {
    if (!zglMakeDIBLayout(record->format, record->depth, record->width, record->height, &layout))
        return;
    DIBInfo info = {};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = layout.width;
    info.header.biHeight = layout.height;  // positive: bottom-up
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(layout.depth);
    info.header.biCompression = layout.compression == 3 ? BI_BITFIELDS : BI_RGB;
    // With BI_BITFIELDS, GDI expects the three masks directly after the header, in the place where
    // the colour table starts otherwise.
    if (layout.compression == 3)
        std::memcpy(info.colours, layout.masks, sizeof layout.masks);
    if (layout.colourCount) {
        zglMakeDIBColourTable(record, info.colours);
        info.header.biClrUsed = layout.colourCount;
    }
    void* memory = nullptr;
    HBITMAP section =
        CreateDIBSection(static_cast<HDC>(deviceContext), reinterpret_cast<BITMAPINFO*>(&info),
                         DIB_RGB_COLORS, &memory, nullptr, 0);
    // The section owns the memory that bits points to, so bits is valid only until the bitmap is
    // deleted.
    if (section && memory) {
        bitmap = section;
        bits = static_cast<u8*>(memory);
        previousBitmap = SelectObject(static_cast<HDC>(deviceContext), section);
        zglInitDIBRecord(&record_, record->format, layout, bits);
    } else if (section) {
        DeleteObject(section);
    }
}

// The rectangle serves as source clip and its corner as destination, so the pixels keep their
// place. A formatBGR picture takes the converting branch, because its DIB record is formatRGB.
void ZGLImageWin32DIBitmap::Transfer(ZGLImageBuffer* to, ZGLImageBuffer* from, const Rect& rect) {
    if (to->format == from->format && to->depth == from->depth)
        (void)zglCopyImageBuffer(to, from, rect.x, rect.y, &rect);
    else
        (void)zglConvertImageBuffer(to, from, rect.x, rect.y, &rect);
}

NBXError ZGLImageWin32DIBitmap::CommitBuffer(ZGLImageBuffer* record) {
    if (!record)
        return NBX_SUCCESS;
    if (!deviceContext)
        deviceContext = CreateCompatibleDC(nullptr);
    if (!bitmap && deviceContext) {
        CreateSection(record);
        GdiFlush();
    }
    if (bits && layout.colourCount) {
        // The picture's palette may have changed since the last commit.
        u32 table[256];
        zglMakeDIBColourTable(record, table);
        // SetDIBColorTable changes the DIB section selected in the device context, so it relies on
        // CreateSection having selected it.
        SetDIBColorTable(static_cast<HDC>(deviceContext), 0, 256,
                         reinterpret_cast<const RGBQUAD*>(table));
    }
    Rect rect;
    // The region is cut to the DIB's size once there is one, and to the picture's size before
    // that.
    if (dirty.Take(record_.width > 0 ? record_.width : record->width,
                   record_.height > 0 ? record_.height : record->height, &rect) &&
        bits) {
        GdiFlush();
        Transfer(&record_, record, rect);
    }
    return NBX_SUCCESS;
}

NBXError ZGLImageWin32DIBitmap::ReadBackBuffer(ZGLImageBuffer* record, u32) {
    if (!bits || !record)
        return NBX_SUCCESS;
    Rect rect;
    if (dirty.Take(record_.width, record_.height, &rect)) {
        GdiFlush();
        Transfer(record, &record_, rect);
    }
    return NBX_SUCCESS;
}

}  // namespace ZerovaGL

ZerovaGL::ZGLImageWin32DIBitmap* zglGetImageDIBitmap(ZerovaGL::ZGLImageObject* image) {
    using ZerovaGL::ZGLImageWin32DIBitmap;
    if (!image)
        return nullptr;
    Rect rect;
    auto* found = nbxCast<ZGLImageWin32DIBitmap>(
        image->FindBufferInterface(ZerovaGL::kInterfaceDIBitmap, &rect, true));
    if (found)
        return found;
    auto* made = new ZGLImageWin32DIBitmap();
    if (!made)
        return nullptr;
    // A refused object is still owned here and is deleted; after a successful attach it is left to
    // the image.
    if (!image->AttachBufferInterface(made, false)) {
        delete made;
        return nullptr;
    }
    // The second lookup commits the new object. Its region starts out all dirty, so the whole
    // picture is copied.
    return nbxCast<ZGLImageWin32DIBitmap>(
        image->FindBufferInterface(ZerovaGL::kInterfaceDIBitmap, &rect, true));
}
