// ZGLPaintTransform: one element of a paint context's transformation
// stack, and the arithmetic the stack and the painters share.
#pragma once

#include <cstddef>

#include "base/types.h"
#include "graphics/paint/paint_parameter.h"

namespace ZerovaGL {

// A heap record (no virtual operations); `next` is the older element.
struct ZGLPaintTransform {
    ZGLPaintTransform* next = nullptr;
    ZGLAffine matrix = {1, 0, 0, 1, 0, 0};
    i32 transparency = 0;  // 0 .. 256
};

inline constexpr ZGLAffine kZGLIdentityAffine = {1, 0, 0, 1, 0, 0};

// A transparency argument clamped to 0..256 as an unsigned number (so a
// negative one counts as 256).
i32 zglClampTransparency(u32 transparency);
// Two transparencies applied one over the other:
// 256 - ((256 - outer) * (256 - inner) >> 8).
i32 zglCombineTransparency(i32 outer, i32 inner);
// outer ∘ inner: a point goes first through `inner`, then through `outer`.
ZGLAffine zglComposeAffine(const ZGLAffine& outer, const ZGLAffine& inner);

// A new element from the library heap (null when the heap refuses).
// Allocation goes through a replaceable routine so that tests can see a
// refusal; it must return library-heap blocks or null.
ZGLPaintTransform* zglNewPaintTransform(const ZGLAffine& matrix, i32 transparency,
                                        ZGLPaintTransform* next);
void zglDeletePaintTransform(ZGLPaintTransform* element);
using ZGLPaintTransformAllocator = void* (*)(std::size_t bytes);
// Installs the allocation routine (null: the library heap) and returns the
// previous one.
ZGLPaintTransformAllocator zglSetPaintTransformAllocator(ZGLPaintTransformAllocator allocator);

}  // namespace ZerovaGL
