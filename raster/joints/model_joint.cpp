/*
 * Keeps each joint's rotation and translation in double precision and derives from them the float
 * copies that the vector functions use on mesh points. ResetToLocal starts the combined
 * transformation from the local one, CombineWith carries it through a parent, and TransformMesh
 * applies the result. CombineWith reads the parent's combined values, so a parent has to be
 * brought up to date before its children. A view point first rebuilds its local transformation
 * from roll, direction and position, then joins the same path.
 */
#include "raster/joints/model_joint.h"

#include <cmath>
#include <cstring>

#include "raster/vector/vector_functions.h"

NBX_IMPLEMENT_CLASS(E3DModelJoint, NBXObject);
NBX_IMPLEMENT_CLASS(E3DViewPointJoint, E3DModelJoint);

namespace {

constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// Degrees to radians with the constant the view point has always used,
// slightly below pi / 180.
constexpr double kDegrees = 0.01745329251993889;

}  // namespace

E3DModelJoint::E3DModelJoint() {
    std::memcpy(combined, kIdentity, sizeof(combined));
    std::memcpy(local, kIdentity, sizeof(local));
    std::memset(combinedTranslation, 0, sizeof(combinedTranslation));
    RefreshFloats();
}

E3DModelJoint::~E3DModelJoint() = default;

E3DModelJoint* E3DModelJoint::CreateJoint() {
    return new E3DModelJoint();
}

// Has to follow every change to the combined doubles, because TransformMesh reads only these float
// copies.
void E3DModelJoint::RefreshFloats() {
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            combinedFloat.m[row][column] = static_cast<float>(combined[3 * row + column]);
        combinedFloat.m[row][3] = 0;
        combinedTranslationFloat[row] = static_cast<float>(combinedTranslation[row]);
    }
}

void E3DModelJoint::ResetToLocal() {
    std::memcpy(combined, local, sizeof(combined));
    std::memcpy(combinedTranslation, localTranslation, sizeof(combinedTranslation));
    RefreshFloats();
}

void E3DModelJoint::CombineWith(const E3DModelJoint* parent) {
    if (parent == nullptr)
        return;
    // The results go to temporaries first, since combined and combinedTranslation are still being
    // read while the products are formed.
    const double* P = parent->combined;
    double product[9];
    double moved[3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += P[3 * i + k] * combined[3 * k + j];
            product[3 * i + j] = sum;
        }
        moved[i] = P[3 * i] * combinedTranslation[0] + P[3 * i + 1] * combinedTranslation[1] +
                   P[3 * i + 2] * combinedTranslation[2] + parent->combinedTranslation[i];
    }
    std::memcpy(combined, product, sizeof(combined));
    std::memcpy(combinedTranslation, moved, sizeof(moved));
    RefreshFloats();
}

void E3DModelJoint::TransformMesh(E3DPolygonModel* mesh) {
    if (mesh == nullptr)
        return;
    if (mesh->vertexCount != 0 && mesh->positions != nullptr &&
        mesh->transformedPositions != nullptr)
        E3DVectorFunctions.TransformPointArray(&combinedFloat, mesh->transformedPositions,
                                               mesh->positions, combinedTranslationFloat,
                                               mesh->vertexCount);
    // Normals are directions, so they pass a null translation and are only rotated.
    if (mesh->normalCount != 0 && mesh->normals != nullptr && mesh->transformedNormals != nullptr)
        E3DVectorFunctions.TransformPointArray(&combinedFloat, mesh->transformedNormals,
                                               mesh->normals, nullptr, mesh->normalCount);
}

E3DViewPointJoint::E3DViewPointJoint() {
    // The member defaults are set before this runs: direction (0, 0, 1) and roll 0 give the
    // identity.
    ResetToLocal();
}

void E3DViewPointJoint::ResetToLocal() {
    std::memcpy(local, kIdentity, sizeof(local));
    const double a = roll * kDegrees;
    const double c = std::cos(a), s = std::sin(a);
    // Mixes the first two columns; a roll of 90 degrees turns the first row (1, 0, 0) into about
    // (0, -1, 0).
    for (int i = 0; i < 3; ++i) {
        const double m0 = local[3 * i], m1 = local[3 * i + 1];
        local[3 * i] = c * m0 + s * m1;
        local[3 * i + 1] = c * m1 - s * m0;
    }
    RotateTowardDirection(local, direction);
    // The negated rotated position, so that rotation plus translation takes the position to the
    // origin. It needs the finished rotation.
    for (int i = 0; i < 3; ++i)
        localTranslation[i] = -(local[3 * i] * position[0] + local[3 * i + 1] * position[1] +
                                local[3 * i + 2] * position[2]);
    E3DModelJoint::ResetToLocal();
}

// Multiplies from the right by a tilt (columns 1 and 2), then by a turn (columns 0 and 2), so that
// an identity matrix ends up taking the direction to +z.
void RotateTowardDirection(double* m, const double* v) {
    const double h = std::sqrt(v[0] * v[0] + v[2] * v[2]);
    const double length = std::sqrt(v[1] * v[1] + h * h);
    if (length > 1e-32) {
        const double c = h / length, s = -(v[1] / length);
        for (int i = 0; i < 3; ++i) {
            const double m1 = m[3 * i + 1], m2 = m[3 * i + 2];
            m[3 * i + 1] = c * m1 - s * m2;
            m[3 * i + 2] = c * m2 + s * m1;
        }
    }
    // A vertical direction has no heading, so only the tilt is applied; dividing by h would fail.
    if (h > 1e-32) {
        const double c = v[2] / h, s = -(v[0] / h);
        for (int i = 0; i < 3; ++i) {
            const double m0 = m[3 * i], m2 = m[3 * i + 2];
            m[3 * i] = c * m0 - s * m2;
            m[3 * i + 2] = s * m0 + c * m2;
        }
    }
}
