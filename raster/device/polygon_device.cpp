// The software polygon device: creation, target, band copies, render flags,
// depth range and view.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/system/processor.h"
#include "raster/device/device_memory.h"
#include "raster/device/image_device_internal.h"
#include "raster/device/polygon_device_internal.h"

namespace e3d_detail {
namespace {

// Creates the software polygon device, attaches it to a target, and sets its view, depth range and
// render flags. A device is one block in a private heap with a 2-D part embedded in it; that part
// shares the heap and supplies the clip rectangle. AttachTarget runs the 2-D attach first, then
// resets view, lights and ray data and sizes the work arrays by the target. CopyState goes through
// AttachTarget before it copies the source's state, because attaching would wipe it. The processor
// check here decides between the x87 and SSE routines in the entry table.
bool HasSSE() {
    return (vksGetEnabledProcessorType() & NBX_CPU_SSE) != 0;
}

// The stack heap goes first because its handle is stored in the block that the second call
// releases. The work, light and ray arrays lie in the device heap and need no frees of their own.
i32 Destroy(E3DPolygonDevice* device) {
    if (device->stackHeap != nullptr)
        nbxStackHeapDestroy(device->stackHeap);
    nbxHeapDestroy(device->heap);  // the block lives in it
    return 0;
}

// The embedded 2-D part leaves attaching to the 3-D AttachTarget.
i32 AttachNothing(E3DImageDevice*, const E3DImageDescriptor*, const ZGLRect*,
                  const E3DImageDescriptor*) {
    return 0;
}

// Hands out the projection as the caller gave it; the device's own copy has the origin added to
// its centre.
const E3DProjection* GetProjection(E3DPolygonDevice* device) {
    return &device->callerProjection;
}

E3DImageDevice* GetImageDevice(E3DPolygonDevice* device) {
    return &device->imageDevice;
}

u32 GetRenderFlags(E3DPolygonDevice* device) {
    return device->renderFlags;
}

i32 SetZClipRange(E3DPolygonDevice* device, float zNear, float zFar) {
    device->zNear = zNear;
    device->zFar = zFar;
    return 0;
}

// The view is three rows of four floats, so the diagonal sits at 0, 5 and 10 and the fourth column
// stays zero.
void SetIdentityView(E3DPolygonDevice* device) {
    std::memset(device->inverseView, 0, sizeof(device->inverseView));
    device->inverseView[0] = 1;
    device->inverseView[5] = 1;
    device->inverseView[10] = 1;
}

// The inverse of the 3 x 3 part: the adjugate over the determinant. A
// singular matrix (or one whose inverse leaves the float range) keeps the
// identity rather than filling the view with infinities.
i32 SetView(E3DPolygonDevice* device, const E3DMatrix* matrix, const E3DViewExtra* extra) {
    const auto& m = matrix->m;
    // Worked in double so that the products of float elements neither overflow nor lose as much
    // precision as they would in float.
    const double a = m[0][0], b = m[0][1], c = m[0][2];
    const double d = m[1][0], e = m[1][1], f = m[1][2];
    const double g = m[2][0], h = m[2][1], i = m[2][2];
    const double adjugate[3][3] = {{e * i - f * h, c * h - b * i, b * f - c * e},
                                   {f * g - d * i, a * i - c * g, c * d - a * f},
                                   {d * h - e * g, b * g - a * h, a * e - b * d}};
    // The first row of the matrix times the first column of the adjugate. For a diagonal of 2, 4,
    // 8 this is 2 * 32 = 64, and the inverse diagonal becomes 32/64, 16/64, 8/64, or 0.5, 0.25,
    // 0.125.
    const double det = a * adjugate[0][0] + b * adjugate[1][0] + c * adjugate[2][0];
    float inverse[12] = {};
    // The finiteness test is needed as well, because NaN also compares unequal to zero.
    bool usable = det != 0 && std::isfinite(det);
    for (int row = 0; row < 3 && usable; ++row) {
        for (int column = 0; column < 3; ++column) {
            const double value = adjugate[row][column] / det;
            // A NaN fails this comparison too. The range has to be checked before the cast, since
            // converting a double beyond the float range is undefined.
            usable = usable && std::fabs(value) <= std::numeric_limits<float>::max();
            inverse[row * 4 + column] = usable ? static_cast<float>(value) : 0.0f;
        }
    }
    if (usable)
        std::memcpy(device->inverseView, inverse, sizeof(inverse));
    else
        SetIdentityView(device);
    // Null keeps the extra words from the previous call.
    if (extra != nullptr)
        device->viewExtra = *extra;
    return 0;
}

void FreeLightArrays(E3DPolygonDevice* device) {
    FreeAligned(device->heap, device->directionalLights, device->directionalBlock);
    FreeAligned(device->heap, device->pointLights, device->pointBlock);
    FreeAligned(device->heap, device->spotLights, device->spotBlock);
    FreeAligned(device->heap, device->tintLights, device->tintBlock);
    device->directionalCount = 0;
    device->pointCount = 0;
    device->spotCount = 0;
    device->tintCount = 0;
}

// Resetting the whole record also clears the block pointer, so calling this again frees nothing
// twice.
void FreeRayArrays(E3DPolygonDevice* device) {
    for (E3DRayArray& array : device->rayArrays) {
        if (array.block != nullptr)
            nbxHeapFree(device->heap, array.block, 0);
        array = {};
    }
}

// Positions, colours and texels point into the block that pixelNormals heads, so they are only
// cleared, never freed separately.
void FreeWorkArrays(E3DPolygonDevice* device) {
    FreeAligned(device->heap, device->scratchDepth, device->scratchDepthBlock);
    FreeAligned(device->heap, device->fragmentBuffer, device->fragmentBlock);
    FreeAligned(device->heap, device->pixelNormals, device->pixelBlock);
    device->pixelPositions = nullptr;
    device->pixelColours = nullptr;
    device->pixelTexels = nullptr;
    FreeAligned(device->heap, device->rowWords, device->rowBlock);
}

bool AllocateWorkArrays(E3DPolygonDevice* device, u64 width, u64 height) {
    NBXHeap heap = device->heap;
    device->scratchDepth =
        static_cast<u8*>(AllocateAligned(heap, width * 4 + 64, 16, &device->scratchDepthBlock));
    device->fragmentBuffer = static_cast<E3DFragmentPair*>(
        AllocateAligned(heap, (width + 16) * 12, 16, &device->fragmentBlock));
    // One block holds four arrays per element: 16 bytes of normal, 16 of position, 8 of colours
    // and 4 of texel, 44 in all. At width 640 there are 656 elements, with arrays at offsets 0,
    // 10496, 20992 and 26240 in 28864 bytes. Normals and positions stay 16-byte aligned; changing
    // one size means changing the offsets after it.
    const u64 elements = width + 16;
    auto* pixels = static_cast<u8*>(AllocateAligned(heap, elements * 44, 16, &device->pixelBlock));
    device->rowWords =
        static_cast<u32*>(AllocateAligned(heap, (height + 16) * 4, 16, &device->rowBlock));
    if (pixels != nullptr) {
        device->pixelNormals = reinterpret_cast<float*>(pixels);
        device->pixelPositions = reinterpret_cast<float*>(pixels + elements * 16);
        device->pixelColours = reinterpret_cast<u32*>(pixels + elements * 32);
        device->pixelTexels = reinterpret_cast<u32*>(pixels + elements * 40);
    }
    // On failure some arrays may exist already; the caller releases them with FreeWorkArrays.
    return device->scratchDepth != nullptr && device->fragmentBuffer != nullptr &&
           pixels != nullptr && device->rowWords != nullptr;
}

i32 AttachTarget(E3DPolygonDevice* device, const E3DImageDescriptor* target, const ZGLRect* clip,
                 const E3DImageDescriptor* depthTarget, const E3DProjection* projection) {
    // Runs first because the clip rectangle is read from it below. Its result is held back so that
    // the old view, lights and arrays are dropped even when the target is refused.
    const i32 attached = e3dAttachTransferTarget(&device->imageDevice, target, clip, depthTarget);
    device->frameTop = device->imageDevice.top;
    device->frameBottom = device->imageDevice.bottom;
    device->spanFrameFirstRow = kE3DEmptySpanList;
    device->spanListFirstRow = kE3DEmptySpanList;
    // Chosen again at each attach, so a change in the enabled processor features since creation
    // takes effect here.
    ChooseDeviceForms(device->entries, HasSSE());
    if (projection != nullptr) {
        // The caller's projection is kept unshifted beside the working copy, which has the origin
        // added: centre 320 with origin -100 works as 220. A null projection leaves both as they
        // were.
        device->callerProjection = *projection;
        device->projection = *projection;
        device->projection.centreX += static_cast<float>(device->imageDevice.originX);
        device->projection.centreY += static_cast<float>(device->imageDevice.originY);
    }
    SetIdentityView(device);
    device->viewExtra = {};
    FreeWorkArrays(device);
    FreeLightArrays(device);
    FreeRayArrays(device);
    device->workCounter = 0;
    // Without a usable target there is nothing to size the arrays by.
    if (attached != 0)
        return 1;
    // The sizes are positive and the target is not null here, since the 2-D attach has refused
    // anything else.
    if (!AllocateWorkArrays(device, static_cast<u64>(target->width),
                            static_cast<u64>(target->height))) {
        FreeWorkArrays(device);
        return 1;
    }
    return 0;
}

// A copy of the source's ray-tracing array in this device's heap.
void CopyRayArray(E3DPolygonDevice* device, E3DRayArray& to, const E3DRayArray& from) {
    // The header is copied even when there are no elements. The early returns rely on AttachTarget
    // having emptied the destination, which then stays without elements.
    to.header = from.header;
    if (from.elements == nullptr || from.byteLength == 0)
        return;
    // Rounded up to whole 32-bit words: 10 bytes take a block of 12.
    const u64 bytes = (u64{from.byteLength} + 3) & ~u64{3};
    to.block = nbxHeapAllocate(device->heap, static_cast<std::size_t>(bytes), 0);
    if (to.block == nullptr)
        return;
    to.elements = static_cast<u32*>(to.block);
    to.byteLength = from.byteLength;
    // The count is capped by the words the block holds: a length of 12 with a count of 5 copies 3.
    to.count = std::min<u64>(from.count, bytes / 4);
    std::memcpy(to.elements, from.elements, static_cast<std::size_t>(to.count) * 4);
}

i32 CopyState(E3DPolygonDevice* device, const E3DPolygonDevice* source, const ZGLRect* clip) {
    const E3DImageDevice& from = source->imageDevice;
    // The band starts as the source's clip rectangle, and the caller's clip can only narrow it.
    ZGLRect band{from.left, from.top, from.right, from.bottom};
    if (clip != nullptr) {
        band.left = std::max(band.left, clip->left);
        band.top = std::max(band.top, clip->top);
        band.right = std::min(band.right, clip->right);
        band.bottom = std::min(band.bottom, clip->bottom);
    }
    // Edges are inclusive, so equal edges still mean one column or row.
    const bool empty = band.left > band.right || band.top > band.bottom;
    if (empty) {
        // Shrunk to one pixel because attaching puts swapped edges in order: 50 to 40 would
        // otherwise turn into a real band from 40 to 50. The final return still reports the empty
        // band.
        band.right = band.left;
        band.bottom = band.top;
    }
    // Has to precede AttachTarget, which adds this origin to the projection centre. For the same
    // reason the unshifted caller's projection is passed on: centre 320 with origin 10 must give
    // 330, and the shifted one would give 340.
    device->imageDevice.originX = from.originX;
    device->imageDevice.originY = from.originY;
    device->imageDevice.paintFlags = from.paintFlags;
    const i32 attached = device->entries.AttachTarget(device, from.target, &band, from.depthTarget,
                                                      &source->callerProjection);
    // The band scans polygons within the source's frame.
    device->frameTop = source->frameTop;
    device->frameBottom = source->frameBottom;

    // Flags, mask and forced bits are copied as already worked out, without going through
    // e3dSetRenderFlags again.
    device->renderFlags = source->renderFlags;
    device->materialMask = source->materialMask;
    device->forcedMaterialBits = source->forcedMaterialBits;
    device->zNear = source->zNear;
    device->zFar = source->zFar;
    std::memcpy(device->ambientSum, source->ambientSum, sizeof(device->ambientSum));
    // The light arrays stay the source's: this copy must not outlive them.
    device->directionalCount = source->directionalCount;
    // Only the array pointers are shared; the block pointers that go with them are not copied, so
    // ownership stays with the source.
    device->directionalLights = source->directionalLights;
    device->pointCount = source->pointCount;
    device->pointLights = source->pointLights;
    device->spotCount = source->spotCount;
    device->spotLights = source->spotLights;
    device->tintCount = source->tintCount;
    device->tintLights = source->tintLights;
    std::memcpy(device->fogColour, source->fogColour, sizeof(device->fogColour));
    device->fogFactor = source->fogFactor;
    device->fogStart = source->fogStart;
    std::memcpy(device->inverseView, source->inverseView, sizeof(device->inverseView));
    // Elements 3, 7 and 11 form the fourth column, which SetView also leaves at zero.
    device->inverseView[3] = device->inverseView[7] = device->inverseView[11] = 0;
    // The first three of the six words: the environment image and two more.
    device->viewExtra.environment = source->viewExtra.environment;
    device->viewExtra.words[0] = source->viewExtra.words[0];
    device->viewExtra.words[1] = source->viewExtra.words[1];

    // The ray state is carried over only with SSE. Unlike the lights, its arrays are real copies
    // in this device's heap.
    if (HasSSE()) {
        device->rayFlags = source->rayFlags;
        device->rayMaxDistance = source->rayMaxDistance;
        device->raySecondaryDistance = source->raySecondaryDistance;
        device->rayDepth = source->rayDepth;
        device->rayExtraHits = source->rayExtraHits;
        device->rayInverseDistance = source->rayInverseDistance;
        for (int i = 0; i < 2; ++i)
            CopyRayArray(device, device->rayArrays[i], source->rayArrays[i]);
    }
    return empty ? 1 : attached;
}

}  // namespace

// One flag switches the whole set, so data passed from one geometry stage to the next is produced
// and read by routines of the same form.
void ChooseDeviceForms(E3DPolygonDeviceEntries& entries, bool sse) {
    entries.SetModelTransform = sse ? SetModelTransformSSE : SetModelTransformX87;
    entries.TransformPoints = sse ? TransformPointsSSE : TransformPointsX87;
    entries.PreparePrimitive = sse ? PreparePrimitiveSSE : PreparePrimitiveX87;
    entries.ProjectEntry = sse ? ProjectEntrySSE : ProjectEntryX87;
    entries.ProjectPoints = sse ? ProjectPointsSSE : ProjectPointsX87;
    entries.GetEntriesBounds = sse ? GetEntriesBoundsSSE : GetEntriesBoundsX87;
    entries.LightVertices = sse ? LightVerticesSSE : LightVerticesX87;
    entries.ModulateEntry = sse ? ModulateEntrySSE : ModulateEntryX87;
    entries.PrepareDraw = sse ? e3dSetPolygonState : e3dSetPolygonStateX87;
    entries.PreparePrimitiveEx = sse ? PreparePrimitiveExSSE : PreparePrimitiveExX87;
    ChooseRayEntries(entries, sse);
}

}  // namespace e3d_detail

extern "C" {

E3DPolygonDevice* e3dCreatePolygonDevice() {
    using namespace e3d_detail;
    NBXHeap heap = CreateDeviceHeap();
    if (heap == nullptr)
        return nullptr;
    void* raw = nullptr;
    auto* device = static_cast<E3DPolygonDevice*>(
        AllocateAligned(heap, sizeof(E3DPolygonDevice), alignof(E3DPolygonDevice), &raw));
    if (device == nullptr) {
        // The heap has no other owner at this point and would leak.
        nbxHeapDestroy(heap);
        return nullptr;
    }
    E3DPolygonDeviceEntries& entries = device->entries;
    FillSharedEntries(entries);
    entries.Destroy = Destroy;
    entries.AttachTarget = AttachTarget;
    entries.CopyState = CopyState;
    entries.GetProjection = GetProjection;
    entries.GetImageDevice = GetImageDevice;
    entries.GetRenderFlags = GetRenderFlags;
    entries.SetRenderFlags = e3dSetRenderFlags;
    entries.SetZClipRange = SetZClipRange;
    entries.SetView = SetView;
    entries.SetLightEntries = e3dSetLightEntries;
    ChooseDeviceForms(entries, HasSSE());

    E3DImageDevice& part = device->imageDevice;
    FillImageDeviceEntries(part.entries);
    // The part is embedded in the polygon device's block, so its own Destroy must free nothing;
    // its AttachTarget likewise does nothing and returns 0.
    part.entries.Destroy = e3dReturnZero;
    part.entries.AttachTarget = AttachNothing;
    part.entries.SetOrigin = e3dSetDeviceOrigin;
    // Shared with the polygon device, so the edge table and span buffer go when the device's heap
    // is destroyed.
    part.heap = heap;

    device->heap = heap;
    device->materialMask = kE3DMaterialMaskDefault;
    // Starting values until SetZClipRange is called; the far one is 2^32.
    device->zNear = 1.0f;
    device->zFar = 4294967296.0f;
    SetIdentityView(device);
    return device;
}

// Valid only for a part embedded in a polygon device, because the enclosing device is found from
// its address. The centre is worked out from the caller's projection each time, so repeated calls
// do not add up: centre 320 with origins 10 and then 20 ends at 340.
i32 e3dSetDeviceOrigin(E3DImageDevice* part, const E3DPoint* origin) {
    part->originX = origin->x;
    part->originY = origin->y;
    E3DPolygonDevice* device = e3dDeviceOfImageDevice(part);
    device->projection.centreX = device->callerProjection.centreX + static_cast<float>(origin->x);
    device->projection.centreY = device->callerProjection.centreY + static_cast<float>(origin->y);
    return 0;
}

void e3dSetRenderFlags(E3DPolygonDevice* device, u32 flags) {
    // Dropped before the flags are stored, so GetRenderFlags reports what is in force rather than
    // what was asked for.
    if ((vksGetEnabledProcessorType() & NBX_CPU_SSE2) == 0)
        flags &= ~kE3DRenderFlagDouble;
    device->renderFlags = flags;
    // Works out which material bits may count and which are forced on. With flags 0x76 and ray
    // flags 0x01, forced starts as 0x74 and loses 0x20 and 0x40, giving 0x14, while the mask ends
    // as 0xFFFFFF9F.
    u32 forced = flags & 0x74;
    u32 mask = ~u32{0};
    if ((flags & 2) == 0)
        mask &= ~u32{0x400};
    // The ray flags are read at the time of the call, so they need to be set first to count here.
    // A feature that is off loses its bit in both words, so neither a material nor a forced flag
    // can turn it on.
    const u32 rt = device->rayFlags;
    if ((rt & 0x01) == 0) {
        mask &= ~u32{0x10};
        forced &= ~u32{0x10};
    }
    if ((rt & 0x10) == 0) {
        mask &= ~u32{0x20};
        forced &= ~u32{0x20};
    }
    if ((rt & 0x20) == 0) {
        mask &= ~u32{0x40};
        forced &= ~u32{0x40};
    }
    device->materialMask = mask;
    device->forcedMaterialBits = forced;
}

void e3dSetDeviceOptions(E3DPolygonDevice* device, u32 options) {
    e3dSetRenderFlags(device, options);
}

}  // extern "C"
