// PLRunningThread: what the script machine knows of a script thread that
// runs in its world: the links of its list of running threads and the stop
// request. The Thread class's thread object derives from it; the machine
// stops every registered thread before it frees its classes and contexts.
#pragma once

#include "base/types.h"

namespace Pellion {

class PLVirtualMachine;

class PLRunningThread {
public:
    virtual ~PLRunningThread() = default;

    // Sets the control state of the thread's context and waits for the
    // thread (in steps of 1 ms, at most 10000 of them); true once it ended.
    virtual bool Stop() = 0;
    // Reference counting of the object the thread belongs to.
    virtual void AddThreadReference() = 0;
    virtual void ReleaseThreadReference() = 0;

private:
    friend class PLVirtualMachine;

    PLRunningThread* previous_ = nullptr;
    PLRunningThread* next_ = nullptr;
};

}  // namespace Pellion
