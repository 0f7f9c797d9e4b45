// Dependent notification: a server keeps a list of dependents and passes
// every notification it receives on to all of them. Dependents may
// unregister themselves, destroy other dependents or notify again from
// inside their handlers.
#pragma once

#include "runtime/object/object.h"
#include "runtime/object/reference.h"

namespace SSystem {

class SDependentNotificationServer;

class SDependentNotification : public SObject {
    NBX_DECLARE_CLASS()

public:
    SDependentNotification() = default;
    // Leaves its server's list.
    ~SDependentNotification() override;

    // The handlers; empty here.
    virtual void Notify(SDependentNotificationServer* server, i32 parameter);
    virtual void NotifyUpdate(SDependentNotificationServer* server);
    virtual void NotifyRelease(SDependentNotificationServer* server);

    SDependentNotificationServer* GetServer() const;
    SDependentNotification* GetPrevious() const { return previous; }
    SDependentNotification* GetNext() const { return next; }

protected:
    friend class SDependentNotificationServer;

    // The server this dependent is registered with.
    SReference server;
    // Neighbours in that server's list.
    SDependentNotification* previous = nullptr;
    SDependentNotification* next = nullptr;
};

class SDependentNotificationServer : public SDependentNotification {
    NBX_DECLARE_CLASS()

public:
    SDependentNotificationServer() = default;
    // Dependents still listed are left alone; their server reference is
    // cleared with this object's references.
    ~SDependentNotificationServer() override = default;

    // Broadcast to every dependent, each told this server as `server` (the
    // argument received is not passed on). NotifyRelease also takes each
    // dependent still registered with this server off the list after its
    // call.
    void Notify(SDependentNotificationServer* server, i32 parameter) override;
    void NotifyUpdate(SDependentNotificationServer* server) override;
    void NotifyRelease(SDependentNotificationServer* server) override;

    // Registers a dependent at the end of the list (leaving the list of any
    // other server first). Nothing for null or this server itself.
    void AddDependent(SDependentNotification* dependent);
    // Takes a dependent registered with this server off the list; its server
    // reference stays attached. Nothing for a dependent of another server.
    void RemoveDependent(SDependentNotification* dependent);

    SDependentNotification* GetFirstDependent() const { return first; }

private:
    enum class Slot { Notify, Update, Release };
    void Broadcast(Slot slot, i32 parameter);
    // The list surgery of RemoveDependent; the caller holds the lock.
    void Unlist(SDependentNotification* dependent);

    SDependentNotification* first = nullptr;
};

// The process-wide notification server: built before the runtime layer's
// other process-wide objects and destroyed after them.
extern SDependentNotificationServer GlobalNotificationServer;

}  // namespace SSystem
