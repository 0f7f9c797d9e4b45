// The entries of the polygon device that have one routine for both forms:
// draw ordering, immediate polygons and DrawPrepared before anything is
// prepared; then the ray-tracing entries of each form.
#include "raster/device/polygon_device_internal.h"
#include "raster/raytrace/ray_render.h"

namespace e3d_detail {

void FillSharedEntries(E3DPolygonDeviceEntries& entries) {
    entries.SortEntries = SortEntries;
    entries.DrawPolygonImmediate = DrawPolygonImmediate;
    // Nothing prepared.
    entries.DrawPrepared = [](E3DPolygonDevice*) { return 1; };
    entries.PreparePrimitiveEx = PreparePrimitiveExX87;
    ChooseRayEntries(entries, false);
}

// Ray tracing exists in the SSE form; the x87 form refuses every entry but
// NextRayBand.
void ChooseRayEntries(E3DPolygonDeviceEntries& entries, bool sse) {
    entries.NextRayBand = e3dNextRayBand;
    if (sse) {
        entries.SetRayTracingParameter = e3dSetRayTracingParameter;
        entries.RenderRayTraced = e3dRenderRayTraced;
        entries.BeginBands = e3dBeginRayBands;
        entries.CastPrimaryRays = e3dCastPrimaryRays;
        entries.CancelRayTracing = e3dCancelRayTracing;
        entries.GetRayTracedPixelCount = e3dGetRayTracedPixelCount;
        return;
    }
    entries.SetRayTracingParameter = [](E3DPolygonDevice*, const E3DRayTracingParameter*) {
        return 1;
    };
    entries.RenderRayTraced = [](E3DPolygonDevice*, NBXStackHeap, E3DRenderEntry**, u32,
                                 E3DRenderEntry**, u32, E3DRenderEntry**, u32) { return 1; };
    entries.BeginBands = [](E3DPolygonDevice*, const ZGLRect*) { return 1; };
    entries.CastPrimaryRays = [](E3DPolygonDevice*, E3DPolygonDevice*) { return 1; };
    entries.CancelRayTracing = [](E3DPolygonDevice*) { return 1; };
    entries.GetRayTracedPixelCount = [](E3DPolygonDevice*, u32*) { return 1; };
}

}  // namespace e3d_detail
