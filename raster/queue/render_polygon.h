// The threaded polygon render queue: collects the primitives and models of
// one frame, lets the polygon device prepare, project and sort them, and
// draws them into the target in bands of rows that a small pool of worker
// threads shares with the calling thread.
//
// A frame: Attach (once per target; the first call makes the device, the
// heaps, the lists and the pool), SetLights when the lights change,
// AddPrimitive / AddModel (optionally between BeginAdd and EndAdd), Render,
// Present, EndFrame. One thread drives the queue; the pool's threads only
// draw, cast rays or add models when the queue asks them.
#pragma once

#include "base/heap/heap.h"
#include "base/object/object.h"
#include "base/object/ptr_array.h"
#include "base/thread/sync_object.h"
#include "base/thread/thread.h"
#include "raster/e3d_device.h"
#include "raster/joints/model_joint.h"

// Thread messages of the workers (counted from the first user message).
inline constexpr u32 kE3DRenderMessageBase = 0x0400;  // WM_USER
inline constexpr u32 kE3DRenderDrawBand = kE3DRenderMessageBase + 1;
inline constexpr u32 kE3DRenderDrawBands = kE3DRenderMessageBase + 2;
inline constexpr u32 kE3DRenderFinishBands = kE3DRenderMessageBase + 3;
inline constexpr u32 kE3DRenderCastRays = kE3DRenderMessageBase + 4;
inline constexpr u32 kE3DRenderAddModels = kE3DRenderMessageBase + 5;

// Worker priorities (THREAD_PRIORITY_HIGHEST / _LOWEST).
inline constexpr i32 kE3DWorkerPriorityHigh = 2;
inline constexpr i32 kE3DWorkerPriorityLow = -2;

class E3DRenderPolygon : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    struct RENDER_THREAD;
    struct ADD_MODEL_ENTRY;

    // One list of entry pointers; grows by capacity / 2 + 16.
    struct EntryList {
        i32 count = 0;
        i32 capacity = 0;
        E3DRenderEntry** items = nullptr;
    };
    enum ListKind : int { kDrawables, kRayEntries, kRayReceivers, kRayReceiversSecond, kListKinds };

    E3DRenderPolygon();
    ~E3DRenderPolygon() override;
    E3DRenderPolygon(const E3DRenderPolygon&) = delete;
    E3DRenderPolygon& operator=(const E3DRenderPolygon&) = delete;

    // 0; 3 when the target or the projection is null; 1 when the device,
    // heaps, lists or thread pool cannot be made; else the device's
    // AttachTarget. The pool is made once, with the first thread mode.
    virtual i32 Attach(const E3DImageDescriptor* target, const ZGLRect* clip,
                       const E3DImageDescriptor* depthTarget, const E3DProjection* projection,
                       i32 stackHeapSize, i32 listCapacity, i32 threadMode);
    // Stops the workers and frees everything Attach made; thread mode 1.
    virtual i32 Release();
    // Ends an open add phase, then makes list set `index` (0 or 1) current.
    virtual void SelectListSet(i32 index);
    virtual i32 BeginAdd(bool parallel, u32 flags);
    virtual i32 EndAdd();
    virtual i32 AddModel(E3DModelJoint* joint, const u32* colourPair, i32 opacity, bool recursive,
                         u32 flags);
    virtual i32 AddPrimitive(const E3DPrimitive* primitive, const u32* colourPair, i32 opacity,
                             u32 reserved, const u32* vertexColours);
    // The device's SortEntries result (0 without a device).
    virtual i32 Render();
    // 0 drawn; 1 without a device or when the target has no rows or columns.
    virtual i32 Present(E3DPolygonDevice* device, bool ray, i32 bandRows);
    virtual i32 EndFrame();
    // Prepares and draws every drawable of the current set through device.
    virtual void DrawSet(E3DPolygonDevice* device, i32 threadIndex);
    // Called after a thread has drawn its share.
    virtual void AfterDrawSet(E3DPolygonDevice* device, i32 threadIndex);

    // The device's SetLightEntries result, the entries carried into view
    // space by the view point; 1 without a device or memory.
    i32 SetLights(u32 count, const E3DLightEntry* entries);
    void SetViewPoint(double roll, const float* position, const float* target);
    // Gives the device the view point's view with the words that go with it
    // (the environment image first), which later views keep until the next
    // Attach; 1 without a device.
    i32 SetViewExtra(const E3DViewExtra& extra);

    EntryList& List(ListKind kind) { return lists[listSet][kind]; }
    const EntryList& List(ListKind kind) const { return lists[listSet][kind]; }
    u32 ThreadCount() const { return threads.GetCount(); }

    E3DPolygonDevice* device = nullptr;
    i32 sortFlags = 3;
    // The flag word of the last accepted ray-tracing parameter (non-zero:
    // the ray lists are filled) and the whole record, which the owner
    // stores when the device accepts it.
    i32 rayTracing = 0;
    E3DRayTracingParameter rayTracingParameter{};
    NBXHeap listHeap = nullptr;
    NBXStackHeap stackHeap = nullptr;
    i32 stackHeapSize = 0;
    i32 listSet = 0;
    EntryList lists[2][kListKinds];
    E3DViewPointJoint viewPoint;
    const E3DImageDescriptor* target = nullptr;
    const E3DImageDescriptor* depthTarget = nullptr;
    ZGLRect clip{};
    i32 threadMode = 1;
    i32 activeThreads = 0;
    EObjArray<RENDER_THREAD> threads;
    E3DLightEntry* lightCopies = nullptr;
    E3DProjectedTexture* projectedCopies = nullptr;
    i32 lightCapacity = 0;
    bool addBegun = false;
    bool parallelAdd = false;
    u32 addFlags = 0;
    EObjArray<ADD_MODEL_ENTRY> addQueue;
    NBXEventObject queueNotEmpty;
    NBXEventObject addFinished;
    NBXCriticalSection queueLock;
    // Dynamic bands.
    E3DPolygonDevice* bandSource = nullptr;
    ZGLRect bandRect{};
    i32 nextBandRow = 0;
    i32 bandRows = 0;

protected:
    // The processors of the system's affinity mask (0 when unknown).
    virtual u32 ProcessorCount() const;

private:
    friend class E3DRenderWorker;

    // The view point's local 3 x 3 matrix as the device takes it.
    E3DMatrix ViewMatrix() const;
    // A stack heap of stackHeapSize bytes for one thread's frame data.
    NBXStackHeap CreateFrameHeap() const;
    bool CreateHeapsAndLists(i32 listCapacity);
    bool CreateThreadPool();
    void ReleaseThreads();
    // Appends to a list of the current set (under queueLock in a parallel
    // add phase); false when the list cannot grow.
    bool Append(ListKind kind, E3DRenderEntry* entry);
    // Steps 2 to 6 of AddPrimitive with the given stack heap; modulation
    // only when `modulate`.
    void AddPrepared(NBXStackHeap heap, const E3DPrimitive* primitive, const u32* colourPair,
                     i32 opacity, const u32* vertexColours, bool modulate);
    i32 AddJoint(E3DModelJoint* joint, const u32* colourPair, i32 opacity, bool recursive,
                 u32 flags, int depth);
    // Queues the mesh with the joint's transformation for the workers.
    bool QueueMesh(const E3DModelJoint* joint, E3DPolygonModel* mesh, const u32* colourPair,
                   i32 opacity, u32 flags);
    void AddMesh(NBXStackHeap heap, E3DPolygonModel* mesh, const u32* colourPair, i32 opacity,
                 u32 flags);
    // Worker side of the parallel add: takes queued meshes until the phase
    // ends (waitForMore) or the queue is empty.
    void RunQueuedAdds(NBXStackHeap heap, bool waitForMore);
    // Takes the next dynamic band for the thread's device; false when none
    // is left.
    bool TakeBand(E3DPolygonDevice* bandDevice);
    void PresentDynamic(E3DPolygonDevice* source, const ZGLRect& area, i32 rowsPerBand);
    void PresentStatic(E3DPolygonDevice* source, const ZGLRect& area, i32 count);
    void PresentRays(E3DPolygonDevice* source);
    // The current set's three ray lists as the device's object sets.
    void ShareRayLists(E3DPolygonDevice* d, NBXStackHeap heap);
    void WaitForWorkers(bool ready, i32 count);
    void HandleMessage(RENDER_THREAD& thread, u32 message, std::uintptr_t wParam,
                       std::intptr_t lParam);
};

// A worker thread of the queue: its body is the message loop, with the
// floating-point state set up first.
class E3DRenderWorker : public NBXThread {
public:
    explicit E3DRenderWorker(E3DRenderPolygon::RENDER_THREAD* record) : record_(record) {}
    ~E3DRenderWorker() override;
    void OnBegin() override;
    u32 Run() override;
    void DispatchMessage(const NBXThreadMessage& message) override;

private:
    E3DRenderPolygon::RENDER_THREAD* record_;
};

// One thread of the pool; record 0 is the calling thread (no worker, the
// queue's stack heap).
struct E3DRenderPolygon::RENDER_THREAD {
    ~RENDER_THREAD();
    E3DRenderPolygon* owner = nullptr;
    E3DPolygonDevice* device = nullptr;
    NBXStackHeap stackHeap = nullptr;
    E3DRenderWorker* thread = nullptr;
    u32 threadId = 0;
    NBXEventObject ready;
    NBXEventObject done;
    i32 index = 0;
};

// One mesh of a model queued during a parallel add phase.
struct E3DRenderPolygon::ADD_MODEL_ENTRY {
    E3DMatrix matrix;
    float translation[3];
    E3DPolygonModel* mesh;
    const u32* colourPair;  // null or this record's own copy
    i32 opacity;
    u32 flags;
    u32 colours[2];
};
