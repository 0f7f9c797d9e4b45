// ZGLSpriteScrollBar: a skinned scroll bar with a track stretched to its
// length, an optional fill up to the position and a draggable thumb. It
// moves by drag, track click, wheel and arrow keys, and reports every
// change to its ZGLSpriteScrollListener or else as a command to its
// parent.
#pragma once

#include <memory>

#include "graphics/object/image_holder.h"
#include "runtime/object/reference.h"
#include "sprite/core/sprite.h"
#include "sprite/skin/image_clip.h"

namespace SSystem {
class SXMLDocument;
}

namespace ZerovaGL {

class ZGLSkinManager;
class ZGLSpriteScrollBar;

class ZGLSpriteScrollListener : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    // Reasons.
    static constexpr i64 reasonDrag = 0;
    static constexpr i64 reasonStepBack = 1;
    static constexpr i64 reasonStepForward = 2;
    static constexpr i64 reasonTrackClick = 3;
    static constexpr i64 reasonGrab = 4;
    static constexpr i64 reasonRelease = 5;

    // True when handled: the bar then sends no command.
    virtual bool OnScroll(ZGLSpriteScrollBar* bar, i64 reason);
};

class ZGLSpriteScrollBar : public ZGLSprite {
    NBX_DECLARE_CLASS()

public:
    static constexpr i32 orientationVertical = 0;
    static constexpr i32 orientationHorizontal = 1;

    // Visual states, and the description element of each.
    static constexpr i32 stateNormal = 0;
    static constexpr i32 stateFocus = 1;
    static constexpr i32 stateTracking = 2;
    static constexpr i32 stateDisabled = 3;
    static constexpr i32 stateCount = 4;
    static const char16_t* const kStateElements[stateCount];

    struct ScrollBarLayout {
        i32 orientation = orientationVertical;
        i32 proportionalThumb = 1;
        i32 marginLeft = 0;
        i32 marginTop = 0;
        i32 marginRight = -1;
        i32 marginBottom = -1;
        i32 stretchX = 0;
        i32 stretchY = 0;
        i32 stretchWidth = 0;
        i32 stretchHeight = 0;
        ZGLImageClip thumb[stateCount];  // "bar"
        ZGLImageClip track[stateCount];  // "column"
        ZGLImageClip fill[stateCount];   // "progress"
    };

    struct Size {
        i32 width;
        i32 height;
    };

    ZGLSpriteScrollBar();
    ~ZGLSpriteScrollBar() override;

    // ---- sprite operations ----
    ZGLObject* Duplicate() override;
    void PaintImage(ZGLPaintContextInterface* context, const ZGLPaintParameter* param,
                    ZGLImageObject* image) override;
    bool GetRectangle(ZGLRect* out) override;
    bool IsHitSprite(double x, double y) override;
    bool IsScrollControlAt(double x, double y) override;
    void SetEnable(bool enable) override;
    i32 GetScrollPos(i32 direction) override;
    // Held in [0, range].
    void SetScrollPos(i32 position, i32 direction) override;
    i32 GetScrollRange(i32 direction) override;
    void SetScrollRange(i32 range, i32 direction) override;
    i32 GetScrollPageSize(i32 direction) override;
    void SetScrollPageSize(i32 size, i32 direction) override;
    // "bar": "pos" and "range" stored as given.
    int InvokeCommand(SSystem::SXMLDocument* command) override;
    void OnMouseCaptureReleased() override;
    void OnSetKeyFocus() override;
    void OnKillKeyFocus() override;
    bool OnMouseMove(double x, double y, u64 flags, u64 extra) override;
    bool OnMouseLeave(u64 flags, u64 extra) override;
    bool OnMouseWheel(i32 delta, double x, double y, u64 flags, u64 extra) override;
    bool OnLButtonDown(double x, double y, u64 flags, u64 extra) override;
    bool OnLButtonUp(double x, double y, u64 flags, u64 extra) override;
    bool OnKeyDown(u64 key, u64 flags) override;

    // ---- layout ----
    void SetScrollBarLayout(const ScrollBarLayout& layout);
    const ScrollBarLayout& GetScrollBarLayout() const { return layout; }
    // The extent along the axis (0: the track picture as it is) and a new
    // layout.
    void SetScrollBarLength(i32 length);
    void LayoutScrollBar();
    ZGLRect GetTrackRect() const { return track; }
    ZGLImageObject* GetTrackImage(i32 state) const;

    // ---- geometry ----
    Size ThumbSize();
    ZGLSprite::Point ThumbPosition();
    i32 PositionFromPoint(double x, double y);

    // ---- state and reports ----
    void SetVisualState(i32 requested);
    i32 GetVisualState() const { return requestedState; }
    bool IsDragging() const { return dragging; }
    void NotifyScroll(i64 reason);
    // Anything but a ZGLSpriteScrollListener is ignored; null detaches.
    void AttachScrollListener(SSystem::SObject* listener);
    ZGLSpriteScrollListener* GetScrollListener() const { return listener.Get(); }

    static void ReadScrollBarLayout(ZGLSkinManager* skin, ScrollBarLayout* layout,
                                    const SSystem::SXMLDocument* element);

private:
    bool Vertical() const { return layout.orientation == orientationVertical; }
    // The state an array stands in with for `state` (its clip has no image).
    static i32 ResolveState(const ZGLImageClip (&clips)[stateCount], i32 state);
    // Shows the track picture of the stored state.
    void ShowState();
    // The track's extent along the axis (not positive when empty).
    i64 TrackLength() const;
    i32 Step() const;
    void MoveBy(i64 delta);

    SSystem::SSmartReference<ZGLSpriteScrollListener> listener;
    SSystem::SSmartReference<ZGLImageObject> references[3][stateCount];
    std::unique_ptr<ZGLImageObject> trackImages[stateCount];
    std::unique_ptr<ZGLImageObject> fillImages[stateCount];
    i32 requestedState = stateNormal;
    i32 shownState = stateNormal;
    ScrollBarLayout layout;
    i32 length = 0;
    ZGLRect track;
    Size naturalThumb = {0, 0};
    i32 position = 0;
    i32 range = 0;
    i32 page = 0;
    bool focused = false;
    bool dragging = false;
    double grabX = 0;
    double grabY = 0;
};

}  // namespace ZerovaGL
