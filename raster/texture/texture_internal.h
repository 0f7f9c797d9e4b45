// What the texture routines share: the hidden words in front of a header,
// the wrap masks, and the DIB sections of the platform.
#pragma once

#include "raster/e3d_device.h"

namespace e3d_detail {

inline E3DTextureHidden* HiddenOf(E3DTexture* texture) {
    return reinterpret_cast<E3DTextureHidden*>(reinterpret_cast<u8*>(texture) -
                                               sizeof(E3DTextureHidden));
}

// 2^k - 1 for the largest power of two 2^k not above (size + 1) | 1.
u32 WrapMask(i32 size);

// Rebuilds the row table from pixels and pitch.
void BuildRowTable(E3DTexture* texture);

// A DIB section of `lineWidth` pixels per line (a whole number of 16-byte
// lines), `lines` lines bottom-up, selected into a new memory DC.
struct TextureDIB {
    void* dc = nullptr;
    void* bitmap = nullptr;
    u8* bits = nullptr;
};
[[nodiscard]] bool CreateTextureDIB(i32 lineWidth, i32 lines, u32 depth, u32 imageBytes,
                                    TextureDIB* out);
void SetTextureDIBPalette(void* dc, const u32* palette, u32 entries);
void DeleteTextureDIB(void* dc, void* bitmap);

}  // namespace e3d_detail
