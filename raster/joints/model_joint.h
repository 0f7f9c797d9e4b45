// Nodes of a model hierarchy for the threaded render queue: model joints
// with a local and a combined transformation, their meshes and children,
// and the view point that derives its transformation from a direction, a
// position and a roll angle.
#pragma once

#include "base/object/object.h"
#include "base/object/ptr_array.h"
#include "base/thread/sync_object.h"
#include "graphics/math/math3d.h"
#include "raster/e3d_device.h"

// A mesh as the joints and the render queue use it.
struct E3DPolygonModel {
    NBXCriticalSection lock;
    u32 vertexCount = 0;
    const float* positions = nullptr;       // four floats a point
    float* transformedPositions = nullptr;  // four floats a point
    u32 normalCount = 0;
    const float* normals = nullptr;
    float* transformedNormals = nullptr;
    const E3DPrimitive* const* primitives = nullptr;
    u32 primitiveCount = 0;
};

class E3DModelJoint : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    E3DModelJoint();
    ~E3DModelJoint() override;

    // A new plain model joint (also for a view point), or null.
    virtual E3DModelJoint* CreateJoint();
    // combined = local, with the single-precision copies.
    virtual void ResetToLocal();
    // combined = parent.combined x combined; the translation likewise
    // carried through the parent and moved by the parent's translation.
    virtual void CombineWith(const E3DModelJoint* parent);
    // The mesh's positions (with the translation) and normals (without)
    // through the combined transformation.
    virtual void TransformMesh(E3DPolygonModel* mesh);

    E3DModelJoint* reference = nullptr;  // null: the render queue's view point
    double combined[9];                  // three rows of three
    E3DMatrix combinedFloat;             // three rows of four, fourth 0
    double combinedTranslation[3];       // undefined until the first ResetToLocal
    float combinedTranslationFloat[3];
    EPtrObjArray<E3DPolygonModel> meshes;  // not owned
    EObjArray<E3DModelJoint> children;     // owned
    double local[9];
    double localTranslation[3] = {0, 0, 0};

protected:
    void RefreshFloats();
};

class E3DViewPointJoint : public E3DModelJoint {
    NBX_DECLARE_CLASS()

public:
    E3DViewPointJoint();

    // The view update: identity, roll, turned toward the direction, and the
    // translation that brings the position to the origin.
    void ResetToLocal() override;

    double direction[3] = {0, 0, 1};
    double position[3] = {0, 0, 0};
    double target[3] = {0, 0, 0};  // not read here
    double roll = 0;               // degrees
};

// Turns the 3 x 3 matrix (rows of three doubles) so that it looks along
// the direction; a zero direction leaves it unchanged.
void RotateTowardDirection(double* matrix, const double* direction);
