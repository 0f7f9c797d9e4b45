/*
 * Holds what render contexts share whatever their renderer: class queries, two view tests and the
 * table of makers. The view tests first copy the view port, screen, camera and transformation
 * through the virtual getters, then calculate on that copy, so they also work for a context that
 * only forwards. Creating a context turns a type number into a maker kind and calls the function
 * installed in that slot, which can be replaced at run time.
 */
#include "render3d/render_context_interface.h"

#include <atomic>
#include <cmath>

#include "render3d/polygon/standard_render_context.h"
#include "render3d/software/software_buffered_renderer.h"

namespace ZerovaGL {

const NBXClassInfo S3DRenderBufferInterface::classInfo = {"ZerovaGL::S3DRenderBufferInterface",
                                                          &SSystem::SObject::classInfo, nullptr};
const NBXClassInfo S3DVertexBufferInterface::classInfo = {
    "ZerovaGL::S3DVertexBufferInterface", &S3DRenderBufferInterface::classInfo, nullptr};
// The record names the paint interface as its one parent. The buffer base is not on that chain, so
// IsKindOf and DynamicCast test for it separately.
const NBXClassInfo S3DRenderContextInterface::classInfo = {
    "ZerovaGL::S3DRenderContextInterface", &ZGLPaintContextInterface::classInfo, nullptr};

bool S3DRenderContextInterface::IsKindOf(const NBXClassInfo* record) const {
    return nbxRecordIsKindOf(&classInfo, record) || record == &S3DRenderBufferInterface::classInfo;
}

// The two bases lie at different addresses in the object. Each cast must come before the
// conversion to void*, or a caller asking for the buffer would get the paint sub-object's address.
void* S3DRenderContextInterface::DynamicCast(const NBXClassInfo* record) {
    if (nbxRecordIsKindOf(&classInfo, record))
        return static_cast<ZGLPaintContextInterface*>(this);
    if (record == &S3DRenderBufferInterface::classInfo)
        return static_cast<S3DRenderBufferInterface*>(this);
    return nullptr;
}

namespace {

// What the view tests read of a context, through its interface only.
struct ViewState {
    // Defaults for a context that does not answer (one without an inner
    // context).
    Rect view;
    S3DProjectionScreen screen;
    double scale = 1.0;
    S3DMatrix camera = S3DMatrix::Identity();
    S3DVector position = {0, 0, 0};
    // Current model transformation, applied before the camera.
    S3DMatrix m = S3DMatrix::Identity();
    S3DVector t = {0, 0, 0};

    // Model point to view space: C (M p + T) - P.
    S3DVector ToView(const S3DVector& p) const {
        // The position is subtracted after the rotation, so it is measured along the camera's
        // axes. With identity matrices, p = (1, 0, 0), t = (0, 0, 5) and position (0, 0, 2) the
        // result is (1, 0, 3).
        const S3DVector world = m * p;
        const S3DVector rotated = camera * S3DVector{world.x + t.x, world.y + t.y, world.z + t.z};
        return {rotated.x - position.x, rotated.y - position.y, rotated.z - position.z};
    }
};

ViewState ReadViewState(S3DRenderContextInterface* context) {
    ViewState state;
    // A failed call may have left the rectangle partly written, so it is emptied again.
    if (context->GetViewPort(&state.view) != 0)
        state.view = {};
    (void)context->GetProjectionScreen(&state.screen, &state.scale);
    context->GetCamera(&state.camera, &state.position);
    (void)context->GetMatrixTransformation(&state.m, &state.t, nullptr, nullptr);
    return state;
}

}  // namespace

// False only when the centre lies beyond one plane by more than the radius. A sphere near a corner
// can pass every plane and still miss the view, so true means no more than "may be visible".
bool S3DRenderContextInterface::IsSphereVisible(const S3DVector* centre, double radius) {
    const ViewState state = ReadViewState(this);
    const Rect& view = state.view;
    const S3DProjectionScreen& screen = state.screen;
    const double scale = state.scale;
    const S3DMatrix& camera = state.camera;
    const S3DMatrix& m = state.m;
    const S3DVector v = state.ToView(*centre);
    const double f = static_cast<double>(screen.distance) * scale;
    const double cx = screen.centerX, cy = screen.centerY;
    // Planes through the eye with normals pointing outwards: behind the eye, top, bottom, left,
    // right. There is no far plane. With f = 500, view.x = 0 and cx = 320 the left normal is
    // (-500, 0, -320); the point (-100, 0, 100) gives 50000 - 32000 > 0, outside, and indeed
    // projects to pixel -180.
    const S3DVector planes[5] = {{0, 0, -1},
                                 {0, -f, view.y - cy},
                                 {0, f, -(view.y + view.h - cy)},
                                 {-f, 0, view.x - cx},
                                 {f, 0, -(view.x + view.w - cx)}};
    bool haveInverse = false;
    S3DMatrix inverse;
    for (S3DVector n : planes) {
        const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        n = {n.x / length, n.y / length, n.z / length};
        const double dist = n.x * v.x + n.y * v.y + n.z * v.z;
        if (dist > 0) {
            // Calculated at the first plane that needs it and kept for the others; a centre inside
            // all planes needs none. The translation is left out because only a displacement is
            // converted back.
            if (!haveInverse) {
                inverse = (camera * m).Inverse();
                haveInverse = true;
            }
            // The distance measured back in model units, so that the
            // radius (a model length) compares with it.
            const S3DVector d = inverse * S3DVector{n.x * dist, n.y * dist, n.z * dist};
            // If m scales by 2 and the camera is the identity, a distance of 6 becomes 3 model
            // units: radius 4 keeps the sphere, radius 2 rejects it.
            if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) > radius)
                return false;
        }
    }
    return true;
}

// On false `out` is left untouched. The view port is not tested, so a true result may lie outside
// it.
bool S3DRenderContextInterface::ProjectPoint(double out[2], const S3DVector* point, double limit) {
    const ViewState state = ReadViewState(this);
    const S3DProjectionScreen& screen = state.screen;
    const double scale = state.scale;
    const S3DVector v = state.ToView(*point);
    const double d = screen.distance;
    if (v.z <= 0)
        return false;
    // Compares d * x / z with the limit, before scale and centre are applied. Multiplying by v.z
    // keeps the direction of the test because v.z is positive here.
    if (std::fabs(d * v.x) > v.z * limit || std::fabs(d * v.y) > v.z * limit)
        return false;
    // With d = 500, v = (1, 0, 5), scale 2 and centerX 320, k is 200 and out[0] is 520.
    const double k = d / v.z * scale;
    out[0] = v.x * k + screen.centerX;
    out[1] = v.y * k + screen.centerY;
    return true;
}

namespace {

// The table is set up on first use, so makers can be installed during static initialisation. Its
// order must follow S3DContextMaker, and callers must check the range of `kind` first.
std::atomic<S3DRenderContextMakerProc>& MakerSlot(S3DContextMaker kind) {
    // The standard context and the software buffered renderer live in this
    // library: their makers are there from the start.
    static std::atomic<S3DRenderContextMakerProc>
        makers[static_cast<u32>(S3DContextMaker::kCount)] = {
            &MakeStandardRenderContext, &MakeSoftwareBufferedRenderer, nullptr};
    return makers[static_cast<u32>(kind)];
}

}  // namespace

S3DRenderContextMakerProc SetRenderContextMaker(S3DContextMaker kind,
                                                S3DRenderContextMakerProc maker) {
    if (static_cast<u32>(kind) >= static_cast<u32>(S3DContextMaker::kCount))
        return nullptr;
    // One atomic step, so of two threads installing at once each gets the maker it really
    // replaced.
    return MakerSlot(kind).exchange(maker);
}

S3DRenderContextInterface* MakeRenderContext(S3DContextMaker kind) {
    if (static_cast<u32>(kind) >= static_cast<u32>(S3DContextMaker::kCount))
        return nullptr;
    // Read once, so that a maker removed by another thread after the test cannot turn the call
    // into one through null.
    const S3DRenderContextMakerProc maker = MakerSlot(kind).load();
    return maker ? maker() : nullptr;
}

// Type numbers are not maker kinds: type 2 is kind 1 and type 3 is kind 2, so a plain cast would
// choose the wrong maker.
S3DRenderContextInterface* S3DRenderContextInterface::CreateContext(u32 type) {
    switch (type) {
        case 2:
            return MakeRenderContext(S3DContextMaker::kSoftwareBuffered);
        case 3:
            return MakeRenderContext(S3DContextMaker::kOpenGLBuffered);
        default:
            return MakeRenderContext(S3DContextMaker::kStandard);
    }
}

}  // namespace ZerovaGL
