// Pixel addressing and shape checks shared by the image operations.
#pragma once

#include <algorithm>
#include <cstring>

#include "base/system/processor.h"
#include "raster/e3d_device.h"

namespace e3d_image {

// Turns pixel coordinates into byte addresses and moves pixels through 32-bit words, with no
// bounds checks of its own. Coordinates must therefore be kept inside Width and Height, which give
// zero for negative sizes, and the pixels must be known to be present, which Usable tests.
inline u8* Row(const E3DImageDescriptor* image, i64 y) {
    return image->pixels + y * image->pitch;
}

inline u8* At(const E3DImageDescriptor* image, i64 x, i64 y) {
    return Row(image, y) + x * (image->depth / 8);
}

// Copying bytes puts no alignment demand on p. Bytes beyond the count stay zero, so a 24-bit pixel
// loads with an alpha of 0.
inline u32 Load(const u8* p, u32 bytes) {
    u32 v = 0;
    std::memcpy(&v, p, bytes);
    return v;
}

inline void Store(u8* p, u32 v, u32 bytes) {
    std::memcpy(p, &v, bytes);
}

inline bool SameSize(const E3DImageDescriptor* a, const E3DImageDescriptor* b) {
    return a->width == b->width && a->height == b->height;
}

inline bool Depth24Or32(const E3DImageDescriptor* image) {
    return image->depth == 24 || image->depth == 32;
}

// Width and height that can be walked (negative sizes walk nothing).
inline i64 Width(const E3DImageDescriptor* image) {
    return std::max(image->width, 0);
}
inline i64 Height(const E3DImageDescriptor* image) {
    return std::max(image->height, 0);
}

inline bool Usable(const E3DImageDescriptor* image) {
    return image != nullptr && image->pixels != nullptr;
}

inline bool HasFeature(u32 bit) {
    return (vksGetEnabledProcessorType() & bit) != 0;
}

inline u32 Channel(u32 v, int k) {
    return (v >> (8 * k)) & 0xFF;
}

}  // namespace e3d_image
