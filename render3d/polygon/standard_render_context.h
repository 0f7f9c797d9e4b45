// ZGLStandardRenderContext: the render context CreateContext makes for the
// standard kinds: the polygon-device context over a device of its own.
#pragma once

#include "render3d/polygon/render_polygon_interface.h"

namespace ZerovaGL {

class ZGLStandardRenderContext : public ZGLRenderPolygonInterface {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    // Over a new software polygon device (none when it cannot be made: the
    // context then draws nothing).
    ZGLStandardRenderContext();
};

// The maker CreateContext uses for the standard kinds; null when no memory
// is left.
S3DRenderContextInterface* MakeStandardRenderContext();

}  // namespace ZerovaGL
