// The touch table of a window: contact ids by slot. The slot of a contact is
// the index of its id; the primary contact holds slot 0. Touch messages
// reach the mouse listeners with the button word 0x1000000 + slot.
#pragma once

#include "base/types.h"
#include "runtime/memory/array.h"

namespace ZerovaGL {

class ZGLTouchSlots {
public:
    // The primary contact of a message takes slot 0.
    void SetPrimary(u32 id);
    // The contact's slot: where its id is, else 0 for a primary contact and
    // the table's length (1 when empty) for another; the id is stored there.
    u32 SlotFor(u32 id, bool primary);
    // A lifted contact: its slot takes the value of slot 0.
    void Release(u32 slot);
    // After a message: a table of one entry, or whose entries all equal the
    // first, is emptied.
    void EndMessage();
    void Clear() { ids.RemoveAll(); }

    u32 GetLength() const { return ids.GetLength(); }
    u32 GetAt(u32 slot) const { return ids[slot]; }

private:
    void Store(u32 slot, u32 id);

    SSystem::SArray<u32> ids;
};

}  // namespace ZerovaGL
