// "MessageSprite": the message window, derived from "Sprite". It lays out
// plain text or message markup, shows it character by character with a
// speed and a fade, places ruby and takes inline images from an attached
// skin. Its nested data class "MessageSprite.ViewActionStyle" says how
// each character comes into view.
#pragma once

#include "script/class/class.h"
#include "sprite/message/sprite_message.h"

namespace Pellion {

class PLMessageSpriteClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void Initialize(PLContext* ctx) override;
    void DeclareMembers(PLContext* ctx) override;

    // The wrapper's message sprite, or null after raising
    // "this が MessageSprite ではありません".
    static ZerovaGL::ZGLSpriteMessage* CastThis(PLContext* ctx, PLObject* self);

    // The record into the object: the two times as integers, vMove and
    // vZoom (when present) as numbers, then zRotation; members the object
    // lacks are skipped without an exception.
    static void WriteViewActionStyle(PLContext* ctx, PLObject* object,
                                     const ZerovaGL::ZGLSpriteMessage::ViewActionStyle& record);
    // The object's members into the record, whose values are the defaults.
    static void ReadViewActionStyle(PLContext* ctx,
                                    ZerovaGL::ZGLSpriteMessage::ViewActionStyle* record,
                                    PLObject* object);

    // "MessageSprite.ViewActionStyle": msecPerChar, msecFade, vMove, vZoom,
    // zRotation.
    class ViewActionStyleClass : public PLClass {
        PL_DECLARE_CLASS()

    public:
        using PLClass::PLClass;
        void DeclareMembers(PLContext* ctx) override;
    };
};

}  // namespace Pellion
