// The mouse listeners of a sprite. A sprite offers every pointer event to
// its mouse listener before it handles the event itself (see the dispatch
// in sprite_mouse_dispatch.cpp): the listener's On... operations first, and the
// After... operations only when neither the listener, the sprite nor the
// child under the pointer consumed a button event. Scripts, buttons, scroll
// bars, the mouse scroller, the virtual input and the window adapters derive
// from these classes. Every answer is true when the event is consumed.
//
// Arguments: the sprite the event reached, the position in that sprite's
// coordinates, the pointer flags and the extra word the sprite passes along.
// The flags hold the pointer index in bits 0-15, the button in bits 16-23
// (0 left, 1 right, 2 middle), touch input in bit 24, and in bit 28 the
// note that the dispatch calls no listener.
#pragma once

#include <memory>
#include <vector>

#include "base/types.h"
#include "graphics/object/zgl_object.h"
#include "sprite/core/sprite.h"

namespace ZerovaGL {

// Pieces of the pointer flags word.
inline constexpr u64 kSpritePointerIndexMask = 0xFFFF;
inline constexpr u64 kSpriteNoListeners = 0x10000000;
inline constexpr u64 kSpriteTouchInput = 0x1000000;
inline constexpr u32 kSpriteButtonLeft = 0;
inline constexpr u32 kSpriteButtonRight = 1;
inline constexpr u32 kSpriteButtonMiddle = 2;

// The button number of bits 16-23.
constexpr u32 zglSpriteButtonOf(u64 flags) {
    return static_cast<u32>((flags >> 16) & 0xFF);
}
// The pointer index of bits 0-15.
constexpr u32 zglSpritePointerOf(u64 flags) {
    return static_cast<u32>(flags & kSpritePointerIndexMask);
}

class ZGLSpriteMouseListener : public ZGLObject {
    NBX_DECLARE_CLASS()

public:
    ZGLSpriteMouseListener() = default;
    ~ZGLSpriteMouseListener() override = default;

    // A listener holds no state that a copy or a stream would carry.
    ZGLObject* Duplicate() override { return nullptr; }
    [[nodiscard]] int WriteObject(SSystem::SFileInterface*) override { return 0; }
    [[nodiscard]] int ReadObject(SSystem::SFileInterface*) override { return 0; }
    [[nodiscard]] int Reset() override { return 0; }

    virtual bool OnMouseMove(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
    virtual void OnMouseLeave(ZGLSprite* sprite, u64 flags, u64 extra);
    virtual bool OnMouseWheel(ZGLSprite* sprite, i32 delta, double x, double y, u64 flags,
                              u64 extra);
    // Split by the button of the flags into the per-button operations; any
    // other button is not consumed.
    virtual bool OnButtonDown(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
    virtual bool OnButtonUp(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
    virtual bool OnButtonDblClk(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
    virtual bool OnLButtonDown(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
    virtual bool OnLButtonUp(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
    virtual bool OnLButtonDblClk(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
    virtual bool OnRButtonDown(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
    virtual bool OnRButtonUp(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
    virtual bool OnRButtonDblClk(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
    virtual bool OnMButtonDown(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
    virtual bool OnMButtonUp(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
    virtual bool OnMButtonDblClk(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
    // Called when nothing else consumed the button event; split by button.
    virtual bool AfterButtonDown(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
    virtual bool AfterButtonUp(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
    virtual bool AfterButtonDblClk(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
    virtual bool AfterLButtonDown(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
    virtual bool AfterLButtonUp(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
    virtual bool AfterLButtonDblClk(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
    virtual bool AfterRButtonDown(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
    virtual bool AfterRButtonUp(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
    virtual bool AfterRButtonDblClk(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
    virtual bool AfterMButtonDown(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
    virtual bool AfterMButtonUp(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
    virtual bool AfterMButtonDblClk(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra);
};

// Keeps the position and pressed buttons of every pointer over the sprite,
// in the order the pointers first appeared, until each one leaves.
class ZGLSpriteMouseStateListener : public ZGLSpriteMouseListener {
    NBX_DECLARE_CLASS()

public:
    struct PointerState {
        double x;
        double y;
        u32 id;  // the pointer index, bits 0-15 of the flags
        u8 leftDown;
        u8 rightDown;
        u8 middleDown;
    };

    ZGLSpriteMouseStateListener() = default;
    ~ZGLSpriteMouseStateListener() override = default;

    bool OnMouseMove(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra) override;
    void OnMouseLeave(ZGLSprite* sprite, u64 flags, u64 extra) override;
    bool OnButtonDown(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra) override;
    bool OnButtonUp(ZGLSprite* sprite, double x, double y, u64 flags, u64 extra) override;

    // The state of the pointer with its position set to (x, y), appended
    // with no button down when the pointer is new. Null only when memory
    // runs out.
    PointerState* FindOrAddPointer(double x, double y, u32 id);
    // Appends the position of every state with the left button down to
    // `out`, in state order; the new length of `out`.
    u32 EnumerateLButtonDownPoints(std::vector<ZGLSprite::Point>* out) const;

    // ---- queries ----
    u32 GetPointerCount() const { return static_cast<u32>(states.size()); }
    // The index of the state of a pointer, or -1.
    i32 FindPointerIndex(u32 id) const;
    // False for an index out of range (the point is then left alone).
    bool GetPointerPosition(u32 index, double* x, double* y) const;
    bool IsLButtonDown(u32 index) const;
    bool IsRButtonDown(u32 index) const;
    bool IsMButtonDown(u32 index) const;
    // The state at index, or null.
    const PointerState* GetPointerState(u32 index) const;

private:
    // Sets or clears the flag of the button; other buttons change nothing.
    void SetButton(PointerState* state, u32 button, u8 down);

    std::vector<std::unique_ptr<PointerState>> states;
};

}  // namespace ZerovaGL
