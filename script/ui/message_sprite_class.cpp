// MessageSprite and its ViewActionStyle record: the message window's text,
// ruby and view-action styles, its skin, the message itself and the
// rectangle around what has been laid out.
#include "script/ui/message_sprite_class.h"

#include <cstring>

#include "runtime/parse/parser_error.h"
#include "script/builtins/array.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/core/generic_object.h"
#include "script/ui/lettering_classes.h"
#include "script/ui/record_members.h"
#include "script/ui/text_sprite_class.h"
#include "sprite/core/sprite_lock.h"

// Binds the engine's message sprite to script: the native functions below turn script arguments
// into engine values, call the sprite and box its answer. Scripts reach them through the method
// table in DeclareMembers, and MessageInit has to attach a sprite before the others have one to
// work on. Styles travel as engine records: a setter fills a local record from the script object
// and hands it over, while a getter writes the sprite's style into a new object. What the window
// thread also uses is read under SpriteLock, mostly as a short copy, so that script objects are
// filled after the lock is gone.
PL_IMPLEMENT_CLASS(PLMessageSpriteClass, PLClass);
PL_IMPLEMENT_CLASS(PLMessageSpriteClass::ViewActionStyleClass, PLClass);

namespace Pellion {

using ZerovaGL::SpriteLock;
using ZerovaGL::ZGLSkinManager;
using ZerovaGL::ZGLSpriteMessage;
using ViewActionStyle = ZGLSpriteMessage::ViewActionStyle;

namespace {

// On a null result the exception is already raised, so callers return at once and must not raise a
// second one.
ZGLSpriteMessage* ThisMessage(PLContext* ctx, PLObject* self) {
    return PLMessageSpriteClass::CastThis(ctx, self);
}

// The style argument, or null when it is absent or a null value.
PLObject* StyleArgument(PLObject** args, u32 count) {
    // Two kinds of nothing become one here: a missing argument, and a pointer object that exists
    // but points nowhere. The setters then need one test, and passing null leaves the sprite's
    // present style as it is.
    PLObject* style = NativeArgument(args, count, 0);
    return style && !IsNullPointerValue(style) ? style : nullptr;
}

PLObject* MessageInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    // A new instance comes from a template whose native pointer is null, so this asks for the
    // wrapper itself and not for a sprite inside it.
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self, u"MessageSprite.<init> の this が MessageSprite ではありません");
    // The sprite is created only when there is a wrapper to take it, since nothing else here would
    // hold the pointer.
    if (wrapper)
        wrapper->AttachNative(new ZGLSpriteMessage);
    return nullptr;
}

// ---- styles ----

PLObject* MessageGetTextStyle(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSpriteMessage* sprite = ThisMessage(ctx, self);
    return sprite ? PLTextSpriteClass::NewTextStyle(ctx, sprite->GetTextStyle()) : nullptr;
}

PLObject* MessageSetTextStyle(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                              u32 count) {
    ZGLSpriteMessage* sprite = ThisMessage(ctx, self);
    PLObject* style = StyleArgument(args, count);
    if (!sprite || !style)
        return nullptr;
    // The record and the two strings must live until SetTextStyle returns: a lettering record only
    // points at its prohibition text, so a string that ended earlier would leave that pointer
    // dangling.
    ZerovaGL::ZGLSpriteText::TextStyle record;
    SSystem::SString face, prohibition;
    PLTextSpriteClass::ReadTextStyle(ctx, &record, face, prohibition, style);
    // The sprite keeps copies of both texts and sets the ruby font from
    // the style's font.
    sprite->SetTextStyle(record);
    return nullptr;
}

PLObject* MessageGetRubyFontStyle(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSpriteMessage* sprite = ThisMessage(ctx, self);
    if (!sprite)
        return nullptr;
    PLObject* font = ctx->NewObjectOfClass(u"FontStyle");
    // The error is raised here because a bare null result would look to the script like a sprite
    // without a ruby font.
    if (!font) {
        ctx->RaiseError(u"FontStyle インスタンスの生成に失敗しました");
        return nullptr;
    }
    // The copy is declared outside the block so that it outlives the lock. Copying the whole
    // record under the lock keeps face, size and flags from one and the same style, and the member
    // stores that follow do not hold up the window thread.
    ZerovaGL::ZGLFontStyle record;
    {
        SpriteLock lock;
        record = sprite->GetMessageStyle().rubyFont;
    }
    PLFontStyleClass::WriteFontStyle(ctx, font, record);
    return font;
}

PLObject* MessageSetRubyFontStyle(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                  u32 count) {
    ZGLSpriteMessage* sprite = ThisMessage(ctx, self);
    PLObject* style = StyleArgument(args, count);
    if (!sprite || !style)
        return nullptr;
    // The record starts from zeros, not from the sprite's present ruby font. A style object that
    // lacks nSize therefore sets the size to 0 instead of keeping the old one; to change one
    // member, a script gets the style, edits it and sets it back.
    ZerovaGL::ZGLFontStyle record{0, 0, SSystem::SString()};
    SSystem::SString face;
    PLFontStyleClass::ReadFontStyle(ctx, &record, face, style);
    // The window thread lays ruby out with this font: the engine replaces
    // it under the graphics lock.
    sprite->SetRubyFontStyle(record);
    return nullptr;
}

PLObject* MessageGetViewActionStyle(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**,
                                    u32) {
    ZGLSpriteMessage* sprite = ThisMessage(ctx, self);
    if (!sprite)
        return nullptr;
    PLObject* style = nullptr;
    if (PLClass* styleClass = ctx->FindClass(u"MessageSprite.ViewActionStyle")) {
        // Notes whether an exception was waiting before the constructor runs. Such an exception
        // belongs to the caller and must survive; only one that appears during construction may be
        // cleared below.
        const bool pending = ctx->HasPendingException();
        PLArray* noArguments = ctx->NewArray(kUnboundedArrayLimit, nullptr);
        style = styleClass->Construct(ctx, noArguments);
        // The empty argument list was needed for this one call, so its reference is given back
        // whether or not the construction succeeded.
        ctx->ReleaseObject(noArguments);
        // An exception while constructing is a failure to make the object.
        if (!pending && ctx->HasPendingException()) {
            // The half-made object is released and the pointer nulled, which leads to the error
            // below. The constructor's own exception is cleared first, so the script sees the one
            // message about the failed creation.
            ctx->ReleaseObject(style);
            style = nullptr;
            ctx->ClearException();
        }
    }
    // Three failures meet here: the class was not found, Construct gave null, or the constructor
    // raised. With an exception already pending on entry, the third is not detected and the object
    // is used as it is.
    if (!style) {
        ctx->RaiseError(u"MessageSprite.ViewActionStyle インスタンスの生成に失敗しました");
        return nullptr;
    }
    // As with the ruby font, the record is copied under the lock and written to the script object
    // after it, so times, movement, zoom and rotation belong to the same style.
    ViewActionStyle record;
    {
        SpriteLock lock;
        record = sprite->GetMessageStyle().viewAction;
    }
    PLMessageSpriteClass::WriteViewActionStyle(ctx, style, record);
    return style;
}

PLObject* MessageSetViewActionStyle(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                    u32 count) {
    ZGLSpriteMessage* sprite = ThisMessage(ctx, self);
    PLObject* style = StyleArgument(args, count);
    if (!sprite || !style)
        return nullptr;
    // A fresh record, not a copy of the sprite's style: members missing from the script object end
    // up with this record's values and do not keep what the sprite had.
    ViewActionStyle record;
    PLMessageSpriteClass::ReadViewActionStyle(ctx, &record, style);
    // The window thread times and moves the letters with this record: the
    // engine replaces it under the graphics lock.
    sprite->SetViewActionStyle(record);
    return nullptr;
}

// ---- the skin ----

PLObject* MessageGetAttachedSkin(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSpriteMessage* sprite = ThisMessage(ctx, self);
    if (!sprite)
        return nullptr;
    // The lock is held until the wrapper is made, unlike in the style getters, because a pointer
    // is handed on here and not a copy. Another thread that takes the lock cannot change the
    // attached skin between the two steps. The wrapper only borrows the skin, so it does not keep
    // it alive.
    SpriteLock lock;
    ZGLSkinManager* skin = sprite->GetAttachedSkin();
    return skin ? NewBorrowingWrapper(ctx, u"SkinManager", skin) : nullptr;
}

PLObject* MessageAttachSkin(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    ZGLSpriteMessage* sprite = ThisMessage(ctx, self);
    if (!sprite)
        return nullptr;
    // Null, absent or another class detaches.
    ZGLSkinManager* skin = PLNativeObject::NativeAs<ZGLSkinManager>(NativeArgument(args, count, 0));
    // The argument is resolved before the lock is taken, so only the change of the pointer runs
    // under it.
    SpriteLock lock;
    sprite->AttachSkin(skin);
    return nullptr;
}

// ---- the message ----

PLObject* MessageClear(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (ZGLSpriteMessage* sprite = ThisMessage(ctx, self))
        sprite->ClearMessage();
    return nullptr;
}

PLObject* MessageFlush(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (ZGLSpriteMessage* sprite = ThisMessage(ctx, self))
        sprite->FlushMessage();
    return nullptr;
}

PLObject* MessageIsPending(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSpriteMessage* sprite = ThisMessage(ctx, self);
    return sprite ? ctx->NewBoolean(sprite->IsMessagePending()) : nullptr;
}

PLObject* MessageSetSpeedRatio(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                               u32 count) {
    // A missing argument gives 0. The script's integer has 64 bits and only the low 32 are passed
    // on: 0x100000001 arrives as 1.
    if (ZGLSpriteMessage* sprite = ThisMessage(ctx, self))
        sprite->SetMessageSpeedRatio(static_cast<i32>(NativeInteger(args, count, 0, 0)));
    return nullptr;
}

PLObject* MessageAddText(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    // Missing text counts as empty text. The engine's result is dropped because the method is
    // declared without a return value.
    if (ZGLSpriteMessage* sprite = ThisMessage(ctx, self))
        static_cast<void>(sprite->AddMessageText(NativeTextOrEmpty(args, count, 0)));
    return nullptr;
}

PLObject* MessageAddXML(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                        u32 count) {
    // What the parse produced is added; a damaged text is not reported.
    if (ZGLSpriteMessage* sprite = ThisMessage(ctx, self))
        static_cast<void>(sprite->AddMessageXML(NativeTextOrEmpty(args, count, 0)));
    return nullptr;
}

PLObject* MessageGetNextPoint(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSpriteMessage* sprite = ThisMessage(ctx, self);
    if (!sprite)
        return nullptr;
    // Both coordinates are copied under one lock, so x and y describe the same moment of the
    // layout; the Point is created once the lock is released.
    ZerovaGL::ZGLLetteringContext::Point cursor;
    {
        SpriteLock lock;
        cursor = sprite->GetNextMessagePoint();
    }
    PLObject* point = ctx->NewObjectOfClass(u"Point");
    // When no Point can be made the method answers null and adds no error of its own.
    if (point) {
        NBX_IGNORE_STATUS(point->SetMemberInteger(ctx, u"x", cursor.x), "Point has x");
        NBX_IGNORE_STATUS(point->SetMemberInteger(ctx, u"y", cursor.y), "Point has y");
    }
    return point;
}

PLObject* MessageGetCircumscribedRect(PLContext* ctx, std::uintptr_t, PLObject* self,
                                      PLObject** args, u32 count) {
    ZGLSpriteMessage* sprite = ThisMessage(ctx, self);
    if (!sprite)
        return nullptr;
    // x, y, w, h as 32-bit integers.
    constexpr u64 kRectBytes = 16;
    u8* bytes = nullptr;
    PLObject* rect = NativeArgument(args, count, 0);
    // The result is written straight into the memory behind the caller's Rect, so the argument
    // must be a pointer that reaches 16 bytes. Anything else answers false before the sprite is
    // asked.
    if (!rect || !PointerBytes(rect, kRectBytes, bytes) || !bytes)
        return ctx->NewBoolean(false);
    // Edges are inclusive, so this start value is the empty rectangle: its width is -1 - 0 + 1 =
    // 0.
    ZGLRect bounds = {0, 0, -1, -1};
    if (!sprite->GetCircumscribedRect(&bounds))
        return ctx->NewBoolean(false);
    // Converts inclusive edges to a size: left 10 and right 29 give 29 - 10 + 1 = 20. The
    // difference is taken in 64 bits because edges of opposite sign can exceed the 32-bit range,
    // and signed overflow would be undefined.
    const i32 words[4] = {bounds.left, bounds.top,
                          static_cast<i32>(i64{bounds.right} - bounds.left + 1),
                          static_cast<i32>(i64{bounds.bottom} - bounds.top + 1)};
    // Copied as bytes, since script memory need not be aligned for 32-bit integers. This is
    // reached only on success, so an answer of false leaves the caller's rectangle as it was.
    std::memcpy(bytes, words, sizeof words);
    return ctx->NewBoolean(true);
}

PLObject* MessageGetCharacterCount(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**,
                                   u32) {
    ZGLSpriteMessage* sprite = ThisMessage(ctx, self);
    if (!sprite)
        return nullptr;
    int characters = 0;
    {
        SpriteLock lock;
        characters = sprite->GetMessageCharacterCount();
    }
    return ctx->NewInteger(characters, 7);
}

// The "x" and "y" of a vector member, when the object has it.
void WriteVector(PLContext* ctx, PLObject* object, PLName name, const ViewActionStyle::Vector& v) {
    // The holder keeps a reference to the member while both coordinates are stored, and releases
    // it on every way out.
    RecordMember vector(ctx, object, name);
    if (!vector.Get())
        return;
    // The stores go into the vector the object already holds, without replacing it, so other
    // holders of that vector see the new values too.
    NBX_IGNORE_STATUS(vector.Get()->SetMemberNumber(ctx, u"x", v.x), "a Vector2D has x");
    NBX_IGNORE_STATUS(vector.Get()->SetMemberNumber(ctx, u"y", v.y), "a Vector2D has y");
}

// Each coordinate stands alone: a vector with only x changes v.x and leaves v.y at the record's
// value.
void ReadVector(PLContext* ctx, PLObject* object, PLName name, ViewActionStyle::Vector& v) {
    RecordMember vector(ctx, object, name);
    if (!vector.Get())
        return;
    ReadNumberField(ctx, vector.Get(), u"x", v.x);
    ReadNumberField(ctx, vector.Get(), u"y", v.y);
}

}  // namespace

ZGLSpriteMessage* PLMessageSpriteClass::CastThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<ZGLSpriteMessage>(ctx, self,
                                                      u"this が MessageSprite ではありません");
}

void PLMessageSpriteClass::WriteViewActionStyle(PLContext* ctx, PLObject* object,
                                                const ViewActionStyle& record) {
    // The caller may pass a reference; the members belong to the object behind it. A reference to
    // nothing ends here without an exception.
    object = object ? object->Dereference() : nullptr;
    if (!object)
        return;
    // Stores into missing members may raise, and those exceptions are to be dropped at the end.
    // This remembers whether one was already there, which must then stay.
    const bool pending = ctx->HasPendingException();
    // The times zero-extended, as the record's words are stored.
    WriteField(ctx, object, u"msecPerChar", static_cast<u32>(record.msecPerChar));
    // A time word with all 32 bits set is stored as 4294967295 and not as -1. ReadField takes the
    // low bits again, so the value survives the round trip.
    WriteField(ctx, object, u"msecFade", static_cast<u32>(record.msecFade));
    WriteVector(ctx, object, u"vMove", record.vMove);
    WriteVector(ctx, object, u"vZoom", record.vZoom);
    NBX_IGNORE_STATUS(object->SetMemberNumber(ctx, u"zRotation", record.zRotation),
                      "a member the object lacks is skipped");
    if (!pending)
        ctx->ClearException();
}

void PLMessageSpriteClass::ReadViewActionStyle(PLContext* ctx, ViewActionStyle* record,
                                               PLObject* object) {
    object = object ? object->Dereference() : nullptr;
    if (!record || !object)
        return;
    // A time that does not fit the field is cut to its low bits, not clamped: with a 32-bit field,
    // 4294967297 is read as 1.
    ReadField(ctx, object, u"msecPerChar", record->msecPerChar);
    ReadField(ctx, object, u"msecFade", record->msecFade);
    ReadVector(ctx, object, u"vMove", record->vMove);
    ReadVector(ctx, object, u"vZoom", record->vZoom);
    ReadNumberField(ctx, object, u"zRotation", record->zRotation);
}

void PLMessageSpriteClass::ViewActionStyleClass::DeclareMembers(PLContext* ctx) {
    // This object becomes the pattern for new instances, so the values defined on it are what a
    // script finds in a newly made style.
    auto* record = new PLGenericObject(this, kTypeGenericObject);
    NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, u"msecPerChar", 0, 0),
                      "a new record takes it");
    NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, u"msecFade", 0, 0), "a new record takes it");
    // DefineMember returns a reference that is not needed here, so it is released at once; the
    // member itself stays in the record. The two vectors are declared as pointers to Vector2D,
    // which is why reading and writing them goes through Dereference.
    ctx->ReleaseObject(record->DefineMember(ctx, u"vMove", ctx->NewPointerToObject(u"Vector2D")));
    ctx->ReleaseObject(record->DefineMember(ctx, u"vZoom", ctx->NewPointerToObject(u"Vector2D")));
    // Taken only now, so an exception from the definitions above is kept and only one caused by
    // zRotation is cleared.
    const bool pending = ctx->HasPendingException();
    ctx->ReleaseObject(record->DefineMember(ctx, u"zRotation", ctx->NewNumber(0.0)));
    if (!pending)
        ctx->ClearException();
    // Set last, when the record has all of its members.
    SetInstanceTemplate(ctx, record);
}

void PLMessageSpriteClass::Initialize(PLContext* ctx) {
    InitializeDerived(ctx, u"Sprite");
}

void PLMessageSpriteClass::DeclareMembers(PLContext* ctx) {
    // Instances begin with no sprite; MessageInit attaches one when the constructor runs.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    // Registers the class that getViewActionStyle later looks up as
    // "MessageSprite.ViewActionStyle"; the two names must stay in step, or that getter can only
    // raise its error.
    DefineNestedClass<ViewActionStyleClass>(ctx, this, u"ViewActionStyle");
    SSystem::SParserErrorTracer tracer;
    // A row holds the script name, the argument count, the flags, the native function, the result
    // type (null for none) and the parameter list. The count has to agree with the list: 1 goes
    // with "FontStyle style". The declared types do not replace the checks in the functions, which
    // still handle null and missing arguments themselves.
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, MessageInit, nullptr, u""},
        {u"getTextStyle", 0, kConstMethod, MessageGetTextStyle, u"TextSprite.TextStyle", u""},
        {u"setTextStyle", 1, 0, MessageSetTextStyle, nullptr, u"TextSprite.TextStyle style"},
        {u"getRubyFontStyle", 0, kConstMethod, MessageGetRubyFontStyle, u"FontStyle", u""},
        {u"setRubyFontStyle", 1, 0, MessageSetRubyFontStyle, nullptr, u"FontStyle style"},
        {u"getViewActionStyle", 0, kConstMethod, MessageGetViewActionStyle,
         u"MessageSprite.ViewActionStyle", u""},
        {u"setViewActionStyle", 1, 0, MessageSetViewActionStyle, nullptr,
         u"MessageSprite.ViewActionStyle style"},
        {u"getAttachedSkin", 0, kConstMethod, MessageGetAttachedSkin, u"SkinManager", u""},
        {u"attachSkin", 1, 0, MessageAttachSkin, nullptr, u"SkinManager skin"},
        {u"clearMessage", 0, 0, MessageClear, nullptr, u""},
        {u"flushMessage", 0, 0, MessageFlush, nullptr, u""},
        {u"isMessagePending", 0, kConstMethod, MessageIsPending, u"boolean", u""},
        {u"setMessageSpeedRatio", 1, 0, MessageSetSpeedRatio, nullptr, u"int fxSpeedRatio"},
        {u"addMessageText", 1, 0, MessageAddText, nullptr, u"String strText"},
        {u"addMessageXML", 1, 0, MessageAddXML, nullptr, u"String strXML"},
        {u"getNextMessagePoint", 0, kConstMethod, MessageGetNextPoint, u"Point", u""},
        {u"getCircumscribedRect", 1, kConstMethod, MessageGetCircumscribedRect, u"boolean",
         u"Rect rectMsg"},
        {u"getMessageCharacterCount", 0, kConstMethod, MessageGetCharacterCount, u"int", u""},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
