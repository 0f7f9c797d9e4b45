// ZGLWindowSprite: a sprite that is at the same time an engine window. When
// its window is created it installs the adapters on itself: the tree under
// it is painted into the window every frame, gets the window's time, and
// receives the window's pointer, key, character, input-method and command
// events. A direct sprite, drawn over the tree and offered pointer events
// first in window pixels, carries things that stay put on the window.
//
// The object has two SObject parts: the sprite first, the window second.
// Its class queries answer for both chains (a cast to a window class gives
// the window part); references to the window sprite attach to its sprite
// part. Engine windows exist on Windows only: elsewhere no window sprite is
// made and FindWindowSprite finds none.
#pragma once

#include <memory>

#include "base/types.h"
#include "graphics/window/core/generic_window.h"
#include "graphics/window/core/window_listeners.h"
#include "sprite/core/sprite.h"
#include "sprite/window/sprite_window_adapters.h"

namespace ZerovaGL {

class ZGLWindowSprite : public ZGLSprite, public ZGLWindow {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    // Its own record, the sprite's chain and the window's chain.
    bool IsKindOf(const NBXClassInfo* record) const override;
    // The sprite part for its own record and the sprite chain, the window
    // part for the window's.
    void* DynamicCast(const NBXClassInfo* record) override;

    // Both parts share the engine heap.
    using ZGLSprite::operator new;
    using ZGLSprite::operator delete;

    // The sprite drawn over the tree, hit first; its invalidations and
    // commands reach the window sprite's window and post listener.
    class DirectSprite : public ZGLSprite {
        NBX_DECLARE_CLASS()

    public:
        explicit DirectSprite(ZGLWindowSprite* owner = nullptr) : owner(owner) {}
        void Invalidate(const ZGLRect* rect) override;
        bool PostCommand(const SSystem::SString& command, i64 parameter, i64 code, i32 priority,
                         bool overwritable) override;

    private:
        ZGLWindowSprite* owner;
    };

    // Over a new standard view producer.
    ZGLWindowSprite();
    // Takes the adapters off the window before the window closes.
    ~ZGLWindowSprite() override;

    // ---- sprite operations ----
    using ZGLGenericWindow::OnTimer;
    // The direct sprite's time first, then the tree's.
    void OnTimer(u32 elapsed) override;
    // The sprite's invalidation, then a repaint of the window.
    void Invalidate(const ZGLRect* rect) override;
    bool GetFillBackColor(u32* argb) override;
    // Stores the colour and whether frames are cleared with it; 0.
    int SetFillBackColor(u32 argb, bool fill) override;
    // With a window: the system capture, 0; without one 1.
    int SetMouseCapture() override;
    int ReleaseMouseCapture() override;
    int SetKeyFocus() override;
    // A command that climbed to the root: the post key listener's, else
    // down the focus chain.
    bool PostCommand(const SSystem::SString& command, i64 parameter, i64 code, i32 priority,
                     bool overwritable) override;

    // ---- window operations: on success the adapters are installed ----
    [[nodiscard]] NBXError CreateDisplay(const char16_t* caption, i32 mode, i32 width, i32 height,
                                         i32 bitsPerPixel, i32 frequency) override;
    [[nodiscard]] NBXError CreateWindow(const char16_t* caption, i32 width, i32 height, u64 flags,
                                        ZGLAbstractWindow* parent) override;

    DirectSprite* GetDirectSprite() const { return directSprite.get(); }
    ZGLSpriteWindowPaintInterface& GetPaintAdapter() { return paintAdapter; }
    ZGLSpriteWindowMouseInterface& GetMouseAdapter() { return mouseAdapter; }
    ZGLSpriteWindowKeyInterface& GetKeyAdapter() { return keyAdapter; }
    // The window's own interfaces for the direct sprite.
    ZGLPaintInterface* GetDirectPaintAdapter();
    ZGLMouseInterface* GetDirectMouseAdapter();

    // A mouse move at the window's pointer position, so that hover states
    // follow content that moved under a pointer that did not.
    void RefreshMousePosition();

    // The first of the sprite and its ancestors that is a window sprite, or
    // null; `point`, when given, is carried along into its coordinates.
    static ZGLWindowSprite* FindWindowSprite(ZGLSprite* sprite, ZGLSprite::Point* point);

private:
    class DirectInterfaces;

    void InstallInterfaces();

    ZGLSpriteWindowPaintInterface paintAdapter;
    ZGLSpriteWindowMouseInterface mouseAdapter;
    ZGLSpriteWindowKeyInterface keyAdapter;
    std::unique_ptr<DirectInterfaces> direct;
    std::unique_ptr<DirectSprite> directSprite;
    bool fillBack = true;
    u32 argbFillBack = 0;
};

// The factory of the window sprite for creation by name; null where the
// system has no engine windows.
ZGLObjectFactory zglWindowSpriteFactory();

}  // namespace ZerovaGL
