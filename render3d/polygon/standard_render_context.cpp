/*
 * Makes the polygon-device context over a newly created device that the base class is told to own,
 * and answers class queries by its own record first, then the base class's.
 */
#include "render3d/polygon/standard_render_context.h"

#include <new>

namespace ZerovaGL {

const NBXClassInfo ZGLStandardRenderContext::classInfo = {
    "ZerovaGL::ZGLStandardRenderContext", &ZGLRenderPolygonInterface::classInfo, nullptr};

ZGLStandardRenderContext::ZGLStandardRenderContext()
    : ZGLRenderPolygonInterface(e3dCreatePolygonDevice(), true) {}

bool ZGLStandardRenderContext::IsKindOf(const NBXClassInfo* record) const {
    return record == &classInfo || ZGLRenderPolygonInterface::IsKindOf(record);
}

void* ZGLStandardRenderContext::DynamicCast(const NBXClassInfo* record) {
    // The pointer returned is the ZGLPaintContextInterface base as void*, so it must be cast back
    // to that type.
    if (record == &classInfo)
        return static_cast<ZGLPaintContextInterface*>(this);
    return ZGLRenderPolygonInterface::DynamicCast(record);
}

S3DRenderContextInterface* MakeStandardRenderContext() {
    return new (std::nothrow) ZGLStandardRenderContext;
}

}  // namespace ZerovaGL
