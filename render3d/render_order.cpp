#include "render3d/render_order.h"

#include <cmath>
#include <cstring>

#include "graphics/object/image_object.h"
#include "render3d/material.h"

namespace ZerovaGL {

u32 S3DDepthSortWord(float depth) {
    u32 bits;
    std::memcpy(&bits, &depth, 4);
    return (bits & 0x80000000u) ? bits : bits ^ 0x7FFFFFFFu;
}

u32 S3DMaterialSortWord(const S3DMaterial* material, std::uintptr_t identity, bool transparent) {
    const u32 hash = static_cast<u32>(((identity >> 16) ^ identity) & 0xFFFF);
    S3DSurfaceAttribute surface;
    if (material)
        material->GetSurfaceAttribute(&surface);
    const u64 f = surface.flagsShading;
    const u32 hint = static_cast<u32>((f >> 20) & 3);
    const bool hashed = (f >> 33) & 1;
    if (f & no_zbuffer)
        return 0x20000000u + (hint << 24) + (hashed ? hash : 0);
    if (f & no_write_zbuffer)
        return 0x10000000u + (hint << 24) + (hashed ? hash : 0);
    u32 g;
    if (transparent) {
        g = 3;
    } else if (hint) {
        g = hint;
    } else if (f & texture_mapping) {
        g = 1;
        ZGLImageObject* image = material ? material->GetTexture(0) : nullptr;
        ZGLImageBufferInfo info;
        if (!image || image->GetImageInfo(&info) != 0 || (info.format & 0x4000000))
            g = 3;
    } else {
        g = (surface.colorBase.rgbMul & 0xFFFFFF) ? 3 : 1;
    }
    if (g == 1)
        return (g << 24) + hash;
    return (g << 24) + (hashed ? hash : 0xFFFF);
}

namespace {

// Two to four entries: the largest key into the last place, repeatedly.
void SelectionSort(S3DSortEntry* run, u32 count) {
    for (u32 last = count - 1; last > 0; --last) {
        u32 largest = last;
        for (u32 i = 0; i < last; ++i) {
            if (run[i].key > run[largest].key)
                largest = i;
        }
        if (largest != last) {
            const S3DSortEntry t = run[largest];
            run[largest] = run[last];
            run[last] = t;
        }
    }
}

// Partitions around the last entry (a median of three is moved there
// first, so sorted runs split evenly); both scans stop at keys equal to
// the pivot, so equal keys split evenly too. Returns the pivot's place.
u32 Partition(S3DSortEntry* run, u32 count) {
    const u32 middle = count / 2, last = count - 1;
    auto swap = [run](u32 a, u32 b) {
        const S3DSortEntry t = run[a];
        run[a] = run[b];
        run[b] = t;
    };
    if (run[middle].key > run[last].key)
        swap(middle, last);
    if (run[0].key > run[last].key)
        swap(0, last);
    if (run[0].key > run[middle].key)
        swap(0, middle);
    swap(middle, last);  // the median is the pivot, in the last place
    const S3DSortEntry pivot = run[last];
    u32 i = 0, j = last;  // the hole is at j
    while (i < j) {
        while (i < j && run[i].key < pivot.key)
            ++i;
        if (i < j)
            run[j--] = run[i];  // hole moves to i
        while (i < j && run[j].key > pivot.key)
            --j;
        if (i < j)
            run[i++] = run[j];  // hole moves to j
    }
    run[i] = pivot;
    return i;
}

}  // namespace

void S3DSortByKey(S3DSortEntry* run, u32 count) {
    // Recurse into the smaller side, loop on the larger.
    while (count > 4) {
        const u32 at = Partition(run, count);
        const u32 left = at, right = count - at - 1;
        if (left < right) {
            S3DSortByKey(run, left);
            run += at + 1;
            count = right;
        } else {
            S3DSortByKey(run + at + 1, right);
            count = left;
        }
    }
    if (count >= 2)
        SelectionSort(run, count);
}

void S3DMergeSphere(float c[3], double& r, const float c2[3], double r2) {
    const double dx = static_cast<double>(c2[0]) - c[0];
    const double dy = static_cast<double>(c2[1]) - c[1];
    const double dz = static_cast<double>(c2[2]) - c[2];
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double lo = std::fmin(d - r2, -r);
    const double hi = std::fmax(d + r2, r);
    if (d > 0) {
        const double k = (hi + lo) / (2 * d);
        c[0] = static_cast<float>(c[0] + dx * k);
        c[1] = static_cast<float>(c[1] + dy * k);
        c[2] = static_cast<float>(c[2] + dz * k);
    }
    r = (hi - lo) / 2;
}

}  // namespace ZerovaGL
