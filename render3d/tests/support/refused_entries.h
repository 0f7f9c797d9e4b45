// Refuses new transformation entries while it lives: those of the render
// parameter contexts, of the paint stacks (the paint buffer's and the 2-D
// paint contexts'), or both. Entries already made (on a free list) are
// still handed out.
#pragma once

#include <cstddef>

#include "raster/paint/paint_transform.h"
#include "render3d/render_parameter_context.h"

namespace ZerovaGL::testing {

class RefusedEntries {
public:
    enum Stacks { kParameter = 1, kPaint = 2, kBoth = 3 };

    explicit RefusedEntries(Stacks stacks = kParameter) : stacks_(stacks) {
        if (stacks_ & kParameter)
            parameter_ = s3dSetTransformEntryAllocator(Refuse);
        if (stacks_ & kPaint)
            paint_ = zglSetPaintTransformAllocator(Refuse);
    }
    ~RefusedEntries() {
        if (stacks_ & kParameter)
            (void)s3dSetTransformEntryAllocator(parameter_);
        if (stacks_ & kPaint)
            (void)zglSetPaintTransformAllocator(paint_);
    }
    RefusedEntries(const RefusedEntries&) = delete;
    RefusedEntries& operator=(const RefusedEntries&) = delete;

private:
    static void* Refuse(std::size_t) { return nullptr; }

    Stacks stacks_;
    S3DTransformEntryAllocator parameter_ = nullptr;
    ZGLPaintTransformAllocator paint_ = nullptr;
};

}  // namespace ZerovaGL::testing
