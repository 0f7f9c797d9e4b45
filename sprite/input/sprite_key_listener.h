// The key listener of a sprite: it sees the key, character, input-method
// and command events that reach the sprite before the sprite passes them
// down its key-focus chain (see the dispatch in sprite_focus.cpp). Scripts,
// the virtual input and the window adapters derive from it. Every answer is
// true when the event is consumed.
#pragma once

#include "base/types.h"
#include "graphics/object/zgl_object.h"
#include "graphics/window/core/window_listeners.h"
#include "runtime/string/string.h"

namespace ZerovaGL {

class ZGLSprite;

class ZGLSpriteKeyListener : public ZGLObject {
    NBX_DECLARE_CLASS()

public:
    // The window's input-method records, received as the window made them.
    using StartComposition = ZGLIMECompositionLayout;
    using CompositionString = ZGLIMECompositionText;

    // The priority of the application commands "ID_APP_EXIT", "ID_APP_BACK"
    // and "ID_APP_SUSPEND"; other commands arrive with 0 unless a sprite
    // posted them with another.
    static constexpr i32 kApplicationCommandPriority = 5;

    ZGLSpriteKeyListener() = default;
    ~ZGLSpriteKeyListener() override = default;

    ZGLObject* Duplicate() override { return nullptr; }
    [[nodiscard]] int WriteObject(SSystem::SFileInterface*) override { return 0; }
    [[nodiscard]] int ReadObject(SSystem::SFileInterface*) override { return 0; }
    [[nodiscard]] int Reset() override { return 0; }

    // The virtual-key code and the key flags (bit 16 Caps Lock, bit 20
    // Shift, bit 21 Ctrl, bit 22 Alt).
    virtual bool OnKeyDown(ZGLSprite* sprite, u64 key, u64 flags);
    virtual bool OnKeyUp(ZGLSprite* sprite, u64 key, u64 flags);
    virtual bool OnChar(ZGLSprite* sprite, u32 character);
    // The record may be changed to place the composition window.
    virtual bool OnStartComposition(ZGLSprite* sprite, StartComposition* form);
    virtual bool OnEndComposition(ZGLSprite* sprite);
    virtual bool OnCompositionString(ZGLSprite* sprite, const CompositionString* text);
    virtual bool OnCommand(ZGLSprite* sprite, const SSystem::SString& command, i64 parameter,
                           i64 code, i32 priority, bool overwritable);
};

}  // namespace ZerovaGL
