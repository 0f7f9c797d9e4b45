// The sprite library's classes, registered by name.
#include "sprite/sprite_registration.h"

#include "graphics/object/object_registration.h"
#include "sprite/action/sprite_action.h"
#include "sprite/drawer/sprite_drawer.h"
#include "sprite/filter/sprite_filter.h"
#include "sprite/filter/sprite_filter_mesh_warp.h"
#include "sprite/filter/sprite_filter_shading_off.h"
#include "sprite/highlight/sprite_highlight.h"
#include "sprite/imager/sprite_imager.h"
#include "sprite/input/sprite_key_listener.h"
#include "sprite/input/sprite_mouse_listener.h"
#include "sprite/message/sprite_message.h"
#include "sprite/movie/sprite_movie.h"
#include "sprite/scroller/mouse_scroller.h"
#include "sprite/skin/skin_manager.h"
#include "sprite/text/sprite_text.h"
#include "sprite/virtual_input/virtual_input.h"
#include "sprite/widgets/edit/sprite_edit.h"
#include "sprite/widgets/edit/sprite_edit_column.h"
#include "sprite/widgets/sprite_button.h"
#include "sprite/widgets/sprite_formed.h"
#include "sprite/widgets/sprite_frame.h"
#include "sprite/widgets/sprite_progress_bar.h"
#include "sprite/widgets/sprite_scroll_bar.h"
#include "sprite/widgets/sprite_smart_text_view.h"
#include "sprite/window/sprite_window_adapters.h"
#include "sprite/window/window_sprite.h"

namespace ZerovaGL {

namespace {

// The scroller has two object bases; the record's object is its first.
SSystem::SObject* NewMouseScroller() {
    // The cast picks one path to SObject: with two object bases, a plain conversion would be
    // ambiguous. The pointer handed out is the listener part's SObject, so code that wants the
    // scroller itself has to cast back down from it.
    return static_cast<ZGLSpriteMouseListener*>(new ZGLSpriteMouseScroller);
}

// The smart text view and the edit column are sprites first and
// listeners second.
SSystem::SObject* NewSmartTextView() {
    // The same choice of path as for the scroller, but through the sprite part. The return type is
    // SObject, so the caller sees nothing of the listener part until it casts for it.
    return static_cast<ZGLSprite*>(new ZGLSpriteSmartTextView);
}

// Kept apart from the zglNewObject template because the conversion to SObject has to name a base.
// The edit column test creates the class by name and then reaches both the sprite and the listener
// part from this pointer with DynamicCast.
SSystem::SObject* NewEditColumn() {
    // Changing this to the listener base would still compile if that base is an SObject, but would
    // change which part the factory hands out.
    return static_cast<ZGLSprite*>(new ZGLSpriteEditColumn);
}

// Each row pairs a class name with the function that makes a default-constructed object. The name
// is what CreateObjectByName is asked for, so it carries the full scope, and a nested class
// includes its outer class, as in "ZerovaGL::ZGLSprite::Action". Renaming a row breaks every
// caller that uses the old string. Classes with a single path to SObject use zglNewObject; the
// mouse scroller, the smart text view and the edit column need the functions above.
constexpr ZGLObjectClassRecord kSpriteClasses[] = {
    {"ZerovaGL::ZGLResourceManager", zglNewObject<ZGLResourceManager>},
    {"ZerovaGL::ZGLSkinManager", zglNewObject<ZGLSkinManager>},
    {"ZerovaGL::ZGLSprite", zglNewObject<ZGLSprite>},
    {"ZerovaGL::ZGLSprite::Action", zglNewObject<ZGLSprite::Action>},
    {"ZerovaGL::ZGLSprite::Buffer", zglNewObject<ZGLSprite::Buffer>},
    {"ZerovaGL::ZGLSprite::Imager", zglNewObject<ZGLSprite::Imager>},
    {"ZerovaGL::ZGLSpriteAction", zglNewObject<ZGLSpriteAction>},
    {"ZerovaGL::ZGLSpriteAnimator", zglNewObject<ZGLSpriteAnimator>},
    {"ZerovaGL::ZGLSpriteButton", zglNewObject<ZGLSpriteButton>},
    {"ZerovaGL::ZGLSpriteDrawer", zglNewObject<ZGLSpriteDrawer>},
    {"ZerovaGL::ZGLSpriteEdit", zglNewObject<ZGLSpriteEdit>},
    {"ZerovaGL::ZGLSpriteEditColumn", NewEditColumn},
    {"ZerovaGL::ZGLSpriteFilter", zglNewObject<ZGLSpriteFilter>},
    {"ZerovaGL::ZGLSpriteFilterBlendAlpha", zglNewObject<ZGLSpriteFilterBlendAlpha>},
    {"ZerovaGL::ZGLSpriteFilterMeshWarp", zglNewObject<ZGLSpriteFilterMeshWarp>},
    {"ZerovaGL::ZGLSpriteFilterMeshWarp::Effector",
     zglNewObject<ZGLSpriteFilterMeshWarp::Effector>},
    {"ZerovaGL::ZGLSpriteFilterShadingOff", zglNewObject<ZGLSpriteFilterShadingOff>},
    {"ZerovaGL::ZGLSpriteFilterTone", zglNewObject<ZGLSpriteFilterTone>},
    {"ZerovaGL::ZGLSpriteFilterTransparencyDrawer",
     zglNewObject<ZGLSpriteFilterTransparencyDrawer>},
    {"ZerovaGL::ZGLSpriteFormed", zglNewObject<ZGLSpriteFormed>},
    {"ZerovaGL::ZGLSpriteFrame", zglNewObject<ZGLSpriteFrame>},
    {"ZerovaGL::ZGLSpriteKeyListener", zglNewObject<ZGLSpriteKeyListener>},
    {"ZerovaGL::ZGLSpriteMeshHighlight", zglNewObject<ZGLSpriteMeshHighlight>},
    {"ZerovaGL::ZGLSpriteMessage", zglNewObject<ZGLSpriteMessage>},
    {"ZerovaGL::ZGLSpriteMouseListener", zglNewObject<ZGLSpriteMouseListener>},
    {"ZerovaGL::ZGLSpriteMouseScroller", NewMouseScroller},
    {"ZerovaGL::ZGLSpriteMouseScrollerListener", zglNewObject<ZGLSpriteMouseScrollerListener>},
    {"ZerovaGL::ZGLSpriteMouseStateListener", zglNewObject<ZGLSpriteMouseStateListener>},
    {"ZerovaGL::ZGLSpriteMovie", zglNewObject<ZGLSpriteMovie>},
    {"ZerovaGL::ZGLSpriteProgressBar", zglNewObject<ZGLSpriteProgressBar>},
    {"ZerovaGL::ZGLSpriteRectangle", zglNewObject<ZGLSpriteRectangle>},
    {"ZerovaGL::ZGLSpriteRectangle::ZGLRectDrawer",
     zglNewObject<ZGLSpriteRectangle::ZGLRectDrawer>},
    {"ZerovaGL::ZGLSpriteScrollBar", zglNewObject<ZGLSpriteScrollBar>},
    {"ZerovaGL::ZGLSpriteSmartTextView", NewSmartTextView},
    {"ZerovaGL::ZGLSpriteText", zglNewObject<ZGLSpriteText>},
    {"ZerovaGL::ZGLSpriteTimer", zglNewObject<ZGLSpriteTimer>},
    {"ZerovaGL::ZGLSpriteWaveHighlight", zglNewObject<ZGLSpriteWaveHighlight>},
    {"ZerovaGL::ZGLSpriteWindowKeyInterface", zglNewObject<ZGLSpriteWindowKeyInterface>},
    {"ZerovaGL::ZGLSpriteWindowMouseInterface", zglNewObject<ZGLSpriteWindowMouseInterface>},
    {"ZerovaGL::ZGLSpriteWindowPaintInterface", zglNewObject<ZGLSpriteWindowPaintInterface>},
    {"ZerovaGL::ZGLSpriteWaveHighlight::Effector", zglNewObject<ZGLSpriteWaveHighlight::Effector>},
    {"ZerovaGL::ZGLSpriteWaveHighlight::WaveEffector",
     zglNewObject<ZGLSpriteWaveHighlight::WaveEffector>},
    {"ZerovaGL::ZGLVirtualInput", zglNewObject<ZGLVirtualInput>},
    {"ZerovaGL::ZGLVirtualInput::PollingTimer", zglNewObject<ZGLVirtualInput::PollingTimer>},
};

}  // namespace

// Registers the fixed table first and then, where a factory for it exists, the window sprite. The
// two steps are independent: a failure in the first does not skip the second, but it still shows
// in the result. The test fixtures call this before each test, so repeated calls must go on
// returning success.
NBXError zglRegisterSpriteClasses() {
    // The row count is taken from the array itself, so a new row needs no second change. The
    // outcome is kept instead of returned at once, because the window sprite is still to come.
    NBXError result =
        zglRegisterObjectClasses(kSpriteClasses, sizeof kSpriteClasses / sizeof kSpriteClasses[0]);
    // The window sprite exists where engine windows do.
    if (ZGLObjectFactory windowSprite = zglWindowSpriteFactory()) {
        // This record cannot stand in the constexpr table, since its factory is only known at run
        // time. It is passed as a table of one row. A null factory skips the block and does not
        // count as a failure.
        const ZGLObjectClassRecord record = {"ZerovaGL::ZGLWindowSprite", windowSprite};
        // Only a failure is written to the result. Assigning the outcome directly would let a
        // success here hide an earlier failure of the table.
        if (zglRegisterObjectClasses(&record, 1) != NBX_SUCCESS)
            result = NBX_FAILURE;
    }
    // Success means that the table and, where there is one, the window sprite's record were both
    // registered.
    return result;
}

}  // namespace ZerovaGL
