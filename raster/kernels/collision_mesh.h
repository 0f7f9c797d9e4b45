// A collision mesh beside the software polygon device: the triangles of a
// list of polygon records in one flat array, with a bounding box and a
// bounding sphere, and three queries against them: is a sphere inside the
// closed solid, which triangle does a sphere touch most closely, where does a
// moving point first cross the surface.
//
// Two variants, chosen when the object is created from the SSE bit of the
// processor-feature word: one computes in extended precision (long double,
// the x87 form), the other in single precision. They differ only in the
// precision and in three details: the zero guard of the corner test (below
// the smallest normal float / exactly zero), the t >= 0 test of the segment
// query (sign bit clear / not below 0.0) and the array's alignment (the
// heap's / 16 bytes).
//
// Every routine returns 0; the answer is the flag (-1 yes, 0 no). A build
// must not run while queries run on the same object; queries only read it.
#pragma once

#include <cstddef>

#include "base/types.h"
#include "raster/e3d_device.h"

struct E3DCollisionTriangle {
    float a[3];
    float lengthAB;  // |A - B|
    float b[3];
    float lengthCB;  // |C - B|
    float c[3];
    float lengthCA;   // |C - A|
    float normal[3];  // unit
    float spare0;
    float cosB;  // ((A - B) . (C - B)) / (|A - B| |C - B|)
    float cosC;  // ((C - B) . (C - A)) / (|C - B| |C - A|)
    float spare[2];
};
static_assert(sizeof(E3DCollisionTriangle) == 80, "twenty words a triangle");

struct E3DCollisionMesh;

using E3DCollisionDestroy = i32 (*)(E3DCollisionMesh* mesh);
using E3DCollisionBuild = i32 (*)(E3DCollisionMesh* mesh, const E3DPrimitive* const* records,
                                  u32 count);
using E3DCollisionSphereInside = i32 (*)(E3DCollisionMesh* mesh, const float* centre, float radius,
                                         i32* flag);
using E3DCollisionSphereContact = i32 (*)(E3DCollisionMesh* mesh, const float* centre, float radius,
                                          i32* flag, float* contact, float* normal, float* vector);
using E3DCollisionSegmentContact = i32 (*)(E3DCollisionMesh* mesh, const float* start,
                                           const float* end, float radius, i32* flag,
                                           float* contact, float* normal, float* mirrored);

// A zero-filled block of the shared image heap; the routines come first so
// that callers reach the queries through the record.
struct E3DCollisionMesh {
    E3DCollisionDestroy destroy;  // frees the triangle buffer and the object
    E3DCollisionBuild build;      // (re)builds triangles, box and bounding sphere
    E3DCollisionSphereInside sphereInside;
    E3DCollisionSphereContact sphereContact;
    E3DCollisionSegmentContact segmentContact;
    float sphereCentre[3];
    float sphereRadius;
    float boxMinimum[4];
    float boxMaximum[4];
    u32 boxValid;
    u32 triangleCount;
    E3DCollisionTriangle* triangles;
    void* buffer;  // the allocation holding the array; owned
};

extern "C" {

// A new mesh with no triangles, or null when no memory is left. Creates the
// shared image heap when it does not exist yet.
[[nodiscard]] E3DCollisionMesh* e3dCreateCollisionMesh();

}  // extern "C"
