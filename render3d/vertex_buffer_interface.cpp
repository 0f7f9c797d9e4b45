// What every vertex buffer and storage answers the same way: visibility
// in a render context and the totals over its meshes.
#include "render3d/render_buffer_interface.h"
#include "render3d/render_context_interface.h"

namespace ZerovaGL {

bool S3DVertexBufferInterface::IsVisibleIn(S3DRenderContextInterface* context, float scale,
                                           float margin) {
    if (!context)
        return false;
    float c[3];
    const double radius = GetCircumscribedSphere(c);
    const S3DVector centre = {c[0], c[1], c[2]};
    return context->IsSphereVisible(&centre, (double{scale} + 1.0) * radius + margin);
}

namespace {

// The sum of one field over the meshes that answer GetMeshInfoAt.
u32 SumOverMeshes(S3DVertexBufferInterface* buffer, u32 S3DMeshInfo::*field) {
    u32 total = 0;
    const u32 count = buffer->GetMeshCount();
    for (u32 i = 0; i < count; ++i) {
        S3DMeshInfo info;
        if (buffer->GetMeshInfoAt(&info, i, 0) == 0)
            total += info.*field;
    }
    return total;
}

}  // namespace

u32 S3DVertexBufferInterface::GetTotalTriangleCount() {
    return SumOverMeshes(this, &S3DMeshInfo::triangleCount);
}

u32 S3DVertexBufferInterface::GetTotalVertexCount() {
    return SumOverMeshes(this, &S3DMeshInfo::vertexCount);
}

}  // namespace ZerovaGL
