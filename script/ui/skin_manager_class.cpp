// SkinManager: loading skin packages from files and streams, and the
// images, text styles and page sprites they describe.
#include "script/ui/skin_manager_class.h"

#include "runtime/parse/parser_error.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/system/graphics/image_arguments.h"
#include "script/ui/text_sprite_class.h"
#include "sprite/core/sprite.h"
#include "sprite/text/sprite_text.h"
#include "sprite/widgets/sprite_formed.h"

// Lets scripts load skins into an engine skin manager and look up their contents by ID. The
// natives first recover the manager from `this` and return null if that fails. Loading turns the
// engine's result code into a boolean, while a lookup that finds nothing gives null without
// raising. What a lookup returns differs in lifetime: an image depends on the skin, whereas a text
// style or a page lives on its own script object.
PL_IMPLEMENT_CLASS(PLSkinManagerClass, PLClass);

namespace Pellion {

namespace {

using ZerovaGL::ZGLSkinManager;

ZGLSkinManager* ThisSkin(PLContext* ctx, PLObject* self) {
    return PLSkinManagerClass::CastThis(ctx, self);
}

// The static-resource flag: the argument's truth value, false when absent.
bool StaticFlag(PLObject** args, u32 count) {
    // Index 1 suits both loaders, because each takes its source, a path or a stream, as argument
    // 0.
    PLObject* flag = NativeArgument(args, count, 1);
    return flag && flag->IsTrue();
}

PLObject* SkinInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self, u"SkinManager.<init> の this が SkinManager ではありません");
    // The manager is handed over through its SObject base, and the explicit cast fixes which base
    // pointer the wrapper receives.
    if (wrapper)
        wrapper->AttachNative(static_cast<SSystem::SObject*>(new ZGLSkinManager));
    return nullptr;
}

PLObject* SkinLoadSkinFile(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                           u32 count) {
    ZGLSkinManager* skin = ThisSkin(ctx, self);
    if (!skin)
        return nullptr;
    // The local owns the text behind the pointer given to the engine, so it has to live until the
    // call returns.
    const SSystem::SString path = NativeTextOrEmpty(args, count, 0);
    // The engine reports success as 0, which becomes true here. Any other code becomes false, so
    // the script cannot tell one failure from another.
    return ctx->NewBoolean(skin->LoadSkinFile(path.GetText(), StaticFlag(args, count)) == 0);
}

// Both overloads: an "InputStream" or a "RandomAccessFile".
PLObject* SkinReadSkinFile(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                           u32 count) {
    ZGLSkinManager* skin = ThisSkin(ctx, self);
    if (!skin)
        return nullptr;
    SSystem::SFileInterface* stream = StreamArgument(args, count, 0);
    // Both table entries carry kNativeChecksArguments, so an unsuitable argument is caught here.
    // It raises instead of returning false, which leaves false to mean that a real stream could
    // not be read as a skin.
    if (!stream) {
        ctx->RaiseError(u"SkinManager.readSkinFile の引数が InputStream ではありません");
        return nullptr;
    }
    return ctx->NewBoolean(skin->ReadSkinFile(stream, StaticFlag(args, count)) == 0);
}

PLObject* SkinCleanupResource(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (ZGLSkinManager* skin = ThisSkin(ctx, self))
        skin->CleanupResource();
    return nullptr;
}

PLObject* SkinRemoveSkinResource(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (ZGLSkinManager* skin = ThisSkin(ctx, self))
        skin->RemoveSkinResource();
    return nullptr;
}

// The image stays the skin's: the wrapper only borrows it and empties when
// the skin lets it go.
PLObject* SkinGetImageAs(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    ZGLSkinManager* skin = ThisSkin(ctx, self);
    if (!skin)
        return nullptr;
    const SSystem::SString id = NativeTextOrEmpty(args, count, 0);
    ZerovaGL::ZGLImageObject* image = skin->GetImage(id.GetText());
    // An owning wrapper would be wrong here: releasing it in the script would free an image that
    // the skin still holds.
    return image ? NewBorrowingWrapper(ctx, u"Image", image) : nullptr;
}

// A new "TextSprite.TextStyle" from the engine's defaults and what the
// style's description says.
PLObject* SkinGetTextStyleAs(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                             u32 count) {
    ZGLSkinManager* skin = ThisSkin(ctx, self);
    if (!skin)
        return nullptr;
    const SSystem::SString id = NativeTextOrEmpty(args, count, 0);
    // The skin keeps only the description, so the style is read from it again on each call. The
    // result is a separate object, and a script that changes it alters neither the skin nor a
    // style fetched earlier.
    const SSystem::SXMLDocument* element = skin->GetStyle(id.GetText());
    if (!element)
        return nullptr;
    ZerovaGL::ZGLSpriteText::TextStyle style;
    ZerovaGL::ZGLSpriteText::ReadTextStyle(&style, element);
    PLObject* object = ctx->NewObjectOfClass(u"TextSprite.TextStyle");
    if (object)
        PLTextSpriteClass::WriteTextStyle(ctx, object, style);
    return object;
}

PLObject* SkinCreateFormedPage(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                               u32 count) {
    ZGLSkinManager* skin = ThisSkin(ctx, self);
    if (!skin)
        return nullptr;
    const SSystem::SString id = NativeTextOrEmpty(args, count, 0);
    ZerovaGL::ZGLSprite* page = skin->CreateFormedPage(id.GetText());
    // Unlike an image, the page passes to its wrapper; with a borrowing one, nobody would be left
    // to delete the sprite.
    return page ? NewOwningWrapper(ctx, u"Sprite", page) : nullptr;
}

}  // namespace

ZGLSkinManager* PLSkinManagerClass::CastThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<ZGLSkinManager>(ctx, self,
                                                    u"this が SkinManager ではありません");
}

void PLSkinManagerClass::DeclareMembers(PLContext* ctx) {
    // Instances start from a wrapper without a manager, and SkinInit supplies it.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    SSystem::SParserErrorTracer tracer;
    // The number after each name counts the parameters with defaults too, so loadSkinFile has 2
    // although a script may pass only the path. The two readSkinFile entries differ in the type of
    // their first parameter and share one native, which sorts out the stream itself.
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, SkinInit, nullptr, u""},
        {u"loadSkinFile", 2, 0, SkinLoadSkinFile, u"boolean",
         u"String file, boolean fStaticRsrc = false"},
        {u"readSkinFile", 2, kNativeChecksArguments, SkinReadSkinFile, u"boolean",
         u"InputStream is, boolean fStaticRsrc = false"},
        {u"readSkinFile", 2, kNativeChecksArguments, SkinReadSkinFile, u"boolean",
         u"RandomAccessFile raf, boolean fStaticRsrc = false"},
        {u"cleanupResource", 0, 0, SkinCleanupResource, nullptr, u""},
        {u"removeSkinResource", 0, 0, SkinRemoveSkinResource, nullptr, u""},
        {u"getImageAs", 1, kConstMethod, SkinGetImageAs, u"Image", u"String id"},
        {u"getTextStyleAs", 1, kConstMethod, SkinGetTextStyleAs, u"TextSprite.TextStyle",
         u"String id"},
        {u"createFormedPage", 1, 0, SkinCreateFormedPage, u"Sprite", u"String id"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
