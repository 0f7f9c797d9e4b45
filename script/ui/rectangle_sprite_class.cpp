// RectangleSprite and its RectStyle structure.
#include "script/ui/rectangle_sprite_class.h"

#include <cstring>

#include "runtime/parse/parser_error.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "sprite/core/sprite_lock.h"

// Gives scripts an engine sprite that paints one solid rectangle, plus a nested structure holding
// its size and colour. The method table sends script calls to the free functions below, which
// recover the engine sprite from `this` and leave it untouched when that check fails. A whole
// style travels as a single 12-byte copy between the structure's memory and the engine record, so
// the declared fields, the record and the byte count have to change together.
PL_IMPLEMENT_CLASS(PLRectangleSpriteClass, PLClass);
PL_IMPLEMENT_CLASS(PLRectangleSpriteClass::RectStyleClass, PLStructuredPointerClass);

namespace Pellion {

using ZerovaGL::ZGLSpriteRectangle;

namespace {

// The structure's bytes: width, height and colour as little-endian
// 32-bit words, which is also the engine record's layout.
constexpr u64 kRectStyleBytes = 12;
// Both style natives copy the record with memcpy, so a change to the engine record's size has to
// stop the build here instead of cutting off or misplacing a field.
static_assert(sizeof(ZGLSpriteRectangle::RectStyle) == kRectStyleBytes);

PLObject* RectangleInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self, u"RectangleSprite.<init> の this が RectangleSprite ではありません");
    if (wrapper)
        wrapper->AttachNative(new ZGLSpriteRectangle);
    return nullptr;
}

PLObject* RectangleGetRectStyle(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSpriteRectangle* sprite = PLRectangleSpriteClass::CastThis(ctx, self);
    if (!sprite)
        return nullptr;
    PLObject* style = ctx->NewStructure(u"RectangleSprite.RectStyle", 1);
    u8* bytes = nullptr;
    // A structure whose bytes cannot be reached is still returned, only not filled in; if none
    // could be created, the result is null.
    if (style && PointerBytes(style, kRectStyleBytes, bytes) && bytes) {
        ZGLSpriteRectangle::RectStyle record;
        {
            // The lock covers just the engine read. The structure is made before it and filled
            // after it, so no script object is handled while the window thread waits.
            ZerovaGL::SpriteLock lock;
            record = sprite->GetRectStyle();
        }
        std::memcpy(bytes, &record, kRectStyleBytes);
    }
    return style;
}

PLObject* RectangleSetRectStyle(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                u32 count) {
    ZGLSpriteRectangle* sprite = PLRectangleSpriteClass::CastThis(ctx, self);
    u8* bytes = nullptr;
    PLObject* style = NativeArgument(args, count, 0);
    // The checks run before the engine is called, so a missing style or one without reachable
    // bytes leaves the current style as it was.
    if (!sprite || !style || !PointerBytes(style, kRectStyleBytes, bytes) || !bytes)
        return nullptr;
    ZGLSpriteRectangle::RectStyle record;
    std::memcpy(&record, bytes, kRectStyleBytes);
    // The engine replaces the drawer that the window thread paints with
    // under the graphics lock.
    sprite->SetRectStyle(record);
    return nullptr;
}

PLObject* RectangleSetSize(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                           u32 count) {
    if (ZGLSpriteRectangle* sprite = PLRectangleSpriteClass::CastThis(ctx, self))
        sprite->SetRectangleSize(static_cast<i32>(NativeInteger(args, count, 0, 0)),
                                 static_cast<i32>(NativeInteger(args, count, 1, 0)));
    return nullptr;
}

PLObject* RectangleSetColor(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    // The cast to u32 keeps the bit pattern of a negative script int: -1 becomes 0xFFFFFFFF.
    if (ZGLSpriteRectangle* sprite = PLRectangleSpriteClass::CastThis(ctx, self))
        sprite->SetRectangleColor(static_cast<u32>(NativeInteger(args, count, 0, 0)));
    return nullptr;
}

}  // namespace

ZGLSpriteRectangle* PLRectangleSpriteClass::CastThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<ZGLSpriteRectangle>(ctx, self,
                                                        u"this が RectangleSprite ではありません");
}

void PLRectangleSpriteClass::RectStyleClass::DeclareMembers(PLContext* ctx) {
    PLStructuredPointerClass::DeclareMembers(ctx);
    // A table that already has fields is left alone; going on would add a second "size" and
    // "color".
    if (GetFieldCount() != 0)
        return;
    // The order gives the layout: "size" covers width and height in bytes 0 to 7, and "color"
    // follows in bytes 8 to 11, as in the engine record.
    AddField(ctx, u"size", ctx->FindClass(u"Size"), 0, 0, nullptr);
    AddField(ctx, u"color", ctx->GetCachedClass(kCacheInt), 0, 0, nullptr);
}

void PLRectangleSpriteClass::Initialize(PLContext* ctx) {
    InitializeDerived(ctx, u"Sprite");
}

void PLRectangleSpriteClass::DeclareMembers(PLContext* ctx) {
    // The template holds no engine sprite; RectangleInit attaches a new one when an object is
    // constructed.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    DefineNestedClass<RectStyleClass>(ctx, this, u"RectStyle");
    SSystem::SParserErrorTracer tracer;
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, RectangleInit, nullptr, u""},
        {u"getRectStyle", 0, 0, RectangleGetRectStyle, u"RectangleSprite.RectStyle", u""},
        {u"setRectStyle", 1, 0, RectangleSetRectStyle, nullptr, u"RectangleSprite.RectStyle style"},
        {u"setRectangleSize", 2, 0, RectangleSetSize, nullptr, u"int w, int h"},
        {u"setRectangleColor", 1, 0, RectangleSetColor, nullptr, u"int color"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
