// The render queue's set-up, lists, adding of primitives and models, view
// point, lights and the frame's render and end.
#include "raster/queue/render_polygon.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "raster/vector/vector_functions.h"

NBX_IMPLEMENT_CLASS(E3DRenderPolygon, NBXObject);

namespace {

// The render flags under which primitives also go to the ray lists.
constexpr u32 kRayRenderFlags = 0x70;
// Prepare-entry flags: not a shadow caster, not a visible surface.
constexpr u32 kNotInShadowList = 2;
constexpr u32 kNotInVisibleLists = 4;
// Colour flag of entries that go to the second receiver list.
constexpr u32 kSecondReceiverFlag = 0x8000000;
// A list's first allocation is capped; it grows past this like any other.
constexpr i32 kMostInitialListCapacity = 1 << 20;
// Joint trees deeper than this are not followed (a corrupt model would
// otherwise exhaust the stack).
constexpr int kMostJointDepth = 1024;

}  // namespace

E3DRenderPolygon::E3DRenderPolygon() = default;

E3DRenderPolygon::~E3DRenderPolygon() {
    Release();
}

u32 E3DRenderPolygon::ProcessorCount() const {
    return nbxGetProcessorCount();
}

NBXStackHeap E3DRenderPolygon::CreateFrameHeap() const {
    // A frame that outgrows the first chunk takes further chunks of the
    // same size: fewer of them to map and give back every frame.
    const auto size = static_cast<std::size_t>(std::max(stackHeapSize, 0));
    return nbxStackHeapCreate(size, size, 0);
}

bool E3DRenderPolygon::CreateHeapsAndLists(i32 listCapacity) {
    if (listHeap != nullptr)
        nbxHeapDestroy(listHeap);
    if (stackHeap != nullptr)
        nbxStackHeapDestroy(stackHeap);
    std::memset(lists, 0, sizeof(lists));
    listHeap = nbxHeapCreate(0, 0, 2, nullptr);
    stackHeap = CreateFrameHeap();
    if (listHeap == nullptr || stackHeap == nullptr)
        return false;
    const i32 capacity = std::clamp(listCapacity, 0, kMostInitialListCapacity);
    if (capacity == 0)
        return true;
    for (auto& set : lists) {
        for (EntryList& list : set) {
            list.items = static_cast<E3DRenderEntry**>(nbxHeapAllocate(
                listHeap, static_cast<std::size_t>(capacity) * sizeof(E3DRenderEntry*), 0));
            if (list.items == nullptr)
                return false;
            list.capacity = capacity;
        }
    }
    return true;
}

i32 E3DRenderPolygon::Attach(const E3DImageDescriptor* newTarget, const ZGLRect* newClip,
                             const E3DImageDescriptor* newDepth, const E3DProjection* projection,
                             i32 newStackHeapSize, i32 listCapacity, i32 newThreadMode) {
    if (newTarget == nullptr)
        return 3;
    if (device == nullptr)
        device = e3dCreatePolygonDevice();
    if (device == nullptr)
        return 1;
    // The heaps, lists and pool are made once (the device may have been made
    // by the owner before the first Attach).
    if (listHeap == nullptr) {
        stackHeapSize = newStackHeapSize;
        threadMode = newThreadMode;
        if (!CreateHeapsAndLists(listCapacity) || !CreateThreadPool()) {
            Release();
            return 1;
        }
    }
    target = newTarget;
    depthTarget = newDepth;
    clip =
        newClip != nullptr ? *newClip : ZGLRect{0, 0, newTarget->width - 1, newTarget->height - 1};
    if (projection == nullptr)
        return 3;
    return device->entries.AttachTarget(device, newTarget, newClip, newDepth, projection);
}

i32 E3DRenderPolygon::Release() {
    if (addBegun)
        EndAdd();
    ReleaseThreads();
    threadMode = 1;
    if (listHeap != nullptr)
        nbxHeapDestroy(listHeap);
    if (stackHeap != nullptr)
        nbxStackHeapDestroy(stackHeap);
    listHeap = nullptr;
    stackHeap = nullptr;
    std::memset(lists, 0, sizeof(lists));
    if (device != nullptr)
        NBX_IGNORE_STATUS(device->entries.Destroy(device), "destroying a device cannot fail");
    device = nullptr;
    delete[] lightCopies;
    delete[] projectedCopies;
    lightCopies = nullptr;
    projectedCopies = nullptr;
    lightCapacity = 0;
    addQueue.RemoveAll();
    return 0;
}

void E3DRenderPolygon::SelectListSet(i32 index) {
    if (addBegun)
        EndAdd();
    listSet = index != 0 ? 1 : 0;
}

bool E3DRenderPolygon::Append(ListKind kind, E3DRenderEntry* entry) {
    const bool locked = parallelAdd;
    if (locked)
        queueLock.Enter();
    EntryList& list = List(kind);
    bool stored = true;
    if (list.count >= list.capacity) {
        const i64 grown = i64{list.capacity} + list.capacity / 2 + 16;
        void* items = grown > INT32_MAX || listHeap == nullptr
                          ? nullptr
                          : nbxHeapReallocate(listHeap, list.items,
                                              static_cast<std::size_t>(grown) * sizeof(entry), 0);
        if (items != nullptr) {
            list.items = static_cast<E3DRenderEntry**>(items);
            list.capacity = static_cast<i32>(grown);
        } else {
            stored = false;
        }
    }
    if (stored)
        list.items[list.count++] = entry;
    if (locked)
        queueLock.Leave();
    return stored;
}

void E3DRenderPolygon::AddPrepared(NBXStackHeap heap, const E3DPrimitive* primitive,
                                   const u32* colourPair, i32 opacity, const u32* vertexColours,
                                   bool modulate) {
    E3DPolygonDevice* d = device;
    const bool ray = rayTracing != 0 && (d->entries.GetRenderFlags(d) & kRayRenderFlags) != 0;
    u32 rayFlags = 0;
    E3DRenderEntry* entry = ray ? d->entries.PreparePrimitiveEx(d, heap, primitive, &rayFlags)
                                : d->entries.PreparePrimitive(d, heap, primitive);
    if (entry == nullptr)
        return;
    if (vertexColours != nullptr) {
        const u32 count = std::min(entry->count, primitive->count);
        if (entry->colourPairs == nullptr)
            entry->colourPairs =
                static_cast<u32*>(nbxStackHeapAllocate(heap, std::size_t{entry->count} * 8 + 16));
        if (entry->colourPairs != nullptr)
            std::memcpy(entry->colourPairs, vertexColours, std::size_t{count} * 8);
    }
    if (ray) {
        if ((rayFlags & kNotInShadowList) == 0)
            Append(kRayEntries, entry);
        if ((rayFlags & kNotInVisibleLists) == 0)
            Append((entry->colourFlags & kSecondReceiverFlag) != 0 ? kRayReceiversSecond
                                                                   : kRayReceivers,
                   entry);
    }
    E3DRenderEntry* drawable = d->entries.ProjectEntry(d, heap, entry);
    if (drawable == nullptr)
        return;
    if (modulate && d->entries.ModulateEntry(d, drawable, colourPair, opacity) != 0)
        return;
    Append(kDrawables, drawable);
}

i32 E3DRenderPolygon::AddPrimitive(const E3DPrimitive* primitive, const u32* colourPair,
                                   i32 opacity, u32 /*reserved*/, const u32* vertexColours) {
    if (device == nullptr || stackHeap == nullptr || primitive == nullptr)
        return 1;
    AddPrepared(stackHeap, primitive, colourPair, opacity, vertexColours, true);
    return 0;
}

void E3DRenderPolygon::AddMesh(NBXStackHeap heap, E3DPolygonModel* mesh, const u32* colourPair,
                               i32 opacity, u32 flags) {
    if (mesh->primitives == nullptr)
        return;
    const bool modulate = colourPair != nullptr || opacity != 0;
    for (u32 i = 0; i < mesh->primitiveCount; ++i) {
        const E3DPrimitive* primitive = mesh->primitives[i];
        if (primitive == nullptr)
            continue;
        const u32 materialFlags = primitive->material != nullptr ? primitive->material->flags : 0;
        if ((materialFlags & flags) != 0)
            continue;
        AddPrepared(heap, primitive, colourPair, opacity, nullptr, modulate);
    }
}

namespace {

// Transforms a queued mesh by the joint's matrix: positions with the
// translation, normals without.
void TransformQueuedMesh(const E3DRenderPolygon::ADD_MODEL_ENTRY& entry) {
    E3DPolygonModel* mesh = entry.mesh;
    if (mesh->vertexCount != 0 && mesh->positions != nullptr &&
        mesh->transformedPositions != nullptr)
        E3DVectorFunctions.TransformPointArray(&entry.matrix, mesh->transformedPositions,
                                               mesh->positions, entry.translation,
                                               mesh->vertexCount);
    if (mesh->normalCount != 0 && mesh->normals != nullptr && mesh->transformedNormals != nullptr)
        E3DVectorFunctions.TransformPointArray(&entry.matrix, mesh->transformedNormals,
                                               mesh->normals, nullptr, mesh->normalCount);
}

}  // namespace

i32 E3DRenderPolygon::AddModel(E3DModelJoint* joint, const u32* colourPair, i32 opacity,
                               bool recursive, u32 flags) {
    if (device == nullptr || stackHeap == nullptr || joint == nullptr)
        return 1;
    return AddJoint(joint, colourPair, opacity, recursive, flags | addFlags, 0);
}

i32 E3DRenderPolygon::AddJoint(E3DModelJoint* joint, const u32* colourPair, i32 opacity,
                               bool recursive, u32 flags, int depth) {
    joint->ResetToLocal();
    joint->CombineWith(joint->reference != nullptr ? joint->reference : &viewPoint);
    i32 result = 0;
    for (u32 i = 0; i < joint->meshes.GetCount(); ++i) {
        E3DPolygonModel* mesh = joint->meshes.GetAt(i);
        if (mesh == nullptr)
            continue;
        if (!parallelAdd) {
            joint->TransformMesh(mesh);
            AddMesh(stackHeap, mesh, colourPair, opacity, flags);
        } else if (!QueueMesh(joint, mesh, colourPair, opacity, flags)) {
            result = 1;
        }
    }
    if (!recursive)
        return result;
    if (depth + 1 >= kMostJointDepth)
        return 1;
    for (u32 c = 0; c < joint->children.GetCount(); ++c) {
        if (E3DModelJoint* child = joint->children.GetAt(c); child != nullptr)
            result |= AddJoint(child, colourPair, opacity, true, flags, depth + 1);
    }
    return result;
}

bool E3DRenderPolygon::QueueMesh(const E3DModelJoint* joint, E3DPolygonModel* mesh,
                                 const u32* colourPair, i32 opacity, u32 flags) {
    auto* queued = new (std::nothrow) ADD_MODEL_ENTRY{};
    if (queued == nullptr)
        return false;
    queued->matrix = joint->combinedFloat;
    std::memcpy(queued->translation, joint->combinedTranslationFloat, sizeof(queued->translation));
    queued->mesh = mesh;
    if (colourPair != nullptr) {
        queued->colours[0] = colourPair[0];
        queued->colours[1] = colourPair[1];
        queued->colourPair = queued->colours;
    }
    queued->opacity = opacity;
    queued->flags = flags;
    queueLock.Enter();
    const bool stored = addQueue.Add(queued) >= 0;
    if (stored)
        NBX_IGNORE_STATUS(queueNotEmpty.Set(), "BeginAdd created the event");
    queueLock.Leave();
    if (!stored)
        delete queued;
    return stored;
}

i32 E3DRenderPolygon::BeginAdd(bool parallel, u32 flags) {
    if (addBegun)
        return 0;
    addFlags = flags;
    for (NBXEventObject* event : {&queueNotEmpty, &addFinished}) {
        if (event->GetHandle() == nullptr || event->Reset() != NBX_SUCCESS)
            NBX_IGNORE_STATUS(event->Create(true, false),
                              "without the events no worker is asked to help");
    }
    activeThreads = 0;
    if (parallel) {
        // Set before any worker runs: the workers' appends read it.
        parallelAdd = true;
        const u32 processors = ProcessorCount();
        const bool events =
            queueNotEmpty.GetHandle() != nullptr && addFinished.GetHandle() != nullptr;
        for (u32 i = 1; events && i < threads.GetCount() && i < processors; ++i) {
            RENDER_THREAD* worker = threads.GetAt(i);
            NBX_IGNORE_STATUS(worker->done.Reset(), "the pool created the event");
            if (worker->thread->PostToThread(kE3DRenderAddModels, i) != NBX_SUCCESS)
                break;
            activeThreads = static_cast<i32>(i) + 1;
        }
    }
    addBegun = true;
    return 0;
}

void E3DRenderPolygon::RunQueuedAdds(NBXStackHeap heap, bool waitForMore) {
    for (;;) {
        if (waitForMore && queueNotEmpty.Wait(NBX_INFINITE) != NBX_SUCCESS)
            return;
        for (;;) {
            queueLock.Enter();
            ADD_MODEL_ENTRY* entry = addQueue.GetAt(0);
            if (entry != nullptr) {
                addQueue.RemoveBetween(0, 1);
                if (addQueue.GetCount() == 0)
                    NBX_IGNORE_STATUS(queueNotEmpty.Reset(), "BeginAdd created the event");
            }
            queueLock.Leave();
            if (entry == nullptr)
                break;
            entry->mesh->lock.Enter();
            TransformQueuedMesh(*entry);
            AddMesh(heap, entry->mesh, entry->colourPair, entry->opacity, entry->flags);
            entry->mesh->lock.Leave();
            delete entry;
        }
        // EndAdd sets the finish before it wakes the waiters a last time.
        if (!waitForMore || addFinished.Wait(0) == NBX_SUCCESS)
            return;
    }
}

i32 E3DRenderPolygon::EndAdd() {
    if (!addBegun)
        return 0;
    if (parallelAdd) {
        RunQueuedAdds(stackHeap, false);
        queueLock.Enter();
        NBX_IGNORE_STATUS(addFinished.Set(), "BeginAdd created the event");
        NBX_IGNORE_STATUS(queueNotEmpty.Set(), "BeginAdd created the event");
        queueLock.Leave();
        for (i32 i = 1; i < activeThreads; ++i)
            NBX_IGNORE_STATUS(threads.GetAt(static_cast<u32>(i))->done.Wait(NBX_INFINITE),
                              "the pool created the event");
    }
    activeThreads = 0;
    addBegun = false;
    parallelAdd = false;
    addFlags = 0;
    return 0;
}

i32 E3DRenderPolygon::Render() {
    if (device == nullptr)
        return 0;
    if (addBegun)
        EndAdd();
    const E3DMatrix view = ViewMatrix();
    NBX_IGNORE_STATUS(device->entries.SetView(device, &view, nullptr), "SetView always answers 0");
    EntryList& drawables = List(kDrawables);
    const i32 result = device->entries.SortEntries(
        device, drawables.items, static_cast<u32>(drawables.count), static_cast<u32>(sortFlags));
    if (rayTracing != 0)
        ShareRayLists(device, stackHeap);
    return result;
}

E3DMatrix E3DRenderPolygon::ViewMatrix() const {
    E3DMatrix view{};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            view.m[row][column] = static_cast<float>(viewPoint.local[3 * row + column]);
    return view;
}

i32 E3DRenderPolygon::SetViewExtra(const E3DViewExtra& extra) {
    if (device == nullptr)
        return 1;
    const E3DMatrix view = ViewMatrix();
    return device->entries.SetView(device, &view, &extra);
}

i32 E3DRenderPolygon::EndFrame() {
    if (addBegun)
        EndAdd();
    // The ray tracer of every device that built object sets drops its
    // references to the frame's entries.
    if (List(kRayEntries).count != 0 || List(kRayReceivers).count != 0 ||
        List(kRayReceiversSecond).count != 0) {
        auto drop = [](E3DPolygonDevice* d, NBXStackHeap heap) {
            NBX_IGNORE_STATUS(
                d->entries.RenderRayTraced(d, heap, nullptr, 0, nullptr, 0, nullptr, 0),
                "empty sets only drop the references");
        };
        if (device != nullptr && stackHeap != nullptr)
            drop(device, stackHeap);
        for (u32 i = 0; i < threads.GetCount(); ++i) {
            RENDER_THREAD* thread = threads.GetAt(i);
            drop(thread->device, thread->stackHeap != nullptr ? thread->stackHeap : stackHeap);
        }
    }
    if (stackHeap != nullptr)
        nbxStackHeapFree(stackHeap);
    for (EntryList& list : lists[listSet])
        list.count = 0;
    for (u32 i = 0; i < threads.GetCount(); ++i) {
        if (NBXStackHeap heap = threads.GetAt(i)->stackHeap; heap != nullptr)
            nbxStackHeapFree(heap);
    }
    return 0;
}

void E3DRenderPolygon::DrawSet(E3DPolygonDevice* d, i32 /*threadIndex*/) {
    const EntryList& drawables = List(kDrawables);
    for (i32 i = 0; i < drawables.count; ++i) {
        if (d->entries.PrepareDraw(d, drawables.items[i]) == 0)
            NBX_IGNORE_STATUS(d->entries.DrawPrepared(d), "an entry that draws nothing is done");
    }
}

void E3DRenderPolygon::AfterDrawSet(E3DPolygonDevice*, i32) {}

i32 E3DRenderPolygon::SetLights(u32 count, const E3DLightEntry* entries) {
    if (device == nullptr || (count != 0 && entries == nullptr))
        return 1;
    if (count > static_cast<u32>(lightCapacity)) {
        delete[] lightCopies;
        delete[] projectedCopies;
        lightCapacity = 0;
        lightCopies = new (std::nothrow) E3DLightEntry[count];
        projectedCopies = new (std::nothrow) E3DProjectedTexture[count];
        if (lightCopies == nullptr || projectedCopies == nullptr || count > INT32_MAX) {
            delete[] lightCopies;
            delete[] projectedCopies;
            lightCopies = nullptr;
            projectedCopies = nullptr;
            return 1;
        }
        lightCapacity = static_cast<i32>(count);
    }
    const E3DMatrix* matrix = &viewPoint.combinedFloat;
    const float* translation = viewPoint.combinedTranslationFloat;
    auto move = [matrix, translation](float* v) {
        E3DVectorFunctions.MatrixTransformVector(matrix, v);
        E3DVectorFunctions.VectorAdd(v, translation);
    };
    for (u32 i = 0; i < count; ++i) {
        E3DLightEntry& light = lightCopies[i];
        light = entries[i];
        const u32 type = light.type & 0xF;
        if (type == kE3DLightDirectional) {
            E3DVectorFunctions.MatrixTransformVector(matrix, light.vector);
            if ((light.type & kE3DLightProjected) != 0 && light.extra != nullptr) {
                E3DProjectedTexture& record = projectedCopies[i];
                record = *static_cast<const E3DProjectedTexture*>(light.extra);
                move(record.vectors[0]);
                move(record.vectors[2]);
                for (int v : {1, 3, 4})
                    E3DVectorFunctions.MatrixTransformVector(matrix, record.vectors[v]);
                light.extra = &record;
            } else {
                light.type &= ~kE3DLightProjected;
            }
        } else if (type == kE3DLightPoint) {
            move(light.vector);
        } else if (type == kE3DLightSpot || type == kE3DLightTint) {
            move(light.vector);
            E3DVectorFunctions.MatrixTransformVector(matrix, light.axis);
        }
    }
    return device->entries.SetLightEntries(device, nullptr, count, lightCopies);
}

void E3DRenderPolygon::SetViewPoint(double roll, const float* position, const float* lookAt) {
    for (int i = 0; i < 3; ++i) {
        viewPoint.position[i] = position[i];
        viewPoint.target[i] = lookAt[i];
        viewPoint.direction[i] = viewPoint.target[i] - viewPoint.position[i];
    }
    viewPoint.roll = roll;
    viewPoint.ResetToLocal();
}
