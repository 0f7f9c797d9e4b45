/*
 * Keeps a doubly linked list of nodes for each device, headed by an anchor that is itself a link.
 * AddNotify puts a node at the front, and the device's destructor drains the list, calling each
 * node as it goes. List changes happen under the process lock.
 */
#include "render3d/render_device.h"

#include "runtime/thread/process_locks.h"

namespace ZerovaGL {

const NBXClassInfo S3DRenderDevice::classInfo = {"ZerovaGL::S3DRenderDevice",
                                                 &SSystem::SObject::classInfo, nullptr};

namespace {

// Links the neighbours to each other and clears the node's links; the
// caller holds the process lock.
void UnlinkNode(S3DRenderDevice::Links* node) {
    if (node->previous)
        node->previous->next = node->next;
    if (node->next)
        node->next->previous = node->previous;
    node->previous = nullptr;
    node->next = nullptr;
}

}  // namespace

S3DRenderDevice::Notify::~Notify() {
    Unlink();
}

void S3DRenderDevice::Notify::Unlink() {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    UnlinkNode(this);
}

S3DRenderDevice::~S3DRenderDevice() {
    ReleaseNotifyList();
}

void S3DRenderDevice::AddNotify(Notify* node) {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    // A node already in a list leaves it first; otherwise its old neighbours would still point at
    // it.
    if (node->IsLinked())
        UnlinkNode(node);
    node->next = anchor.next;
    node->previous = &anchor;
    if (anchor.next)
        anchor.next->previous = node;
    anchor.next = node;
}

void S3DRenderDevice::RemoveNotify(Notify* node) {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    UnlinkNode(node);
}

void S3DRenderDevice::ReleaseNotifyList() {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    // The head is read afresh each pass, as a callback may unlink or delete other nodes.
    while (auto* node = static_cast<Notify*>(anchor.next)) {
        UnlinkNode(node);
        node->OnDeviceRelease(this);
    }
}

}  // namespace ZerovaGL
