// Entries of the polygon device whose stages (draw ordering, ray tracing)
// the device does not have yet. They refuse: a null entry, or 1
// ("not supported" / "nothing prepared"), never a partial result.
#include "raster/device/polygon_device_internal.h"

namespace e3d_detail {

void FillPendingEntries(E3DPolygonDeviceEntries& entries) {
    entries.SortEntries = [](E3DPolygonDevice*, E3DRenderEntry**, u32, u32) { return 1; };
    entries.PrepareDraw = [](E3DPolygonDevice*, E3DRenderEntry*) { return 1; };
    entries.DrawPolygonImmediate = [](E3DPolygonDevice*, const void*) { return 1; };
    // Nothing prepared.
    entries.DrawPrepared = [](E3DPolygonDevice*) { return 1; };
    entries.SetRayTracingParameter = [](E3DPolygonDevice*, const E3DRayTracingParameter*) {
        return 1;
    };
    entries.RenderRayTraced = [](E3DPolygonDevice*, NBXStackHeap, E3DRenderEntry**, u32,
                                 E3DRenderEntry**, u32, E3DRenderEntry**, u32) { return 1; };
    entries.PreparePrimitiveEx = [](E3DPolygonDevice*, NBXStackHeap, const E3DPrimitive*,
                                    u32*) -> E3DRenderEntry* { return nullptr; };
    entries.BeginBands = [](E3DPolygonDevice*, const ZGLRect*) { return 1; };
    entries.CastPrimaryRays = [](E3DPolygonDevice*, E3DPolygonDevice*) { return 1; };
    entries.CancelRayTracing = [](E3DPolygonDevice*) { return 1; };
    entries.GetRayTracedPixelCount = [](E3DPolygonDevice*, u32*) { return 1; };
    entries.NextRayBand = [](E3DPolygonDevice*, ZGLRect*, i32, i32) { return 1; };
}

}  // namespace e3d_detail
