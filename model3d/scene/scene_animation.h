// S3DScene::Timer: what a space's advance pass drives; S3DScene::Animation:
// a timer that turns its clock (loops, round trips, segment durations)
// into a curve parameter and hands it to Apply, which the curve kinds
// (scene_bezier.h) override to change a placement.
//
// Stored form (u32 little-endian): the auto-delete word; the name of the
// item whose placement is the target (through the thread's saving mapper;
// empty for none) and the place word (32 with a name, else 0); the count
// and the segment durations; duration, time, mode and loop count. The
// curve kinds append their curves.
#pragma once

#include <vector>

#include "base/types.h"
#include "graphics/object/zgl_object.h"
#include "model3d/scene/scene.h"
#include "runtime/object/reference.h"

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

    // The place word of a target that is an item's placement.
    static constexpr u32 kItemStatePlace = 32;

    Animation() = default;
    ~Animation() override = default;

    // 1 after the flag word when the target has to be named and the thread
    // has no saving mapper, or on a short write.
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    // 1 when a target name comes without a saving mapper on the thread, or
    // the stream runs short; an unknown name leaves the target as it was.
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;

    bool Advance(S3DScene* scene, Space* space, u32 elapsed) override;
    bool Finish(S3DScene* scene, Space* space) override;
    // Sets the target to the curve's value at t (0..1); nothing here.
    virtual void Apply(S3DScene* scene, ItemState* target, double t);

    // Targets the item's placement (null: the advancing space's). The
    // animation follows the item: once the item is destroyed it changes
    // nothing.
    void SetTargetItem(Item* item);
    Item* GetTargetItem() const;

    // Set directly, a target is not stored (no item to name).
    ItemState* target = nullptr;  // null: the advancing space's placement
    std::vector<u32> segmentDurations;
    u32 duration = 0;
    u32 time = 0;
    u32 mode = kModeForward;
    u32 loopCount = 1;  // periods still to play; 0 finished

private:
    ItemState* TargetOf(Space* space) const;

    SSystem::SSyncReference targetItem;
    bool targetTracked = false;
};

}  // namespace ZerovaGL
