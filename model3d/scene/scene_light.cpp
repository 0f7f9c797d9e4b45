// Lights and cameras: their defaults and stored forms.
#include "model3d/scene/scene_light.h"

#include <algorithm>

#include "base/byte_order.h"
#include "runtime/file/stream.h"

// Gives lights their default parameters and stores lights and cameras after the item's part.
// Writing stops at the first block that fails. Reading ignores the status of the item's part, then
// takes fixed-size blocks in turn, so a short stream returns 1 but keeps the blocks that came
// before the break.
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DScene::Light, ZerovaGL::S3DScene::Item);
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DScene::Camera, ZerovaGL::S3DScene::Item);

namespace ZerovaGL {

namespace {

u32 FloatBits(float value) {
    u8 bytes[4];
    nbxStoreLEF32(bytes, value);
    return nbxLoadLE32(bytes);
}

bool WriteVector(SSystem::SFileInterface* stream, const double v[3]) {
    u8 bytes[24];
    for (int i = 0; i < 3; ++i)
        nbxStoreLEF64(bytes + 8 * i, v[i]);
    return stream->Write(bytes, 24) == 24;
}

bool ReadVector(SSystem::SFileInterface* stream, double v[3]) {
    u8 bytes[24];
    if (stream->Read(bytes, 24) != 24)
        return false;
    for (int i = 0; i < 3; ++i)
        v[i] = nbxLoadLEF64(bytes + 8 * i);
    return true;
}

}  // namespace

S3DScene::Light::Light() {
    // The name finds the light's own constant, 1, which hides the item's 6.
    layer = kDefaultLayer;
    entry.fill(0);
    nbxStoreLEF32(entry.data() + 12, 1.0f);
    shadow = {0,
              0,
              0,
              FloatBits(1.0f),
              FloatBits(0.5f),
              FloatBits(1000.0f),
              FloatBits(500.0f),
              FloatBits(1.0f),
              FloatBits(10000.0f),
              FloatBits(3.0f)};
}

// The stream needs no null check here, since Item::WriteObject returns 1 for null before it is
// used.
int S3DScene::Light::WriteObject(SSystem::SFileInterface* stream) {
    if (Item::WriteObject(stream) != 0)
        return 1;
    u8 bytes[kShadowWords * 4];
    for (u32 i = 0; i < kShadowWords; ++i)
        nbxStoreLE32(bytes + 4 * i, shadow[i]);
    const bool whole = stream->Write(entry.data(), kEntrySize) == kEntrySize;
    return whole && stream->Write(bytes, sizeof bytes) == sizeof bytes ? 0 : 1;
}

int S3DScene::Light::ReadObject(SSystem::SFileInterface* stream) {
    if (!stream)
        return 1;
    NBX_IGNORE_STATUS(Item::ReadObject(stream), "the item's part keeps what it read");
    // Each block is taken only when it arrives whole.
    std::array<u8, kEntrySize> read;
    if (stream->Read(read.data(), kEntrySize) != kEntrySize)
        return 1;
    entry = read;
    u8 bytes[kShadowWords * 4];
    // A failure here leaves the new light record beside the old shadow words.
    if (stream->Read(bytes, sizeof bytes) != sizeof bytes)
        return 1;
    for (u32 i = 0; i < kShadowWords; ++i)
        shadow[i] = nbxLoadLE32(bytes + 4 * i);
    return 0;
}

// Direction goes before up, and up is not attempted once direction has failed.
int S3DScene::Camera::WriteObject(SSystem::SFileInterface* stream) {
    if (Item::WriteObject(stream) != 0)
        return 1;
    const bool first = WriteVector(stream, direction);
    return first && WriteVector(stream, up) ? 0 : 1;
}

int S3DScene::Camera::ReadObject(SSystem::SFileInterface* stream) {
    if (!stream)
        return 1;
    NBX_IGNORE_STATUS(Item::ReadObject(stream), "the item's part keeps what it read");
    double first[3], second[3];
    if (!ReadVector(stream, first))
        return 1;
    // Taken before up is read, so a stream that ends here leaves the new direction with the old
    // up.
    std::copy(first, first + 3, direction);
    if (!ReadVector(stream, second))
        return 1;
    std::copy(second, second + 3, up);
    return 0;
}

}  // namespace ZerovaGL
