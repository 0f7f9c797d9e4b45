// The scroll bar's layout (the track stretched to the bar's length), thumb
// geometry, painting, values, copy and the layout reader.
#include "sprite/widgets/sprite_scroll_bar.h"

#include <algorithm>
#include <cmath>

#include "raster/paint/paint_context_interface.h"
#include "runtime/xml/xml_document.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/skin/skin_manager.h"
#include "sprite/widgets/image_composer.h"
#include "sprite/widgets/widget_values.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteScrollListener, SSystem::SObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteScrollBar, ZerovaGL::ZGLSprite);

namespace ZerovaGL {

// Indexed by the state constants, so the order here has to follow stateNormal to stateDisabled;
// ReadScrollBarLayout looks up the child element of state s by entry s.
const char16_t* const ZGLSpriteScrollBar::kStateElements[stateCount] = {u"normal", u"focus",
                                                                        u"tracking", u"disabled"};

namespace {

// Edges are inclusive: left == right is still one pixel wide, and a size of zero shows up as right
// == left - 1. One empty direction makes the whole rectangle empty.
bool Empty(const ZGLRect& r) {
    return r.left > r.right || r.top > r.bottom;
}

// Saturates instead of wrapping, so edges summed in 64 bits from large margins or lengths stay at
// the 32-bit limit and keep their sign.
i32 ToI32(i64 v) {
    return static_cast<i32>(std::clamp<i64>(v, INT32_MIN, INT32_MAX));
}

// The track picture of one state: the clip as it is when no length is
// asked or it already has that length, else stretched along the axis.
std::unique_ptr<ZGLImageObject> TrackImage(const ZGLImageClip& clip, i64 length, bool vertical,
                                           const ZGLRect& stretch) {
    ZGLImageObject* source = clip.GetImage();
    if (!source)
        return nullptr;
    const i64 extent = vertical ? clip.height : clip.width;
    if (length == 0 || length == extent)
        return std::unique_ptr<ZGLImageObject>(source->NewReference(clip.clip, -1, 0));
    // Along the axis: the part before the stretch area, the area scaled,
    // and the T rows (columns) after it.
    const i64 first = vertical ? stretch.top : stretch.left;
    const i64 last = vertical ? stretch.bottom : stretch.right;
    const i64 across = vertical ? clip.width : clip.height;
    // For a clip 30 wide with a stretch area of 10..19 and a length of 100, first is 10 and tail
    // is 30 - 19 - 1 = 10. Columns 0..9 stay as they are, 10..19 are drawn 80 wide from 10, and
    // 20..29 land at 90.
    const i64 tail = extent - last - 1;
    if (length > ImageComposer::kMaxExtent || across > ImageComposer::kMaxExtent)
        return nullptr;
    ImageComposer composer(static_cast<i32>(vertical ? across : length),
                           static_cast<i32>(vertical ? length : across));
    auto part = [&](i64 from, i64 count, i64 to, i64 drawn) {
        // Drops a part with nothing to take or nowhere to go: a stretch area starting at 0 has no
        // leading part, and a length no greater than first + tail leaves no room for the middle.
        if (count <= 0 || drawn <= 0)
            return;
        const i32 a = static_cast<i32>(across);
        const Rect source = vertical ? Rect{0, ToI32(from), a, ToI32(count)}
                                     : Rect{ToI32(from), 0, ToI32(count), a};
        const double to2 = static_cast<double>(to);
        composer.DrawPart(clip, source, vertical ? 0.0 : to2, vertical ? to2 : 0.0,
                          vertical ? a : static_cast<double>(drawn),
                          vertical ? static_cast<double>(drawn) : a);
    };
    part(0, first, 0, first);
    part(first, last - first + 1, first, length - tail - first);
    part(last + 1, tail, length - tail, tail);
    std::unique_ptr<ZGLImage> made = composer.Finish();
    return std::unique_ptr<ZGLImageObject>(made.release());
}

}  // namespace

bool ZGLSpriteScrollListener::OnScroll(ZGLSpriteScrollBar*, i64) {
    return false;
}

ZGLSpriteScrollBar::ZGLSpriteScrollBar() {
    uiFlags |= uiFocusable;
}

ZGLSpriteScrollBar::~ZGLSpriteScrollBar() {
    // Leave the parent under the lock before the pictures it paints go.
    SpriteDestructionLock lock;
    if (ZGLSprite* owner = GetParent())
        static_cast<void>(owner->DetachChild(this));
    // The sprite was handed a raw pointer into trackImages by ShowState, so it has to let go of it
    // before the loop below frees the picture.
    SetImage(nullptr, nullptr);
    // Reset here rather than left to member destruction, which runs after the body, when the local
    // lock has already been released.
    for (auto& picture : trackImages)
        picture.reset();
    for (auto& picture : fillImages)
        picture.reset();
}

// ---- layout ----

void ZGLSpriteScrollBar::SetScrollBarLayout(const ScrollBarLayout& value) {
    SpriteLock lock;
    layout = value;
    // The references are filled before the layout runs, because LayoutScrollBar overwrites every
    // clip's image pointer with what they hold.
    for (int s = 0; s < stateCount; ++s) {
        references[0][s] = layout.thumb[s].GetImage();
        references[1][s] = layout.track[s].GetImage();
        references[2][s] = layout.fill[s].GetImage();
    }
    LayoutScrollBar();
}

void ZGLSpriteScrollBar::SetScrollBarLength(i32 value) {
    SpriteLock lock;
    length = value;
    LayoutScrollBar();
}

void ZGLSpriteScrollBar::LayoutScrollBar() {
    SpriteLock lock;
    // Invalidated once with the old geometry and again at the end with the new one, so both the
    // area given up and the area taken get repainted.
    InvalidateInParent();
    // Detaches the shown track picture before trackImages is reset; otherwise the sprite would
    // keep a pointer to a freed object.
    SetImage(nullptr, nullptr);
    for (int s = 0; s < stateCount; ++s) {
        layout.thumb[s].image = references[0][s].Get();
        layout.track[s].image = references[1][s].Get();
        layout.fill[s].image = references[2][s].Get();
        trackImages[s].reset();
        fillImages[s].reset();
    }
    // The largest width and height over the states that have a picture, so the geometry does not
    // change when the visual state does. They stay 0 when no state has one.
    i64 thumbW = 0, thumbH = 0, trackW = 0, trackH = 0;
    for (int s = 0; s < stateCount; ++s) {
        if (layout.thumb[s].GetImage()) {
            thumbW = std::max<i64>(thumbW, layout.thumb[s].width);
            thumbH = std::max<i64>(thumbH, layout.thumb[s].height);
        }
        if (layout.track[s].GetImage()) {
            trackW = std::max<i64>(trackW, layout.track[s].width);
            trackH = std::max<i64>(trackH, layout.track[s].height);
        }
    }
    naturalThumb = {ToI32(thumbW), ToI32(thumbH)};
    const ScrollBarLayout& l = layout;
    // The margins are taken off the natural track size, with inclusive edges: a width of 20 with
    // margins of 3 and 2 gives 3..17, which is 15 columns.
    track = {l.marginLeft, l.marginTop, ToI32(trackW - l.marginRight - 1),
             ToI32(trackH - l.marginBottom - 1)};
    // Margins that leave nothing fall back to the whole picture. With no track picture this is
    // still empty, which the length branch below relies on.
    if (Empty(track))
        track = {0, 0, ToI32(trackW - 1), ToI32(trackH - 1)};
    ZGLRect stretch = {l.stretchX, l.stretchY, ToI32(i64{l.stretchX} + l.stretchWidth - 1),
                       ToI32(i64{l.stretchY} + l.stretchHeight - 1)};
    // A stretch width or height of zero, the default, makes the area empty, and then the whole
    // picture is scaled. Both sizes count, including the one across the axis.
    if (Empty(stretch))
        stretch = {0, 0, ToI32(trackW - 1), ToI32(trackH - 1)};
    // An asked length replaces only the far edge along the axis. With a vertical length of 200 and
    // margins of 4 and 6, top is 4 and bottom is 4 + 200 - 4 - 6 - 1 = 193, so 190 rows remain.
    if (length != 0) {
        if (Vertical()) {
            // Without a track picture the thumb gives the extent across the axis. If there is no
            // thumb either, the track stays empty and the layout stops below.
            if (Empty(track))
                track = {0, 0, ToI32(thumbW - 1), length - 1};
            else
                track.bottom =
                    ToI32(i64{track.top} + length - l.marginTop - i64{l.marginBottom} - 1);
        } else {
            if (Empty(track))
                track = {0, 0, length - 1, ToI32(thumbH - 1)};
            else
                track.right =
                    ToI32(i64{track.left} + length - l.marginLeft - i64{l.marginRight} - 1);
        }
        if (Empty(stretch))
            stretch = track;
    }
    // Nothing can be laid out: the pictures stay reset and the sprite shows no image, but the
    // invalidation still has to happen.
    if (Empty(track)) {
        InvalidateInParent();
        return;
    }
    for (int s = 0; s < stateCount; ++s) {
        trackImages[s] = TrackImage(layout.track[s], length, Vertical(), stretch);
        // The fill is not stretched to the length. It keeps its clip size, and PaintImage cuts it
        // in proportion to the position.
        if (ZGLImageObject* fill = layout.fill[s].GetImage())
            fillImages[s].reset(fill->NewReference(layout.fill[s].clip, -1, 0));
    }
    shownState = requestedState;
    ShowState();
    InvalidateInParent();
}

// Tracking falls back to focus and then normal; focus and disabled fall back straight to normal.
// With pictures for normal and focus only, tracking gives focus and disabled gives normal. A state
// out of range gives normal, and normal is returned even if it has no picture, so callers still
// check for null.
i32 ZGLSpriteScrollBar::ResolveState(const ZGLImageClip (&clips)[stateCount], i32 state) {
    while (state > 0 && state < stateCount && !clips[state].GetImage())
        state = state == stateTracking ? stateFocus : stateNormal;
    return state >= 0 && state < stateCount ? state : stateNormal;
}

void ZGLSpriteScrollBar::ShowState() {
    SpriteLock lock;
    // Passes a pointer that trackImages keeps owning, which is why those pictures may only be
    // reset after SetImage(nullptr, nullptr).
    AttachAnimation(trackImages[ResolveState(layout.track, shownState)].get(), nullptr);
}

ZGLImageObject* ZGLSpriteScrollBar::GetTrackImage(i32 state) const {
    // Returns the picture of exactly this state, or null, without the fallback that ShowState
    // applies.
    return state >= 0 && state < stateCount ? trackImages[state].get() : nullptr;
}

// ---- geometry ----

i64 ZGLSpriteScrollBar::TrackLength() const {
    return Vertical() ? i64{track.bottom} - track.top + 1 : i64{track.right} - track.left + 1;
}

ZGLSpriteScrollBar::Size ZGLSpriteScrollBar::ThumbSize() {
    SpriteLock lock;
    Size size = naturalThumb;
    // Without a page size, or with a fixed thumb, the natural size from the last layout is used.
    if (page == 0 || !layout.proportionalThumb)
        return size;
    i32& extent = Vertical() ? size.height : size.width;
    const i64 tl = TrackLength();
    // With a page of 25, a range of 100 and a track of 200 the thumb is 50 long, unless its
    // natural length is greater. A page that covers the range, or a range of 0, makes it fill the
    // track.
    if (range != 0 && page < range)
        extent = ToI32(std::max<i64>(extent, zglMulDiv(page, tl, range)));
    else
        extent = ToI32(tl);
    return size;
}

ZGLSprite::Point ZGLSpriteScrollBar::ThumbPosition() {
    SpriteLock lock;
    Point at = {static_cast<double>(track.left), static_cast<double>(track.top)};
    // Positions are spread over range - page, the part that can scroll. When that is not positive,
    // the thumb rests at the start of the track.
    const i64 span = i64{range} - page;
    if (span > 0) {
        // With a track of 200, a thumb of 50, a range of 100, a page of 25 and a position of 30,
        // the offset is 150 * 30 / 75 = 60.
        const Size size = ThumbSize();
        const i64 thumb = Vertical() ? size.height : size.width;
        // The free length times the position passes 32 bits.
        const i64 offset = zglMulDiv(TrackLength() - thumb, position, span);
        (Vertical() ? at.y : at.x) += static_cast<double>(offset);
    }
    return at;
}

i32 ZGLSpriteScrollBar::PositionFromPoint(double x, double y) {
    SpriteLock lock;
    const i64 span = i64{range} - page;
    const Size size = ThumbSize();
    const i64 free = TrackLength() - (Vertical() ? size.height : size.width);
    // Nothing to scroll, or a thumb at least as long as the track, gives 0; this also keeps the
    // division below from a zero divisor.
    if (span <= 0 || free <= 0)
        return 0;
    const double coordinate = Vertical() ? y - track.top : x - track.left;
    // The inverse of ThumbPosition, with half the free length added to round to the nearest
    // position. For a span of 75, 150 free and a coordinate of 60 this is 4575, and 4575 / 150
    // gives 30.
    const double scaled = coordinate * static_cast<double>(span) + static_cast<double>(free) / 2;
    // Truncated inside the 64-bit range (pointer positions come from outside).
    const double held = std::isnan(scaled) ? 0.0 : std::clamp(scaled, -9.0e18, 9.0e18);
    // The clamp keeps the cast to 64 bits defined, and NaN is replaced first because clamping
    // would let it through. The result is not held to the range: a point before the track can give
    // a negative position, which SetScrollPos would hold.
    return ToI32(static_cast<i64>(held) / free);
}

// ---- painting ----

void ZGLSpriteScrollBar::PaintImage(ZGLPaintContextInterface* context, const ZGLPaintParameter* p,
                                    ZGLImageObject* picture) {
    if (!context || !p)
        return;
    SpriteLock lock;
    // The track goes first, with the caller's own parameters, so the fill and then the thumb are
    // painted over it. It is drawn before the push, since its parameters already carry the affine.
    if (picture)
        NBX_IGNORE_STATUS(context->DrawImage(p, picture, nullptr),
                          "a picture the context cannot draw is left out of the frame");
    // Returning here skips the pop at the end, so pushes and pops stay balanced.
    if (context->PushTransformation() != NBX_SUCCESS)
        return;
    if (p->pAffine)
        NBX_IGNORE_STATUS(
            context->AddTransformation(p->pAffine, static_cast<u32>(p->nTransparency)),
            "a pushed state always takes a transformation");
    ZGLPaintParameter q;
    q.nFlags = p->nFlags;
    // When there is an affine, the transparency was already given to the pushed transformation;
    // passing it again here would apply it twice.
    q.nTransparency = p->pAffine ? 0 : p->nTransparency;
    if (ZGLImageObject* fill = fillImages[ResolveState(layout.fill, shownState)].get()) {
        const ZGLImageObject::Size size = fill->GetImageSize();
        Rect part = {0, 0, size.width, size.height};
        // A fill 80 wide at position 25 of 100 shows its first 20 columns; a vertical one is cut
        // to its first rows in the same way. A range that is not positive leaves the fill whole.
        if (range > 0) {
            // Held to the picture: "bar" may store a position outside the range.
            i32& cut = Vertical() ? part.h : part.w;
            cut = ToI32(std::clamp<i64>(zglMulDiv(cut, position, range), 0, cut));
        }
        q.ptPaint = {p->ptPaint.x + layout.marginLeft, p->ptPaint.y + layout.marginTop};
        if (part.w > 0 && part.h > 0)
            NBX_IGNORE_STATUS(context->DrawImage(&q, fill, &part),
                              "a fill the context cannot draw is left out");
    }
    // Thumb, fill and track each resolve the state over their own clips, so one may show its focus
    // picture while another falls back to normal.
    const i32 thumbState = ResolveState(layout.thumb, shownState);
    const ZGLImageClip& thumb = layout.thumb[thumbState];
    // The sizes are checked because the scale below divides by them.
    if (ZGLImageObject* source = thumb.GetImage(); source && thumb.width > 0 && thumb.height > 0) {
        const Size size = ThumbSize();
        const Point at = ThumbPosition();
        // Scales the clip to ThumbSize in both directions: a 10 by 20 clip for a 10 by 50 thumb is
        // scaled by 1 and 2.5. Across the axis the scale differs from 1 when this state's clip is
        // smaller than the largest one.
        const ZGLAffine scale = {
            static_cast<float>(static_cast<double>(size.width) / thumb.width),   0, 0,
            static_cast<float>(static_cast<double>(size.height) / thumb.height), 0, 0};
        // q holds only the address of scale, so scale has to stay in scope until DrawImage
        // returns.
        q.pAffine = &scale;
        q.ptPaint = {ToI32(p->ptPaint.x + static_cast<i64>(at.x)),
                     ToI32(p->ptPaint.y + static_cast<i64>(at.y))};
        NBX_IGNORE_STATUS(context->DrawImage(&q, source, thumb.clip),
                          "a thumb the context cannot draw is left out");
    }
    NBX_IGNORE_STATUS(context->PopTransformation(), "the state pushed above is there");
}

bool ZGLSpriteScrollBar::GetRectangle(ZGLRect* out) {
    SpriteLock lock;
    ZGLRect joined;
    bool any = ZGLSprite::GetRectangle(&joined);
    // The track is joined even when the sprite shows no image, since a bar laid out from its thumb
    // alone still covers that area.
    if (!Empty(track))
        zglJoinInParent(*this, track, &joined, &any);
    // When neither part has an area, the result is false and *out is left untouched.
    if (any)
        *out = joined;
    return any;
}

bool ZGLSpriteScrollBar::IsHitSprite(double x, double y) {
    SpriteLock lock;
    // Tests the track rectangle, not the picture, so the margins around it do not count as a hit.
    // An empty track contains no point.
    return track.left <= x && x <= track.right && track.top <= y && y <= track.bottom;
}

bool ZGLSpriteScrollBar::IsScrollControlAt(double x, double y) {
    return IsHitSprite(x, y);
}

// ---- values ----

i32 ZGLSpriteScrollBar::GetScrollPos(i32) {
    return position;
}

void ZGLSpriteScrollBar::SetScrollPos(i32 value, i32) {
    SpriteLock lock;
    // Held against the range of this moment, so set the range before the position. This path only
    // repaints; it does not call NotifyScroll.
    const i32 held = zglHeldScrollPosition(value, range);
    if (held == position)
        return;
    position = held;
    InvalidateInParent();
}

i32 ZGLSpriteScrollBar::GetScrollRange(i32) {
    return range;
}

void ZGLSpriteScrollBar::SetScrollRange(i32 value, i32) {
    SpriteLock lock;
    range = value;
    InvalidateInParent();
}

i32 ZGLSpriteScrollBar::GetScrollPageSize(i32) {
    return page;
}

void ZGLSpriteScrollBar::SetScrollPageSize(i32 value, i32) {
    SpriteLock lock;
    // No new layout is needed: ThumbSize and ThumbPosition work from page and range each time they
    // are called.
    page = value;
    InvalidateInParent();
}

int ZGLSpriteScrollBar::InvokeCommand(SSystem::SXMLDocument* command) {
    SpriteLock lock;
    // The element writes straight into the fields, past the holding done by SetScrollPos, which is
    // why PaintImage clamps the fill. Other commands go to the base class.
    if (zglReadBarElement(command, &position, &range)) {
        InvalidateInParent();
        return 0;
    }
    return ZGLSprite::InvokeCommand(command);
}

// ---- copy ----

ZGLObject* ZGLSpriteScrollBar::Duplicate() {
    auto* copy = new ZGLSpriteScrollBar;
    if (!copy)
        return nullptr;
    SpriteLock lock;
    copy->CopyFrom(*this);
    // The copy must not go on showing a picture owned by this bar's trackImages;
    // SetScrollBarLayout below builds its own.
    copy->SetImage(nullptr, nullptr);
    // The length has to be in place before SetScrollBarLayout, which lays the copy out with it.
    // The listener, visual state, focus and drag are not carried over here.
    copy->length = length;
    copy->position = position;
    copy->range = range;
    copy->page = page;
    ScrollBarLayout current = layout;
    for (int s = 0; s < stateCount; ++s) {
        // Taken from the references, as in LayoutScrollBar, rather than from the image pointers
        // stored at the last layout.
        current.thumb[s].image = references[0][s].Get();
        current.track[s].image = references[1][s].Get();
        current.fill[s].image = references[2][s].Get();
    }
    copy->SetScrollBarLayout(current);
    return copy;
}

// ---- the layout reader ----

void ZGLSpriteScrollBar::ReadScrollBarLayout(ZGLSkinManager* skin, ScrollBarLayout* out,
                                             const SSystem::SXMLDocument* element) {
    if (!out || !element)
        return;
    if (const SSystem::SXMLDocument* arrange = element->GetChildByTag(u"arrange")) {
        // A missing or unknown type leaves the orientation that the caller put into the layout.
        if (const SSystem::SString* type = arrange->GetAttribute(u"type")) {
            if (type->CompareWide(u"vert") == 0)
                out->orientation = orientationVertical;
            else if (type->CompareWide(u"horz") == 0)
                out->orientation = orientationHorizontal;
        }
    }
    // The current value serves as the default, so attributes that are absent keep what the layout
    // already holds.
    auto number = [](const SSystem::SXMLDocument* e, const char16_t* name, i32 current) {
        return static_cast<i32>(e->GetAttributeNumber(name, current));
    };
    const SSystem::SXMLDocument* trackElement = element->GetChildByTag(u"track");
    if (trackElement) {
        out->marginLeft = number(trackElement, u"left", out->marginLeft);
        out->marginTop = number(trackElement, u"top", out->marginTop);
        out->marginRight = number(trackElement, u"right", out->marginRight);
        out->marginBottom = number(trackElement, u"bottom", out->marginBottom);
        if (element->GetChildByTag(u"stretchable")) {
            out->stretchX = number(trackElement, u"x", out->stretchX);
            out->stretchY = number(trackElement, u"y", out->stretchY);
            out->stretchWidth = number(trackElement, u"width", out->stretchWidth);
            out->stretchHeight = number(trackElement, u"height", out->stretchHeight);
        }
    }
    for (int s = 0; s < stateCount; ++s) {
        const SSystem::SXMLDocument* state = element->GetChildByTag(kStateElements[s]);
        // A state without an element keeps its three clips as they were.
        if (!state)
            continue;
        // The names and the clips are matched by index, so both arrays must keep the same order:
        // bar to thumb, column to track, progress to fill.
        const char16_t* const names[3] = {u"bar", u"column", u"progress"};
        ZGLImageClip* clips[3] = {&out->thumb[s], &out->track[s], &out->fill[s]};
        for (int k = 0; k < 3; ++k) {
            const SSystem::SString* text = state->GetAttribute(names[k]);
            // Once the state element exists, all three clips are handled even if an attribute is
            // missing. Without a skin manager to parse them, they are reset to default clips.
            if (skin)
                static_cast<void>(skin->ParseImageClip(clips[k], text ? text->GetText() : u""));
            else
                *clips[k] = ZGLImageClip();
        }
    }
}

}  // namespace ZerovaGL
