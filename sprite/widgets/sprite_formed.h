// ZGLSpriteFormed: a page built from a skin package's "page" or "window"
// description. The skin manager gives it a background or an off-screen
// buffer and fills it with the widgets of the description's items; the page
// remembers that manager, so that item images can later be swapped by
// resource id and the page can be stored with the name of its skin.
#pragma once

#include "runtime/object/reference.h"
#include "sprite/core/sprite.h"

namespace ZerovaGL {

class ZGLSkinManager;

class ZGLSpriteFormed : public ZGLSprite {
    NBX_DECLARE_CLASS()

public:
    // The ID and priority of a window page's background sprite.
    static constexpr const char16_t* kBackgroundID = u"ID_BG";
    static constexpr i32 kBackgroundPriority = 0x7FFFFFFF;

    ZGLSpriteFormed() = default;
    ~ZGLSpriteFormed() override;

    // Copies the sprite and the skin-manager reference.
    ZGLObject* Duplicate() override;
    // After the sprite's data: the name under which the thread's saving
    // mapper knows the skin manager (an empty name without one). 1 when
    // any of it could not be written.
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    // The sprite's data and the name; with a saving mapper on the thread
    // the reference becomes the skin manager of that name (none when the
    // name is unknown or names something else). 1 when any part is short.
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;
    // Shows the image clip the text names in the page's skin on the sprite
    // the path finds; nothing without a skin or a sprite there.
    void SetSpriteImage(const SSystem::SString& path, const SSystem::SString& imageClip) override;

    ZGLSkinManager* GetSkinManager() const;
    void SetSkinManager(ZGLSkinManager* skin);

private:
    SSystem::SSmartReference<ZGLSkinManager> skinManager;
};

}  // namespace ZerovaGL
