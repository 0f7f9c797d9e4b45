/*
 * Keeps one image object per root buffer record, tied to it by an interface on the record's own
 * list. RootImageOf finds or makes that object, and the interface's destructor deletes it, so
 * callers only borrow the pointer.
 */
#include "graphics/object/image_root_object.h"

#include "graphics/object/smart_image.h"
#include "runtime/thread/process_locks.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLImageObjectBufferInterface, ZerovaGL::ZGLImageBufferInterface);

namespace ZerovaGL {

ZGLImageObjectBufferInterface::~ZGLImageObjectBufferInterface() {
    ZGLImageObject* object = image.Get();
    // Emptied before the delete, so the reference never points at a dead object.
    image.Detach();
    delete object;
}

namespace zgl_detail {

ZGLImageObject* RootImageOf(ZGLImageBuffer* root) {
    if (!root)
        return nullptr;
    // Held across both search and creation, so two threads cannot each make an object for one
    // root.
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    ZGLImageObjectBufferInterface* tie = nullptr;
    for (ZGLImageBufferInterface* it = root->interfaces; it; it = it->next) {
        if (it->kind == kInterfaceImageObject) {
            tie = nbxCast<ZGLImageObjectBufferInterface>(it);
            if (tie)
                break;
        }
    }
    // An interface whose reference is empty is reused for the new object.
    if (tie) {
        if (ZGLImageObject* existing = tie->image.Get())
            return existing;
    }
    // The object uses the root without holding a reference: it is deleted
    // with the root, never the root with it.
    ZGLSmartImage* object = new ZGLSmartImage(root, false);
    if (!object)
        return nullptr;
    if (!tie) {
        tie = new ZGLImageObjectBufferInterface();
        if (!tie) {
            delete object;
            return nullptr;
        }
        zglAttachBufferInterface(root, tie);
    }
    NBX_IGNORE_STATUS(tie->image.Assign(object), "Assign gives back its argument");
    return object;
}

}  // namespace zgl_detail

}  // namespace ZerovaGL
