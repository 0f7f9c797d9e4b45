// S3DRenderDevice: a device that render resources are bound to (an OpenGL
// context). Resources learn that their device goes away through nodes
// linked into the device's notify list. Linking and unlinking take the
// process-wide critical section.
#pragma once

#include "base/types.h"
#include "runtime/object/object.h"

namespace ZerovaGL {

class S3DRenderDevice : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    // The links of a node; the device's anchor is one too, so the first
    // node's previous link is the anchor.
    struct Links {
        Links* previous = nullptr;
        Links* next = nullptr;
    };

    class Notify : public Links {
    public:
        Notify() = default;
        Notify(const Notify&) = delete;
        Notify& operator=(const Notify&) = delete;
        // Unlinks a node that is still linked; not a virtual operation.
        ~Notify();

        // The device is being destroyed: give up what is held on it. Called
        // with the process lock held, the node already unlinked: the owner
        // may delete the node and take the lock again.
        virtual void OnDeviceRelease(S3DRenderDevice* device) = 0;
        virtual void OnDeviceNotify(void* argument) { (void)argument; }

        // Takes the node out of its device's list, if it is in one. An
        // owner about to delete its node does this under the process lock
        // first: from then on the device no longer reaches it.
        void Unlink();
        bool IsLinked() const { return previous || next; }
    };

    S3DRenderDevice() = default;
    // Tells every node still linked that the device goes away.
    ~S3DRenderDevice() override;

    void AddNotify(Notify* node);
    void RemoveNotify(Notify* node);
    // The first node, or null.
    Notify* FirstNotify() const { return static_cast<Notify*>(anchor.next); }

protected:
    // Unlinks each node in turn and calls its OnDeviceRelease, both under
    // the process lock, so that a node's owner deleting it on another
    // thread either takes it out first or finds it gone.
    void ReleaseNotifyList();

private:
    Links anchor;
};

}  // namespace ZerovaGL
