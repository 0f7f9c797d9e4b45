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

        // The device is being destroyed: give up what is held on it.
        virtual void OnDeviceRelease(S3DRenderDevice* device) = 0;
        virtual void OnDeviceNotify(void* argument) { (void)argument; }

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
    // Unlinks each node in turn and calls its OnDeviceRelease.
    void ReleaseNotifyList();

private:
    Links anchor;
};

}  // namespace ZerovaGL
