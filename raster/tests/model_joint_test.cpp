// Model joints and the view point: combining, turning toward a direction,
// roll, the view translation, transforming meshes and owning children.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "raster/joints/model_joint.h"

namespace {

// Nine elements are compared row by row, within 1e-12 because the turns go through sines and
// cosines. `want` must hold at least nine values, since the index is not checked.
void ExpectMatrix(const double* m, std::vector<double> want, const char* what) {
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(m[i], want[static_cast<size_t>(i)], 1e-12) << what << " element " << i;
}

TEST(ModelJoints, FreshViewPointIsTheIdentity) {
    E3DViewPointJoint view;
    ExpectMatrix(view.combined, {1, 0, 0, 0, 1, 0, 0, 0, 1}, "fresh");
    for (double t : view.combinedTranslation)
        EXPECT_EQ(t, 0.0);
    EXPECT_STREQ(view.GetClassName(), "E3DViewPointJoint");
    E3DModelJoint* made = view.CreateJoint();
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetClassName(), "E3DModelJoint");
    // A joint made by a view point is a plain model joint, so the cast to the derived class gives
    // null.
    EXPECT_EQ(nbxCast<E3DViewPointJoint>(made), nullptr);
    // The caller owns what CreateJoint returns and has to delete it.
    delete made;
}

TEST(ModelJoints, TurningTowardADirection) {
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Straight up: only the tilt (h = 0).
    const double up[3] = {0, 1, 0};
    // The third row ends up as (0, 1, 0), the direction itself, and the first row keeps the x
    // axis.
    RotateTowardDirection(m, up);
    ExpectMatrix(m, {1, 0, 0, 0, 0, -1, 0, 1, 0}, "up");
    const double none[3] = {0, 0, 0};
    // A zero direction has no length to divide by, so the matrix must stay as it was. That is why
    // the tilt from the call before is expected here, not the identity.
    RotateTowardDirection(m, none);
    ExpectMatrix(m, {1, 0, 0, 0, 0, -1, 0, 1, 0}, "zero direction");
    // The view of any direction looks along it: local x unit direction = z.
    const double directions[][3] = {{1, 0, 0}, {0, -2, 0}, {3, 4, 5}, {-1, 0.5, -2}};
    for (const auto& d : directions) {
        E3DViewPointJoint view;
        std::copy(d, d + 3, view.direction);
        view.ResetToLocal();
        // The directions are not unit vectors, so the products are divided by the length. For {0,
        // -2, 0} the third row must be (0, -1, 0): its product is 2, and 2 / 2 = 1.
        const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int row = 0; row < 3; ++row) {
            const double* r = view.local + 3 * row;
            EXPECT_NEAR((r[0] * d[0] + r[1] * d[1] + r[2] * d[2]) / length, row == 2 ? 1 : 0,
                        1e-12);
        }
    }
}

TEST(ModelJoints, RollAndPositionMakeTheViewTranslation) {
    E3DViewPointJoint view;
    view.roll = 90;
    view.position[0] = 1;
    view.position[1] = 2;
    view.position[2] = 3;
    view.ResetToLocal();
    // The roll is given in degrees, and this factor turns 90 into about 1.5708 radians.
    const double a = 90 * 0.01745329251993889;
    ExpectMatrix(view.combined,
                 {std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1}, "roll");
    // -(local x position).
    EXPECT_NEAR(view.combinedTranslation[0], -(std::cos(a) * 1 - std::sin(a) * 2), 1e-12);
    // With cosine about 0 and sine about 1, position (1, 2, 3) gives a translation of about (2,
    // -1, -3).
    EXPECT_NEAR(view.combinedTranslation[1], -(std::sin(a) * 1 + std::cos(a) * 2), 1e-12);
    EXPECT_NEAR(view.combinedTranslation[2], -3, 1e-12);
    EXPECT_FLOAT_EQ(view.combinedTranslationFloat[2], -3.0f);
    // The float copy is indexed by row and column and has a fourth column, so m[1][0] matches
    // combined[3] and m[1][3] is zero.
    EXPECT_FLOAT_EQ(view.combinedFloat.m[1][0], static_cast<float>(std::sin(a)));
    EXPECT_EQ(view.combinedFloat.m[1][3], 0.0f);
}

TEST(ModelJoints, CombiningWithAParent) {
    E3DModelJoint parent, joint;
    parent.localTranslation[0] = 1;
    parent.localTranslation[1] = 2;
    parent.localTranslation[2] = 3;
    parent.ResetToLocal();
    const double turn[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    std::copy(turn, turn + 9, joint.local);
    joint.localTranslation[0] = 5;
    joint.ResetToLocal();
    // CombineWith works on a joint already reset to its local values. The identity parent just
    // adds its translation: 5 + 1 = 6 in x.
    joint.CombineWith(&parent);
    ExpectMatrix(joint.combined, {0, -1, 0, 1, 0, 0, 0, 0, 1}, "identity parent");
    EXPECT_EQ(joint.combinedTranslation[0], 6.0);
    EXPECT_EQ(joint.combinedTranslation[1], 2.0);
    EXPECT_EQ(joint.combinedTranslation[2], 3.0);
    // A turning parent: P x L and P t + parent translation.
    std::copy(turn, turn + 9, parent.local);
    parent.ResetToLocal();
    // The first combine left (6, 2, 3) in the combined translation. The reset puts the joint's own
    // values back before it meets the turned parent.
    joint.ResetToLocal();
    joint.CombineWith(&parent);
    ExpectMatrix(joint.combined, {-1, 0, 0, 0, -1, 0, 0, 0, 1}, "turned twice");
    // The parent turns (5, 0, 0) into (0, 5, 0), and adding (1, 2, 3) gives (1, 7, 3).
    EXPECT_EQ(joint.combinedTranslation[0], 1.0);
    EXPECT_EQ(joint.combinedTranslation[1], 7.0);
}

TEST(ModelJoints, TransformingMeshes) {
    E3DModelJoint joint;
    joint.localTranslation[2] = 10;
    joint.local[0] = 2;
    joint.ResetToLocal();
    // Each vertex takes four floats, the fourth being zero here and in the result.
    const float positions[] = {1, 2, 3, 0, -1, 0, 0, 0};
    float moved[8] = {};
    const float normals[] = {1, 0, 0, 0};
    float turned[4] = {9, 9, 9, 9};
    E3DPolygonModel mesh;
    mesh.vertexCount = 2;
    mesh.positions = positions;
    mesh.transformedPositions = moved;
    joint.TransformMesh(&mesh);
    // The x axis is doubled and z moves by 10: (1, 2, 3) becomes (2, 2, 13), and (-1, 0, 0)
    // becomes (-2, 0, 10).
    const float want[] = {2, 2, 13, 0, -2, 0, 10, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(moved[i], want[i]) << i;
    EXPECT_EQ(turned[0], 9.0f);  // no normals: untouched
    mesh.normalCount = 1;
    mesh.normals = normals;
    mesh.transformedNormals = turned;
    joint.TransformMesh(&mesh);
    // The normal takes the scale and is not brought back to length one, so (1, 0, 0) becomes (2,
    // 0, 0).
    EXPECT_FLOAT_EQ(turned[0], 2.0f);  // no translation
    EXPECT_FLOAT_EQ(turned[2], 0.0f);
}

// Nothing sets this back to zero, so the expected 2 depends on no other code destroying a
// CountedJoint first.
int deleted = 0;
class CountedJoint : public E3DModelJoint {
public:
    ~CountedJoint() override { ++deleted; }
};

TEST(ModelJoints, ChildrenAreOwnedMeshesAreNot) {
    // The mesh lives on the stack and outlives the root. If the root deleted its meshes, it would
    // free memory that never came from new.
    E3DPolygonModel mesh;
    {
        E3DModelJoint root;
        ASSERT_GE(root.children.Add(new CountedJoint()), 0);
        ASSERT_GE(root.children.Add(new CountedJoint()), 0);
        ASSERT_GE(root.meshes.Add(&mesh), 0);
    }
    // The root went out of scope at the brace above, and its destructor deleted both children.
    EXPECT_EQ(deleted, 2);
}

}  // namespace
