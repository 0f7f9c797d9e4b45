// The touch table's slot rules.
#include "graphics/window/input/touch_slots.h"

namespace ZerovaGL {

void ZGLTouchSlots::Store(u32 slot, u32 id) {
    // A failed growth leaves the contact without a remembered slot; it is
    // then looked up afresh with the next message.
    if (slot >= ids.GetLength() && !ids.SetLength(slot + 1))
        return;
    ids[slot] = id;
}

void ZGLTouchSlots::SetPrimary(u32 id) {
    Store(0, id);
}

u32 ZGLTouchSlots::SlotFor(u32 id, bool primary) {
    const int found = ids.Find(id);
    if (found >= 0)
        return static_cast<u32>(found);
    u32 slot = 0;
    if (!primary)
        slot = ids.IsEmpty() ? 1 : ids.GetLength();
    Store(slot, id);
    return slot;
}

void ZGLTouchSlots::Release(u32 slot) {
    if (slot < ids.GetLength() && !ids.IsEmpty())
        ids[slot] = ids[0];
}

void ZGLTouchSlots::EndMessage() {
    for (u32 i = 1; i < ids.GetLength(); ++i) {
        if (ids[i] != ids[0])
            return;
    }
    ids.RemoveAll();
}

}  // namespace ZerovaGL
