// The 2-D part of the polygon device: creation on its own, target, clip
// rectangle, paint flags and origin.
#include <algorithm>

#include "raster/device/device_memory.h"
#include "raster/device/image_device_internal.h"

namespace e3d_detail {

// Creates the 2-D drawing part of the device, points it at a target image and keeps its clip
// rectangle, paint flags and origin. A private heap comes first, and the device block, the edge
// table and the span buffer are all allocated in it. Callers reach the routines through the entry
// table, which is also filled for the copy embedded in the polygon device. Attaching sizes the
// tables by the target and sets an inclusive clip rectangle, so it has to succeed before the
// rectangle and tables describe the current target.
NBXHeap CreateDeviceHeap() {
    NBXHeap imageHeap = e3dGetImageHeap();
    if (imageHeap == nullptr)
        return nullptr;
    return nbxHeapCreate(8192, 0, NBX_HEAP_NO_LOCK, imageHeap);
}

// Runs before a new attach and after a half-failed one, so it must accept a device that holds only
// one of the two buffers. Clearing edgeTable keeps a second call from freeing the same block
// again.
void FreeImageDeviceTables(E3DImageDevice* device) {
    if (device->edgeTable != nullptr)
        nbxHeapFree(device->heap, device->edgeTable, 0);
    device->edgeTable = nullptr;
    FreeAligned(device->heap, device->spanBuffer, device->spanBufferBlock);
}

// Leaves Destroy, AttachTarget and SetOrigin to the caller, because they depend on who owns the
// heap. The Execute entries start with routines that touch nothing and return a constant: -1 for
// images, 1 for paint.
void FillImageDeviceEntries(E3DImageDeviceEntries& entries) {
    entries.GetTarget = e3dGetTransferTarget;
    entries.GetPaintFlags = e3dGetTransferDefaults;
    entries.SetPaintFlags = e3dSetTransferDefaults;
    entries.GetOrigin = e3dGetTransferOrigin;
    entries.PrepareDrawImage = e3dPrepareTransfer;
    entries.ExecuteDrawImage = e3dReturnMinusOne;
    entries.PrepareLine = e3dDrawLine;
    entries.PrepareFillRectangle = e3dFillRectangle;
    entries.PrepareFillEllipse = e3dFillEllipse;
    entries.PrepareFillPolygon = e3dFillPolygon;
    entries.ExecutePaint = e3dReturnOne;
    entries.ExecutePaintSecondary = e3dReturnOne;
}

}  // namespace e3d_detail

extern "C" {

i32 e3dReturnZero(E3DImageDevice*) {
    return 0;
}

i32 e3dReturnOne(E3DImageDevice*) {
    return 1;
}

i32 e3dReturnMinusOne(E3DImageDevice*) {
    return -1;
}

E3DImageDevice* e3dCreateImageDevice() {
    using namespace e3d_detail;
    NBXHeap heap = CreateDeviceHeap();
    if (heap == nullptr)
        return nullptr;
    void* raw = nullptr;
    auto* device = static_cast<E3DImageDevice*>(
        AllocateAligned(heap, sizeof(E3DImageDevice), alignof(E3DImageDevice), &raw));
    if (device == nullptr) {
        // Nothing else refers to the heap yet, so it would leak if it were not destroyed here.
        nbxHeapDestroy(heap);
        return nullptr;
    }
    FillImageDeviceEntries(device->entries);
    device->entries.Destroy = e3dDestroyImageTransfer;
    device->entries.AttachTarget = e3dAttachTransferTarget;
    device->entries.SetOrigin = e3dSetTransferOrigin;
    device->paintFlags = 0;
    device->heap = heap;
    return device;
}

E3DImageDevice* e3dCreateImageTransfer() {
    return e3dCreateImageDevice();
}

// Releases the edge table and span buffer together with the device, so neither is freed on its own
// and the pointer is dead afterwards.
i32 e3dDestroyImageTransfer(E3DImageDevice* device) {
    // The block lives in its own heap.
    nbxHeapDestroy(device->heap);
    return 0;
}

// Returns 0 when ready to draw, else 1. The descriptors are kept by pointer and must outlive the
// attachment; on 1 the clip rectangle keeps its former values.
i32 e3dAttachTransferTarget(E3DImageDevice* device, const E3DImageDescriptor* target,
                            const ZGLRect* clip, const E3DImageDescriptor* depthTarget) {
    using namespace e3d_detail;
    FreeImageDeviceTables(device);
    device->target = target;
    device->depthTarget = depthTarget;
    if (target == nullptr)
        return 1;
    if (depthTarget != nullptr &&
        (depthTarget->width != target->width || depthTarget->height != target->height))
        return 1;
    // A target without pixels in one direction has no clip rectangle.
    if (target->width < 1 || target->height < 1)
        return 1;

    // Widened before the size arithmetic so that the products cannot overflow 32 bits. A 1920 x
    // 1080 target takes 1080 * 48 + 56 = 51896 bytes for the edge table and asks for 1920 * 4 + 32
    // = 7712 for the span buffer.
    const u64 width = static_cast<u64>(target->width);
    const u64 height = static_cast<u64>(target->height);
    // Heap blocks start on 16 bytes, so the edge table needs no slack.
    device->edgeTable = static_cast<E3DSpanList*>(
        nbxHeapAllocate(device->heap, static_cast<std::size_t>(height * 48 + 56), 0));
    device->spanBuffer = static_cast<u8*>(
        AllocateAligned(device->heap, width * 4 + 32, 16, &device->spanBufferBlock));
    // If only one allocation succeeded, it is given back too.
    if (device->edgeTable == nullptr || device->spanBuffer == nullptr) {
        FreeImageDeviceTables(device);
        return 1;
    }
    device->edgeTable->firstRow = kE3DEmptySpanList;
    device->edgeTable->lastRow = kE3DEmptySpanList;

    const i32 lastColumn = target->width - 1;
    const i32 lastRow = target->height - 1;
    if (clip == nullptr) {
        device->left = 0;
        device->top = 0;
        device->right = lastColumn;
        device->bottom = lastRow;
    } else {
        // Swapped edges are put in order, then clamped to the image. At width 640, left 700 and
        // right -5 give 0 to 639. A clip wholly outside collapses onto the border column or row
        // and is never empty, so callers must test for emptiness themselves.
        device->left = std::clamp(std::min(clip->left, clip->right), 0, lastColumn);
        device->right = std::clamp(std::max(clip->left, clip->right), 0, lastColumn);
        device->top = std::clamp(std::min(clip->top, clip->bottom), 0, lastRow);
        device->bottom = std::clamp(std::max(clip->top, clip->bottom), 0, lastRow);
    }
    return 0;
}

i32 e3dGetTransferTarget(E3DImageDevice* device, E3DTargetRecord* out) {
    out->target = device->target;
    out->left = device->left;
    out->top = device->top;
    out->right = device->right;
    out->bottom = device->bottom;
    out->depthTarget = device->depthTarget;
    return 0;
}

u32 e3dGetTransferDefaults(E3DImageDevice* device) {
    return device->paintFlags;
}

u32 e3dSetTransferDefaults(E3DImageDevice* device, u32 flags) {
    // Only bits 4 and 5 are kept, and the caller gets back what was stored: 0x1F becomes 0x10.
    device->paintFlags = flags & 0x30;
    return device->paintFlags;
}

i32 e3dGetTransferOrigin(E3DImageDevice* device, E3DPoint* out) {
    out->x = device->originX;
    out->y = device->originY;
    return 0;
}

// Just stores the point; the embedded part uses e3dSetDeviceOrigin instead, which also moves the
// projection centre.
i32 e3dSetTransferOrigin(E3DImageDevice* device, const E3DPoint* origin) {
    device->originX = origin->x;
    device->originY = origin->y;
    return 0;
}

}  // extern "C"
