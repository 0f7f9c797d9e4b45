/*
 * Keeps the list of interfaces hanging off an image-buffer record and passes change, commit and
 * mipmap requests along it. Each request visits the record's own interfaces first and then, for a
 * view, those of the root it looks into. Lists and parent links are read under the process-wide
 * critical section, but the notify, commit and mipmap calls run after it is left. The two pixel
 * getters at the end sit on top of this: a record without pixels of its own is served from a
 * system-memory copy attached to it as one more interface.
 */
#include "pixel/image_buffer_interface.h"

#include "pixel/image_buffer_internal.h"
#include "runtime/thread/process_locks.h"

using SSystem::ProcessCriticalSection;
using SSystem::SCriticalSectionLock;

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLImageBufferInterface, NBXObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLImageSystemMemory, ZerovaGL::ZGLImageBufferInterface);

namespace ZerovaGL {

// The call is virtual, so a derived class that overrides only NotifyModified hears of
// whole-picture changes too, as a null rectangle.
NBXError ZGLImageBufferInterface::NotifyChanged(ZGLImageBuffer* record, int /*parameter*/) {
    return NotifyModified(record, nullptr);
}

NBXError ZGLImageBufferInterface::NotifyModified(ZGLImageBuffer*, const Rect*) {
    return NBX_SUCCESS;
}

// Success by default, so an interface with nothing to commit leaves the result of a walk as it
// was.
NBXError ZGLImageBufferInterface::CommitBuffer(ZGLImageBuffer*) {
    return NBX_SUCCESS;
}

NBXError ZGLImageBufferInterface::ReadBackBuffer(ZGLImageBuffer*, u32) {
    return NBX_SUCCESS;
}

NBXError ZGLImageBufferInterface::RequestMipmaps() {
    return NBX_SUCCESS;
}

bool ZGLImageBufferInterface::IsReleasedOnReformat(ZGLImageBuffer*) {
    return false;
}

bool ZGLImageBufferInterface::IsReleasedWithImage(ZGLImageObject*) {
    return false;
}

NBXError ZGLImageSystemMemory::CommitBuffer(ZGLImageBuffer* record) {
    info.Assign(*record);
    // Multiplied in 64 bits, since two 32-bit factors can exceed an i32. A width of 640 at 4 bytes
    // a pixel gives a pitch of 2560, and 480 such lines need 1228800 bytes.
    const i64 pitch = i64{info.width} * info.pitchPixel;
    const u64 bytes = pitch > 0 && info.height > 0 ? static_cast<u64>(pitch) * info.height : 0;
    // The pitch needs its own test: it must fit the i32 field below, and with a huge pitch the
    // product in `bytes` could wrap to a small number.
    if (pitch > 0x7FFFFFFF || bytes > kMaxPixelBlockBytes)
        return NBX_FAILURE;
    // Replaces the pitch copied from the record, as lines in this copy follow each other without
    // padding.
    info.pitchLine = static_cast<i32>(pitch);
    // The memory only grows; a smaller picture reuses the longer block. An empty picture asks for
    // nothing, so a fresh copy then has no pixels to hand out.
    if (bytes > memory.GetLength() && !memory.SetLength(static_cast<u32>(bytes)))
        return NBX_FAILURE;
    return NBX_SUCCESS;
}

bool ZGLImageSystemMemory::IsReleasedOnReformat(ZGLImageBuffer*) {
    return true;
}

}  // namespace ZerovaGL

using ZerovaGL::ZGLImageBufferInterface;

namespace {

// The index-th interface of the record's list, read under the lock. The
// walks below call each interface with the lock left and look the next one
// up by its position, so an interface that unlinks itself while it is
// called never leaves the walk holding a dangling pointer.
ZGLImageBufferInterface* InterfaceAt(ZGLImageBuffer* record, u32 index) {
    SCriticalSectionLock lock(ProcessCriticalSection);
    ZGLImageBufferInterface* it = record->interfaces;
    // Index 2 takes two steps and stops at the third interface. A position past the end gives
    // null, which ends the walk in ForEachInterface.
    while (it && index--)
        it = it->next;
    return it;
}

// Read under the lock because zglNormalizeImageBuffer can give a record a new parent.
ZGLImageBuffer* ParentOf(ZGLImageBuffer* record) {
    SCriticalSectionLock lock(ProcessCriticalSection);
    return record->parent;
}

// The last non-zero result of `call` over the record's interfaces.
template <class Call>
NBXError ForEachInterface(ZGLImageBuffer* record, Call call) {
    NBXError result = NBX_SUCCESS;
    for (u32 i = 0;; ++i) {
        ZGLImageBufferInterface* it = InterfaceAt(record, i);
        if (!it)
            return result;
        const NBXError r = call(it);
        if (r != NBX_SUCCESS)
            result = r;
    }
}

// Unlinks (under the lock) and deletes (outside it) every interface for
// which `drop` answers true.
template <class Drop>
void DropInterfaces(ZGLImageBuffer* record, Drop drop) {
    // One interface goes per round. The lock is left for the deletion and the list may change
    // meanwhile, so the search restarts at the head and `drop` may be asked again about interfaces
    // it kept.
    for (;;) {
        ZGLImageBufferInterface* victim = nullptr;
        {
            SCriticalSectionLock lock(ProcessCriticalSection);
            // Walks the links rather than the nodes, so the head is unlinked in the same way as
            // any other.
            for (ZGLImageBufferInterface** link = &record->interfaces; *link;
                 link = &(*link)->next) {
                if (drop(*link)) {
                    victim = *link;
                    *link = victim->next;
                    victim->next = nullptr;
                    break;
                }
            }
        }
        if (!victim)
            return;
        victim->DeleteThis();
    }
}

}  // namespace

// From here the record owns the interface and deletes it on release. It must not be on a list
// already, since its `next` is overwritten.
void zglAttachBufferInterface(ZGLImageBuffer* record, ZGLImageBufferInterface* iface) {
    if (!record || !iface)
        return;
    SCriticalSectionLock lock(ProcessCriticalSection);
    iface->next = record->interfaces;
    record->interfaces = iface;
}

// Unlinks without deleting, so ownership returns to the caller.
bool zglDetachBufferInterface(ZGLImageBuffer* record, ZGLImageBufferInterface* iface) {
    if (!record || !iface)
        return false;
    SCriticalSectionLock lock(ProcessCriticalSection);
    for (ZGLImageBufferInterface** link = &record->interfaces; *link; link = &(*link)->next) {
        if (*link == iface) {
            *link = iface->next;
            iface->next = nullptr;
            return true;
        }
    }
    return false;
}

ZGLImageBufferInterface* zglFindBufferInterface(ZGLImageBuffer* record, u32 kind,
                                                ZGLImageBuffer** owner, Rect* rect,
                                                bool thisRecordOnly) {
    if (!record)
        return nullptr;
    SCriticalSectionLock lock(ProcessCriticalSection);
    for (ZGLImageBufferInterface* it = record->interfaces; it; it = it->next) {
        if (it->kind == kind) {
            if (owner)
                *owner = record;
            if (rect)
                *rect = {0, 0, record->width, record->height};
            return it;
        }
    }
    if (thisRecordOnly || !record->parent)
        return nullptr;
    // One step up is enough: zglCreateImageBufferReference hangs a view of a view directly on the
    // root.
    ZGLImageBuffer* root = record->parent;
    for (ZGLImageBufferInterface* it = root->interfaces; it; it = it->next) {
        if (it->kind == kind) {
            // Still the record asked about, not the root; `rect` tells where it lies in the root's
            // picture.
            if (owner)
                *owner = record;
            if (rect)
                *rect = record->viewRect;
            return it;
        }
    }
    return nullptr;
}

NBXError zglNotifyImageBufferChanged(ZGLImageBuffer* record, int parameter) {
    if (!record)
        return NBX_INVALID_PARAMETER;
    const NBXError own = ForEachInterface(
        record, [&](ZGLImageBufferInterface* it) { return it->NotifyChanged(record, parameter); });
    ZGLImageBuffer* parent = ParentOf(record);
    // For a view, the result of its own interfaces is dropped in favour of the root's.
    return parent ? zglNotifyImageBufferChanged(parent, parameter) : own;
}

NBXError zglNotifyImageBufferModified(ZGLImageBuffer* record, const Rect* rect) {
    if (!record)
        return NBX_INVALID_PARAMETER;
    const NBXError own = ForEachInterface(
        record, [&](ZGLImageBufferInterface* it) { return it->NotifyModified(record, rect); });
    ZGLImageBuffer* parent = ParentOf(record);
    if (!parent)
        return own;
    Rect moved = record->viewRect;
    // With a view at (16, 8), the rectangle {2, 3, 10, 10} reaches the root as {18, 11, 10, 10}.
    if (rect)
        moved = {rect->x + record->viewRect.x, rect->y + record->viewRect.y, rect->w, rect->h};
    return zglNotifyImageBufferModified(parent, &moved);
}

NBXError zglCommitImageBufferInterfaces(ZGLImageBuffer* record) {
    NBXError result = NBX_SUCCESS;
    for (ZGLImageBuffer* r = record; r; r = ParentOf(r)) {
        const NBXError own =
            ForEachInterface(r, [&](ZGLImageBufferInterface* it) { return it->CommitBuffer(r); });
        // A failure at the root replaces one from the view, while success there leaves it
        // standing. A null record skips the loop and counts as success.
        if (own != NBX_SUCCESS)
            result = own;
    }
    return result;
}

NBXError zglRequestImageBufferMipmaps(ZGLImageBuffer* record) {
    NBXError result = NBX_SUCCESS;
    for (ZGLImageBuffer* r = record; r; r = ParentOf(r)) {
        const NBXError own =
            ForEachInterface(r, [](ZGLImageBufferInterface* it) { return it->RequestMipmaps(); });
        if (own != NBX_SUCCESS)
            result = own;
    }
    return result;
}

// zglReleaseImageBuffer calls this once the last reference is gone, before the record itself is
// freed.
void zglDeleteBufferInterfaces(ZGLImageBuffer* record) {
    if (record)
        DropInterfaces(record, [](ZGLImageBufferInterface*) { return true; });
}

void zglReleaseInterfacesOnReformat(ZGLImageBuffer* record) {
    if (record)
        DropInterfaces(
            record, [&](ZGLImageBufferInterface* it) { return it->IsReleasedOnReformat(record); });
}

void zglReleaseInterfacesWithImage(ZGLImageBuffer* record, ZerovaGL::ZGLImageObject* image) {
    if (record)
        DropInterfaces(record,
                       [&](ZGLImageBufferInterface* it) { return it->IsReleasedWithImage(image); });
}

namespace {

// The system-memory copy attached to this record itself, or null.
ZerovaGL::ZGLImageSystemMemory* SystemMemoryOf(ZGLImageBuffer* record) {
    // Limited to this record, as a copy on the root would have the root's size and not the view's.
    ZGLImageBufferInterface* it =
        zglFindBufferInterface(record, ZerovaGL::kInterfaceSystemMemory, nullptr, nullptr, true);
    return it ? nbxCast<ZerovaGL::ZGLImageSystemMemory>(it) : nullptr;
}

u8* CommittedMemory(ZerovaGL::ZGLImageSystemMemory* copy, ZGLImageBuffer* record,
                    ZGLImageBufferInfo* out) {
    // Committing on each request keeps size and description in step with the record; `out` stays
    // untouched on failure.
    if (copy->CommitBuffer(record) != NBX_SUCCESS)
        return nullptr;
    u8* pixels = copy->GetPixels();
    if (pixels && out)
        out->Assign(copy->GetInfo());
    return pixels;
}

}  // namespace

u8* zglGetReadablePixels(ZGLImageBuffer* record, ZGLImageBufferInfo* out) {
    if (!record)
        return nullptr;
    if (record->pixels) {
        if (out)
            out->Assign(*record);
        return record->pixels;
    }
    ZerovaGL::ZGLImageSystemMemory* copy = SystemMemoryOf(record);
    return copy ? CommittedMemory(copy, record, out) : nullptr;
}

u8* zglGetWritablePixels(ZGLImageBuffer* record, ZGLImageBufferInfo* out) {
    if (!record)
        return nullptr;
    // An existing copy is reused, so repeated calls do not attach a second one.
    if (record->pixels || SystemMemoryOf(record))
        return zglGetReadablePixels(record, out);
    auto* copy = new ZerovaGL::ZGLImageSystemMemory();
    if (!copy)
        return nullptr;
    // Attached before the commit, so the record owns the copy even if sizing it fails, and a later
    // call tries again with the same one.
    zglAttachBufferInterface(record, copy);
    return CommittedMemory(copy, record, out);
}
