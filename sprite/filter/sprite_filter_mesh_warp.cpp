// The mesh warp filter and the base of its effectors.
#include "sprite/filter/sprite_filter_mesh_warp.h"

#include <algorithm>

#include "raster/paint/paint_context_interface.h"
#include "sprite/core/sprite_records.h"
#include "sprite/filter/sprite_filter_shading_off.h"

// Deforms a sprite's image by moving the points of a grid. Each tick OnTimer drops finished
// effectors, rebuilds the meshes from the grid, lets the remaining effectors move the destination
// points and then pins the border. The result is used in one of two ways: Draw hands the meshes to
// the context directly, or Apply redraws the off-screen image through them and Draw then paints it
// plainly. The meshes and grid sizes are public and can disagree, so code that reads points by
// grid size first checks MeshesFit.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteFilterMeshWarp, ZerovaGL::ZGLSpriteFilter);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteFilterMeshWarp::Effector, ZerovaGL::ZGLObject);

namespace ZerovaGL {

using sprite_stream::DuplicateAs;
using sprite_stream::LoadList;
using sprite_stream::ReadF32Array;
using sprite_stream::SaveList;

namespace {

// These bits are part of the stored format: WriteObject and ReadObject share them, and changing a
// value would misread existing streams.
constexpr u32 kExplicitSource = 0x1;
constexpr u32 kDrawAsMesh = 0x2;
constexpr u32 kPinEdges = 0x4;

void WritePoints(sprite_stream::Writer& w, const std::vector<float>& mesh) {
    // The count is in points, not floats: a 2 x 2 grid has 9 points and stores 9, followed by 18
    // floats.
    w.U32(static_cast<u32>(mesh.size() / 2));
    w.F32Array(mesh.data(), mesh.size());
}

// A count and its (x, y) pairs.
void ReadPoints(sprite_stream::Reader& r, std::vector<float>& mesh) {
    // The count is widened before doubling, since 0x80000000 points would wrap to 0 floats in 32
    // bits. When the count itself cannot be read, the mesh is left alone.
    const u32 count = r.U32();
    if (r.Ok())
        ReadF32Array(r, 2 * u64{count}, mesh);
}

}  // namespace

bool ZGLSpriteFilterMeshWarp::Effector::OnTimer(ZGLSprite*, ZGLSpriteFilterMeshWarp*, u32) {
    return true;
}

void ZGLSpriteFilterMeshWarp::Effector::Apply(ZGLSpriteFilterMeshWarp*, float*, const float*, i32,
                                              i32) {}

ZGLSpriteFilterMeshWarp::~ZGLSpriteFilterMeshWarp() = default;

u64 ZGLSpriteFilterMeshWarp::GridPoints() const {
    if (columns <= 0 || rows <= 0)
        return 0;
    // Both factors are at most 2^31, so the 64-bit product cannot overflow. A 255 x 255 grid gives
    // 256 x 256 = 65536 points and is accepted; 256 x 255 gives 65792 and counts as no grid.
    const u64 points = (u64{static_cast<u32>(columns)} + 1) * (u64{static_cast<u32>(rows)} + 1);
    return points <= kMaxMeshPoints ? points : 0;
}

bool ZGLSpriteFilterMeshWarp::MeshesFit() const {
    const u64 points = GridPoints();
    // A mesh may be larger than the grid needs, but not smaller. The source matters only when
    // explicit, because otherwise DrawMesh is given null in its place.
    return points != 0 && destinationMesh.size() >= 2 * points &&
           (!explicitSource || sourceMesh.size() >= 2 * points);
}

void ZGLSpriteFilterMeshWarp::ResetMesh() {
    const u64 points = GridPoints();
    if (points == 0)
        return;
    // An explicit source keeps its points here; if it was too short, the added ones are zero.
    sourceMesh.resize(2 * points);
    destinationMesh.resize(2 * points);
    if (!explicitSource) {
        // Points are spaced evenly over the mesh size: width 100 with 4 columns gives x = 0, 25,
        // 50, 75, 100. GridPoints has already ruled out zero columns or rows, so the divisions are
        // defined.
        const double sx = static_cast<double>(meshWidth) / columns;
        const double sy = static_cast<double>(meshHeight) / rows;
        float* out = sourceMesh.data();
        double y = 0;
        for (i32 j = 0; j <= rows; ++j, y += sy) {
            double x = 0;
            for (i32 i = 0; i <= columns; ++i, x += sx) {
                *out++ = static_cast<float>(x);
                *out++ = static_cast<float>(y);
            }
        }
    }
    // The destination restarts from the undeformed source, so effector movements do not add up
    // from tick to tick, and points written by hand last only until the next reset.
    std::copy(sourceMesh.begin(), sourceMesh.end(), destinationMesh.begin());
}

// Puts the border points of the destination back on the source. Both meshes must already hold the
// whole grid, which OnTimer ensures. With 2 columns and 2 rows a row is 6 floats and the last
// starts at 12: the first and last rows are copied whole, and the loop visits only row 6, fixing
// its end points at 6 and 10.
void ZGLSpriteFilterMeshWarp::PinEdges() {
    const size_t rowFloats = 2 * (size_t{static_cast<u32>(columns)} + 1);
    const size_t last = size_t{static_cast<u32>(rows)} * rowFloats;
    std::copy_n(sourceMesh.begin(), rowFloats, destinationMesh.begin());
    std::copy_n(sourceMesh.begin() + static_cast<std::ptrdiff_t>(last), rowFloats,
                destinationMesh.begin() + static_cast<std::ptrdiff_t>(last));
    for (size_t row = rowFloats; row < last; row += rowFloats) {
        for (size_t at : {row, row + rowFloats - 2}) {
            destinationMesh[at] = sourceMesh[at];
            destinationMesh[at + 1] = sourceMesh[at + 1];
        }
    }
}

void ZGLSpriteFilterMeshWarp::AddEffector(Effector* effector) {
    effectors.emplace_back(effector);
}

void ZGLSpriteFilterMeshWarp::OnTimer(ZGLSprite* sprite, u32 elapsed) {
    // The index advances only when an entry stays, because erase moves the next one into its
    // place. Looping by index also lets an effector call AddEffector from its OnTimer; from Apply
    // it must not, as a growing vector would invalidate the range loop below.
    for (size_t i = 0; i < effectors.size();) {
        Effector* effector = effectors[i].get();
        if (!effector || effector->OnTimer(sprite, this, elapsed))
            effectors.erase(effectors.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    // Rebuilding comes after the removals and before the deformation, so a removed effector leaves
    // no trace in the mesh and the others start from clean points.
    ResetMesh();
    if (MeshesFit()) {
        for (const std::unique_ptr<Effector>& effector : effectors)
            effector->Apply(this, destinationMesh.data(), sourceMesh.data(), columns, rows);
        // Pinning comes last so that it overrides whatever the effectors did to the border.
        if (pinEdges)
            PinEdges();
    }
    if (effectors.empty() || !sprite)
        return;
    // In mesh mode only the way the finished image is drawn changes; otherwise its pixels change
    // in Apply. The two cases therefore ask for different repaints.
    if (drawAsMesh)
        sprite->InvalidateInParent();
    else
        sprite->Invalidate(nullptr);
}

void ZGLSpriteFilterMeshWarp::Draw(ZGLPaintContextInterface* context,
                                   const ZGLPaintParameter* param, ZGLImageObject* image) {
    if (!context || !param)
        return;
    if (!drawAsMesh) {
        // The image was already warped by Apply in this mode, so warping it here would deform it
        // twice.
        ZGLSpriteDrawer::Draw(context, param, image);
        return;
    }
    // The caller's parameter is const, so the combined transparency goes into a copy. A false
    // result means the sprite is fully faded and is not drawn.
    ZGLPaintParameter faded = *param;
    if (!zglFilterFadeTransparency(param2, param->nTransparency, &faded.nTransparency))
        return;
    // A grid whose meshes do not hold its points draws as an empty grid.
    const bool fits = MeshesFit();
    NBX_IGNORE_STATUS(
        context->DrawMesh(destinationMesh.empty() ? nullptr : destinationMesh.data(),
                          explicitSource && !sourceMesh.empty() ? sourceMesh.data() : nullptr,
                          fits ? static_cast<u32>(columns) : 0, fits ? static_cast<u32>(rows) : 0,
                          &faded, image, nullptr),
        "a mesh without a picture draws nothing");
}

bool ZGLSpriteFilterMeshWarp::GetDrawRect(Rect* out, ZGLImageObject*) {
    // The rectangle is handed out as stored. Neither ResetMesh nor OnTimer derives it from the
    // mesh, so whoever sets up the grid must also set drawRect.
    if (out)
        *out = drawRect;
    return true;
}

// Warps the image in place. DrawMesh cannot use one image as both picture and target here, so the
// pixels are first copied to workImage and then drawn back from it. Failures up to attaching the
// target return with the image unchanged.
void ZGLSpriteFilterMeshWarp::Apply(ZGLPaintContextInterface* context, ZGLImageObject* image) {
    if (drawAsMesh || !image || !context || !MeshesFit())
        return;
    ZGLImageBufferInfo info;
    if (image->GetImageInfo(&info) != NBX_SUCCESS)
        return;
    ZGLImageBufferInfo held;
    // The work image is kept between calls and made anew only when the format, depth or size
    // differs from the image's.
    const bool hasBuffer = workImage.GetImageInfo(&held) == NBX_SUCCESS;
    if (!hasBuffer || held.format != info.format || held.depth != info.depth ||
        held.width != info.width || held.height != info.height) {
        ZGLImageBufferInfo wanted;
        wanted.format = info.format;
        wanted.depth = info.depth;
        wanted.width = info.width;
        wanted.height = info.height;
        if (workImage.CreateBuffer(&wanted, 0, 1, 0) != NBX_SUCCESS)
            return;
    }
    {
        // The inner block ends both locks before the image becomes the context's target and the
        // copy its picture.
        ZGLLockedImageBuffer from(image, ZGLImageObject::lockRead);
        ZGLLockedImageBuffer to(&workImage, ZGLImageObject::lockWrite);
        if (!from.Get() || !to.Get() ||
            zglCopyImageBuffer(to.Get(), from.Get(), 0, 0, nullptr) != NBX_SUCCESS)
            return;
    }
    if (context->AttachTargetImage(image, nullptr, nullptr) != NBX_SUCCESS)
        return;
    // A deformed grid need not cover the whole image; without clearing, the old pixels would show
    // beside the warped ones.
    NBX_IGNORE_STATUS(context->FillClearTarget(0, 0), "an attached target is filled");
    ZGLPaintParameter p;
    p.nTransparency = param2;
    NBX_IGNORE_STATUS(
        context->DrawMesh(destinationMesh.data(), explicitSource ? sourceMesh.data() : nullptr,
                          static_cast<u32>(columns), static_cast<u32>(rows), &p, &workImage,
                          nullptr),
        "the copy has the image's size and format");
    // Nothing between attaching and this line returns early, and new code there must keep it so,
    // or the image would stay the context's target.
    NBX_IGNORE_STATUS(context->DetachTargetImage(), "the target attached above");
}

ZGLObject* ZGLSpriteFilterMeshWarp::Duplicate() {
    auto* copy = new ZGLSpriteFilterMeshWarp;
    if (!copy)
        return nullptr;
    // The work image is not copied, as Apply makes it on demand.
    copy->sourceMesh = sourceMesh;
    copy->destinationMesh = destinationMesh;
    copy->explicitSource = explicitSource;
    copy->drawAsMesh = drawAsMesh;
    copy->pinEdges = pinEdges;
    copy->meshWidth = meshWidth;
    copy->meshHeight = meshHeight;
    copy->columns = columns;
    copy->rows = rows;
    copy->drawRect = drawRect;
    for (const std::unique_ptr<Effector>& effector : effectors)
        copy->effectors.emplace_back(DuplicateAs<Effector>(effector.get()));
    return copy;
}

int ZGLSpriteFilterMeshWarp::WriteObject(SSystem::SFileInterface* stream) {
    if (const int result = ZGLSpriteFilter::WriteObject(stream); result != 0)
        return result;
    sprite_stream::Writer w(stream);
    w.U32((explicitSource ? kExplicitSource : 0) | (drawAsMesh ? kDrawAsMesh : 0) |
          (pinEdges ? kPinEdges : 0));
    // ReadObject takes these eight values back by position as sizes[0] to sizes[7], so the order
    // must match there.
    for (i32 value :
         {meshWidth, meshHeight, columns, rows, drawRect.x, drawRect.y, drawRect.w, drawRect.h})
        w.I32(value);
    if (explicitSource)
        WritePoints(w, sourceMesh);
    WritePoints(w, destinationMesh);
    SaveList<Effector>(w, effectors, [](const std::unique_ptr<Effector>& e) { return e.get(); });
    return w.Result();
}

int ZGLSpriteFilterMeshWarp::ReadObject(SSystem::SFileInterface* stream) {
    if (const int result = ZGLSpriteFilter::ReadObject(stream); result != 0)
        return result;
    sprite_stream::Reader r(stream);
    const u32 flags = r.U32();
    i32 sizes[8];
    for (i32& value : sizes)
        value = r.I32();
    if (!r.Ok())
        return 1;
    // Meshes and effectors are read into locals and moved in only once the whole record has been
    // read, so a stream cut short leaves the current mesh and effectors in place. The base
    // filter's part has already been read by then.
    std::vector<float> readSource;
    std::vector<float> readDestination;
    if (flags & kExplicitSource)
        ReadPoints(r, readSource);
    ReadPoints(r, readDestination);
    std::vector<std::unique_ptr<Effector>> readEffectors;
    LoadList<Effector>(r, [&](Effector* e) { readEffectors.emplace_back(e); });
    if (!r.Ok())
        return 1;
    explicitSource = (flags & kExplicitSource) ? 1 : 0;
    drawAsMesh = (flags & kDrawAsMesh) ? 1 : 0;
    pinEdges = (flags & kPinEdges) ? 1 : 0;
    meshWidth = sizes[0];
    meshHeight = sizes[1];
    columns = std::max(sizes[2], 0);
    rows = std::max(sizes[3], 0);
    drawRect = {sizes[4], sizes[5], sizes[6], sizes[7]};
    destinationMesh = std::move(readDestination);
    // A source that was not stored gets zeros as a placeholder of matching size. Draw and Apply do
    // not pass it on, and the next ResetMesh fills it.
    if (explicitSource)
        sourceMesh = std::move(readSource);
    else
        sourceMesh.assign(destinationMesh.size(), 0.0f);
    effectors = std::move(readEffectors);
    // Meshes of another size than the grid's would be read past their end
    // when drawn: they start again from the grid.
    const u64 points = GridPoints();
    // A 4 x 3 grid needs 5 x 4 = 20 points, or 40 floats, in each mesh. With an empty or oversized
    // grid the meshes stay as read, and MeshesFit keeps them from being used.
    if (points != 0 && (destinationMesh.size() != 2 * points || sourceMesh.size() != 2 * points))
        ResetMesh();
    return 0;
}

}  // namespace ZerovaGL
