// S3DScene::Light and S3DScene::Camera: items that draw nothing and carry
// parameters for a scene renderer. A light holds the render context's
// 64-byte light record (its first byte the kind) and a block of ten shadow
// parameters, plus run-time shadow state that is never stored; a camera
// holds two direction vectors.
//
// Stored forms after the item's: the light record and the 40-byte shadow
// block as they are; the camera's two vectors as three f64 each. A block
// that transfers short makes the result 1.
#pragma once

#include <array>

#include "base/types.h"
#include "graphics/object/image_holder.h"
#include "model3d/scene/scene_item.h"

namespace ZerovaGL {

class S3DScene::Light : public S3DScene::Item {
    NBX_DECLARE_CLASS()

public:
    static constexpr u32 kDefaultLayer = 1;
    static constexpr u32 kEntrySize = 64;
    static constexpr u32 kShadowWords = 10;
    static constexpr u32 kShadowMapRecordSize = 80;

    // Kind 0, the fourth word 1.0f, the rest 0; the shadow block's words 0,
    // 0, 0, then 1.0f, 0.5f, 1000.0f, 500.0f, 1.0f, 10000.0f, 3.0f.
    Light();
    ~Light() override = default;

    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;

    // The light kind the render context reads from the entry's first byte.
    u8 GetKind() const { return entry[0]; }

    std::array<u8, kEntrySize> entry;
    std::array<u32, kShadowWords> shadow;

    // Run-time shadow state, not stored.
    u8 shadowMaps[2][kShadowMapRecordSize] = {};
    u8 shadowWork[64] = {};
    ZGLImage shadowImages[2][2];
    u32 shadowState = 0;
};

class S3DScene::Camera : public S3DScene::Item {
    NBX_DECLARE_CLASS()

public:
    static constexpr u32 kDefaultLayer = 0;

    Camera() { layer = kDefaultLayer; }
    ~Camera() override = default;

    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;

    double direction[3] = {0, 0, 1};
    double up[3] = {0, -1, 0};
};

}  // namespace ZerovaGL
