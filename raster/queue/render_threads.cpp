// The render queue's thread pool: record 0 for the calling thread, one
// worker per further record with its own device and stack heap, and the
// workers' message handling.
#include <algorithm>
#include <new>

#include "base/platform/platform.h"
#include "base/platform/thread_message_fields.h"
#include "base/system/processor.h"
#include "raster/queue/render_polygon.h"

// Starts the queue's worker threads, carries out the messages posted to them and takes them down
// again. CreateThreadPool builds the records one by one and waits for each worker's ready event
// before going on. From then on a posted message reaches DispatchMessage, which hands it with the
// worker's record to HandleMessage, and the caller learns of progress through the ready and done
// events. On deletion a record ends its thread first, because the thread uses the stack heap and
// device that are freed after it.
E3DRenderPolygon::RENDER_THREAD::~RENDER_THREAD() {
    if (thread != nullptr) {
        NBX_IGNORE_STATUS(thread->PostQuit(), "a thread that has ended needs no quit");
        thread->WaitForEnd();
        delete thread;
    }
    if (stackHeap != nullptr)
        nbxStackHeapDestroy(stackHeap);
    if (device != nullptr)
        NBX_IGNORE_STATUS(device->entries.Destroy(device), "destroying a device cannot fail");
}

// Waiting here keeps record_ and the overrides alive until the thread has stopped using them; a
// wait in the base destructor would come too late.
E3DRenderWorker::~E3DRenderWorker() {
    WaitForEnd();
}

void E3DRenderWorker::OnBegin() {
    // Floating-point control state belongs to a thread, so each worker has to set up its own.
    e3dInitializeThreadFPU();
}

u32 E3DRenderWorker::Run() {
    // The message queue exists now: the pool may post.
    NBX_IGNORE_STATUS(record_->ready.Set(), "the pool created the event");
    return NBXThread::Run();
}

void E3DRenderWorker::DispatchMessage(const NBXThreadMessage& message) {
    record_->owner->HandleMessage(*record_, message.message, message.wParam, message.lParam);
}

bool E3DRenderPolygon::CreateThreadPool() {
    const u32 processors = ProcessorCount();
    // Mode 2 gives two records even on one processor; modes other than 1 and 2 give one per
    // processor, so 8 processors mean the caller plus 7 workers.
    u32 count = threadMode == 1 ? 1 : (threadMode == 2 ? 2 : processors);
    // Record 0 (the calling thread) always exists, even when the processors
    // cannot be counted.
    if (count == 0)
        count = 1;
    for (u32 i = 0; i < count; ++i) {
        auto* record = new (std::nothrow) RENDER_THREAD;
        // Here and below, failing on record 0 fails the whole pool, while a later failure keeps
        // the records already added and still returns true.
        if (record == nullptr)
            return i > 0;
        record->owner = this;
        record->index = static_cast<i32>(i);
        record->device = e3dCreatePolygonDevice();
        const bool events = record->ready.Create(true, false) == NBX_SUCCESS &&
                            record->done.Create(true, false) == NBX_SUCCESS;
        if (record->device == nullptr || !events) {
            // The destructor tests each pointer, so a half-built record can be deleted.
            delete record;
            return i > 0;
        }
        if (i == 0) {
            record->threadId = nbx::platform::CurrentThreadId();
        } else {
            record->stackHeap = CreateFrameHeap();
            record->thread = new (std::nothrow) E3DRenderWorker(record);
            // The order matters: the heap and thread object must exist before Begin, and only a
            // begun thread can set ready. If a step fails, deleting the record also ends a thread
            // that did start.
            if (record->stackHeap == nullptr || record->thread == nullptr ||
                record->thread->Begin(0, 0, nullptr, nullptr) != NBX_SUCCESS ||
                record->ready.Wait(NBX_INFINITE) != NBX_SUCCESS) {
                delete record;
                return true;  // fewer workers; the pool still works
            }
            record->threadId = record->thread->GetThreadId();
            // A worker beyond the processor count gets the low priority: with two records on one
            // processor, i = 1 is not below 1.
            NBX_IGNORE_STATUS(record->thread->SetPriority(i < processors ? kE3DWorkerPriorityHigh
                                                                         : kE3DWorkerPriorityLow),
                              "a worker at the normal priority draws the same");
        }
        // A negative result means the array did not take the record, so it is still ours to
        // delete.
        if (threads.Add(record) < 0) {
            delete record;
            return i > 0;
        }
    }
    return true;
}

void E3DRenderPolygon::ReleaseThreads() {
    // From the last record to the first.
    threads.RemoveAll();
    activeThreads = 0;
}

void E3DRenderPolygon::HandleMessage(RENDER_THREAD& thread, u32 message, std::uintptr_t wParam,
                                     std::intptr_t lParam) {
    E3DPolygonDevice* d = thread.device;
    const i32 index = static_cast<i32>(wParam);
    switch (message) {
        case kE3DRenderDrawBand:
            // Done is set between the two steps, so a waiting caller can go on while AfterDrawSet
            // still runs; ready then marks the worker as free.
            DrawSet(d, index);
            NBX_IGNORE_STATUS(thread.done.Set(), "the pool created the event");
            AfterDrawSet(d, index);
            NBX_IGNORE_STATUS(thread.ready.Set(), "the pool created the event");
            break;
        case kE3DRenderDrawBands:
            // One message covers as many bands as TakeBand grants, and index stays the posted one
            // throughout.
            while (TakeBand(d))
                DrawSet(d, index);
            // Ready before done: the caller resets ready once it has seen done.
            NBX_IGNORE_STATUS(thread.ready.Set(), "the pool created the event");
            NBX_IGNORE_STATUS(thread.done.Set(), "the pool created the event");
            break;
        case kE3DRenderFinishBands:
            while (TakeBand(d))
                AfterDrawSet(d, index);
            NBX_IGNORE_STATUS(thread.ready.Set(), "the pool created the event");
            break;
        case kE3DRenderCastRays:
            // lParam carries a device pointer, which must stay valid until done is set. Both
            // events are set whatever the cast returns, so a waiting caller is not left hanging.
            NBX_IGNORE_STATUS(
                d->entries.CastPrimaryRays(d, reinterpret_cast<E3DPolygonDevice*>(lParam)),
                "a cancelled or empty cast leaves its rows to the others");
            NBX_IGNORE_STATUS(thread.done.Set(), "the pool created the event");
            NBX_IGNORE_STATUS(thread.ready.Set(), "the pool created the event");
            break;
        case kE3DRenderAddModels:
            // The adds run with this worker's own stack heap, and only done is signalled.
            RunQueuedAdds(thread.stackHeap, true);
            NBX_IGNORE_STATUS(thread.done.Set(), "the pool created the event");
            break;
        default:
            break;
    }
}
