// DIB sections of textures and drawing a texture into a device context.
#include <windows.h>

#include <cstring>

#include "raster/texture/texture_internal.h"

namespace e3d_detail {

// Gives textures pixels that GDI can draw from and copies textures into a device context. A
// section is made together with its own memory DC and stays selected in it, so that the colour
// table can be set and the picture drawn through that DC alone. Drawing takes the short way from
// DC to DC for such textures; for others it describes the heap pixels in a bitmap header and lets
// GDI read them directly.
bool CreateTextureDIB(i32 lineWidth, i32 lines, u32 depth, u32 imageBytes, TextureDIB* out) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = lineWidth;
    header.biHeight = lines;  // bottom-up
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(depth);
    header.biCompression = BI_RGB;
    header.biSizeImage = imageBytes;
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = dc != nullptr ? CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&header),
                                                      DIB_RGB_COLORS, &bits, nullptr, 0)
                                   : nullptr;
    // Whatever was made before the failure is deleted again, and `out` is left unwritten.
    if (dc == nullptr || bitmap == nullptr || bits == nullptr) {
        if (bitmap != nullptr)
            DeleteObject(bitmap);
        if (dc != nullptr)
            DeleteDC(dc);
        return false;
    }
    SelectObject(dc, bitmap);
    out->dc = dc;
    out->bitmap = bitmap;
    out->bits = static_cast<u8*>(bits);
    return true;
}

void SetTextureDIBPalette(void* dc, const u32* palette, u32 entries) {
    // The table belongs to the bitmap selected in the DC, so this works only after
    // CreateTextureDIB has selected the section.
    SetDIBColorTable(static_cast<HDC>(dc), 0, entries, reinterpret_cast<const RGBQUAD*>(palette));
}

void DeleteTextureDIB(void* dc, void* bitmap) {
    // The DC goes first: GDI does not delete a bitmap that is still selected into a DC.
    if (dc != nullptr)
        DeleteDC(static_cast<HDC>(dc));
    if (bitmap != nullptr)
        DeleteObject(static_cast<HBITMAP>(bitmap));
}

}  // namespace e3d_detail

extern "C" i32 e3dBlitTextureToDC(void* dc, const E3DTexture* texture, i32 x, i32 y,
                                  const E3DSize* size, const ZGLRect* source) {
    if (texture == nullptr || texture->pixels == nullptr || texture->depth == 0)
        return 1;
    Rect rect{0, 0, texture->width, texture->height};
    if (source != nullptr) {
        rect = {source->left, source->top, source->right - source->left + 1,
                source->bottom - source->top + 1};
    }
    // An empty rectangle leaves nothing to draw and counts as success.
    if (rect.w <= 0 || rect.h <= 0)
        return 0;
    const int width = size != nullptr ? size->w : rect.w;
    const int height = size != nullptr ? size->h : rect.h;
    HDC target = static_cast<HDC>(dc);
    if ((texture->textureFlags & kE3DTextureDIB) != 0) {
        // Scaling is used only when the wanted size differs from the source rectangle.
        const BOOL drawn =
            size != nullptr && (size->w != rect.w || size->h != rect.h)
                ? StretchBlt(target, x, y, width, height, static_cast<HDC>(texture->dc), rect.x,
                             rect.y, rect.w, rect.h, SRCCOPY)
                : BitBlt(target, x, y, rect.w, rect.h, static_cast<HDC>(texture->dc), rect.x,
                         rect.y, SRCCOPY);
        return drawn ? 0 : 1;
    }
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info{};
    // The width given to GDI is the whole pitch in pixels, so that its line length matches the
    // rows: pitch 32 at 24 bits gives 10 pixels, or 30 bytes, which GDI pads to 32.
    const i32 pitch = texture->pitch < 0 ? -texture->pitch : texture->pitch;
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = static_cast<LONG>(static_cast<i64>(pitch) * 8 / texture->depth);
    info.header.biHeight = texture->height;  // bottom-up
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(texture->depth);
    info.header.biCompression = BI_RGB;
    info.header.biSizeImage = static_cast<DWORD>(static_cast<i64>(pitch) * texture->height);
    if (texture->palette != nullptr) {
        const u32 entries = texture->paletteEntries < 256 ? texture->paletteEntries : 256;
        std::memcpy(info.colours, texture->palette, entries * 4u);
        info.header.biClrUsed = entries;
    }
    // GDI reads bottom-up lines from the lowest row address.
    const u8* bits =
        texture->pitch < 0
            ? texture->pixels + static_cast<std::ptrdiff_t>(texture->pitch) * (texture->height - 1)
            : texture->pixels;
    // The source row is counted from the bottom: with height 100, y 10 and h 20 it is 70.
    const int result = StretchDIBits(
        target, x, y, width, height, rect.x, texture->height - rect.y - rect.h, rect.w, rect.h,
        bits, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
    return result == static_cast<int>(GDI_ERROR) ? 1 : 0;
}
