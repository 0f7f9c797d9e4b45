// ZGLSprite: the parameter records, construction and destruction, the field
// setters and the base answers of the widget operations.
#include "sprite/core/sprite.h"

#include <cstring>

#include "base/byte_order.h"
#include "graphics/object/image_object.h"
#include "runtime/thread/process_locks.h"
#include "sprite/action/sprite_action.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/drawer/sprite_drawer.h"
#include "sprite/filter/sprite_filter.h"
#include "sprite/imager/sprite_imager.h"

// Implements the sprite's stored records, its orderly destruction and the setters that change its
// state. Most setters take the graphics lock, return early when nothing changes, and otherwise
// store the value and ask for a repaint. Placement changes go through InvalidateInParent, while
// filter, drawer and view point changes invalidate the sprite itself. Setters call
// InvalidateInParent with the lock held and it takes the lock again, so the lock must allow
// re-entry by the same thread. The widget operations here are neutral answers for derived classes
// to replace.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSprite, ZerovaGL::ZGLObject);

namespace ZerovaGL {

// ---- the stored records ----

namespace {

// Offsets of the stored parameter block.
constexpr u32 kParamFlags = 0, kParamSpriteFlags = 4, kParamDst = 8, kParamCenter = 32,
              kParamZoom = 48, kParamAngle = 64, kParamCross = 72, kParamTransparency = 80,
              kParamFilter = 84, kParamFilter2 = 88, kParamColor = 92, kParamVertexCount = 96,
              kParamVertices = 100;
// The offsets follow the field sizes: the position at 8 takes three doubles and ends at 32, the
// centre ends at 48, the zoom at 64. The last word at 100 plus its 4 bytes gives 104.
static_assert(kParamVertices + 4 == ZGLSprite::Parameter::kStoredSize,
              "the stored parameter block ends with the vertex word");

constexpr u32 kProjScreen = 0, kProjStereo = 16, kProjPadding = 28, kProjEye = 32, kProjTarget = 56;
static_assert(kProjTarget + 24 == ZGLSprite::ProjectionRecord::kStoredSize,
              "the stored projection record ends with the target");
// Four floats, three floats and the padding word fill 32 bytes, so the doubles after them start on
// a multiple of 8 and no hidden gap appears.
static_assert(sizeof(ZGLSprite::ProjectionRecord) == ZGLSprite::ProjectionRecord::kStoredSize,
              "the projection record has its stored layout in memory");

}  // namespace

// Fields are written one by one in little-endian form, so the bytes do not depend on the host's
// byte order or on how the compiler lays out the struct.
void ZGLSprite::Parameter::Store(u8 (&out)[kStoredSize]) const {
    nbxStoreLE32(out + kParamFlags, nFlags);
    nbxStoreLE32(out + kParamSpriteFlags, nSpriteFlags);
    nbxStoreLEF64(out + kParamDst, vDst.x);
    nbxStoreLEF64(out + kParamDst + 8, vDst.y);
    nbxStoreLEF64(out + kParamDst + 16, vDst.z);
    nbxStoreLEF64(out + kParamCenter, vCenter.x);
    nbxStoreLEF64(out + kParamCenter + 8, vCenter.y);
    nbxStoreLEF64(out + kParamZoom, vZoom.x);
    nbxStoreLEF64(out + kParamZoom + 8, vZoom.y);
    nbxStoreLEF64(out + kParamAngle, zAngle);
    nbxStoreLEF64(out + kParamCross, xyCross);
    nbxStoreLE32(out + kParamTransparency, static_cast<u32>(nTransparency));
    nbxStoreLE32(out + kParamFilter, static_cast<u32>(paramFilter));
    nbxStoreLE32(out + kParamFilter2, static_cast<u32>(paramFilter2));
    nbxStoreLE32(out + kParamColor, rgbColorParam);
    nbxStoreLE32(out + kParamVertexCount, nVertices);
    // The vertex list's address means nothing outside this process.
    nbxStoreLE32(out + kParamVertices, 0);
}

void ZGLSprite::Parameter::Load(const u8 (&in)[kStoredSize]) {
    nFlags = nbxLoadLE32(in + kParamFlags);
    nSpriteFlags = nbxLoadLE32(in + kParamSpriteFlags);
    vDst = {nbxLoadLEF64(in + kParamDst), nbxLoadLEF64(in + kParamDst + 8),
            nbxLoadLEF64(in + kParamDst + 16)};
    vCenter = {nbxLoadLEF64(in + kParamCenter), nbxLoadLEF64(in + kParamCenter + 8)};
    vZoom = {nbxLoadLEF64(in + kParamZoom), nbxLoadLEF64(in + kParamZoom + 8)};
    zAngle = nbxLoadLEF64(in + kParamAngle);
    xyCross = nbxLoadLEF64(in + kParamCross);
    nTransparency = static_cast<i32>(nbxLoadLE32(in + kParamTransparency));
    paramFilter = static_cast<i32>(nbxLoadLE32(in + kParamFilter));
    paramFilter2 = static_cast<i32>(nbxLoadLE32(in + kParamFilter2));
    rgbColorParam = nbxLoadLE32(in + kParamColor);
    // The count is restored while the list pointer is null, so code that walks the pairs has to
    // test pVertices and not just nVertices.
    nVertices = nbxLoadLE32(in + kParamVertexCount);
    pVertices = nullptr;
}

// Equal vertex values at another address still compare as different. A NaN in a floating-point
// field makes a block unequal even to itself, so SetParameter then does not take its early return.
bool ZGLSprite::Parameter::operator==(const Parameter& o) const {
    return nFlags == o.nFlags && nSpriteFlags == o.nSpriteFlags && vDst.x == o.vDst.x &&
           vDst.y == o.vDst.y && vDst.z == o.vDst.z && vCenter.x == o.vCenter.x &&
           vCenter.y == o.vCenter.y && vZoom.x == o.vZoom.x && vZoom.y == o.vZoom.y &&
           zAngle == o.zAngle && xyCross == o.xyCross && nTransparency == o.nTransparency &&
           paramFilter == o.paramFilter && paramFilter2 == o.paramFilter2 &&
           rgbColorParam == o.rgbColorParam && nVertices == o.nVertices && pVertices == o.pVertices;
}

void ZGLSprite::ProjectionRecord::Store(u8 (&out)[kStoredSize]) const {
    nbxStoreLEF32(out + kProjScreen, centerX);
    nbxStoreLEF32(out + kProjScreen + 4, centerY);
    nbxStoreLEF32(out + kProjScreen + 8, distance);
    nbxStoreLEF32(out + kProjScreen + 12, scale);
    for (int i = 0; i < 3; ++i)
        nbxStoreLEF32(out + kProjStereo + 4 * i, stereo[i]);
    nbxStoreLE32(out + kProjPadding, padding);
    // Eye and target are filled side by side: index 1 goes to bytes 40 and 64.
    for (int i = 0; i < 3; ++i) {
        nbxStoreLEF64(out + kProjEye + 8 * i, eye[i]);
        nbxStoreLEF64(out + kProjTarget + 8 * i, target[i]);
    }
}

void ZGLSprite::ProjectionRecord::Load(const u8 (&in)[kStoredSize]) {
    centerX = nbxLoadLEF32(in + kProjScreen);
    centerY = nbxLoadLEF32(in + kProjScreen + 4);
    distance = nbxLoadLEF32(in + kProjScreen + 8);
    scale = nbxLoadLEF32(in + kProjScreen + 12);
    for (int i = 0; i < 3; ++i)
        stereo[i] = nbxLoadLEF32(in + kProjStereo + 4 * i);
    padding = nbxLoadLE32(in + kProjPadding);
    for (int i = 0; i < 3; ++i) {
        eye[i] = nbxLoadLEF64(in + kProjEye + 8 * i);
        target[i] = nbxLoadLEF64(in + kProjTarget + 8 * i);
    }
}

// ---- life cycle ----

ZGLSprite::ZGLSprite() = default;

ZGLSprite::~ZGLSprite() {
    // The parent may be painting this sprite on another thread: leave it
    // only under the lock, however long that takes.
    SpriteDestructionLock lock;
    // Leaving the parent comes first, while this sprite's members are still intact for whatever
    // the detaching reads.
    if (ZGLSprite* owner = GetParent())
        static_cast<void>(owner->DetachChild(this));
    ClearChildren();
    keyListener.Detach();
    mouseListener.Detach();
    mouseCapture.Detach();
    keyFocus.Detach();
    projection.reset();
    buffer.reset();
    imager.reset();
    alternateImage.Detach();
    image.Detach();
    actions.clear();
    // Entries are dropped outside the vectors, so that a destructor they
    // run never sees a half-erased list.
    std::vector<Entry> dropped = std::move(timers);
    dropped.clear();
    // The vector was cleared just before, so it can take over the filters without still holding a
    // timer entry.
    dropped = std::move(filters);
    dropped.clear();
    // The drawer goes after the filters because SetDrawer can leave a filter entry that merely
    // refers to it.
    drawer.reset();
    id.RemoveAll();
    vertices.clear();
    parent.Detach();
}

// ---- field setters ----

void ZGLSprite::SetParameter(const Parameter& value) {
    SpriteLock lock;
    // Returns before any repaint request when the block is the same, including the vertex pointer.
    if (value == param)
        return;
    InvalidateInParent();
    // The assignment below copies the caller's pointer as well. The sprite's own pointer is put
    // back so that param does not keep an address whose lifetime the caller controls.
    float* const keptVertices = param.pVertices;
    param = value;
    param.pVertices = keptVertices;
    if (value.nVertices != 0 && value.pVertices != nullptr) {
        // A block obtained from GetParameter, changed and passed back points at this very vector,
        // and assigning a vector from its own elements is not allowed, so the copy is skipped.
        // Otherwise 4 vertices copy 8 floats; the product is taken in 64 bits so that a large
        // count does not wrap.
        if (value.pVertices != vertices.data())
            vertices.assign(value.pVertices, value.pVertices + 2 * u64{value.nVertices});
        // Taken again after the copy, because assign may have moved the vector's storage.
        param.pVertices = vertices.data();
    } else if (value.nVertices == 0) {
        param.pVertices = nullptr;
    }
    InvalidateInParent();
}

// The first request covers the rectangle the sprite leaves and the second the one it now occupies;
// without the first, the old picture could remain on screen. The depth vDst.z is untouched.
void ZGLSprite::SetPosition(double x, double y) {
    SpriteLock lock;
    if (param.vDst.x == x && param.vDst.y == y)
        return;
    InvalidateInParent();
    param.vDst.x = x;
    param.vDst.y = y;
    InvalidateInParent();
}

void ZGLSprite::SetCenterPosition(double x, double y) {
    SpriteLock lock;
    if (param.vCenter.x == x && param.vCenter.y == y)
        return;
    InvalidateInParent();
    param.vCenter = {x, y};
    InvalidateInParent();
}

void ZGLSprite::SetZoom(double x, double y) {
    SpriteLock lock;
    if (param.vZoom.x == x && param.vZoom.y == y)
        return;
    InvalidateInParent();
    param.vZoom = {x, y};
    InvalidateInParent();
}

void ZGLSprite::SetRotation(double degrees) {
    SpriteLock lock;
    if (param.zAngle == degrees)
        return;
    InvalidateInParent();
    param.zAngle = degrees;
    InvalidateInParent();
}

void ZGLSprite::SetVisible(bool show) {
    SpriteLock lock;
    if (visible == show)
        return;
    // InvalidateInParent does nothing for a hidden sprite, so just one of the two calls takes
    // effect: this one when hiding, the one after the assignment when showing.
    InvalidateInParent();
    visible = show;
    InvalidateInParent();
}

void ZGLSprite::SetTransparency(i32 transparency) {
    SpriteLock lock;
    if (param.nTransparency == transparency)
        return;
    param.nTransparency = transparency;
    // One request is enough, since no placement field changes and there is no old position to
    // repaint.
    InvalidateInParent();
}

void ZGLSprite::SetFilterParameter(i32 value) {
    SpriteLock lock;
    if (param.paramFilter == value)
        return;
    param.paramFilter = value;
    // The whole sprite is invalidated through its own Invalidate, not just its rectangle in the
    // parent.
    Invalidate(nullptr);
}

void ZGLSprite::SetFilterParameter2(i32 value) {
    SpriteLock lock;
    if (param.paramFilter2 == value)
        return;
    param.paramFilter2 = value;
    Invalidate(nullptr);
}

void ZGLSprite::SetID(const SSystem::SString& value) {
    id = value;
}

void ZGLSprite::SetClickableRect(i32 x, i32 y, i32 width, i32 height) {
    SpriteLock lock;
    clickable = {x, y, width, height};
}

// Removal wins when a bit is in both masks: from 0, adding 0x30 and removing 0x10 leaves 0x20. No
// repaint is requested, unlike in SetEnable.
void ZGLSprite::ModifyUIFlags(u64 add, u64 remove) {
    uiFlags = (uiFlags | add) & ~remove;
}

void ZGLSprite::PostUpdate() {
    Invalidate(nullptr);
}

bool ZGLSprite::IsEnabled() {
    return (uiFlags & uiDisabled) == 0;
}

void ZGLSprite::SetEnable(bool enable) {
    SpriteLock lock;
    const u64 old = uiFlags;
    uiFlags = enable ? uiFlags & ~uiDisabled : uiFlags | uiDisabled;
    // Enabling an already enabled sprite leaves the flags as they were and causes no repaint.
    if (uiFlags != old)
        InvalidateInParent();
}

// Picks a pivot in image pixels, then shifts the position by the amount the new pivot would
// otherwise move the picture. When the transform cannot be computed, it returns false before
// changing anything.
bool ZGLSprite::RegulateCenter(u32 flags, double xOffset, double yOffset) {
    SpriteLock lock;
    i32 width = 0;
    i32 height = 0;
    GetImageSize(&width, &height);
    // The halving is an integer division: a width of 101 gives 50, while regRight gives the last
    // pixel, 100. If both side flags are set, regLeft wins, as regTop does over regBottom.
    double x = width / 2 + xOffset;
    if (flags & regLeft)
        x = xOffset;
    else if (flags & regRight)
        x = width - 1 + xOffset;
    double y = height / 2 + yOffset;
    if (flags & regTop)
        y = yOffset;
    else if (flags & regBottom)
        y = height - 1 + yOffset;
    ZGLPaintParameter paint;
    ZGLAffine affine;
    // The transform has to be taken before the centre is replaced, as the shift below relies on
    // the old placement.
    if (!ComputeOwnTransform(&paint, &affine))
        return false;
    // The pivot is stored relative to the image origin, so the origin is taken off the pixel
    // position.
    const double cx = x - imageOrigin.x;
    const double cy = y - imageOrigin.y;
    const double dx = cx - param.vCenter.x;
    const double dy = cy - param.vCenter.y;
    param.vCenter = {cx, cy};
    // The pivot's shift is carried through the linear part of the transform. With a11 = 2, a12 = 0
    // and a pivot moving from 0 to 50, vDst.x grows by 100, and the image's left edge stays at 100
    // + 2 * (0 - 50) = 0.
    param.vDst.x += affine.a11 * dx + affine.a12 * dy;
    param.vDst.y += affine.a21 * dx + affine.a22 * dy;
    return true;
}

void ZGLSprite::InvalidateInParent() {
    SpriteLock lock;
    if (!visible)
        return;
    ZGLSprite* owner = GetParent();
    if (!owner)
        return;
    ZGLRect rect;
    // When the sprite has no computable rectangle, null is passed and the parent repaints
    // everything.
    owner->Invalidate(GetRectangle(&rect) ? &rect : nullptr);
}

// ---- drawer and filters ----

void ZGLSprite::SetDrawer(ZGLSpriteDrawer* value) {
    SpriteLock lock;
    if (drawer.get() == value)
        return;
    // A drawer that is one of the filters is held twice: the filter entry
    // stops owning it when it becomes the drawer.
    for (Entry& entry : filters) {
        if (entry && zglSpriteEntryObject<ZGLSpriteFilter>(entry) == value) {
            // Only an entry whose holder owns this same object needs changing; an entry that
            // merely refers to the filter can stay as it is.
            if (auto* holder = SSystem::DynamicCast<SSystem::SSmartObject>(entry->GetTarget());
                holder && holder->GetObject() == static_cast<NBXObject*>(value)) {
                // Ownership is taken from the holder before the entry is pointed at the filter
                // itself. A holder released while still owning would delete the object that is
                // about to become the drawer.
                static_cast<void>(holder->TakeObject());
                entry->Attach(value);
            }
        }
    }
    // The new drawer is in place before the old one is destroyed, so code run by the old
    // destructor does not find a dying drawer in the sprite.
    std::unique_ptr<ZGLSpriteDrawer> old = std::move(drawer);
    drawer.reset(value);
    old.reset();
    Invalidate(nullptr);
}

// Counts list entries, including those whose filter has since been destroyed.
u32 ZGLSprite::GetFilterCount() {
    SpriteLock lock;
    return static_cast<u32>(filters.size());
}

ZGLSpriteFilter* ZGLSprite::GetFilterAt(u32 index) {
    SpriteLock lock;
    // Null stands for an index past the end as well as for an entry whose filter is gone, so a
    // loop over the count has to skip nulls rather than stop at them.
    return index < filters.size() ? zglSpriteEntryObject<ZGLSpriteFilter>(filters[index]) : nullptr;
}

void ZGLSprite::AddFilter(ZGLSpriteFilter* filter, bool owned) {
    if (!filter)
        return;
    SpriteLock lock;
    // Filters are appended, so their index follows the order in which they were added. A null
    // entry is tolerated by GetFilterAt, which tests the entry before using it.
    filters.push_back(zglNewSpriteEntry(filter, owned));
    Invalidate(nullptr);
}

// ---- the base answers of the widget operations ----

bool ZGLSprite::GetFillBackColor(u32* argb) {
    SpriteLock lock;
    if (!buffer)
        return false;
    // The colour is handed out even when the result is false because filling is switched off.
    // Without a buffer the output is left untouched.
    if (argb)
        *argb = buffer->argbClear;
    return buffer->clearBeforePaint != 0;
}

// The colour is kept even with fill off. It lives in the buffer, so without one there is nowhere
// to store it and 1 is returned.
int ZGLSprite::SetFillBackColor(u32 argb, bool fill) {
    SpriteLock lock;
    if (!buffer)
        return 1;
    buffer->argbClear = argb;
    buffer->clearBeforePaint = fill ? 1 : 0;
    InvalidateInParent();
    return 0;
}

// This and the following operations answer with an empty or zero value, or do nothing, so a caller
// can use them on a plain sprite without testing its class first.
SSystem::SString ZGLSprite::GetText() {
    return SSystem::SString();
}
void ZGLSprite::SetText(const SSystem::SString&) {}
void ZGLSprite::SetTextFont(const SSystem::SString&, i32) {}
i32 ZGLSprite::GetScrollPos(i32) {
    return 0;
}
void ZGLSprite::SetScrollPos(i32, i32) {}
i32 ZGLSprite::GetScrollRange(i32) {
    return 0;
}
void ZGLSprite::SetScrollRange(i32, i32) {}
i32 ZGLSprite::GetScrollPageSize(i32) {
    return 0;
}
void ZGLSprite::SetScrollPageSize(i32, i32) {}
bool ZGLSprite::IsButtonChecked() {
    return false;
}
void ZGLSprite::CheckButton(bool) {}
void ZGLSprite::AttachScrollBar(ZGLSprite*, i32) {}
void ZGLSprite::DetachScrollBar(ZGLSprite*, i32) {}

// ---- projection ----

void ZGLSprite::SetProjectionScreen(float centerX, float centerY, float distance, float scale) {
    SpriteLock lock;
    // The record is created on first use with its default values, so setting just the screen
    // leaves the stereo values at 10, 1, 0 and the target at depth 512.
    if (!projection)
        projection = std::make_unique<ProjectionRecord>();
    projection->centerX = centerX;
    projection->centerY = centerY;
    projection->distance = distance;
    projection->scale = scale;
}

void ZGLSprite::SetProjectionStereo(float offset, float second, float third) {
    SpriteLock lock;
    if (!projection)
        projection = std::make_unique<ProjectionRecord>();
    projection->stereo[0] = offset;
    projection->stereo[1] = second;
    projection->stereo[2] = third;
}

void ZGLSprite::SetProjectionViewPoint(const double eye[3], const double target[3]) {
    SpriteLock lock;
    if (!projection)
        projection = std::make_unique<ProjectionRecord>();
    for (int i = 0; i < 3; ++i) {
        projection->eye[i] = eye[i];
        projection->target[i] = target[i];
    }
    // Of the three projection setters, this is the one that requests a repaint; the other two only
    // store their values.
    Invalidate(nullptr);
}

}  // namespace ZerovaGL
