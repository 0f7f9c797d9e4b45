// S3DScene::ModelItem: a scene item that draws a model (any drawable vertex
// buffer) in the render pass and submits a shape model in the shape pass.
// Neither model is owned. Stored form after the item's: the names of the
// model and the shape model through the thread's saving mapper.
#pragma once

#include "base/types.h"
#include "model3d/scene/scene_item.h"

namespace ZerovaGL {

class S3DVertexBufferInterface;

class S3DScene::ModelItem : public S3DScene::Item {
    NBX_DECLARE_CLASS()

public:
    // The visibility test widens the model's bounding sphere by this scale
    // and margin before asking the render context.
    static constexpr float kVisibilityScale = 0.5f;
    static constexpr float kVisibilityMargin = 10.0f;

    ModelItem() = default;
    ~ModelItem() override = default;

    // 1, nothing transferred, without a saving mapper on the thread.
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;

    // The model, when the render context sees its widened bounding sphere.
    void OnRender(S3DScene* scene, S3DRenderContextInterface* rc, u32 passLow,
                  u32 passHigh) override;
    // The whole shape model.
    void OnRenderShape(S3DScene* scene, S3DRenderBufferInterface* buffer) override;

    S3DVertexBufferInterface* model = nullptr;       // not owned
    S3DVertexBufferInterface* shapeModel = nullptr;  // not owned
    u32 passLow = 0;                                 // ORed into the pass word
    u32 passHigh = 0;
    u32 renderFirst = 0;  // the model's first mesh to render
    i32 renderEnd = -1;   // its end; -1 all
};

}  // namespace ZerovaGL
