// The generic window's type records and the operations that only read or
// store its state.
#include "graphics/window/core/generic_window.h"

#include <new>

#include "graphics/window/display/display_method_producer.h"
#include "runtime/thread/process_locks.h"

namespace ZerovaGL {

// Each record names its base in the second field, which links ZGLWindow through the intermediate
// class and this one to ZGLAbstractWindow.
const NBXClassInfo ZGLGenericWindow::classInfo = {"ZGLGenericWindow", &ZGLAbstractWindow::classInfo,
                                                  nullptr};
const NBXClassInfo ZGLGenericWindowVKS3View::classInfo = {"ZGLGenericWindowVKS3View",
                                                          &ZGLGenericWindow::classInfo, nullptr};
const NBXClassInfo ZGLWindow::classInfo = {"ZGLWindow", &ZGLGenericWindowVKS3View::classInfo,
                                           nullptr};

// A window also counts as whatever its view producer is, so a true result does not prove that the
// window object itself has that class. The answer can change when the producer is replaced.
bool ZGLGenericWindow::IsKindOf(const NBXClassInfo* record) const {
    if (nbxRecordIsKindOf(&ZGLGenericWindow::classInfo, record))
        return true;
    const ZGLWindowViewProducer* producer = viewFramework.GetProducer();
    return producer && producer->IsKindOf(record);
}

// A cast to the producer's class gives the producer.
void* ZGLGenericWindow::DynamicCast(const NBXClassInfo* record) {
    if (nbxRecordIsKindOf(&ZGLGenericWindow::classInfo, record))
        return static_cast<void*>(this);
    ZGLWindowViewProducer* producer = viewFramework.GetProducer();
    // The pointer then leads to a different object from the window, so it must be used only as the
    // class that was asked for.
    return producer ? producer->DynamicCast(record) : nullptr;
}

ZGLGenericWindowVKS3View::ZGLGenericWindowVKS3View(ZGLWindowViewProducer* viewProducer)
    : ZGLGenericWindow(viewProducer) {}

bool ZGLGenericWindowVKS3View::IsKindOf(const NBXClassInfo* record) const {
    // Only this class's own record is compared here. The base's test starts from the
    // ZGLGenericWindow record and walks upwards, so it would not find a class derived from it.
    return record == &classInfo || ZGLGenericWindow::IsKindOf(record);
}

void* ZGLGenericWindowVKS3View::DynamicCast(const NBXClassInfo* record) {
    return record == &classInfo ? static_cast<void*>(this) : ZGLGenericWindow::DynamicCast(record);
}

ZGLWindow::ZGLWindow() : ZGLGenericWindowVKS3View(zglMakeStandardViewProducer()) {}

ZGLWindow::ZGLWindow(ZGLWindowViewProducer* viewProducer)
    : ZGLGenericWindowVKS3View(viewProducer) {}

bool ZGLWindow::IsKindOf(const NBXClassInfo* record) const {
    return record == &classInfo || ZGLGenericWindowVKS3View::IsKindOf(record);
}

void* ZGLWindow::DynamicCast(const NBXClassInfo* record) {
    return record == &classInfo ? static_cast<void*>(this)
                                : ZGLGenericWindowVKS3View::DynamicCast(record);
}

u64 ZGLGenericWindow::GetOptionalFlags() {
    return optionalFlags;
}

NBXError ZGLGenericWindow::GetDisplaySize(Size* out) {
    if (!created || !out)
        return NBX_FAILURE;
    // This is the logical size, which is kept apart from clientWidth and clientHeight and may
    // differ from them.
    out->width = logicalWidth;
    out->height = logicalHeight;
    return NBX_SUCCESS;
}

NBXError ZGLGenericWindow::EnableChangePhysicalMode(bool enable) {
    physicalModeAllowed = enable;
    return NBX_SUCCESS;
}

NBXError ZGLGenericWindow::EnableZBuffer(bool enable) {
    ZGLWindowViewProducer* producer = GetViewProducer();
    return producer ? producer->EnableZBuffer(this, enable) : NBX_FAILURE;
}

bool ZGLGenericWindow::IsSupportedStereoDisplayMode(const char16_t* methodId) {
    ZGLWindowViewProducer* producer = GetViewProducer();
    return producer && producer->IsSupportedStereoDisplayMode(this, methodId);
}

NBXError ZGLGenericWindow::InitWindowPosition(i32 x, i32 y, const Size* initialSize) {
    // The values are only stored; a window that already exists does not move here. Passing no size
    // leaves a size from an earlier call in force, because initialSizeGiven is not reset.
    initialX = x;
    initialY = y;
    positionGiven = true;
    if (initialSize) {
        initialWidth = initialSize->width;
        initialHeight = initialSize->height;
        initialSizeGiven = true;
    }
    return NBX_SUCCESS;
}

NBXError ZGLGenericWindow::ShowCursor(bool show) {
    cursorVisible = show;
    return NBX_SUCCESS;
}

bool ZGLGenericWindow::IsShowCursor() {
    return cursorVisible;
}

bool ZGLGenericWindow::IsWindowActive() {
    // Both flags are needed, so a window that is not created reports inactive even if `active` is
    // still set.
    return active && created;
}

i32 ZGLGenericWindow::GetViewProducerStatus() {
    ZGLWindowViewProducer* producer = GetViewProducer();
    return producer ? producer->GetProducerStatus() : 0;
}

void* ZGLGenericWindow::GetWindowHandle() {
    return handle;
}

u32 ZGLGenericWindow::GetUIThreadId() const {
    return uiThread.GetThreadId();
}

ZGLGenericWindow* ZGLGenericWindow::GetTopLevelWindow() {
    ZGLGenericWindow* window = this;
    // The chain is short; a cycle cannot be built through CreateWindow, but
    // a bound keeps a broken one from hanging the caller.
    for (int depth = 0; depth < 64; ++depth) {
        ZGLGenericWindow* up = nullptr;
        {
            // The lock is held for one link at a time. An empty parent, or one that is not a
            // ZGLGenericWindow, gives null and ends the climb at the current window.
            SSystem::SCriticalSectionLock guard(SSystem::ProcessCriticalSection);
            up = SSystem::DynamicCast<ZGLGenericWindow>(window->parent.GetTarget());
        }
        if (!up)
            break;
        window = up;
    }
    return window;
}

void ZGLGenericWindow::ChooseDisplayMethod(const char16_t* methodId) {
    ZGLWindowViewProducer* producer = GetViewProducer();
    if (!producer)
        return;
    // Null here means that the producer is not wrapped yet. A first known id therefore builds a
    // wrapper, a second one only exchanges the method inside it, and an id without a method, such
    // as "MonoView", takes the wrapper off again.
    auto* wrapper = nbxCast<ZGLWindowDisplayMethodProducer>(producer);
    ZGLWindowDisplayMethod* method = ZGLWindowDisplayMethodProducer::MakeDisplayMethod(methodId);
    if (method) {
        if (!wrapper) {
            wrapper = new (std::nothrow) ZGLWindowDisplayMethodProducer(this, producer);
            if (!wrapper) {
                // Nothing has taken over the method yet, so it would leak if it were not deleted
                // here. The producer stays installed as it was.
                delete method;
                return;
            }
            // The framework gives up the producer to the wrapper, which owns
            // it from now on.
            (void)viewFramework.ReplaceProducer(wrapper);
            // The newly installed wrapper has not yet been told the window's sizes. When a wrapper
            // was already there, this step is skipped.
            RefreshSizes();
        }
        wrapper->SetDisplayMethod(method);
    } else if (wrapper) {
        (void)viewFramework.ReplaceProducer(wrapper->TakeInnerProducer());
        // The inner producer has to be out of the wrapper and back in the framework first: the
        // wrapper owns what it holds, and the framework must not be left pointing at a deleted
        // object.
        delete wrapper;
        RefreshSizes();
    }
}

// Whoever removes a procedure from the list is the one who deals with it, so it cannot be both run
// and ended. The search needs only the pointer's value, so asking about a procedure that has
// already been ended is allowed.
bool ZGLGenericWindow::TakePosted(SSystem::SProcedure* procedure) {
    SSystem::SCriticalSectionLock guard(postedLock);
    const int index = postedProcedures.Find(procedure);
    if (index < 0)
        return false;
    postedProcedures.RemoveAt(static_cast<u32>(index));
    return true;
}

// A procedure still queued when the window goes never runs: its end hook
// runs instead, which completes a waited-for call (its result stays 1) and
// lets a self-deleting procedure delete itself; a procedure its poster
// owns is left to the poster.
void ZGLGenericWindow::EndPostedProcedures() {
    for (;;) {
        SSystem::SProcedure* procedure = nullptr;
        {
            SSystem::SCriticalSectionLock guard(postedLock);
            // The count is read afresh in each round, so a procedure posted while another is being
            // ended is picked up too.
            const u32 count = postedProcedures.GetLength();
            if (count == 0)
                return;
            // Taking the last entry ends the procedures in reverse order of posting.
            procedure = postedProcedures[count - 1];
            postedProcedures.RemoveAt(count - 1);
        }
        // The hook runs outside the lock, so it may itself post or take procedures. It may also
        // delete the procedure, so the pointer must not be used after this call.
        procedure->OnEnd();
    }
}

}  // namespace ZerovaGL
