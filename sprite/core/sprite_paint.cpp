// How a sprite tree becomes pixels: the transformation that places a sprite
// in its parent (with 3-D placement and stereo parallax), the paint order,
// the off-screen buffer and its filter pipeline, the dirty state, the
// bounding rectangle and the coordinate conversions.
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "graphics/math/math3d.h"
#include "graphics/object/image_object.h"
#include "raster/paint/paint_context_interface.h"
#include "render3d/render_context.h"
#include "sprite/core/sprite.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/drawer/sprite_drawer.h"
#include "sprite/filter/sprite_filter.h"
#include "sprite/imager/sprite_imager.h"

namespace ZerovaGL {

namespace {

// Draws a sprite tree in two passes that share one eye number: 1 selects the alternate image, 0 is
// the other stereo view, and -1 means no parallax. UpdateBuffer goes first and refreshes the
// off-screen buffers from the inside out; Paint then draws the tree and does not descend into a
// buffered sprite, so a stale buffer would show old children. ComputeTransform places sprites for
// painting as well as for the rectangle and point conversions. Invalidate runs the other way,
// carrying changed areas from child to parent until RedrawBuffer consumes them.
constexpr u32 kPaintFlagSprite = 0x100;
constexpr double kDegrees = std::numbers::pi / 180.0;

// A mapped rectangle edge in the 32-bit range: a sprite placed far out, or
// at a position that is not a number, must not overflow the conversion.
i32 RectEdge(double value) {
    // The clamp would let a NaN through, since its comparisons are all false, and converting a NaN
    // to an integer is undefined.
    if (std::isnan(value))
        return 0;
    // Both limits are exact as doubles, so the conversion stays in range: 3e9 becomes 2147483647.
    return static_cast<i32>(std::clamp<double>(value, INT32_MIN, INT32_MAX));
}

// The cosine and sine of the last two angles, per thread. Trees are mostly
// unrotated and hit tests place every child in turn, so the same angles
// come again and again; the functions cost more than the look-up, and the
// same argument gives the same values, so every result stays identical.
struct AngleValues {
    // The initial values are the true results for angle 0, so an entry is valid before its first
    // use.
    double angle = 0.0;
    double cosine = 1.0;
    double sine = 0.0;
};
// One slot serves each of the two axis angles of ComputeTransform; with a single slot the pair
// would overwrite each other on every call.
thread_local AngleValues lastAngles[2];

void CosSin(int slot, double angle, double* cosine, double* sine) {
    AngleValues& last = lastAngles[slot];
    // Compared bit by bit: -0.0 has a sine of its own, and a NaN equals
    // nothing.
    if (std::bit_cast<u64>(last.angle) != std::bit_cast<u64>(angle)) {
        last.angle = angle;
        last.cosine = std::cos(angle);
        last.sine = std::sin(angle);
    }
    *cosine = last.cosine;
    *sine = last.sine;
}

// The image's description; false when it has none.
bool ImageInfo(ZGLImageObject* image, ZGLImageBufferInfo* info) {
    // Without an image the block behind info is left untouched, so callers must test the result
    // before they use it.
    return image && image->GetImageInfo(info) == NBX_SUCCESS;
}

}  // namespace

// ---- the transformation ----

bool ZGLSprite::ComputeTransform(ZGLPaintParameter* outParam, ZGLAffine* outAffine,
                                 const ProjectionRecord* r, int eye) {
    // Starts from the flat placement: position as given and a depth scale of 1. The branches below
    // change it only when a projection record is passed.
    double x = param.vDst.x;
    double y = param.vDst.y;
    double depth = param.vDst.z;
    double d = 1.0;
    if (r && (param.nSpriteFlags & flagZScale)) {
        S3DMatrix m = S3DMatrix::Identity();
        // Turns the line from eye to target into the z axis, so that v.z below is the distance
        // along the view direction.
        m.RotateToward(r->target[0] - r->eye[0], r->target[1] - r->eye[1],
                       r->target[2] - r->eye[2]);
        const S3DVector diff = {param.vDst.x - r->eye[0], param.vDst.y - r->eye[1],
                                param.vDst.z - r->eye[2]};
        const S3DVector v = m * diff;
        // The two eyes shift by the same amount in opposite directions; -1 gets no shift.
        const double s = eye == 0 ? r->stereo[0] : eye == 1 ? -r->stereo[0] : 0.0;
        // A sprite behind the eye or nearer than one unit has no usable projection. Refusing it
        // also keeps the divisions by v.z finite.
        if (v.z < 1.0)
            return false;
        // With distance 1000, scale 1 and v.z 2000, d is 0.5: the sprite is drawn at half size,
        // and an offset of 200 from the centre shrinks to 100. At v.z 1000 it keeps its size and
        // the parallax term is zero.
        const float screen = r->distance * r->scale;
        d = screen / v.z;
        x = (v.z - r->distance) * s * r->scale / v.z + (v.x - r->centerX) * d + r->centerX;
        y = (v.y - r->centerY) * d + r->centerY;
        depth = v.z;
    } else if (r && param.vDst.z >= 1.0) {
        // A sprite without flagZScale keeps its size and gets only the parallax. With z 2000,
        // distance 1000, scale 1 and stereo[0] 10, c is 5, so the two views lie 10 apart. A z
        // below 1 skips the shift and with it the division.
        const double z = param.vDst.z;
        const double c = (z - r->distance) * r->stereo[0] * r->scale / z;
        if (eye == 0)
            x += c;
        else if (eye == 1)
            x -= c;
    }
    // The pivot for rotation and zoom is the image's own origin plus the sprite's centre offset.
    const double ox = imageOrigin.x + param.vCenter.x;
    const double oy = imageOrigin.y + param.vCenter.y;
    const double sx = param.vZoom.x * d;
    const double sy = param.vZoom.y * d;
    const double a = param.zAngle * kDegrees;
    // The y axis has its own angle, xyCross degrees on from the x axis. At 90 the axes are
    // perpendicular; other values shear the picture.
    const double b = a + param.xyCross * kDegrees;
    double cosA, sinA, cosB, sinB;
    CosSin(0, a, &cosA, &sinA);
    CosSin(1, b, &cosB, &sinB);
    const double a11 = cosA * sx;
    const double a21 = sinA * sx;
    const double a12 = cosB * sy;
    const double a22 = sinB * sy;
    outAffine->a11 = static_cast<float>(a11);
    outAffine->a21 = static_cast<float>(a21);
    outAffine->a12 = static_cast<float>(a12);
    outAffine->a22 = static_cast<float>(a22);
    // The translation is chosen so that the pivot lands exactly on (x, y). With zoom 2, no
    // rotation, pivot 10 and x 100, a13 is 80, and 2 * 10 + 80 gives 100 again.
    outAffine->a13 = static_cast<float>(x - a11 * ox - a12 * oy);
    outAffine->a23 = static_cast<float>(y - a21 * ox - a22 * oy);

    *outParam = ZGLPaintParameter();
    outParam->nFlags = param.nFlags | kPaintFlagSprite;
    outParam->nTransparency = param.nTransparency;
    outParam->zOrder = static_cast<float>(depth);
    outParam->rgbColorParam = param.rgbColorParam;
    // Only the address is stored, so the caller must keep outAffine alive for as long as outParam
    // is used.
    outParam->pAffine = outAffine;
    // Only the sprite's own list is drawn, and no more of it than it holds
    // (a block copied from elsewhere may claim more).
    if (param.pVertices && param.pVertices == vertices.data()) {
        outParam->pVertices = param.pVertices;
        // The list holds two entries per vertex: 10 entries limit a claimed count of 8 to 5.
        outParam->countVertex =
            std::min<u32>(param.nVertices, static_cast<u32>(vertices.size() / 2));
    }
    return true;
}

// Uses eye -1, so rectangles and hit points do not depend on the stereo view. Without parallax the
// parent's record matters only to a sprite with flagZScale, hence the null for others.
bool ZGLSprite::ComputeOwnTransform(ZGLPaintParameter* outParam, ZGLAffine* outAffine) {
    const ZGLSprite* owner = GetParent();
    const ProjectionRecord* r =
        owner && (param.nSpriteFlags & flagZScale) ? owner->projection.get() : nullptr;
    return ComputeTransform(outParam, outAffine, r, -1);
}

// ---- painting ----

void ZGLSprite::PaintImage(ZGLPaintContextInterface* context, const ZGLPaintParameter* p,
                           ZGLImageObject* picture) {
    if (picture)
        NBX_IGNORE_STATUS(context->DrawImage(p, picture, nullptr),
                          "a picture the context cannot draw is left out of the frame");
}

// The record r belongs to the parent. When the transformation is refused, the sprite's whole
// subtree is left out with it.
void ZGLSprite::Paint(ZGLPaintContextInterface* context, const ProjectionRecord* r, int eye) {
    if (!visible || !context)
        return;
    ZGLPaintParameter p;
    ZGLAffine affine;
    if (!ComputeTransform(&p, &affine, r, eye))
        return;
    ZGLImageObject* picture = eye == 1 && alternateImage.Get() ? alternateImage.Get() : image.Get();
    // ApplyFilters leaves the last filter undrawn when there is no drawer, and it is drawn here
    // straight to the context. With a drawer that step is already in the picture, so the drawer
    // comes first below.
    ZGLSpriteFilter* last =
        filters.empty() ? nullptr : zglSpriteEntryObject<ZGLSpriteFilter>(filters.back());
    if (drawer)
        drawer->Draw(context, &p, picture);
    else if (last && last->IsActive())
        last->Draw(context, &p, picture);
    else
        PaintImage(context, &p, picture);
    // The children are inside a buffer's image; a leaf has nothing to put
    // under its transformation.
    if (buffer || children.empty())
        return;
    // A failed push returns before anything is added, so the pop below stays paired with a
    // successful push.
    if (context->PushTransformation() != NBX_SUCCESS)
        return;
    // Children are placed in this sprite's coordinates, so its matrix and transparency must be in
    // force while they are painted.
    NBX_IGNORE_STATUS(context->AddTransformation(&affine, static_cast<u32>(param.nTransparency)),
                      "a pushed state always takes a transformation");
    PaintChildren(context, eye);
    NBX_IGNORE_STATUS(context->PopTransformation(), "the state pushed above is there");
}

void ZGLSprite::AfterPaint(int) {}

// AfterPaint is called even when Paint returned early, for instance for a sprite too near the eye.
void ZGLSprite::PaintOne(ZGLSprite* child, ZGLPaintContextInterface* context, int eye) {
    child->Paint(context, projection.get(), eye);
    child->AfterPaint(eye);
}

// Walks from the end of the list to the front, so children[0] is painted last and lies on top.
void ZGLSprite::PaintChildren(ZGLPaintContextInterface* context, int eye) {
    std::vector<ZGLSprite*> run;
    for (i64 i = static_cast<i64>(children.size()) - 1; i >= 0;) {
        // The size is read again on each round, so indexes beyond a list that became shorter
        // during painting are skipped.
        ZGLSprite* child = i < static_cast<i64>(children.size()) ? ChildOf(children[i]) : nullptr;
        if (!child || !child->visible) {
            --i;
            continue;
        }
        if (!(child->param.nSpriteFlags & flagZScale)) {
            PaintOne(child, context, eye);
            --i;
            continue;
        }
        // A run of 3-D children of one priority is painted far to near.
        run.clear();
        run.push_back(child);
        i64 j = i - 1;
        for (; j >= 0; --j) {
            ZGLSprite* next = ChildOf(children[j]);
            // Empty and hidden entries do not end a run; a flat sprite or another priority does.
            if (!next || !next->visible)
                continue;
            if (!(next->param.nSpriteFlags & flagZScale) || next->priority != child->priority)
                break;
            run.push_back(next);
        }
        // The stable sort keeps the list's paint order for equal z. Indexes 5, 4 and 3 with z 10,
        // 30 and 20 are painted as 4, 3, 5.
        std::stable_sort(run.begin(), run.end(), [](const ZGLSprite* a, const ZGLSprite* b) {
            return a->param.vDst.z > b->param.vDst.z;
        });
        for (ZGLSprite* member : run)
            PaintOne(member, context, eye);
        // Continues at the entry that ended the run, which has not been painted yet, or ends the
        // loop at -1.
        i = j;
    }
}

// ---- off-screen buffers ----

void ZGLSprite::UpdateChildrenBuffer(int eye) {
    // Going backwards lets a dead entry be erased without moving those still to be visited.
    for (i64 i = static_cast<i64>(children.size()) - 1; i >= 0; --i) {
        // Updating a child may have shortened the list, so the index is checked before it is used.
        if (i >= static_cast<i64>(children.size()))
            continue;
        ZGLSprite* child = ChildOf(children[i]);
        if (!child) {
            children.erase(children.begin() + i);
            continue;
        }
        if (child->visible)
            child->UpdateBuffer(eye);
    }
}

void ZGLSprite::UpdateBuffer(int eye) {
    if (!visible)
        return;
    if (buffer) {
        RedrawBuffer(eye);
        // Only a buffer's picture changes here; telling a plain sprite's
        // picture would make every copy of it (textures) reload each frame.
        ZGLImageObject* picture =
            eye == 1 && alternateImage.Get() ? alternateImage.Get() : image.Get();
        if (picture)
            NBX_IGNORE_STATUS(picture->NotifyModified(nullptr),
                              "a picture without a buffer has nobody to tell");
    } else {
        UpdateChildrenBuffer(eye);
    }
    // The pass for eye 0 leaves the mark standing for the pass for eye 1 that completes the frame.
    if (eye != 0)
        dirtyState = kDirtyClean;
}

void ZGLSprite::RedrawBuffer(int eye) {
    if (dirtyState == kDirtyClean || !buffer)
        return;
    // The inner buffers must be current first, because PaintChildren only draws the pictures they
    // already hold.
    UpdateChildrenBuffer(eye);
    S3DRenderContext* context = buffer->GetRenderContext();
    if (!context)
        return;
    NBX_IGNORE_STATUS(context->ResetTransformation(), "a context without states resets to none");
    // The same choice as in Paint: the left image is what CreateBuffer assigned as the alternate
    // image.
    ZGLImageObject* target =
        eye == 1 && buffer->IsStereo() ? buffer->GetLeftImage() : buffer->GetImage();
    ZGLImageObject* depth = buffer->hasZBuffer ? buffer->GetZBuffer() : nullptr;
    Rect clip;
    const bool clipped = dirtyState == kDirtyRectangle;
    if (clipped) {
        // The dirty rectangle includes its right and bottom edges, so left 10 and right 19 give a
        // width of 10.
        clip = {dirtyRect.left, dirtyRect.top, dirtyRect.right - dirtyRect.left + 1,
                dirtyRect.bottom - dirtyRect.top + 1};
    }
    if (context->AttachTargetImage(target, depth, clipped ? &clip : nullptr) == NBX_SUCCESS) {
        if (projection) {
            const S3DProjectionScreen screen = {projection->centerX, projection->centerY,
                                                projection->distance};
            NBX_IGNORE_STATUS(context->SetProjectionScreen(&screen, projection->scale),
                              "every context takes a screen");
            context->SetParallax(projection->stereo[0], projection->stereo[1],
                                 projection->stereo[2]);
        } else {
            ZGLImageBufferInfo info;
            // This call also fills info, so the height must be read after it. A 640 by 480 target
            // gets its centre at (320, 240) and a screen distance of 640.
            const float width = ImageInfo(target, &info) ? static_cast<float>(info.width) : 0.0f;
            const float height = static_cast<float>(info.height);
            const S3DProjectionScreen screen = {width / 2, height / 2, width};
            NBX_IGNORE_STATUS(context->SetProjectionScreen(&screen, 1.0),
                              "every context takes a screen");
            context->SetParallax(0, 1.0, 0);
        }
        if (buffer->clearBeforePaint)
            NBX_IGNORE_STATUS(context->FillClearTarget(buffer->argbClear, 0),
                              "an attached target is filled");
        PaintChildren(context, eye);
        NBX_IGNORE_STATUS(context->Finish(), "drawing is complete either way");
        NBX_IGNORE_STATUS(context->DetachTargetImage(), "the target attached above");
    }
    // A stereo buffer has one image for each eye and stays dirty until eye 1 is drawn. A mono
    // buffer is finished after one pass, and the next returns at the top.
    if (!(buffer->IsStereo() && eye != 1))
        dirtyState = kDirtyClean;
    ApplyFilters(context, target);
}

void ZGLSprite::ApplyFilters(ZGLPaintContextInterface* context, ZGLImageObject* target) {
    ZGLImageBufferInfo targetInfo;
    if (filters.empty() || !ImageInfo(target, &targetInfo))
        return;
    // The filters pass the picture back and forth between the target and a work image. With a
    // drawer and two active filters, the first draws target to work and the second work to target.
    // Without a drawer only the first draws here, and the work image is copied back at the end.
    ZGLImageObject* current = target;
    for (size_t i = 0; i < filters.size(); ++i) {
        ZGLSpriteFilter* filter = zglSpriteEntryObject<ZGLSpriteFilter>(filters[i]);
        if (!filter)
            continue;
        filter->SetParameters(param.paramFilter, param.paramFilter2);
        // Runs for inactive filters and for the last one too, with the picture as the earlier
        // filters left it.
        filter->Apply(context, current);
        // The last filter of a sprite without a drawer draws it on screen.
        const bool finalStep = !drawer && i + 1 == filters.size();
        if (!filter->IsActive() || finalStep)
            continue;
        // A filter must not read the image it draws into, so the output is whichever of the two is
        // not current. If none can be had or attached, current stays and the filter's step is left
        // out.
        ZGLImageObject* output = current == target ? filter->GetWorkImage(targetInfo) : target;
        if (!output)
            continue;
        if (context->AttachTargetImage(output, nullptr, nullptr) != NBX_SUCCESS)
            continue;
        NBX_IGNORE_STATUS(context->ResetTransformation(), "the filter draws untransformed");
        // The output may still hold the pixels of an earlier step, which would show through where
        // the filter draws nothing.
        NBX_IGNORE_STATUS(context->FillClearTarget(0, 0), "an attached target is filled");
        const ZGLPaintParameter plain;
        filter->Draw(context, &plain, current);
        NBX_IGNORE_STATUS(context->Finish(), "drawing is complete either way");
        NBX_IGNORE_STATUS(context->DetachTargetImage(), "the target attached above");
        current = output;
    }
    if (current != target)
        NBX_IGNORE_STATUS(target->CopyImage(current),
                          "the work image has the target's size and format");
}

// ---- invalidation ----

void ZGLSprite::Invalidate(const ZGLRect* r) {
    SpriteLock lock;
    // A fully dirty buffer has already reported itself upwards, so the walk to the root can stop
    // here.
    if (dirtyState == kDirtyAll && buffer)
        return;
    ZGLSprite* owner = GetParent();
    // A filter can carry a change beyond the given rectangle, so a sprite with filters is always
    // redrawn whole.
    if (!r || !filters.empty()) {
        dirtyState = kDirtyAll;
        if (owner) {
            ZGLRect rect;
            // A null rectangle makes the whole parent dirty, the cautious answer when the sprite's
            // own area is unknown.
            owner->Invalidate(GetRectangle(&rect) ? &rect : nullptr);
        }
        return;
    }
    if (dirtyState == kDirtyClean) {
        dirtyRect = *r;
        dirtyState = kDirtyRectangle;
    } else if (dirtyState == kDirtyRectangle) {
        dirtyRect.Union(*r);
    }
    // The parent gets the area collected so far, not just the new part. It is copied because the
    // mapping below works in place.
    ZGLRect reach = dirtyState == kDirtyRectangle ? dirtyRect : *r;
    if (buffer && dirtyState == kDirtyRectangle) {
        ZGLImageBufferInfo info;
        // A rectangle that covers the whole image is promoted to fully dirty: for 100 by 50
        // pixels, 0 to 99 and 0 to 49. Later calls can then return early.
        if (ImageInfo(buffer->GetImage(), &info) && dirtyRect.left < 1 && dirtyRect.top < 1 &&
            dirtyRect.right + 1 >= info.width && dirtyRect.bottom + 1 >= info.height)
            dirtyState = kDirtyAll;
    }
    if (owner)
        owner->Invalidate(MapRectToParent(&reach) ? &reach : nullptr);
}

// ---- rectangles and coordinates ----

bool ZGLSprite::GetRectangle(ZGLRect* out) {
    SpriteLock lock;
    ZGLRect rect;
    if (drawer) {
        Rect drawn;
        if (!drawer->GetDrawRect(&drawn, image.Get()))
            return false;
        // Converts position and size to inclusive edges: x 10 with width 20 gives right 29.
        rect = {drawn.x, drawn.y, drawn.x + drawn.w - 1, drawn.y + drawn.h - 1};
    } else if (!image.Get()) {
        // A sprite without a picture is as large as its visible children together. Their
        // rectangles arrive already mapped to this sprite's coordinates. The flag keeps the empty
        // starting rectangle out of the union.
        bool any = false;
        for (const Entry& entry : children) {
            ZGLSprite* child = ChildOf(entry);
            ZGLRect childRect;
            if (!child || !child->visible || !child->GetRectangle(&childRect))
                continue;
            if (any)
                rect.Union(childRect);
            else
                rect = childRect;
            any = true;
        }
        if (!any)
            return false;
    } else {
        ZGLImageBufferInfo info;
        if (!ImageInfo(image.Get(), &info))
            return false;
        rect = {0, 0, info.width - 1, info.height - 1};
    }
    *out = rect;
    // The unmapped rectangle is already in out at this point, so its content means nothing to the
    // caller if the mapping fails.
    return MapRectToParent(out);
}

bool ZGLSprite::MapPointToParent(Point* point) {
    ZGLPaintParameter p;
    ZGLAffine a;
    if (!ComputeOwnTransform(&p, &a))
        return false;
    // Both inputs are copied first, because the second result needs the old x after point->x is
    // overwritten.
    const double x = point->x;
    const double y = point->y;
    point->x = a.a11 * x + a.a12 * y + a.a13;
    point->y = a.a21 * x + a.a22 * y + a.a23;
    return true;
}

bool ZGLSprite::MapPointFromParent(Point* point) {
    ZGLPaintParameter p;
    ZGLAffine a;
    if (!ComputeOwnTransform(&p, &a))
        return false;
    const double det = static_cast<double>(a.a11) * a.a22 - static_cast<double>(a.a12) * a.a21;
    // A matrix that cannot be inverted yields no infinity: with zoom 0 the determinant is 0 and
    // every point maps to (0, 0).
    const double factor = std::fabs(det) > 1e-8 ? 1.0 / det : det;
    const double dx = point->x - a.a13;
    const double dy = point->y - a.a23;
    point->x = (a.a22 * dx - a.a12 * dy) * factor;
    point->y = (a.a11 * dy - a.a21 * dx) * factor;
    return true;
}

bool ZGLSprite::MapRectToParent(ZGLRect* rect) {
    ZGLPaintParameter p;
    ZGLAffine a;
    if (!ComputeOwnTransform(&p, &a))
        return false;
    // A plain shift is handled apart to keep the rectangle's size: offset 10 turns 0 to 9 into 10
    // to 19, where the corner method below would give 10 to 21.
    constexpr double kIdentity = 1e-5;
    if (std::fabs(a.a11 - 1.0) <= kIdentity && std::fabs(a.a22 - 1.0) <= kIdentity &&
        std::fabs(a.a12) <= kIdentity && std::fabs(a.a21) <= kIdentity) {
        const double fx = std::floor(a.a13);
        const double fy = std::floor(a.a23);
        const double tx = std::trunc(a.a13);
        const double ty = std::trunc(a.a23);
        rect->left = RectEdge(rect->left + fx);
        rect->top = RectEdge(rect->top + fy);
        rect->right = RectEdge(rect->right + tx);
        rect->bottom = RectEdge(rect->bottom + ty);
        return true;
    }
    // The far corners lie one past the inclusive edges, so that the last pixel is covered in full.
    const double xs[4] = {static_cast<double>(rect->left), rect->right + 1.0, rect->right + 1.0,
                          static_cast<double>(rect->left)};
    const double ys[4] = {static_cast<double>(rect->top), static_cast<double>(rect->top),
                          rect->bottom + 1.0, rect->bottom + 1.0};
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        const double x = a.a11 * xs[i] + a.a12 * ys[i] + a.a13;
        const double y = a.a21 * xs[i] + a.a22 * ys[i] + a.a23;
        // The first corner sets the limits; starting from zero would pull the parent's origin into
        // each rectangle.
        minX = i ? std::min(minX, x) : x;
        maxX = i ? std::max(maxX, x) : x;
        minY = i ? std::min(minY, y) : y;
        maxY = i ? std::max(maxY, y) : y;
    }
    rect->left = RectEdge(std::floor(minX));
    rect->top = RectEdge(std::floor(minY));
    // Rounds outwards with a margin: zoom 2 on 0 to 9 reaches 20 and yields 21.
    rect->right = RectEdge(std::trunc(maxX + 1));
    rect->bottom = RectEdge(std::trunc(maxY + 1));
    return true;
}

// ---- images ----

void ZGLSprite::AssignImages(ZGLImageObject* newImage, ZGLImageObject* newAlternate) {
    image.Attach(newImage);
    alternateImage.Attach(newAlternate);
    // Reset first, so an image without a description does not inherit the pivot of the one before.
    imageOrigin = {0, 0};
    ZGLImageBufferInfo info;
    if (ImageInfo(newImage, &info))
        imageOrigin = {static_cast<double>(info.ptOrigin.x), static_cast<double>(info.ptOrigin.y)};
}

void ZGLSprite::SetImage(ZGLImageObject* newImage, ZGLImageObject* newAlternate) {
    SpriteLock lock;
    // The old picture's area must be reported while its size is still known; the new area follows
    // at the end.
    if (image.Get())
        InvalidateInParent();
    image.Attach(newImage);
    alternateImage.Attach(newAlternate);
    // Deleting the buffer clears the references to its own images.
    buffer.reset();
    // Reads the references again instead of using the arguments, because images that belonged to
    // the deleted buffer are gone by now.
    AssignImages(image.Get(), alternateImage.Get());
    if (newImage)
        InvalidateInParent();
}

void ZGLSprite::GetImageSize(i32* width, i32* height) {
    SpriteLock lock;
    ZGLImageBufferInfo info;
    const bool known = ImageInfo(image.Get(), &info);
    *width = known ? info.width : 0;
    *height = known ? info.height : 0;
}

NBXError ZGLSprite::LoadImage(const char16_t* path) {
    auto* animator = new ZGLSpriteAnimator;
    if (!animator)
        return NBX_FAILURE;
    // The picture is loaded before the lock is taken, so painting is not held up meanwhile. On
    // failure the sprite keeps its current picture and imager.
    const int error = animator->LoadImage(path);
    if (error != 0) {
        delete animator;
        return static_cast<NBXError>(error);
    }
    SpriteLock lock;
    // The new pictures go in before the old imager is destroyed, so the sprite no longer shows the
    // old ones by then.
    SetImage(animator->GetImage(), animator->GetLeftImage());
    imager.reset(animator);
    return NBX_SUCCESS;
}

void ZGLSprite::AttachAnimation(ZGLImageObject* source, const Rect* clip) {
    auto* animator = new ZGLSpriteAnimator;
    if (!animator)
        return;
    animator->AttachImage(source, clip);
    SpriteLock lock;
    // The same order as in LoadImage: pictures first, then the exchange of the imager.
    SetImage(animator->GetImage(), animator->GetLeftImage());
    imager.reset(animator);
}

void ZGLSprite::SetImager(Imager* value) {
    SpriteLock lock;
    // Resetting the owner to the pointer it already holds would delete the imager and keep a
    // dangling pointer.
    if (imager.get() == value)
        return;
    imager.reset(value);
    // The sprite owns the imager from the line above on; null just removes the old one.
    if (value)
        value->Attach(this);
}

// ---- the buffer ----

int ZGLSprite::CreateBuffer(i32 width, i32 height, u32 format, u32 depth, u32 flags, bool zBuffer,
                            bool stereo) {
    SpriteLock lock;
    if (!buffer) {
        buffer.reset(new Buffer);
        if (!buffer)
            return 1;
    }
    if (buffer->Create(width, height, format, depth, flags, zBuffer, stereo) != 0)
        return 1;
    // SetImage would delete the buffer just created, so the images are assigned directly. A mono
    // buffer leaves the alternate image null, and both eyes then use the main one.
    AssignImages(buffer->GetImage(), buffer->IsStereo() ? buffer->GetLeftImage() : nullptr);
    Invalidate(nullptr);
    return 0;
}

void ZGLSprite::ReleaseBuffer() {
    SpriteLock lock;
    // With the buffer gone, Paint descends into the children again instead of relying on the
    // buffered picture.
    buffer.reset();
}

}  // namespace ZerovaGL
