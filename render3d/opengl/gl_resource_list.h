// The per-context resource lists of the OpenGL buffers: singly linked
// through nextResource, one resource per context (its `device`), read and
// changed under the process lock.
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
template <class Resource>
Resource* zglTakeResources(Resource*& head) {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    Resource* first = head;
    head = nullptr;
    return first;
}

}  // namespace ZerovaGL
