// The heap of image data that textures, devices and image devices share.
#include "raster/e3d_device.h"

extern "C" NBXHeap e3dGetImageHeap() {
    // The base library's image heap: zero-filled blocks behind its own lock,
    // created on first use.
    return vksGetImageGlobalHeap();
}
