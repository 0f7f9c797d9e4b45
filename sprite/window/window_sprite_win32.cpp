// The window sprite on Windows: its window part, the adapters it installs,
// and the direct sprite with its interfaces.
#include "graphics/window/core/window_win32.h"
#include "render3d/window/standard_window_producer.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/window/window_sprite.h"

// Joins a sprite tree and an engine window in one object. Creating the window installs the
// interfaces: the paint, mouse and key adapters carry window calls into the tree, while
// DirectInterfaces carries paint and pointer calls to the separate direct sprite. In the other
// direction, invalidations of either sprite post a window update, and commands reaching the top go
// to the key adapter's post listener when there is one. The destructor takes the interfaces off
// before the parts they point to are destroyed.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLWindowSprite::DirectSprite, ZerovaGL::ZGLSprite);
const NBXClassInfo ZerovaGL::ZGLWindowSprite::classInfo = {
    "ZerovaGL::ZGLWindowSprite", &ZerovaGL::ZGLSprite::classInfo, &ZerovaGL::ZGLWindow::classInfo};

namespace ZerovaGL {

// The window sprite's own paint and mouse interfaces: they serve the direct
// sprite, in window pixels, without a cursor or a post listener.
class ZGLWindowSprite::DirectInterfaces : public ZGLPaintInterface, public ZGLMouseInterface {
public:
    explicit DirectInterfaces(ZGLWindowSprite* owner) : owner(owner) {}

    void OnPaint(ZGLAbstractWindow*, ZGLPaintContextInterface* context) override {
        if (owner->directSprite && context)
            ZGLSpriteWindowPaintInterface::PaintFrame(owner->directSprite.get(), context);
    }
    bool OnMouseMove(ZGLAbstractWindow*, i32 x, i32 y, u64 flags, void* extra) override {
        // Without a direct sprite the answer is false and the flags are never mapped, so the event
        // enters no identifier in the shared table.
        return Sprite() && Sprite()->OnMouseMove(x, y, Mapped(flags), Word(extra));
    }
    void OnMouseLeave(ZGLAbstractWindow*, u64 flags, void* extra) override {
        if (Sprite())
            static_cast<void>(Sprite()->OnMouseLeave(Mapped(flags), Word(extra)));
    }
    bool OnMouseWheel(ZGLAbstractWindow*, i32 delta, i32 x, i32 y, u64 flags,
                      void* extra) override {
        return Sprite() && Sprite()->OnMouseWheel(delta, x, y, Mapped(flags), Word(extra));
    }
    bool OnButtonDown(ZGLAbstractWindow*, i32 x, i32 y, u64 flags, void* extra) override {
        return Sprite() && Sprite()->OnButtonDown(x, y, Mapped(flags), Word(extra));
    }
    bool OnButtonUp(ZGLAbstractWindow*, i32 x, i32 y, u64 flags, void* extra) override {
        return Sprite() && Sprite()->OnButtonUp(x, y, Mapped(flags), Word(extra));
    }
    bool OnButtonDblClk(ZGLAbstractWindow*, i32 x, i32 y, u64 flags, void* extra) override {
        return Sprite() && Sprite()->OnButtonDblClk(x, y, Mapped(flags), Word(extra));
    }

private:
    // Read from the owner at each call, because the destructor resets the direct sprite while this
    // object still exists.
    ZGLSprite* Sprite() const { return owner->directSprite.get(); }
    // The identifiers share the table of the window sprite's mouse adapter.
    u64 Mapped(u64 flags) { return owner->mouseAdapter.MapPointerFlags(flags); }
    // Going through uintptr_t widens a 32-bit pointer with zeros instead of its sign.
    static u64 Word(void* extra) { return static_cast<u64>(reinterpret_cast<uintptr_t>(extra)); }

    ZGLWindowSprite* owner;
};

// ---- class records ----

bool ZGLWindowSprite::IsKindOf(const NBXClassInfo* record) const {
    // The last two records are answered here because the class does not derive from those
    // interfaces; its DirectInterfaces member does. That member can be null, so a caller must
    // still test the pointer DynamicCast gives.
    return record == &classInfo || ZGLSprite::IsKindOf(record) || ZGLWindow::IsKindOf(record) ||
           record == &ZGLPaintInterface::classInfo || record == &ZGLMouseInterface::classInfo;
}

void* ZGLWindowSprite::DynamicCast(const NBXClassInfo* record) {
    // A void pointer carries no type, so the caller must cast the result back to the part chosen
    // here. The sprite chain is asked first: a record common to both chains gives the sprite part.
    if (record == &classInfo || ZGLSprite::IsKindOf(record))
        return static_cast<ZGLSprite*>(this);
    // Its own direct interfaces.
    if (record == &ZGLPaintInterface::classInfo)
        return direct ? static_cast<ZGLPaintInterface*>(direct.get()) : nullptr;
    if (record == &ZGLMouseInterface::classInfo)
        return direct ? static_cast<ZGLMouseInterface*>(direct.get()) : nullptr;
    return ZGLWindow::DynamicCast(record);
}

// ---- the direct sprite ----

void ZGLWindowSprite::DirectSprite::Invalidate(const ZGLRect* rect) {
    ZGLSprite::Invalidate(rect);
    // The owner is null for a direct sprite made without one. The rectangle stays with the sprite;
    // the window gets a plain update request.
    if (owner && owner->IsCreated())
        NBX_IGNORE_STATUS(owner->ZGLWindow::PostUpdate(nullptr), "a closed window has no frame");
}

bool ZGLWindowSprite::DirectSprite::PostCommand(const SSystem::SString& command, i64 parameter,
                                                i64 code, i32 priority, bool overwritable) {
    // The direct sprite itself is passed as the origin, so the listener can tell its commands from
    // those of the tree.
    if (owner && owner->keyAdapter.GetListener())
        return owner->keyAdapter.PostToListener(this, command, parameter, code, priority,
                                                overwritable);
    return ZGLSprite::PostCommand(command, parameter, code, priority, overwritable);
}

// ---- life ----

ZGLWindowSprite::ZGLWindowSprite()
    : ZGLSprite(),
      ZGLWindow(new ZGLQuarnVKS3WindowProducer),
      direct(new (std::nothrow) DirectInterfaces(this)),
      directSprite(new DirectSprite(this)) {
    paintAdapter.SetSprite(this);
    mouseAdapter.SetSprite(this);
    keyAdapter.SetSprite(this);
}

// Members are destroyed before the window base, which would otherwise still hold pointers to dead
// adapters while it closes. Each interface set in InstallInterfaces needs its counterpart here.
ZGLWindowSprite::~ZGLWindowSprite() {
    // The window calls its interfaces under the graphics lock: once they
    // are off, no call into the parts going below is under way.
    SetPaintInterface(nullptr);
    SetDirectPaintInterface(nullptr);
    SetTimerInterface(nullptr);
    SetMouseInterface(nullptr);
    SetDirectMouseInterface(nullptr);
    SetKeyInterface(nullptr);
    SetCharInputInterface(nullptr);
    SetCommandInterface(nullptr);
    {
        // The block ends the sprite lock before the listeners are detached, which takes the
        // SSystem lock.
        SpriteLock lock;
        directSprite.reset();
    }
    keyAdapter.AttachListener(nullptr);
    mouseAdapter.AttachListener(nullptr);
}

// One adapter fills several slots: paint and timer share one, and so do keys, characters and
// commands. The adapters live as long as the object, so each creation hands over the same
// addresses.
void ZGLWindowSprite::InstallInterfaces() {
    SetPaintInterface(&paintAdapter);
    SetDirectPaintInterface(direct.get());
    SetTimerInterface(&paintAdapter);
    SetMouseInterface(&mouseAdapter);
    SetDirectMouseInterface(direct.get());
    SetKeyInterface(&keyAdapter);
    SetCharInputInterface(&keyAdapter);
    SetCommandInterface(&keyAdapter);
}

NBXError ZGLWindowSprite::CreateDisplay(const char16_t* caption, i32 displayMode, i32 width,
                                        i32 height, i32 bits, i32 rate) {
    const NBXError result =
        ZGLWindow::CreateDisplay(caption, displayMode, width, height, bits, rate);
    if (result == NBX_SUCCESS)
        InstallInterfaces();
    return result;
}

NBXError ZGLWindowSprite::CreateWindow(const char16_t* text, i32 width, i32 height, u64 flags,
                                       ZGLAbstractWindow* owner) {
    const NBXError result = ZGLWindow::CreateWindow(text, width, height, flags, owner);
    if (result == NBX_SUCCESS)
        InstallInterfaces();
    return result;
}

// ---- sprite operations ----

void ZGLWindowSprite::OnTimer(u32 elapsed) {
    // The direct sprite is held apart from the tree, so the tree's own timer pass is not relied on
    // to reach it.
    if (directSprite)
        directSprite->OnTimer(elapsed);
    ZGLSprite::OnTimer(elapsed);
}

void ZGLWindowSprite::Invalidate(const ZGLRect* rect) {
    ZGLSprite::Invalidate(rect);
    if (IsCreated())
        NBX_IGNORE_STATUS(ZGLWindow::PostUpdate(nullptr), "a closed window has no frame");
}

bool ZGLWindowSprite::GetFillBackColor(u32* argb) {
    if (argb)
        *argb = argbFillBack;
    return fillBack;
}

int ZGLWindowSprite::SetFillBackColor(u32 argb, bool fill) {
    {
        // Colour and flag change under one lock, so a reader holding it sees a matching pair. It
        // is released before the repaint is requested.
        SpriteLock lock;
        argbFillBack = argb;
        fillBack = fill;
    }
    Invalidate(nullptr);
    return 0;
}

int ZGLWindowSprite::SetMouseCapture() {
    // The sprite part takes the capture even when there is no window; the 1 returned then concerns
    // the system capture only.
    static_cast<void>(ZGLSprite::SetMouseCapture());
    if (!IsCreated())
        return 1;
    NBX_IGNORE_STATUS(CaptureMouse(0), "the window exists");
    return 0;
}

int ZGLWindowSprite::ReleaseMouseCapture() {
    static_cast<void>(ZGLSprite::ReleaseMouseCapture());
    // The system capture belongs to the whole window, so giving it up also ends any capture the
    // direct sprite holds.
    if (directSprite)
        static_cast<void>(directSprite->ReleaseMouseCapture());
    if (!IsCreated())
        return 1;
    NBX_IGNORE_STATUS(ReleaseMouse(0), "the window exists");
    return 0;
}

int ZGLWindowSprite::SetKeyFocus() {
    const int result = ZGLSprite::SetKeyFocus();
    // The result is the sprite part's alone. The system call takes effect only on the thread that
    // owns the window, and it sends the focus message before it returns.
    HWND window = static_cast<HWND>(GetWindowHandle());
    if (window && IsWindow(window))
        ::SetFocus(window);
    return result;
}

bool ZGLWindowSprite::PostCommand(const SSystem::SString& command, i64 parameter, i64 code,
                                  i32 commandPriority, bool overwritable) {
    // With a listener attached its answer is final: false does not lead on to the focus chain.
    if (keyAdapter.GetListener())
        return keyAdapter.PostToListener(this, command, parameter, code, commandPriority,
                                         overwritable);
    return ZGLSprite::PostCommand(command, parameter, code, commandPriority, overwritable);
}

// Still owned by the window sprite; null when the allocation in the constructor failed.
ZGLPaintInterface* ZGLWindowSprite::GetDirectPaintAdapter() {
    return direct.get();
}

ZGLMouseInterface* ZGLWindowSprite::GetDirectMouseAdapter() {
    return direct.get();
}

void ZGLWindowSprite::RefreshMousePosition() {
    SpriteLock lock;
    // Qualified because inside this class Point means the sprite's own type, which holds doubles.
    ZerovaGL::Point cursor;
    if (GetCursorPosition(&cursor, 0) != NBX_SUCCESS)
        return;
    ZGLSprite::Point at = {static_cast<double>(cursor.x), static_cast<double>(cursor.y)};
    static_cast<void>(MapPointFromParent(&at));
    // Goes straight to the sprite part, past the mouse adapter: the post listener hears nothing
    // and the table gains no entry. Flags of 0 therefore stand for pointer index 0.
    static_cast<void>(ZGLSprite::OnMouseMove(at.x, at.y, 0, 0));
}

ZGLWindowSprite* ZGLWindowSprite::FindWindowSprite(ZGLSprite* sprite, ZGLSprite::Point* point) {
    SpriteLock lock;
    for (ZGLSprite* node = sprite; node;) {
        // The cast gives the sprite part as a void pointer, so it must pass through ZGLSprite
        // before the step down to the full class.
        if (void* found = node->DynamicCast(&classInfo))
            return static_cast<ZGLWindowSprite*>(static_cast<ZGLSprite*>(found));
        ZGLSprite* owner = node->GetParent();
        // Mapped before each step up. For a button in a panel in a window sprite, the button and
        // the panel each map once, leaving the point in the window sprite's own coordinates. If
        // none is found, the point ends in those of the topmost sprite.
        if (owner && point)
            static_cast<void>(node->MapPointToParent(point));
        node = owner;
    }
    return nullptr;
}

// The cast picks one of the two SObject parts; a direct conversion would be ambiguous.
ZGLObjectFactory zglWindowSpriteFactory() {
    // Made by name, the object is given as its sprite part.
    return []() -> SSystem::SObject* { return static_cast<ZGLSprite*>(new ZGLWindowSprite); };
}

}  // namespace ZerovaGL
