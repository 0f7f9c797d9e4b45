// S3DModelBoneSpace: one bone of a skinned model, a scene space whose
// placement holds the bone's local rotation-and-scale matrix M and its
// position relative to the parent joint. It moves a range of the model's
// vertices with per-vertex weights, either through the skinning transform
// that the model hands to its storage as bone matrices (GetBoneTransform)
// or by deforming the model's vertex arrays in place (DeformMesh).
//
// Its stored form is the space's; nothing of the bone is stored. It is not
// made by class name.
#pragma once

#include <vector>

#include "base/types.h"
#include "graphics/math/math3d.h"
#include "model3d/scene/scene_space.h"

namespace ZerovaGL {

class S3DModelBuffer;

class S3DModelBoneSpace : public S3DScene::Space {
    NBX_DECLARE_CLASS()

public:
    // Weights at or below this move nothing.
    static constexpr float kMinWeight = 0.00001f;

    // A bone matrix taken apart: M = matrix(rotation) * diag(scale).
    struct RotationScale {
        S3DQuaternion rotation;
        double scale[3];

        void FromMatrix(const S3DMatrix& m);
    };

    S3DModelBoneSpace();
    ~S3DModelBoneSpace() override = default;

    // Software skinning of this bone and its bone children in place, under
    // the matrix and translation handed down by the parent bone (identity
    // and zero for the model's own coordinates). The number of meshes this
    // bone re-submitted.
    virtual int DeformMesh(const S3DMatrix& parentMatrix, const double parentTranslation[3]);

    // The skinning transform in model coordinates (a rest point x moves to
    // matrix * x + translation) and the moved joint point.
    void GetBoneTransform(S3DMatrix& matrix, double translation[3], double joint[3]) const;
    // Records the rest state, for the bone children too.
    void BindRestPose();
    // Binds the vertex range [firstPosition, +count) / [firstNormal, +count)
    // with its weights, widened to whole meshes that it overlaps (the new
    // vertices weigh 0); lists the meshes that a weight moves.
    void BindVertices(S3DModelBuffer* model, u32 firstPosition, u32 firstNormal, u32 count,
                      const float* weights);
    // Ties the bone to the model with no vertices.
    void DetachVertices(S3DModelBuffer* model);

    // The bone's weights for the mesh's vertices, as the model files store
    // them: null unless the bound range holds the mesh's positions (and its
    // normals, when it has them) and some weight is not 0.
    const float* MeshWeights(const S3DModelBuffer& model, u32 meshIndex) const;

    // The parent space when it is a bone, else null.
    S3DModelBoneSpace* GetParentBone() const;

    // From the model file's bone record; kept for a physics stage.
    u32 boneWord = 0;
    float boneValue = 0.5f;
    double jointOffset[3] = {0, 0, 0};  // written by pose application
    double restVector[3] = {0, 0, 0};
    double parameters[7] = {0.9, 0.9, 0.9, 0.9, 1.1, 0.9, 1.0};
    double limitedAngle = 0;
    double currentVector[3] = {0, 0, 0};
    double motion[6] = {};
    S3DMatrix bindParentMatrix = S3DMatrix::Identity();
    double bindParentPosition[3] = {0, 0, 0};

    S3DModelBuffer* GetModel() const { return model; }
    const std::vector<float>& GetWeights() const { return weights; }
    u32 GetFirstPosition() const { return firstPosition; }
    u32 GetFirstNormal() const { return firstNormal; }
    u32 GetVertexCount() const { return vertexCount; }
    const std::vector<u32>& GetMeshList() const { return meshList; }

private:
    S3DModelBuffer* model = nullptr;  // not owned
    std::vector<float> weights;
    u32 firstPosition = 0;
    u32 firstNormal = 0;
    u32 vertexCount = 0;
    std::vector<u32> meshList;
};

// One weight list of a bone as a model file gives it: a weight per vertex
// of the target mesh.
struct S3DWeightList {
    u32 targetMesh = 0;
    std::vector<float> weights;
};

// Weight lists joined into one range of the model's vertex arrays.
struct S3DMergedWeights {
    u32 firstPosition = 0;
    u32 firstNormal = 0;
    std::vector<float> weights;
};

// Joins the lists in order, each at its mesh's first position (the range
// grows down and up with zeros); lists of missing meshes, or of meshes
// without positions, are skipped. A mesh without normals places the normal
// range past the normal array, so deformation leaves normals alone. False,
// `out` empty, when the meshes' position and normal ranges do not keep one
// distance (the normal range would start below 0).
bool MergeWeightMaps(S3DMergedWeights& out, S3DModelBuffer* model, const S3DWeightList* lists,
                     u32 count);

}  // namespace ZerovaGL
