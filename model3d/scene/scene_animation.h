// S3DScene::Timer: what a space's advance pass drives; S3DScene::Animation:
// a timer that turns its clock (loops, round trips, segment durations)
// into a curve parameter and hands it to Apply, which the curve kinds
// override to change a placement.
#pragma once

#include <vector>

#include "base/types.h"
#include "graphics/object/zgl_object.h"
#include "model3d/scene/scene.h"

namespace ZerovaGL {

class S3DScene::Timer : public ZGLObject {
    NBX_DECLARE_CLASS()

public:
    Timer() = default;
    ~Timer() override = default;

    // Advances by the elapsed time; true when finished.
    virtual bool Advance(S3DScene* scene, Space* space, u32 elapsed) = 0;
    // Jumps to the end; true when finished.
    virtual bool Finish(S3DScene* scene, Space* space) = 0;

    // The space holding the timer deletes it when it finishes.
    bool autoDelete = true;
};

class S3DScene::Animation : public S3DScene::Timer {
    NBX_DECLARE_CLASS()

public:
    static constexpr u32 kModeForward = 0;
    static constexpr u32 kModeRoundTrip = 1;
    static constexpr u32 kEndless = 0xFFFFFFFFu;

    Animation() = default;
    ~Animation() override = default;

    bool Advance(S3DScene* scene, Space* space, u32 elapsed) override;
    bool Finish(S3DScene* scene, Space* space) override;
    // Sets the target to the curve's value at t (0..1); nothing here.
    virtual void Apply(S3DScene* scene, ItemState* target, double t);

    ItemState* target = nullptr;  // null: the advancing space's placement
    std::vector<u32> segmentDurations;
    u32 duration = 0;
    u32 time = 0;
    u32 mode = kModeForward;
    u32 loopCount = 1;  // periods still to play; 0 finished

private:
    ItemState* TargetOf(Space* space) const;
};

}  // namespace ZerovaGL
