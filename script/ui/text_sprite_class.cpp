// TextSprite and its TextStyle record, and the conversions between the
// record and the engine's text style.
#include "script/ui/text_sprite_class.h"

#include "runtime/parse/parser_error.h"
#include "script/builtins/array.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/core/generic_object.h"
#include "script/ui/lettering_classes.h"
#include "script/ui/record_members.h"
#include "sprite/core/sprite_lock.h"

// Gives scripts the TextSprite class and its TextStyle record, backed by the engine's
// ZGLSpriteText. getTextStyle builds a new script record and fills it through WriteTextStyle;
// setTextStyle reads a script record into an engine one through ReadTextStyle and hands that to
// the sprite. Both conversions pass the font, context and decoration parts on to the lettering
// classes. An engine record refers to text held elsewhere, so the strings behind it must stay
// alive while it is in use.
PL_IMPLEMENT_CLASS(PLTextSpriteClass, PLClass);
PL_IMPLEMENT_CLASS(PLTextSpriteClass::TextStyleClass, PLClass);

namespace Pellion {

using ZerovaGL::ZGLSpriteText;

namespace {

PLObject* TextSpriteInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self, u"TextSprite.<init> の this が TextSprite ではありません");
    // A self that is not a TextSprite gives a null wrapper, and then no engine sprite is created.
    if (wrapper)
        wrapper->AttachNative(new ZGLSpriteText);
    return nullptr;
}

PLObject* TextSpriteGetTextStyle(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSpriteText* sprite = PLTextSpriteClass::CastThis(ctx, self);
    return sprite ? PLTextSpriteClass::NewTextStyle(ctx, sprite->GetTextStyle()) : nullptr;
}

PLObject* TextSpriteSetTextStyle(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                 u32 count) {
    ZGLSpriteText* sprite = PLTextSpriteClass::CastThis(ctx, self);
    PLObject* style = NativeArgument(args, count, 0);
    // With no style, or a null one, the sprite keeps its present style and no error is raised
    // here.
    if (!sprite || !style || IsNullPointerValue(style))
        return nullptr;
    // Starts as a new record and not as the sprite's present style. A script style without a font
    // object therefore sets the initial font and does not keep the current one.
    ZGLSpriteText::TextStyle record;
    // Storage for the texts read from the script. It has to outlast the SetTextStyle call below,
    // since the record does not own them.
    SSystem::SString face, prohibition;
    PLTextSpriteClass::ReadTextStyle(ctx, &record, face, prohibition, style);
    // The sprite keeps copies of both texts.
    sprite->SetTextStyle(record);
    return nullptr;
}

}  // namespace

ZGLSpriteText* PLTextSpriteClass::CastThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<ZGLSpriteText>(ctx, self, u"this が TextSprite ではありません");
}

PLObject* PLTextSpriteClass::NewTextStyle(PLContext* ctx,
                                          const ZGLSpriteText::TextStyle& spriteStyle) {
    PLObject* style = nullptr;
    if (PLClass* styleClass = ctx->FindClass(u"TextSprite.TextStyle")) {
        // The constructor is given an empty argument list, which is released as soon as the object
        // has been made.
        PLArray* noArguments = ctx->NewArray(kUnboundedArrayLimit, nullptr);
        style = styleClass->Construct(ctx, noArguments);
        ctx->ReleaseObject(noArguments);
    }
    // Reached both when the class is not found and when its construction fails.
    if (!style) {
        ctx->RaiseError(u"TextSprite.TextStyle インスタンスの生成に失敗しました");
        return nullptr;
    }
    // A copy taken under the graphics lock, with the prohibition text of
    // its own: another thread may set a new style (and free the sprite's
    // copy of the text) once the lock is released.
    ZGLSpriteText::TextStyle record;
    SSystem::SString prohibition;
    {
        ZerovaGL::SpriteLock lock;
        record = spriteStyle;
        if (record.context.strProhibition) {
            prohibition = record.context.strProhibition;
            // The copied record still points at the sprite's text, so it is redirected to the
            // local copy before the lock is released.
            record.context.strProhibition = prohibition.GetText();
        }
    }
    // Runs after the lock's block, so script objects are filled without this function holding the
    // graphics lock.
    WriteTextStyle(ctx, style, record);
    return style;
}

void PLTextSpriteClass::WriteTextStyle(PLContext* ctx, PLObject* object,
                                       const ZGLSpriteText::TextStyle& record) {
    // Follows a pointer value to the object behind it; with no object there, nothing is written.
    object = object ? object->Dereference() : nullptr;
    if (!object)
        return;
    WriteField(ctx, object, u"boxAlign", record.boxAlign);
    {
        // Each part has its own scope, so its member is let go before the next is fetched. A part
        // whose object is null is skipped and the others are still written.
        RecordMember font(ctx, object, u"font");
        if (font.Get())
            PLFontStyleClass::WriteFontStyle(ctx, font.Get(), record.font);
    }
    {
        RecordMember context(ctx, object, u"context");
        if (context.Get())
            PLLetteringContextClass::WriteLetteringContext(ctx, context.Get(), record.context);
    }
    RecordMember decoration(ctx, object, u"decoration");
    if (decoration.Get())
        PLLetteringDecorationClass::WriteLetteringDecoration(ctx, decoration.Get(),
                                                             record.decoration);
}

// The mirror of WriteTextStyle. face and prohibition are supplied by the caller because the record
// goes on using them after this returns.
void PLTextSpriteClass::ReadTextStyle(PLContext* ctx, ZGLSpriteText::TextStyle* record,
                                      SSystem::SString& face, SSystem::SString& prohibition,
                                      PLObject* object) {
    object = object ? object->Dereference() : nullptr;
    if (!record || !object)
        return;
    ReadField(ctx, object, u"boxAlign", record->boxAlign);
    {
        RecordMember font(ctx, object, u"font");
        // A null font leaves the record's font as the caller had it; the context and decoration
        // below follow the same rule.
        if (font.Get())
            PLFontStyleClass::ReadFontStyle(ctx, &record->font, face, font.Get());
    }
    {
        RecordMember context(ctx, object, u"context");
        if (context.Get())
            PLLetteringContextClass::ReadLetteringContext(ctx, &record->context, prohibition,
                                                          context.Get());
    }
    RecordMember decoration(ctx, object, u"decoration");
    if (decoration.Get())
        PLLetteringDecorationClass::ReadLetteringDecoration(ctx, &record->decoration,
                                                            decoration.Get());
}

void PLTextSpriteClass::TextStyleClass::DeclareMembers(PLContext* ctx) {
    auto* record = new PLGenericObject(this, kTypeGenericObject);
    NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, u"boxAlign", 0, 0), "a new record takes it");
    // The three parts are typed pointers to objects, not embedded records, which is why the
    // conversions check each one for null.
    ctx->ReleaseObject(record->DefineMember(ctx, u"font", ctx->NewPointerToObject(u"FontStyle")));
    ctx->ReleaseObject(
        record->DefineMember(ctx, u"context", ctx->NewPointerToObject(u"LetteringContext")));
    ctx->ReleaseObject(
        record->DefineMember(ctx, u"decoration", ctx->NewPointerToObject(u"LetteringDecoration")));
    // Set once all four members are defined, because new instances are modelled on this record.
    SetInstanceTemplate(ctx, record);
}

void PLTextSpriteClass::Initialize(PLContext* ctx) {
    InitializeDerived(ctx, u"Sprite");
}

void PLTextSpriteClass::DeclareMembers(PLContext* ctx) {
    // The template carries no engine sprite; TextSpriteInit attaches one to each new instance.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    // Declared ahead of the methods, whose prototypes name TextSprite.TextStyle.
    DefineNestedClass<TextStyleClass>(ctx, this, u"TextStyle");
    // The values come straight from the engine class, so scripts and ReadTextStyle use the same
    // numbers for boxAlign.
    const struct {
        const char16_t* name;
        u32 value;
    } constants[] = {
        {u"alignBoxLeft", ZGLSpriteText::alignBoxLeft},
        {u"alignBoxRight", ZGLSpriteText::alignBoxRight},
        {u"alignBoxCenter", ZGLSpriteText::alignBoxCenter},
        {u"alignBoxTop", ZGLSpriteText::alignBoxTop},
        {u"alignBoxBottom", ZGLSpriteText::alignBoxBottom},
        {u"alignBoxVCenter", ZGLSpriteText::alignBoxVCenter},
        {u"alignBoxHorzMask", ZGLSpriteText::alignBoxHorzMask},
        {u"alignBoxVertMask", ZGLSpriteText::alignBoxVertMask},
    };
    for (const auto& constant : constants)
        NBX_IGNORE_STATUS(DefineIntegerMember(ctx, constant.name, constant.value, 0x400),
                          "a class object takes its constants");
    SSystem::SParserErrorTracer tracer;
    // A null return type goes with functions that return nullptr on every path; getTextStyle names
    // the record it returns.
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, TextSpriteInit, nullptr, u""},
        {u"getTextStyle", 0, kConstMethod, TextSpriteGetTextStyle, u"TextSprite.TextStyle", u""},
        {u"setTextStyle", 1, 0, TextSpriteSetTextStyle, nullptr, u"TextSprite.TextStyle style"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
