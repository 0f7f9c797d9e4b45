// The registrar of the sprite and widget classes. Within each place the
// classes register in the machine's fixed order; a derived class after its
// super class's pass.
#include "script/ui/ui_classes.h"

#include "script/core/class_registrars.h"
#include "script/system/graphics/image_classes.h"
#include "script/system/media/sound_classes.h"
#include "script/ui/button_sprite_class.h"
#include "script/ui/lettering_classes.h"
#include "script/ui/message_sprite_class.h"
#include "script/ui/movie_sprite_class.h"
#include "script/ui/rectangle_sprite_class.h"
#include "script/ui/skin_manager_class.h"
#include "script/ui/sprite_action_class.h"
#include "script/ui/sprite_class.h"
#include "script/ui/sprite_key_listener_class.h"
#include "script/ui/sprite_mouse_listener_class.h"
#include "script/ui/sprite_timer_class.h"
#include "script/ui/text_sprite_class.h"
#include "script/ui/virtual_input_class.h"
#include "script/ui/window_sprite_class.h"

namespace Pellion {

namespace {

void RegisterUIClasses(PLMachineServices& machine, PLClassSlot slot, PLClass* classOfClasses) {
    switch (slot) {
        case PLClassSlot::kPass2Graphics:
            // FontStyle, LetteringContext, LetteringDecoration (the machine
            // places them between Color3D and Image).
            machine.RegisterClass(new PLFontStyleClass(classOfClasses, u"FontStyle"));
            machine.RegisterClass(new PLLetteringContextClass(classOfClasses, u"LetteringContext"));
            machine.RegisterClass(
                new PLLetteringDecorationClass(classOfClasses, u"LetteringDecoration"));
            break;
        case PLClassSlot::kPass2Sprite:
            // Sprite, SpriteTimer, SpriteMouseListener, SpriteKeyListener,
            // SpriteAction.
            machine.RegisterClass(new PLSpriteClass(classOfClasses, u"Sprite"));
            machine.RegisterClass(new PLSpriteTimerClass(classOfClasses, u"SpriteTimer"));
            machine.RegisterClass(
                new PLSpriteMouseListenerClass(classOfClasses, u"SpriteMouseListener"));
            machine.RegisterClass(
                new PLSpriteKeyListenerClass(classOfClasses, u"SpriteKeyListener"));
            machine.RegisterClass(new PLSpriteActionClass(classOfClasses, u"SpriteAction"));
            break;
        case PLClassSlot::kPass3Sprite:
            // WindowSprite, RectangleSprite, TextSprite, ButtonSprite,
            // VirtualInput (after ImageComposition).
            machine.RegisterClass(new PLWindowSpriteClass(classOfClasses, u"WindowSprite"));
            machine.RegisterClass(new PLRectangleSpriteClass(classOfClasses, u"RectangleSprite"));
            machine.RegisterClass(new PLTextSpriteClass(classOfClasses, u"TextSprite"));
            machine.RegisterClass(new PLButtonSpriteClass(classOfClasses, u"ButtonSprite"));
            machine.RegisterClass(new PLVirtualInputClass(classOfClasses, u"VirtualInput"));
            break;
        case PLClassSlot::kPass4Sprite:
            // SkinManager, MessageSprite, MovieSprite.
            machine.RegisterClass(new PLSkinManagerClass(classOfClasses, u"SkinManager"));
            machine.RegisterClass(new PLMessageSpriteClass(classOfClasses, u"MessageSprite"));
            machine.RegisterClass(new PLMovieSpriteClass(classOfClasses, u"MovieSprite"));
            break;
        default:
            break;
    }
}

}  // namespace

void InstallUIClasses() {
    // The sprite classes name the image and sound classes in their
    // prototypes.
    InstallGraphicsClasses();
    InstallMediaClasses();
    NBX_IGNORE_STATUS(AddClassRegistrar(RegisterUIClasses),
                      "the table has room for every class library");
}

}  // namespace Pellion
