// The per-context resource lists of the OpenGL buffers: singly linked
// through nextResource, one resource per context (its `device`), read and
// changed under the process lock. A resource is released either by its
// context (OnDeviceRelease, under the lock, while it is in the context's
// notify list) or by its owner (after taking it out of that list under the
// lock), never by both.
#pragma once

#include "render3d/opengl/gl_context.h"
#include "runtime/thread/process_locks.h"

namespace ZerovaGL {

// The context's resource of the list, or one made by `make` (null when
// memory runs out), appended and linked to the context's notify list.
template <class Resource, class Make>
Resource* zglFindOrAddResource(Resource*& head, ZGLOpenGLContext* context, Make make) {
    if (!context)
        return nullptr;
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    Resource** link = &head;
    for (; *link; link = &(*link)->nextResource) {
        if ((*link)->device.GetTarget() == context)
            return *link;
    }
    Resource* resource = make();
    if (!resource)
        return nullptr;
    *link = resource;
    resource->device = context;
    context->AddNotify(resource);
    return resource;
}

// Takes the resource out of the list (it keeps none of the others).
template <class Resource>
void zglUnlinkResource(Resource*& head, Resource* resource) {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    for (Resource** link = &head; *link; link = &(*link)->nextResource) {
        if (*link == resource) {
            *link = resource->nextResource;
            break;
        }
    }
    resource->nextResource = nullptr;
}

// Empties the list; deleting the first resource returned deletes the rest.
// The resources leave their contexts' notify lists in the same step, so
// that a context going on another thread meanwhile no longer reaches them.
template <class Resource>
Resource* zglTakeResources(Resource*& head) {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    Resource* first = head;
    head = nullptr;
    for (Resource* r = first; r; r = r->nextResource)
        r->Unlink();
    return first;
}

}  // namespace ZerovaGL
