// A sprite's stored form, its copy and its reset.
#include <algorithm>

#include "base/byte_order.h"
#include "runtime/object/object_cast.h"
#include "sprite/action/sprite_action.h"
#include "sprite/core/sprite.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/core/sprite_records.h"
#include "sprite/core/sprite_stream.h"
#include "sprite/drawer/sprite_drawer.h"
#include "sprite/filter/sprite_filter.h"
#include "sprite/imager/sprite_imager.h"

namespace ZerovaGL {

using sprite_stream::Reader;
using sprite_stream::Writer;

namespace {

using sprite_stream::DuplicateAs;
using sprite_stream::LoadList;
using sprite_stream::LoadRecord;
using sprite_stream::ReadF32Array;
using sprite_stream::SaveList;
using sprite_stream::SaveRecord;

}  // namespace

// Writes the fields in exactly the order ReadObject takes them back; the form has no tags or
// offsets, so a change here needs the same change there. After a failed write the writer skips the
// rest, and the single result at the end reports it.
int ZGLSprite::WriteObject(SSystem::SFileInterface* stream) {
    SpriteLock lock;
    Writer w(stream);
    u8 block[Parameter::kStoredSize];
    param.Store(block);
    w.Bytes(block, sizeof block);
    for (u32 i = 0; i < param.nVertices; ++i) {
        // A block that claims more vertices than the list holds stores zeros
        // for the rest, so that the form stays readable.
        const bool held = param.pVertices && 2 * u64{i} + 1 < vertices.size();
        // With nVertices 4 but only 6 floats held, i = 2 needs index 5 and is stored as held,
        // while i = 3 needs index 7 and becomes 0, 0. A null pVertices stores zeros for every
        // vertex.
        w.F32(held ? vertices[2 * i] : 0.0f);
        w.F32(held ? vertices[2 * i + 1] : 0.0f);
    }
    w.U64(uiFlags);
    w.I32(clickable.x);
    w.I32(clickable.y);
    w.I32(clickable.w);
    w.I32(clickable.h);
    w.U32(visible ? 1 : 0);
    w.I32(priority);
    w.String(id);
    SaveList<ZGLSpriteFilter>(w, filters,
                              [](const Entry& e) { return zglSpriteEntryObject<ZGLObject>(e); });
    SaveList<ZGLSpriteTimer>(w, timers,
                             [](const Entry& e) { return zglSpriteEntryObject<ZGLObject>(e); });
    SaveList<Action>(w, actions, [](const std::unique_ptr<Action>& a) { return a.get(); });
    // A drawer can be one of the sprite's own filters. It is then stored as its position in the
    // list, so that loading gives back one shared object and not two. With filters A, B and drawer
    // B, 1 is stored and no drawer record follows.
    i32 drawerIndex = -1;
    ZGLSpriteFilter* drawerFilter = SSystem::DynamicCast<ZGLSpriteFilter>(drawer.get());
    for (size_t i = 0; drawerFilter && i < filters.size(); ++i) {
        if (zglSpriteEntryObject<ZGLSpriteFilter>(filters[i]) == drawerFilter) {
            drawerIndex = static_cast<i32>(i);
            break;
        }
    }
    w.I32(drawerIndex);
    // Index -1 announces a drawer record of its own, which is a null record when there is no
    // drawer.
    if (drawerIndex < 0)
        SaveRecord(w, drawer.get());
    actionBase.Store(block);
    w.Bytes(block, sizeof block);
    SaveRecord(w, imager.get());
    w.U32(buffer ? 1 : 0);
    // The buffer writes to the stream directly, past the writer's own check, so the writer's state
    // is tested first and a failure is handed back to it.
    if (buffer && w.Ok() && buffer->WriteObject(stream) != 0)
        w.Fail();
    w.U32(projection ? 1 : 0);
    if (projection) {
        u8 record[ProjectionRecord::kStoredSize];
        projection->Store(record);
        w.Bytes(record, sizeof record);
    }
    SaveList<ZGLSprite>(w, children,
                        [](const Entry& e) { return zglSpriteEntryObject<ZGLObject>(e); });
    return w.Result();
}

// Makes the filter at `index` the drawer as well, moving ownership from the list entry to
// `drawer`. The entry stays in place and still refers to the filter. The index must be within the
// list; an entry without a filter leaves the sprite with no drawer.
void ZGLSprite::TakeDrawerFromFilter(u32 index) {
    ZGLSpriteFilter* filter = zglSpriteEntryObject<ZGLSpriteFilter>(filters[index]);
    if (!filter) {
        drawer.reset();
        return;
    }
    // An owning entry has to give the object up first, or both the entry and `drawer` would delete
    // it. The returned pointer is dropped because `filter` already holds it.
    if (zglSpriteEntryOwns(filters[index]))
        static_cast<void>(
            static_cast<SSystem::SSmartObject*>(filters[index]->GetTarget())->TakeObject());
    filters[index]->Attach(filter);
    // Resetting an owning pointer to the object it already holds would destroy that object.
    if (drawer.get() != filter)
        drawer.reset(filter);
}

// Replaces the sprite's state from the stream and returns 0, or 1 on failure. The leading fields,
// except id, go into locals first, so a failure there leaves the lists and parameters alone. A
// later failure can leave the sprite partly replaced, so 1 does not mean unchanged.
int ZGLSprite::ReadObject(SSystem::SFileInterface* stream) {
    SpriteLock lock;
    Reader r(stream);
    u8 block[Parameter::kStoredSize];
    r.Bytes(block, sizeof block);
    Parameter read;
    read.Load(block);
    std::vector<float> readVertices;
    if (read.nVertices != 0)
        ReadF32Array(r, 2 * u64{read.nVertices}, readVertices);
    const u64 readFlags = r.U64();
    Rect readClickable;
    readClickable.x = r.I32();
    readClickable.y = r.I32();
    readClickable.w = r.I32();
    readClickable.h = r.I32();
    const bool readVisible = (r.U32() & 1) != 0;
    const i32 readPriority = r.I32();
    r.String(id);
    // One check covers everything above, since a failed reader goes on returning zeros.
    if (!r.Ok())
        return 1;

    // The old entries live on in `dropped` until the new list is read.
    std::vector<Entry> dropped = std::move(filters);
    filters.clear();
    LoadList<ZGLSpriteFilter>(r, [&](ZGLSpriteFilter* f) {
        // A record that gives no filter still takes a slot, so that the stored drawer index keeps
        // pointing at the right entry.
        filters.push_back(f ? zglNewSpriteEntry(f, true) : nullptr);
    });
    dropped.clear();
    dropped = std::move(timers);
    timers.clear();
    LoadList<ZGLSpriteTimer>(
        r, [&](ZGLSpriteTimer* t) { timers.push_back(t ? zglNewSpriteEntry(t, true) : nullptr); });
    dropped.clear();
    actions.clear();
    LoadList<Action>(r, [&](Action* a) { actions.emplace_back(a); });
    const i32 drawerIndex = r.I32();
    // Must come before the index is used: a failed reader returns 0, which would pass for the
    // first filter.
    if (!r.Ok())
        return 1;
    if (drawerIndex >= 0) {
        // With 3 filters, 0 to 2 are accepted and 3 ends the load. Below, -1 is the only negative
        // value allowed.
        if (static_cast<u32>(drawerIndex) >= filters.size())
            return 1;
        TakeDrawerFromFilter(static_cast<u32>(drawerIndex));
    } else if (drawerIndex == -1) {
        drawer.reset(SSystem::DynamicCastOrDelete<ZGLSpriteDrawer>(LoadRecord(r)));
    } else {
        return 1;
    }
    if (!r.Ok())
        return 1;
    r.Bytes(block, sizeof block);
    actionBase.Load(block);
    // A null or failed record both give null here; the check after the buffer flag tells the
    // failure apart.
    auto* readImager = SSystem::DynamicCastOrDelete<Imager>(LoadRecord(r));
    imager.reset(readImager);
    if (readImager)
        readImager->Attach(this);
    const u32 hasBuffer = r.U32();
    if (!r.Ok())
        return 1;
    buffer.reset();
    // Only 1 means a buffer follows. It reads from the same stream, so `r` continues right after
    // it, but its failure shows only in its own return value.
    if (hasBuffer == 1) {
        buffer.reset(new Buffer);
        if (!buffer || buffer->ReadObject(stream) != 0)
            return 1;
        AssignImages(buffer->GetImage(), buffer->IsStereo() ? buffer->GetLeftImage() : nullptr);
    }

    // From here the values held in locals become the sprite's own.
    dirtyState = kDirtyAll;
    vertices = std::move(readVertices);
    param = read;
    // Both parameter blocks point into this sprite's vertex list, so the pointers are set after
    // the move. Anything that reallocates `vertices` later must set them again.
    param.pVertices = param.nVertices ? vertices.data() : nullptr;
    actionBase.pVertices = actionBase.nVertices ? vertices.data() : nullptr;
    visible = readVisible;
    uiFlags = readFlags;
    clickable = readClickable;
    priority = readPriority;

    const u32 hasProjection = r.U32();
    if (!r.Ok())
        return 1;
    projection.reset();
    if (hasProjection == 1) {
        u8 record[ProjectionRecord::kStoredSize];
        r.Bytes(record, sizeof record);
        // Checked before the record is created, so a short read leaves no projection instead of
        // one loaded from zeros.
        if (!r.Ok())
            return 1;
        projection = std::make_unique<ProjectionRecord>();
        projection->Load(record);
    }

    // The old children go only once all the sprite's other parts have been read.
    ClearChildren();
    LoadList<ZGLSprite>(r, [&](ZGLSprite* child) {
        children.push_back(child ? zglNewSpriteEntry(child, true) : nullptr);
        // The parent link is made only for a child that really got an entry in the list.
        if (child && children.back())
            child->parent.Attach(this);
    });
    return r.Result();
}

// The new sprite starts with empty lists, which CopyFrom relies on.
ZGLObject* ZGLSprite::Duplicate() {
    auto* copy = new ZGLSprite;
    if (copy)
        copy->CopyFrom(*this);
    return copy;
}

// Deep copy into a freshly made sprite. Filters, timers, actions and children are appended without
// clearing, and the drawer's index in the source is used on this list, so existing entries would
// shift it.
void ZGLSprite::CopyFrom(ZGLSprite& source) {
    SpriteLock lock;
    for (const Entry& entry : source.filters) {
        auto* f = DuplicateAs<ZGLSpriteFilter>(zglSpriteEntryObject<ZGLObject>(entry));
        // A filter that cannot be copied leaves a null slot. With A, B, C where B fails, the list
        // becomes A', null, C', and a drawer at index 2 still finds C'.
        filters.push_back(f ? zglNewSpriteEntry(f, true) : nullptr);
    }
    for (const Entry& entry : source.timers) {
        auto* t = DuplicateAs<ZGLSpriteTimer>(zglSpriteEntryObject<ZGLObject>(entry));
        timers.push_back(t ? zglNewSpriteEntry(t, true) : nullptr);
    }
    for (const std::unique_ptr<Action>& action : source.actions)
        actions.emplace_back(DuplicateAs<Action>(action.get()));
    // If the source draws through one of its filters, the copy must draw through its own copy of
    // that filter; any other drawer is duplicated separately.
    if (source.drawer) {
        int shared = -1;
        auto* asFilter = SSystem::DynamicCast<ZGLSpriteFilter>(source.drawer.get());
        for (size_t i = 0; asFilter && i < source.filters.size(); ++i) {
            if (zglSpriteEntryObject<ZGLSpriteFilter>(source.filters[i]) == asFilter) {
                shared = static_cast<int>(i);
                break;
            }
        }
        if (shared >= 0 && static_cast<size_t>(shared) < filters.size())
            TakeDrawerFromFilter(static_cast<u32>(shared));
        else
            drawer.reset(DuplicateAs<ZGLSpriteDrawer>(source.drawer.get()));
    }
    actionBase = source.actionBase;
    imager.reset(DuplicateAs<Imager>(source.imager.get()));
    if (imager)
        imager->Attach(this);
    buffer.reset(DuplicateAs<Buffer>(source.buffer.get()));
    // The images come from this sprite's own buffer, so the copy does not depend on the source's.
    if (buffer)
        AssignImages(buffer->GetImage(), buffer->IsStereo() ? buffer->GetLeftImage() : nullptr);
    param = source.param;
    vertices = source.vertices;
    // The copied pointer would otherwise still refer to the source's vertices. A null pointer
    // stays null.
    if (param.pVertices)
        param.pVertices = vertices.data();
    if (actionBase.pVertices)
        actionBase.pVertices = vertices.data();
    uiFlags = source.uiFlags;
    visible = source.visible;
    priority = source.priority;
    id = source.id;
    dirtyState = kDirtyAll;
    if (source.projection)
        projection = std::make_unique<ProjectionRecord>(*source.projection);
    for (const Entry& entry : source.children) {
        // Unlike the lists above, a child that cannot be copied is left out and takes no slot.
        if (auto* child = DuplicateAs<ZGLSprite>(zglSpriteEntryObject<ZGLObject>(entry)))
            AddOwnedChild(child);
    }
}

// Resets the attached parts, then the children, and returns 0 whatever they report. A child's
// Reset takes the lock again while this one is held, so the lock must allow re-entry by the same
// thread.
int ZGLSprite::Reset() {
    SpriteLock lock;
    bool drawerIsFilter = false;
    for (const Entry& entry : filters) {
        if (ZGLSpriteFilter* f = zglSpriteEntryObject<ZGLSpriteFilter>(entry)) {
            NBX_IGNORE_STATUS(f->Reset(), "a reset has nothing to report");
            // Remembers whether the drawer was reset as a filter, so that it is not reset a second
            // time below. The cast compares both as the same base type.
            drawerIsFilter |= static_cast<ZGLObject*>(f) == drawer.get();
        }
    }
    for (const Entry& entry : timers) {
        if (ZGLSpriteTimer* t = zglSpriteEntryObject<ZGLSpriteTimer>(entry))
            NBX_IGNORE_STATUS(t->Reset(), "a reset has nothing to report");
    }
    for (const std::unique_ptr<Action>& action : actions) {
        if (action)
            NBX_IGNORE_STATUS(action->Reset(), "a reset has nothing to report");
    }
    if (drawer && !drawerIsFilter)
        NBX_IGNORE_STATUS(drawer->Reset(), "a reset has nothing to report");
    if (imager)
        NBX_IGNORE_STATUS(imager->Reset(), "a reset has nothing to report");
    for (const Entry& entry : children) {
        if (ZGLSprite* child = ChildOf(entry))
            NBX_IGNORE_STATUS(child->Reset(), "a reset has nothing to report");
    }
    return 0;
}

}  // namespace ZerovaGL
