// "TextSprite": a sprite that renders one text in one style, derived from
// "Sprite" (whose methods set and read the text). Its nested data class
// "TextSprite.TextStyle" groups a "FontStyle", a "LetteringContext" and a
// "LetteringDecoration" with the box alignment; ReadTextStyle and
// WriteTextStyle convert between such objects and the engine's text style
// for every class that shows text (text, button, message sprites, skins).
#pragma once

#include "script/class/class.h"
#include "sprite/text/sprite_text.h"

namespace Pellion {

class PLTextSpriteClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void Initialize(PLContext* ctx) override;
    void DeclareMembers(PLContext* ctx) override;

    // The wrapper's text sprite, or null after raising
    // "this が TextSprite ではありません".
    static ZerovaGL::ZGLSpriteText* CastThis(PLContext* ctx, PLObject* self);

    // A new "TextSprite.TextStyle" written from a sprite's style record,
    // copied under the graphics lock; null after raising
    // "TextSprite.TextStyle インスタンスの生成に失敗しました".
    static PLObject* NewTextStyle(PLContext* ctx,
                                  const ZerovaGL::ZGLSpriteText::TextStyle& spriteStyle);
    // boxAlign, font, context and decoration of the record into the
    // object; members the object lacks are skipped.
    static void WriteTextStyle(PLContext* ctx, PLObject* object,
                               const ZerovaGL::ZGLSpriteText::TextStyle& record);
    // The object's members into the record, whose values are the
    // defaults. The face is copied into `face`, and the record's
    // prohibition pointer points at the text held by `prohibition`: keep
    // that holder as long as the record is used (the engine's SetTextStyle
    // takes its own copy).
    static void ReadTextStyle(PLContext* ctx, ZerovaGL::ZGLSpriteText::TextStyle* record,
                              SSystem::SString& face, SSystem::SString& prohibition,
                              PLObject* object);

    // "TextSprite.TextStyle": box alignment, font, context, decoration.
    class TextStyleClass : public PLClass {
        PL_DECLARE_CLASS()

    public:
        using PLClass::PLClass;
        void DeclareMembers(PLContext* ctx) override;
    };
};

}  // namespace Pellion
