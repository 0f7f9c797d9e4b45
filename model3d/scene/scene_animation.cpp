// The animation clock: periods, loops, round trips and segment durations
// turned into a curve parameter; the animation's stored form.
#include "model3d/scene/scene_animation.h"

#include "base/byte_order.h"
#include "graphics/object/saving_mapper.h"
#include "model3d/scene/scene_item.h"
#include "model3d/scene/scene_space.h"
#include "model3d/scene/scene_stream.h"
#include "runtime/file/stream.h"
#include "runtime/object/object_cast.h"

// Each Advance call adds the elapsed time to the clock, takes completed periods off the loop count
// and passes the resulting parameter to the virtual Apply, together with the placement that
// TargetOf picks. That placement is a raw pointer which may lie inside an item, so a tracked
// reference beside it tells whether the item still exists. Finish skips the clock and applies the
// end value directly. WriteObject and ReadObject walk the same fields in the same order and need
// the thread's saving mapper only when a target item is involved.
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DScene::Timer, ZerovaGL::ZGLObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DScene::Animation, ZerovaGL::S3DScene::Timer);

namespace ZerovaGL {

using scene_stream::ReadWord;
using scene_stream::WriteWord;

void S3DScene::Animation::SetTargetItem(Item* item) {
    targetItem.Attach(item);
    // Remembers that an item was set, so that TargetOf can tell a destroyed item from one that was
    // never given. A null item clears both this and the pointer, which brings back the advancing
    // space's placement.
    targetTracked = item != nullptr;
    target = item ? &item->state : nullptr;
}

S3DScene::Item* S3DScene::Animation::GetTargetItem() const {
    return SSystem::DynamicCast<Item>(targetItem.GetTarget());
}

S3DScene::ItemState* S3DScene::Animation::TargetOf(Space* space) const {
    // This has to come before target is returned: the pointer leads into the item's state and
    // would dangle once the item is destroyed.
    if (targetTracked && !targetItem.GetTarget())
        return nullptr;  // the item went, and its placement with it
    if (target)
        return target;
    return space ? &space->state : nullptr;
}

void S3DScene::Animation::Apply(S3DScene*, ItemState*, double) {}

bool S3DScene::Animation::Advance(S3DScene* scene, Space* space, u32 elapsed) {
    // May be null, when the item is gone or there is no space. The clock still runs and the
    // animation still finishes; the curve kinds' Apply ignores a null target.
    ItemState* state = TargetOf(space);
    if (duration != 0) {
        time += elapsed;
        // Whole periods at once: as many as the loops allow.
        if (loopCount != 0 && time >= duration) {
            // With duration 1000 and time 2500, two periods are complete. A loopCount of 5 leaves
            // time 500 and 3 loops; a loopCount of 2 drops to 0 and the animation ends in this
            // call.
            const u32 periods = time / duration;
            // Tested before the comparison below, so the endless marker is never counted down as
            // if it were a number of loops.
            if (loopCount == kEndless) {
                time %= duration;
            } else if (periods >= loopCount) {
                // periods is at least loopCount here, so the product is no larger than time and
                // the subtraction cannot wrap.
                time -= loopCount * duration;
                loopCount = 0;
            } else {
                time -= periods * duration;
                loopCount -= periods;
            }
        }
    }
    if (loopCount == 0 || duration == 0) {
        // A forward run ends on the curve's last value, a round trip back on its first. A zero
        // duration ends here at once, before anything divides by it.
        Apply(scene, state, mode == kModeForward ? 1.0 : 0.0);
        return true;
    }
    u32 f = time;
    if (mode == kModeRoundTrip) {
        // The first half runs at double speed up to the end and the second half runs back: with
        // duration 1000, time 400 gives 800 and time 750 gives 500.
        if (f > duration / 2) {
            f = f < duration ? 2 * (duration - f) : 0;
        } else {
            f = 2 * f;
        }
    }
    const u32 k = static_cast<u32>(segmentDurations.size());
    for (u32 i = 0; i < k; ++i) {
        const u32 d = segmentDurations[i];
        // Each segment gets an equal share of the parameter, however long it lasts. With segments
        // of 300 and 700, f = 650 leaves 350 in the second: 350 / 1400 + 1 / 2 = 0.75. A segment
        // of length 0 fails this test and is skipped, so it is never a divisor.
        if (f < d) {
            // d * k in 64 bits: in 32 it could wrap to 0.
            Apply(scene, state, double(f) / double(u64{d} * k) + double(i) / double(k));
            return false;
        }
        f -= d;
    }
    // Without segment durations the period maps straight onto the curve: 250 of 1000 gives 0.25.
    Apply(scene, state, double(f) / double(duration));
    return false;
}

bool S3DScene::Animation::Finish(S3DScene* scene, Space* space) {
    // Only the placement jumps to the end; time and loopCount keep their values.
    Apply(scene, TargetOf(space), mode == kModeForward ? 1.0 : 0.0);
    return true;
}

int S3DScene::Animation::WriteObject(SSystem::SFileInterface* stream) {
    if (!stream || !WriteWord(stream, autoDelete ? 1 : 0))
        return 1;
    Item* item = GetTargetItem();
    if (item && target != &item->state)
        item = nullptr;  // retargeted by hand: nothing to name
    ZGLObjectSavingMapper* mapper = ZGLObjectSavingMapper::GetThreadMapper();
    if (item && !mapper)
        return 1;
    const SSystem::SString* name = item ? mapper->FindName(item) : nullptr;
    // An item for which the mapper has no name is written like no target at all, with an empty
    // name and place 0; the write still succeeds.
    const bool named = name && !name->IsEmpty();
    if (stream->WriteString(named ? *name : SSystem::SString()) != 0 ||
        !WriteWord(stream, named ? kItemStatePlace : 0) ||
        !WriteWord(stream, static_cast<u32>(segmentDurations.size())))
        return 1;
    for (u32 d : segmentDurations) {
        if (!WriteWord(stream, d))
            return 1;
    }
    for (u32 word : {duration, time, mode, loopCount}) {
        if (!WriteWord(stream, word))
            return 1;
    }
    return 0;
}

int S3DScene::Animation::ReadObject(SSystem::SFileInterface* stream) {
    u32 flag;
    if (!stream || !ReadWord(stream, flag))
        return 1;
    autoDelete = flag != 0;
    SSystem::SString name;
    u32 place;
    // The place word is present even when the name is empty, so it is read before the name is
    // looked at. An empty name leaves the current target alone.
    if (stream->ReadString(name) != 0 || !ReadWord(stream, place))
        return 1;
    if (!name.IsEmpty()) {
        ZGLObjectSavingMapper* mapper = ZGLObjectSavingMapper::GetThreadMapper();
        if (!mapper)
            return 1;
        // Only an item's placement is ever named; another place or object
        // leaves the target as it was.
        Item* item = SSystem::DynamicCast<Item>(mapper->FindObject(name.GetText()));
        if (item && place == kItemStatePlace)
            SetTargetItem(item);
    }
    u32 count;
    std::vector<u8> bytes;
    if (!scene_stream::ReadBlocks(stream, 4, count, bytes))
        return 1;
    segmentDurations.resize(count);
    for (u32 i = 0; i < count; ++i)
        segmentDurations[i] = nbxLoadLE32(bytes.data() + 4 * i);
    // The clock fields are assigned only after all four words have arrived, though autoDelete, the
    // target and the segments may already have changed when this fails. The order is that of
    // WriteObject.
    u32 words[4];
    for (u32& word : words) {
        if (!ReadWord(stream, word))
            return 1;
    }
    duration = words[0];
    time = words[1];
    mode = words[2];
    loopCount = words[3];
    return 0;
}

}  // namespace ZerovaGL
