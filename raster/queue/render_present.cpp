// Drawing the collected drawables into the target: on the calling thread
// alone, in static bands (one per thread), in dynamic bands that the
// threads take in turn, or as ray-traced rows shared through the devices'
// row claims.
#include <algorithm>

#include "base/platform/platform.h"
#include "raster/queue/render_polygon.h"

namespace {

// Every thread gets at least about this many pixels of the target.
constexpr i32 kPixelsPerThread = 4096;

}  // namespace

// Waits in index order on one event of each of the records 1 to count - 1. Record 0 is the calling
// thread, which has no worker, so a count of 1 returns at once. `ready` selects which of the two
// events ends the wait. The caller must reset that event before it posts the message, or a signal
// left from an earlier frame would end the wait too soon.
void E3DRenderPolygon::WaitForWorkers(bool ready, i32 count) {
    for (i32 i = 1; i < count; ++i) {
        RENDER_THREAD* worker = threads.GetAt(static_cast<u32>(i));
        NBX_IGNORE_STATUS((ready ? worker->ready : worker->done).Wait(NBX_INFINITE),
                          "the pool created the event");
    }
}

namespace {

// Posts a message the worker answers through its events; when the post
// fails (the worker has gone) the events are set here so that nobody
// waits for an answer that never comes.
void Post(E3DRenderPolygon::RENDER_THREAD& worker, u32 message, std::intptr_t lParam = 0) {
    if (worker.thread->PostToThread(message, static_cast<std::uintptr_t>(worker.index), lParam) !=
        NBX_SUCCESS) {
        NBX_IGNORE_STATUS(worker.ready.Set(), "the pool created the event");
        NBX_IGNORE_STATUS(worker.done.Set(), "the pool created the event");
    }
}

}  // namespace

// Claims the next rows under queueLock, so two threads never get the same band, then loads the
// source's state, clipped to that band, into the caller's own device. With rows 0 to 99 and
// bandRows 32 the calls hand out 0-31, 32-63, 64-95 and 96-99; nextBandRow is then 100 and further
// calls return false.
bool E3DRenderPolygon::TakeBand(E3DPolygonDevice* bandDevice) {
    queueLock.Enter();
    const bool taken = nextBandRow <= bandRect.bottom;
    ZGLRect band{};
    if (taken) {
        // The sum is made in 64 bits because a large bandRows could overflow an i32 before the
        // minimum cuts it to the last row.
        const i64 last = std::min<i64>(bandRect.bottom, i64{nextBandRow} + bandRows - 1);
        band = ZGLRect{bandRect.left, nextBandRow, bandRect.right, static_cast<i32>(last)};
        // The bottom is a row of the target, below INT32_MAX.
        nextBandRow = static_cast<i32>(last) + 1;
    }
    // The state copy runs outside the lock: the claim is already made, and the other threads need
    // not wait for it.
    queueLock.Leave();
    if (taken)
        NBX_IGNORE_STATUS(bandDevice->entries.CopyState(bandDevice, bandSource, &band),
                          "a band inside the source's clip is never empty");
    return taken;
}

// Draws in two passes over the same bands, with the whole pool taking part. The first pass calls
// DrawSet on each band this thread takes, the second AfterDrawSet. Bands go to whichever thread
// asks next, so a thread with costly rows takes fewer of them.
void E3DRenderPolygon::PresentDynamic(E3DPolygonDevice* source, const ZGLRect& area,
                                      i32 rowsPerBand) {
    const i32 count = static_cast<i32>(threads.GetCount());
    // The band fields must be complete before the first message is posted, since a worker may
    // start taking bands at once.
    bandSource = source;
    bandRect = area;
    bandRows = rowsPerBand;
    nextBandRow = area.top;
    activeThreads = count;
    for (i32 i = 0; i < count; ++i)
        NBX_IGNORE_STATUS(threads.GetAt(static_cast<u32>(i))->done.Reset(),
                          "the pool created the event");
    for (i32 i = 1; i < count; ++i) {
        RENDER_THREAD& worker = *threads.GetAt(static_cast<u32>(i));
        NBX_IGNORE_STATUS(worker.ready.Reset(), "the pool created the event");
        Post(worker, kE3DRenderDrawBands);
    }
    RENDER_THREAD& self = *threads.GetAt(0);
    while (TakeBand(self.device))
        DrawSet(self.device, 0);
    NBX_IGNORE_STATUS(self.done.Set(), "the pool created the event");
    // The second pass may start only when each worker has finished drawing; the row counter is
    // shared, and rewinding it earlier would hand out bands again for drawing.
    WaitForWorkers(false, count);

    queueLock.Enter();
    nextBandRow = area.top;
    queueLock.Leave();
    for (i32 i = 1; i < count; ++i) {
        RENDER_THREAD& worker = *threads.GetAt(static_cast<u32>(i));
        NBX_IGNORE_STATUS(worker.ready.Reset(), "the pool created the event");
        Post(worker, kE3DRenderFinishBands);
    }
    while (TakeBand(self.device))
        AfterDrawSet(self.device, 0);
    WaitForWorkers(true, count);
}

// Gives each of the first `count` threads one contiguous band and draws band 0 on the calling
// thread. `count` must not exceed the rows of the area.
void E3DRenderPolygon::PresentStatic(E3DPolygonDevice* source, const ZGLRect& area, i32 count) {
    const i64 rows = i64{area.bottom} - area.top + 1;
    activeThreads = count;
    for (i32 i = 0; i < count; ++i) {
        RENDER_THREAD& thread = *threads.GetAt(static_cast<u32>(i));
        // Neighbouring bands share the same rounded product, so they meet without gap or overlap.
        // Ten rows from 0 and three threads give 0-2, 3-5 and 6-9. The product is 64-bit because
        // `rows` is.
        const ZGLRect band{area.left, static_cast<i32>(area.top + rows * i / count), area.right,
                           static_cast<i32>(area.top + rows * (i + 1) / count - 1)};
        NBX_IGNORE_STATUS(thread.device->entries.CopyState(thread.device, source, &band),
                          "every band has a row: count is at most the rows");
        // The device state and the events are set up before the post, because the worker may begin
        // as soon as the message arrives.
        NBX_IGNORE_STATUS(thread.ready.Reset(), "the pool created the event");
        if (i == 0)
            continue;
        NBX_IGNORE_STATUS(thread.done.Reset(), "the pool created the event");
        Post(thread, kE3DRenderDrawBand);
    }
    RENDER_THREAD& self = *threads.GetAt(0);
    DrawSet(self.device, 0);
    NBX_IGNORE_STATUS(self.done.Set(), "the pool created the event");
    AfterDrawSet(self.device, 0);
    WaitForWorkers(true, count);
}

// Passes the lists of the current set to one device, with the heap that belongs to the same
// thread, so that threads do not share a stack heap.
void E3DRenderPolygon::ShareRayLists(E3DPolygonDevice* d, NBXStackHeap heap) {
    EntryList& shadow = List(kRayEntries);
    EntryList& first = List(kRayReceivers);
    EntryList& second = List(kRayReceiversSecond);
    NBX_IGNORE_STATUS(
        d->entries.RenderRayTraced(d, heap, shadow.items, static_cast<u32>(shadow.count),
                                   first.items, static_cast<u32>(first.count), second.items,
                                   static_cast<u32>(second.count)),
        "without its object sets the ray tracer draws the background");
}

// Casts rays with the whole pool. Rows are not divided beforehand: every device covers the whole
// target, and the first device is handed to the workers as the common place for claiming rows.
void E3DRenderPolygon::PresentRays(E3DPolygonDevice* source) {
    const i32 count = static_cast<i32>(threads.GetCount());
    RENDER_THREAD& self = *threads.GetAt(0);
    self.threadId = nbx::platform::CurrentThreadId();
    E3DPolygonDevice* first = self.device;
    NBX_IGNORE_STATUS(first->entries.CopyState(first, source, nullptr),
                      "the whole target is never an empty band");
    // The object sets of the frame's meshes are not part of a device's
    // state copy: every casting device builds its own from the lists (the
    // meshes were packed by Render), or it would see no surface at all.
    if (rayTracing != 0)
        ShareRayLists(first, stackHeap);
    // Must come before the first post, since the workers receive this device and may start casting
    // immediately.
    NBX_IGNORE_STATUS(first->entries.BeginBands(first, nullptr), "the clip is the row area");
    activeThreads = count;
    for (i32 i = 0; i < count; ++i)
        NBX_IGNORE_STATUS(threads.GetAt(static_cast<u32>(i))->done.Reset(),
                          "the pool created the event");
    for (i32 i = 1; i < count; ++i) {
        RENDER_THREAD& worker = *threads.GetAt(static_cast<u32>(i));
        NBX_IGNORE_STATUS(worker.device->entries.CopyState(worker.device, source, nullptr),
                          "the whole target is never an empty band");
        if (rayTracing != 0)
            ShareRayLists(worker.device, worker.stackHeap);
        NBX_IGNORE_STATUS(worker.ready.Reset(), "the pool created the event");
        // The message carries the first device as its lParam, so it has to stay valid until the
        // wait below ends.
        Post(worker, kE3DRenderCastRays, reinterpret_cast<std::intptr_t>(first));
    }
    NBX_IGNORE_STATUS(first->entries.CastPrimaryRays(first, nullptr),
                      "a cancelled or empty cast leaves its rows to the others");
    NBX_IGNORE_STATUS(self.done.Set(), "the pool created the event");
    WaitForWorkers(true, count);
    AfterDrawSet(first, 0);
}

// Chooses the drawing path. Without a pool the chosen device draws directly; with one it is only
// the source whose state is copied into the threads' own devices.
i32 E3DRenderPolygon::Present(E3DPolygonDevice* given, bool ray, i32 rowsPerBand) {
    E3DPolygonDevice* d = given != nullptr ? given : device;
    if (d == nullptr)
        return 1;
    // Workers still adding models would not answer the drawing messages.
    if (addBegun)
        EndAdd();
    if (threadMode == 1 || threads.GetCount() == 0) {
        if (!ray) {
            DrawSet(d, 0);
        } else {
            NBX_IGNORE_STATUS(d->entries.BeginBands(d, nullptr), "the clip is the row area");
            NBX_IGNORE_STATUS(d->entries.CastPrimaryRays(d, nullptr),
                              "a cancelled or empty cast draws what it reached");
        }
        AfterDrawSet(d, 0);
        return 0;
    }
    if (ray) {
        PresentRays(d);
        activeThreads = 0;
        return 0;
    }
    E3DTargetRecord record{};
    NBX_IGNORE_STATUS(d->imageDevice.entries.GetTarget(&d->imageDevice, &record),
                      "GetTarget always answers 0");
    const i64 width = i64{record.right} - record.left + 1;
    const i64 rows = i64{record.bottom} - record.top + 1;
    // This test has to precede the division by the width below.
    if (record.target == nullptr || width <= 0 || rows <= 0)
        return 1;
    // Rows needed to reach about 4096 pixels, at least one for very wide targets. A 640 x 480
    // target gives 6 rows per chunk and 80 chunks, so a pool of 8 is used in full; with 10 rows
    // there is one chunk and one thread.
    const i64 rowsPerChunk = std::max<i64>(kPixelsPerThread / width, 1);
    const i64 chunks = rows / rowsPerChunk;
    const i32 count =
        static_cast<i32>(std::clamp<i64>(chunks, 1, static_cast<i64>(threads.GetCount())));
    const ZGLRect area{record.left, record.top, record.right, record.bottom};
    // Dynamic bands pay off only when a static share would be taller than a band. With 480 rows
    // and a count of 8 the share is 60 rows: 32 rows per band selects the dynamic path, 64 the
    // static one, as does zero or less.
    if (rowsPerBand > 0 && rows / count > rowsPerBand)
        PresentDynamic(d, area, rowsPerBand);
    else
        PresentStatic(d, area, count);
    activeThreads = 0;
    return 0;
}
