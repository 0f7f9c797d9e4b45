#include "raster/paint/paint_transform.h"

#include <new>

#include "base/heap/heap.h"

namespace ZerovaGL {
namespace {

void* AllocateFromLibraryHeap(std::size_t bytes) {
    return nbxHeapAllocate(nullptr, bytes, 0);
}

ZGLPaintTransformAllocator transformAllocator = AllocateFromLibraryHeap;

}  // namespace

i32 zglClampTransparency(u32 transparency) {
    return static_cast<i32>(transparency > 256 ? 256 : transparency);
}

i32 zglCombineTransparency(i32 outer, i32 inner) {
    const u32 kept = static_cast<u32>(256 - outer) * static_cast<u32>(256 - inner);
    return 256 - static_cast<i32>(kept >> 8);
}

ZGLAffine zglComposeAffine(const ZGLAffine& a, const ZGLAffine& m) {
    ZGLAffine r;
    r.a11 = a.a11 * m.a11 + a.a12 * m.a21;
    r.a21 = a.a21 * m.a11 + a.a22 * m.a21;
    r.a12 = a.a11 * m.a12 + a.a12 * m.a22;
    r.a22 = a.a21 * m.a12 + a.a22 * m.a22;
    r.a13 = a.a11 * m.a13 + a.a12 * m.a23 + a.a13;
    r.a23 = a.a21 * m.a13 + a.a22 * m.a23 + a.a23;
    return r;
}

ZGLPaintTransform* zglNewPaintTransform(const ZGLAffine& matrix, i32 transparency,
                                        ZGLPaintTransform* next) {
    void* block = transformAllocator(sizeof(ZGLPaintTransform));
    if (!block)
        return nullptr;
    auto* element = new (block) ZGLPaintTransform;
    element->next = next;
    element->matrix = matrix;
    element->transparency = transparency;
    return element;
}

void zglDeletePaintTransform(ZGLPaintTransform* element) {
    if (element)
        nbxHeapFree(nullptr, element, 0);
}

ZGLPaintTransformAllocator zglSetPaintTransformAllocator(ZGLPaintTransformAllocator allocator) {
    const ZGLPaintTransformAllocator previous = transformAllocator;
    transformAllocator = allocator ? allocator : AllocateFromLibraryHeap;
    return previous;
}

}  // namespace ZerovaGL
