// S3DScene::Item: a leaf of the scene tree (the base of models,
// billboards, lights and cameras). It has a placement relative to the
// space that holds it, a layer and a flag word; the space's passes call
// Render and RenderShape, which set up the transformation and call the
// kind's hooks. It also answers and sets its position and rotation in
// scene coordinates. Stored form: the 112-byte placement, the layer, the
// flags.
#pragma once

#include "base/types.h"
#include "model3d/scene/physics_scene.h"
#include "model3d/scene/scene.h"
#include "runtime/object/reference.h"

namespace ZerovaGL {

class S3DRenderBufferInterface;

class S3DScene::Item : public S3DPhysicsScene::Object {
    NBX_DECLARE_CLASS()

public:
    // Flag bits.
    static constexpr u32 kRender = 0x1;
    static constexpr u32 kShape = 0x2;
    static constexpr u32 kAdvance = 0x4;
    static constexpr u32 kSceneCoordinates = 0x10;
    static constexpr u32 kSceneCoordinatesOffset = 0x20;
    static constexpr u32 kOwnOffsetBorder = 0x100;
    static constexpr u32 kSkipWhenNear = 0x200;
    static constexpr u32 kSkipWhenFar = 0x400;

    static constexpr u32 kDefaultLayer = 6;

    Item() = default;
    ~Item() override = default;

    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;

    // The position and rotation in scene coordinates. Setting them changes
    // the state so that the global values come out as given (the
    // quaternion is not normalised: (2, 0, 0, 0) gives 4 times the
    // identity).
    virtual void GetGlobalPosition(double out[3]);
    virtual void SetGlobalPosition(const double in[3]);
    virtual void GetGlobalRotation(S3DQuaternionF& out);
    virtual void SetGlobalRotation(const S3DQuaternionF& in);

    virtual void OnAdvance(S3DScene* scene, u32 elapsed);
    // Shape pass: the placement, then OnRenderShape.
    virtual void RenderShape(S3DScene* scene, S3DRenderBufferInterface* buffer);
    // Render pass: the placement, the distance tests, the item's own
    // offset border, then OnRender.
    virtual void Render(S3DScene* scene, S3DRenderContextInterface* rc, u32 passLow, u32 passHigh);
    virtual void OnRenderShape(S3DScene* scene, S3DRenderBufferInterface* buffer);
    virtual void OnRender(S3DScene* scene, S3DRenderContextInterface* rc, u32 passLow,
                          u32 passHigh);

    // The placement in scene coordinates: through the parent space unless
    // there is none or flag 0x10 places the item in scene coordinates.
    void GetGlobalTransform(S3DMatrix& matrix, double position[3]) const;

    // The space that holds the item, or null.
    Space* GetParentSpace() const;
    // The space the placement is relative to: the parent, unless there is
    // none or flag 0x10 places the item in scene coordinates.
    const Space* GetPlacingSpace() const;
    // Set by the space that adds or drops the item.
    void AttachParent(Space* space);

    ItemState state;
    u32 layer = kDefaultLayer;
    u32 flags = kRender;
    u32 offsetBorderColor = 0;
    float offsetBorderCoefficient[2] = {0, 0};

private:
    SSystem::SSyncReference parent;
};

}  // namespace ZerovaGL
