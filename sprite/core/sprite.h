// ZGLSprite: the node of the sprite tree that engine windows show and
// scripts drive. A sprite has a placement (its parameter block), an image or
// a drawer that paints it, filters, timers and actions that change it over
// time, an imager that supplies its images, an optional off-screen buffer,
// listeners, and children ordered by priority. Every widget derives from it
// and keeps its virtual operations in this order.
//
// Locking: every public operation that reads or changes the tree, the
// references or the placement takes the graphics lock (ProcessMutex) for
// itself; painting and event dispatch run with it held by their caller. A
// sprite is never detached from its parent nor freed without the lock.
//
// Lists of attached objects hold synchronised references that become null
// when their object is destroyed; an entry owns its object only when it
// refers to an SSmartObject holder.
#pragma once

#include <memory>
#include <vector>

#include "base/types.h"
#include "graphics/object/image_object.h"
#include "graphics/object/zgl_object.h"
#include "graphics/paint/paint_parameter.h"
#include "pixel/image_buffer.h"
#include "runtime/object/reference.h"
#include "runtime/string/string.h"

namespace SSystem {
class SXMLDocument;
}

namespace ZerovaGL {

class ZGLPaintContextInterface;
class ZGLSpriteDrawer;
class ZGLSpriteKeyListener;
class ZGLSpriteMouseListener;
struct ZGLIMECompositionLayout;
struct ZGLIMECompositionText;
class ZGLSpriteFilter;
class ZGLSpriteTimer;

class ZGLSprite : public ZGLObject {
    NBX_DECLARE_CLASS()

public:
    class Action;
    class Imager;
    class Buffer;

    // The placement and paint settings; stored as 104 bytes in the order of
    // the fields (pVertices stored as a 0 word).
    struct Parameter {
        struct Vector3 {
            double x;
            double y;
            double z;
        };
        struct Vector2 {
            double x;
            double y;
        };

        u32 nFlags = 16;       // paint flags (0x100 is added when painting)
        u32 nSpriteFlags = 0;  // bit 0: placed in 3D by the parent's projection
        Vector3 vDst = {0, 0, 0};
        Vector2 vCenter = {0, 0};
        Vector2 vZoom = {1.0, 1.0};
        double zAngle = 0.0;    // degrees
        double xyCross = 90.0;  // degrees between the x and y axes
        i32 nTransparency = 0;  // 0 opaque .. 256 invisible
        i32 paramFilter = 0;
        i32 paramFilter2 = 0;
        u32 rgbColorParam = 0;
        u32 nVertices = 0;
        float* pVertices = nullptr;  // nVertices (x, y) pairs, or null

        static constexpr u32 kStoredSize = 104;
        void Store(u8 (&out)[kStoredSize]) const;
        // Every field but pVertices, which is left null.
        void Load(const u8 (&in)[kStoredSize]);
        // Field by field, pVertices compared as a pointer.
        bool operator==(const Parameter& other) const;
    };

    // Screen, stereo parallax and view point of a sprite's children; 80
    // bytes, the same in memory and in a stream.
    struct ProjectionRecord {
        float centerX = 320.0f;
        float centerY = 240.0f;
        float distance = 512.0f;
        float scale = 1.0f;
        float stereo[3] = {10.0f, 1.0f, 0.0f};
        u32 padding = 0;
        double eye[3] = {0, 0, 0};
        double target[3] = {0, 0, 512.0};

        static constexpr u32 kStoredSize = 80;
        void Store(u8 (&out)[kStoredSize]) const;
        void Load(const u8 (&in)[kStoredSize]);
    };

    // UI flags.
    static constexpr u64 uiDisabled = 0x1;
    static constexpr u64 uiNoKeyInput = 0x2;
    static constexpr u64 uiNoWheel = 0x4;
    static constexpr u64 uiFocused = 0x10;
    static constexpr u64 uiFocusable = 0x20;
    static constexpr u64 uiHitTransparency = 0x40;
    static constexpr u64 uiModalFirst = 0x200;
    static constexpr u64 uiModalEnd = 0x400;

    // nSpriteFlags bit of 3D placement.
    static constexpr u32 flagZScale = 1;

    // RegulateCenter flags.
    static constexpr u32 regCenter = 0;
    static constexpr u32 regLeft = 1;
    static constexpr u32 regRight = 2;
    static constexpr u32 regVCenter = 0;
    static constexpr u32 regTop = 16;
    static constexpr u32 regBottom = 32;

    // Scroll directions.
    static constexpr i32 scrollDefault = 0;
    static constexpr i32 scrollHorz = 1;
    static constexpr i32 scrollVert = 2;

    // Dirty states.
    static constexpr i32 kDirtyClean = 0;
    static constexpr i32 kDirtyRectangle = 1;
    static constexpr i32 kDirtyAll = 2;

    // A pointer position handed in and out of the hit tests.
    struct Point {
        double x;
        double y;
    };

    ZGLSprite();
    // Waits for the graphics lock (in 100 ms steps, without giving up),
    // leaves the parent, drops the children, then releases the rest.
    ~ZGLSprite() override;
    ZGLSprite(const ZGLSprite&) = delete;
    ZGLSprite& operator=(const ZGLSprite&) = delete;

    // ---- the operations of ZGLObject ----
    ZGLObject* Duplicate() override;
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int Reset() override;

    // ---- time and painting ----
    virtual void OnTimer(u32 elapsed);
    virtual void UpdateBuffer(int eye);
    // The parent's projection record (null at the root).
    virtual void Paint(ZGLPaintContextInterface* context, const ProjectionRecord* projection,
                       int eye);
    virtual void AfterPaint(int eye);
    virtual void RedrawBuffer(int eye);
    // An inclusive rectangle in the sprite's own coordinates, or null for
    // everything.
    virtual void Invalidate(const ZGLRect* rect);
    virtual void PaintImage(ZGLPaintContextInterface* context, const ZGLPaintParameter* param,
                            ZGLImageObject* image);
    virtual void UpdateChildrenBuffer(int eye);
    virtual void PaintChildren(ZGLPaintContextInterface* context, int eye);
    // The bounding rectangle in the parent's coordinates.
    virtual bool GetRectangle(ZGLRect* out);

    // ---- the tree ----
    virtual void AddChild(ZGLSprite* sprite);
    virtual void AddOwnedChild(ZGLSprite* sprite);
    virtual ZGLSprite* DetachChild(ZGLSprite* sprite);
    virtual void DetachAllChildren();

    // ---- input (the base answers as a leaf that handles nothing) ----
    virtual ZGLSprite* GetHitSpriteAt(Point* point);
    virtual bool IsHitSprite(double x, double y);
    virtual bool IsScrollControlAt(double x, double y);
    virtual bool GetFocusPosition(Point* out);

    // ---- the buffer's background ----
    virtual bool GetFillBackColor(u32* argb);
    // 1 without a buffer.
    virtual int SetFillBackColor(u32 argb, bool fill);

    // ---- widget operations; the base has no text, scroll bar or button ----
    virtual SSystem::SString GetText();
    virtual void SetText(const SSystem::SString& text);
    virtual void SetTextFont(const SSystem::SString& face, i32 size);
    virtual bool IsEnabled();
    virtual void SetEnable(bool enable);
    virtual i32 GetScrollPos(i32 direction);
    virtual void SetScrollPos(i32 position, i32 direction);
    virtual i32 GetScrollRange(i32 direction);
    virtual void SetScrollRange(i32 range, i32 direction);
    virtual i32 GetScrollPageSize(i32 direction);
    virtual void SetScrollPageSize(i32 size, i32 direction);
    virtual bool IsButtonChecked();
    virtual void CheckButton(bool check);
    // 0 handled, 1 not.
    virtual int InvokeCommand(SSystem::SXMLDocument* command);
    virtual void AttachScrollBar(ZGLSprite* bar, i32 direction);
    virtual void DetachScrollBar(ZGLSprite* bar, i32 direction);

    // ---- operations on a descendant named by an ID path ----
    virtual bool IsSpriteVisible(const SSystem::SString& path);
    virtual void SetSpriteVisible(const SSystem::SString& path, bool visible);
    virtual i32 GetSpritePriority(const SSystem::SString& path);
    virtual void ChangeSpritePriority(const SSystem::SString& path, i32 priority);
    virtual i32 GetSpriteTransparency(const SSystem::SString& path);
    virtual void SetSpriteTransparency(const SSystem::SString& path, i32 transparency);
    virtual bool GetSpriteRectangle(const SSystem::SString& path, ZGLRect* out);
    virtual bool GetSpriteTextRectangle(const SSystem::SString& path, ZGLRect* out);
    virtual SSystem::SString GetSpriteText(const SSystem::SString& path);
    virtual void SetSpriteText(const SSystem::SString& path, const SSystem::SString& text);
    virtual void SetSpriteTextFont(const SSystem::SString& path, const SSystem::SString& face,
                                   i32 size);
    // The formed page resolves the text with its skin; nothing here.
    virtual void SetSpriteImage(const SSystem::SString& path, const SSystem::SString& imageClip);
    virtual bool IsSpriteEnabled(const SSystem::SString& path);
    virtual void SetSpriteEnable(const SSystem::SString& path, bool enable);
    virtual i32 GetSpriteScrollPos(const SSystem::SString& path, i32 direction);
    virtual void SetSpriteScrollPos(const SSystem::SString& path, i32 position, i32 direction);
    virtual i32 GetSpriteScrollRange(const SSystem::SString& path, i32 direction);
    virtual void SetSpriteScrollRange(const SSystem::SString& path, i32 range, i32 direction);
    virtual i32 GetSpriteScrollPageSize(const SSystem::SString& path, i32 direction);
    virtual void SetSpriteScrollPageSize(const SSystem::SString& path, i32 size, i32 direction);
    virtual bool IsSpriteButtonChecked(const SSystem::SString& path);
    virtual void CheckSpriteButton(const SSystem::SString& path, bool check);

    // ---- projection of the children ----
    virtual void SetProjectionScreen(float centerX, float centerY, float distance, float scale);
    virtual void SetProjectionStereo(float offset, float second, float third);
    virtual void SetProjectionViewPoint(const double eye[3], const double target[3]);

    // ---- mouse capture and key focus (0 done, 1 not) ----
    virtual int SetMouseCapture();
    virtual int ReleaseMouseCapture();
    virtual void OnMouseCaptureReleased();
    virtual ZGLSprite* GetMouseCapture();
    virtual int SetKeyFocus();
    virtual int KillKeyFocus();
    virtual void OnSetKeyFocus();
    virtual void OnKillKeyFocus();

    // ---- pointer events: positions in this sprite's coordinates; true
    // when consumed ----
    virtual ZGLSprite* GetMouseTarget(Point* out, double x, double y, u64 flags, u64 extra);
    virtual bool OnMouseMove(double x, double y, u64 flags, u64 extra);
    virtual bool OnMouseLeave(u64 flags, u64 extra);
    virtual const char16_t* GetMouseCursor(double x, double y, u64 flags, u64 extra);
    virtual bool OnMouseWheel(i32 delta, double x, double y, u64 flags, u64 extra);
    virtual bool OnButtonDown(double x, double y, u64 flags, u64 extra);
    virtual bool OnButtonUp(double x, double y, u64 flags, u64 extra);
    virtual bool OnButtonDblClk(double x, double y, u64 flags, u64 extra);
    virtual bool OnLButtonDown(double x, double y, u64 flags, u64 extra);
    virtual bool OnLButtonUp(double x, double y, u64 flags, u64 extra);
    virtual bool OnLButtonDblClk(double x, double y, u64 flags, u64 extra);
    virtual bool OnRButtonDown(double x, double y, u64 flags, u64 extra);
    virtual bool OnRButtonUp(double x, double y, u64 flags, u64 extra);
    virtual bool OnRButtonDblClk(double x, double y, u64 flags, u64 extra);
    virtual bool OnMButtonDown(double x, double y, u64 flags, u64 extra);
    virtual bool OnMButtonUp(double x, double y, u64 flags, u64 extra);
    virtual bool OnMButtonDblClk(double x, double y, u64 flags, u64 extra);

    // ---- key, character and input-method events ----
    virtual bool OnKeyDown(u64 key, u64 flags);
    virtual bool OnKeyUp(u64 key, u64 flags);
    virtual bool OnChar(u32 character);
    // The window's composition form; a sprite that places the composition
    // window fills it in its own coordinates, and each parent on the way up
    // carries it into its own.
    virtual bool OnStartComposition(ZGLIMECompositionLayout* form);
    virtual bool OnEndComposition();
    virtual bool OnCompositionString(const ZGLIMECompositionText* text);

    // ---- commands ----
    virtual bool PostCommand(const SSystem::SString& command, i64 parameter, i64 code, i32 priority,
                             bool overwritable);
    virtual bool OnCommand(const SSystem::SString& command, i64 parameter, i64 code, i32 priority,
                           bool overwritable);
    virtual bool DispatchCommand(const SSystem::SString& command, i64 parameter, i64 code);

    // ==== non-virtual operations ====

    // ---- fields ----
    const Parameter& GetParameter() const { return param; }
    void SetParameter(const Parameter& value);
    void SetPosition(double x, double y);
    void SetCenterPosition(double x, double y);
    void SetZoom(double x, double y);
    void SetRotation(double degrees);
    bool IsVisible() const { return visible; }
    void SetVisible(bool show);
    void SetTransparency(i32 transparency);
    void SetFilterParameter(i32 value);
    void SetFilterParameter2(i32 value);
    const SSystem::SString& GetID() const { return id; }
    void SetID(const SSystem::SString& value);
    Rect GetClickableRect() const { return clickable; }
    void SetClickableRect(i32 x, i32 y, i32 width, i32 height);
    u64 GetUIFlags() const { return uiFlags; }
    // flags = (flags | add) & ~remove.
    void ModifyUIFlags(u64 add, u64 remove);
    // Invalidates the whole sprite.
    void PostUpdate();
    i32 GetPriority() const { return priority; }
    ZGLSprite::Point GetImageOrigin() const { return imageOrigin; }
    u32 GetVertexCount() const { return param.nVertices; }
    // Moves the pivot without moving the sprite on screen; false when the
    // sprite cannot be placed.
    bool RegulateCenter(u32 flags, double xOffset, double yOffset);
    // Asks the parent to repaint the sprite's rectangle.
    void InvalidateInParent();

    // ---- input: hit tests, focus movement, XML commands ----
    // Whether the pixel at (x, y), truncated toward zero, takes part in hit
    // tests: a pixel of alpha 8 or more in a 32-bit picture with alpha, a
    // pixel other than the colour key in a keyed 8-bit picture, with `grey`
    // a value of 128 or more in an 8-bit grey picture, and every pixel of
    // other pictures. False outside the picture and without one.
    static bool IsPixelOpaque(ZGLImageObject* image, bool grey, double x, double y);
    // The focusable child nearest to `position` (in this sprite's
    // coordinates) along `direction`, inside the focus group of `from` when
    // `from` is a child; null when none lies ahead.
    ZGLSprite* FindNeighbour(ZGLSprite* from, const Point& position, const Point& direction);
    // Moves the key focus to the next (previous) focusable sprite among the
    // children, into child groups, and out at the end; false when it left.
    bool MoveFocusNext();
    bool MoveFocusPrevious();
    // Moves the key focus to the nearest focusable sibling in a direction.
    bool MoveFocusToward(double dx, double dy);
    // Runs every top-level element of an XML text through InvokeCommand:
    // 0, or 1 when the text does not parse or an element was not handled.
    int InvokeCommands(const SSystem::SString& text);

    // ---- listeners (null detaches; the sprite does not own them) ----
    void AttachMouseListener(ZGLSpriteMouseListener* listener);
    void AttachKeyListener(ZGLSpriteKeyListener* listener);
    ZGLSpriteMouseListener* GetMouseListener() const;
    ZGLSpriteKeyListener* GetKeyListener() const;

    // ---- the tree ----
    void ChangePriority(i32 value);
    // Each backslash-separated ID takes the first child of that ID; null or
    // empty, or the empty rest after a trailing backslash: the sprite
    // reached so far.
    ZGLSprite* FindSprite(const SSystem::SString& path);
    u32 GetChildCount();
    ZGLSprite* GetChildAt(u32 index);
    ZGLSprite* GetParent();
    // Whether the entry of this child owns it.
    bool IsOwnedChild(ZGLSprite* child);
    // The index at which a child of this priority is inserted.
    u32 FindInsertPosition(i32 value);

    // ---- painting ----
    bool ComputeTransform(ZGLPaintParameter* outParam, ZGLAffine* outAffine,
                          const ProjectionRecord* projection, int eye);
    bool MapPointToParent(Point* point);
    bool MapPointFromParent(Point* point);
    bool MapRectToParent(ZGLRect* rect);
    i32 GetDirtyState() const { return dirtyState; }
    ZGLRect GetDirtyRect() const { return dirtyRect; }
    const ProjectionRecord* GetProjection() const { return projection.get(); }

    // ---- images ----
    void SetImage(ZGLImageObject* image, ZGLImageObject* alternate);
    ZGLImageObject* GetImage() const { return image.Get(); }
    ZGLImageObject* GetAlternateImage() const { return alternateImage.Get(); }
    void GetImageSize(i32* width, i32* height);
    [[nodiscard]] NBXError LoadImage(const char16_t* path);
    void AttachAnimation(ZGLImageObject* source, const Rect* clip);
    void SetImager(Imager* imager);
    Imager* GetImager() const { return imager.get(); }

    // ---- drawer and filters ----
    ZGLSpriteDrawer* GetDrawer() const { return drawer.get(); }
    // Replaces the drawer; the sprite owns the new one.
    void SetDrawer(ZGLSpriteDrawer* value);
    u32 GetFilterCount();
    ZGLSpriteFilter* GetFilterAt(u32 index);
    // Appends a filter; `owned` makes the sprite delete it.
    void AddFilter(ZGLSpriteFilter* filter, bool owned);

    // ---- buffer ----
    // 0, or 1 when the buffer cannot be created (the buffer object stays).
    int CreateBuffer(i32 width, i32 height, u32 format, u32 depth, u32 flags, bool zBuffer,
                     bool stereo);
    void ReleaseBuffer();
    bool IsBuffered() const { return buffer != nullptr; }
    Buffer* GetBuffer() const { return buffer.get(); }

    // ---- timers and actions ----
    void AddTimer(ZGLSpriteTimer* timer);
    void RemoveTimer(ZGLSpriteTimer* timer);
    u32 GetTimerCount();
    void AddAction(Action* action);
    void ProcessActions(u32 elapsed);
    void FlushAction();
    void PauseAllAction();
    void RestartAllAction();
    bool HasAction() const { return !actions.empty(); }
    u32 GetActionCount() const { return static_cast<u32>(actions.size()); }
    Action* GetActionAt(u32 index) const;
    const Parameter& GetActionBase() const { return actionBase; }
    // A linear move of the transparency, and of the position and zoom when
    // given (null: not moved), added at once.
    Action* SetActionLinearTo(u32 duration, i32 transparency, const Point* position,
                              const Point* zoom, double a0, double a1);

protected:
    // One entry of a list of attached objects.
    using Entry = std::unique_ptr<SSystem::SSyncReference>;

    // Copies the state of `source` into this new sprite (Duplicate).
    void CopyFrom(ZGLSprite& source);
    // Replaces both image references without touching the buffer, and takes
    // the origin of the new image.
    void AssignImages(ZGLImageObject* newImage, ZGLImageObject* newAlternate);
    // The transform in the parent with eye -1.
    bool ComputeOwnTransform(ZGLPaintParameter* outParam, ZGLAffine* outAffine);

    Parameter param;
    std::vector<float> vertices;  // (x, y) pairs
    Point imageOrigin = {0, 0};
    u64 uiFlags = 0;
    Rect clickable;
    bool visible = true;
    i32 priority = 0;
    SSystem::SString id;
    std::unique_ptr<ZGLSpriteDrawer> drawer;
    std::vector<Entry> filters;
    std::vector<Entry> timers;
    std::vector<std::unique_ptr<Action>> actions;
    Parameter actionBase;
    SSystem::SSmartReference<ZGLImageObject> image;
    SSystem::SSmartReference<ZGLImageObject> alternateImage;
    std::unique_ptr<Imager> imager;
    std::unique_ptr<Buffer> buffer;
    i32 dirtyState = kDirtyClean;
    ZGLRect dirtyRect;
    std::unique_ptr<ProjectionRecord> projection;
    SSystem::SSyncReference parent;
    std::vector<Entry> children;
    std::vector<Entry> pointerChildren;
    SSystem::SSyncReference keyFocus;
    SSystem::SSyncReference mouseCapture;
    SSystem::SSyncReference mouseListener;
    SSystem::SSyncReference keyListener;

private:
    // The child sprite of an entry, null when it is gone.
    static ZGLSprite* ChildOf(const Entry& entry);
    void InsertChild(ZGLSprite* sprite, bool owned);
    // The entry index of a child, or -1.
    int FindChildEntry(ZGLSprite* sprite);
    // Drops the children as DetachAllChildren does, without the repaint.
    void ClearChildren();
    void PaintOne(ZGLSprite* child, ZGLPaintContextInterface* context, int eye);
    void ApplyFilters(ZGLPaintContextInterface* context, ZGLImageObject* target);
    // Drawer member from a filter index (the entry becomes non-owning).
    void TakeDrawerFromFilter(u32 index);
    int ReadLists(SSystem::SFileInterface* stream);
};

// A new list entry for the object: through an SSmartObject holder that owns
// it, or a plain reference. Null for null; when memory runs out, null too
// (and an object to be owned is deleted).
std::unique_ptr<SSystem::SSyncReference> zglNewSpriteEntry(ZGLObject* object, bool owned);

// Whether the entry refers to a holder that owns its object.
bool zglSpriteEntryOwns(const std::unique_ptr<SSystem::SSyncReference>& entry);

// The object of a list entry as a T, or null when it is gone or of another
// class.
template <class T>
T* zglSpriteEntryObject(const std::unique_ptr<SSystem::SSyncReference>& entry) {
    return entry ? SSystem::DynamicCast<T>(entry->GetTarget()) : nullptr;
}

}  // namespace ZerovaGL
