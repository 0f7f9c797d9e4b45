// Without GDI there are no DIB sections: textures keep their pixels in the
// image heap and cannot be drawn into a device context.
#include "raster/texture/texture_internal.h"

namespace e3d_detail {

bool CreateTextureDIB(i32, i32, u32, u32, TextureDIB*) {
    return false;
}

void SetTextureDIBPalette(void*, const u32*, u32) {}

void DeleteTextureDIB(void*, void*) {}

}  // namespace e3d_detail

extern "C" i32 e3dBlitTextureToDC(void*, const E3DTexture*, i32, i32, const E3DSize*,
                                  const ZGLRect*) {
    return 1;
}
