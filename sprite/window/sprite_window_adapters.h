// The adapters that join a sprite tree to an engine window. The window
// knows nothing of sprites: it calls the listener interfaces installed on
// it, and these adapters turn those calls into sprite operations on the
// root of a tree. The paint adapter paints the tree into each frame and
// gives it its elapsed time; the mouse adapter maps window pixels and
// pointer identifiers into sprite terms; the key adapter routes keys,
// characters, input-method records and commands. What the tree leaves
// unhandled goes to a post listener, which scripts or the virtual input
// attach. The window calls them on its UI thread under the graphics lock.
#pragma once

#include <vector>

#include "base/types.h"
#include "graphics/object/zgl_object.h"
#include "graphics/window/core/window_listeners.h"
#include "runtime/object/reference.h"
#include "sprite/core/sprite.h"
#include "sprite/input/sprite_key_listener.h"
#include "sprite/input/sprite_mouse_listener.h"

namespace ZerovaGL {

class ZGLAbstractWindow;

class ZGLSpriteWindowPaintInterface : public ZGLObject,
                                      public ZGLPaintInterface,
                                      public ZGLTimerInterface {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    // Its own chain and the window interfaces it implements; a cast to one
    // of those gives that interface.
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    // Ticks closer than this are skipped; longer gaps count as this much.
    static constexpr u64 kShortestTick = 5;
    static constexpr u64 kLongestTick = 1000;

    ZGLSpriteWindowPaintInterface();

    // Clears the target with the sprite's fill colour when it asks for
    // one, then updates, paints and finishes the sprite for the context's
    // image.
    void OnPaint(ZGLAbstractWindow* window, ZGLPaintContextInterface* context) override;
    // Gives the sprite the milliseconds since the last tick that counted.
    void OnTimer(ZGLAbstractWindow* window, u64 timerId, u64) override;

    ZGLSprite* GetSprite() const { return sprite; }
    void SetSprite(ZGLSprite* value) { sprite = value; }

    // The millisecond clock the ticks read (SSystem::GetMillisecondTime
    // unless replaced, e.g. by tests); null puts it back. The last tick
    // time is read from the new clock.
    using Clock = u64 (*)();
    void SetClock(Clock value);

    // One frame of a sprite into a context: the parallax of the sprite's
    // stereo settings, then UpdateBuffer, Paint and AfterPaint with the
    // context's eye. A context that is no render context gets one image.
    static void PaintFrame(ZGLSprite* sprite, ZGLPaintContextInterface* context);

private:
    ZGLSprite* sprite = nullptr;
    Clock clock;
    u64 lastTick;
};

class ZGLSpriteWindowMouseInterface : public ZGLObject, public ZGLMouseInterface {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    // Its own chain and the window interfaces it implements; a cast to one
    // of those gives that interface.
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    // Past this many entries the identifier table starts again.
    static constexpr u32 kMaxPointers = 255;

    ZGLSpriteWindowMouseInterface() = default;

    // Positions arrive as window pixels: mapped into the sprite's
    // coordinates for the tree, handed unmapped to the post listener.
    bool OnMouseMove(ZGLAbstractWindow* window, i32 x, i32 y, u64 flags, void* extra) override;
    void OnMouseLeave(ZGLAbstractWindow* window, u64 flags, void* extra) override;
    bool OnMouseWheel(ZGLAbstractWindow* window, i32 delta, i32 x, i32 y, u64 flags,
                      void* extra) override;
    bool OnButtonDown(ZGLAbstractWindow* window, i32 x, i32 y, u64 flags, void* extra) override;
    bool OnButtonUp(ZGLAbstractWindow* window, i32 x, i32 y, u64 flags, void* extra) override;
    bool OnButtonDblClk(ZGLAbstractWindow* window, i32 x, i32 y, u64 flags, void* extra) override;

    ZGLSprite* GetSprite() const { return sprite; }
    void SetSprite(ZGLSprite* value) { sprite = value; }
    // The post listener (null detaches); under the SSystem lock.
    void AttachListener(ZGLSpriteMouseListener* listener);
    ZGLSpriteMouseListener* GetListener() const { return postListener.Get(); }

    // ---- pointer identifiers (the low 16 bits of the flags) ----
    // The index of the identifier, entered in the table when new.
    u32 FindPointerIndex(u32 id);
    // Frees the identifier's entry, or cuts the table before it when no
    // used entry follows.
    void ReleasePointer(u32 id);
    // The flags with the identifier replaced by its index.
    u64 MapPointerFlags(u64 flags) {
        return (flags & ~u64{0xFFFF}) | FindPointerIndex(static_cast<u32>(flags & 0xFFFF));
    }
    const std::vector<u32>& GetPointerTable() const { return pointerIds; }

private:
    // The window position in the sprite's coordinates.
    ZGLSprite::Point MapFromWindow(i32 x, i32 y) const;

    ZGLSprite* sprite = nullptr;
    std::vector<u32> pointerIds;
    SSystem::SSmartReference<ZGLSpriteMouseListener> postListener;
};

class ZGLSpriteWindowKeyInterface : public ZGLObject,
                                    public ZGLKeyInterface,
                                    public ZGLCharInputInterface,
                                    public ZGLCommandInterface {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    // Its own chain and the window interfaces it implements; a cast to one
    // of those gives that interface.
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    ZGLSpriteWindowKeyInterface() = default;

    bool OnKeyDown(ZGLAbstractWindow* window, u32 key, u64, u64 flags) override;
    bool OnKeyUp(ZGLAbstractWindow* window, u32 key, u64, u64 flags) override;
    void OnSetFocus(ZGLAbstractWindow* window) override;
    void OnKillFocus(ZGLAbstractWindow* window) override;
    bool OnChar(ZGLAbstractWindow* window, char16_t character) override;
    bool OnIMEStartComposition(ZGLAbstractWindow* window, ZGLIMECompositionLayout* form) override;
    void OnIMEEndComposition(ZGLAbstractWindow* window) override;
    bool OnIMEComposition(ZGLAbstractWindow* window, ZGLIMECompositionText* text) override;
    // `parameter` and `code` are the command's numbers; the application
    // commands carry priority 5.
    bool OnCommand(ZGLAbstractWindow* window, const char16_t* command, i64 parameter, i64 code, i64,
                   i64) override;

    ZGLSprite* GetSprite() const { return sprite; }
    void SetSprite(ZGLSprite* value) { sprite = value; }
    // The post listener (null detaches); under the SSystem lock.
    void AttachListener(ZGLSpriteKeyListener* listener);
    ZGLSpriteKeyListener* GetListener() const { return postListener.Get(); }

    // 5 for "ID_APP_EXIT", "ID_APP_BACK" and "ID_APP_SUSPEND", else 0.
    static i32 CommandPriority(const char16_t* command);

    // A command that climbed to the root of the tree, for the post
    // listener: its answer, false without one. A command from the window
    // that the listener has answered this way is not offered to it again.
    bool PostToListener(ZGLSprite* from, const SSystem::SString& command, i64 parameter, i64 code,
                        i32 priority, bool overwritable);

private:
    ZGLSprite* sprite = nullptr;
    SSystem::SSmartReference<ZGLSpriteKeyListener> postListener;
    // Set when PostToListener ran during the command being delivered.
    bool listenerAsked = false;
};

}  // namespace ZerovaGL
