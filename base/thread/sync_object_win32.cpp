// Sync objects over Win32 kernel handles.
#include <windows.h>

#include "base/thread/sync_object.h"

void NBXSyncObject::Close() {
    if (handle_) {
        CloseHandle(handle_);
        handle_ = nullptr;
    }
}

NBXError NBXSyncObject::Wait(u32 milliseconds) {
    if (!handle_)
        return NBX_FAILURE;
    // NBX_INFINITE has the value of INFINITE, so the limit passes unchanged; 0 only polls. A
    // successful wait itself resets an auto-reset event.
    switch (WaitForSingleObject(handle_, milliseconds)) {
        case WAIT_OBJECT_0:
            return NBX_SUCCESS;
        case WAIT_TIMEOUT:
            return NBX_TIMEOUT;
        // WAIT_FAILED ends here, for instance for an invalid handle.
        default:
            return NBX_FAILURE;
    }
}

NBXError NBXEventObject::Create(bool manualReset, bool initialState) {
    // Without this, the assignment below would lose the old handle unclosed.
    Close();
    handle_ = CreateEventW(nullptr, manualReset, initialState, nullptr);
    return handle_ ? NBX_SUCCESS : NBX_FAILURE;
}

NBXError NBXEventObject::Set() {
    return handle_ && SetEvent(handle_) ? NBX_SUCCESS : NBX_FAILURE;
}

NBXError NBXEventObject::Reset() {
    return handle_ && ResetEvent(handle_) ? NBX_SUCCESS : NBX_FAILURE;
}
