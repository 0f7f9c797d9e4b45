// SpriteKeyListener: the bridge of the engine's key listener to script
// event methods, and its composition records.
#include "script/ui/sprite_key_listener_class.h"

#include "graphics/font/font_object.h"
#include "runtime/parse/parser_error.h"
#include "script/builtins/class_conventions.h"
#include "script/ui/lettering_classes.h"

PL_IMPLEMENT_BRIDGE_CLASS(PLSpriteKeyListener);
PL_IMPLEMENT_CLASS(PLSpriteKeyListenerClass, PLClass);
PL_IMPLEMENT_CLASS(PLSpriteKeyListenerClass::StartCompositionClass, PLClass);
PL_IMPLEMENT_CLASS(PLSpriteKeyListenerClass::CompositionStringClass, PLClass);

namespace Pellion {

namespace {

// A key event: (sprite, virtual key, flags).
bool ForwardKey(PLMachineServices* machine, PLObject* self, const char16_t* method,
                ZerovaGL::ZGLSprite* sprite, u64 key, u64 flags) {
    // Shared by key down and key up, which differ only in the method name. Arguments are added in
    // the order of the declared signature: sprite, nVirtKey, nFlags. A script object without the
    // method answers false before any argument is added.
    return RunBridgeEvent(false, [&] {
        PLBridgeCall call(machine, self, method);
        if (!call.HasMethod())
            return false;
        call.AddSprite(sprite);
        call.AddInteger(static_cast<i64>(key));
        call.AddInteger(static_cast<i64>(flags));
        return call.Answer();
    });
}

// The object behind a member (dereferenced), with the member's reference
// to release; null when the member or its target is missing.
class MemberObject {
public:
    MemberObject(PLContext* ctx, PLObject* owner, PLName name)
        : ctx_(ctx), member_(owner->FindMember(ctx, name)) {}
    ~MemberObject() { ctx_->ReleaseObject(member_); }
    // A copy would release the same member reference a second time, so copying is ruled out.
    MemberObject(const MemberObject&) = delete;
    MemberObject& operator=(const MemberObject&) = delete;
    // The result carries no reference of its own; use it only while this object lives and holds
    // the member.
    PLObject* Get() const { return member_ ? member_->Dereference() : nullptr; }

private:
    PLContext* ctx_;
    PLObject* member_;
};

}  // namespace

// ---- the bridge ----

bool PLSpriteKeyListener::OnKeyDown(Sprite* sprite, u64 key, u64 flags) {
    return ForwardKey(GetMachine(), this, u"onKeyDown", sprite, key, flags);
}

bool PLSpriteKeyListener::OnKeyUp(Sprite* sprite, u64 key, u64 flags) {
    return ForwardKey(GetMachine(), this, u"onKeyUp", sprite, key, flags);
}

bool PLSpriteKeyListener::OnChar(Sprite* sprite, u32 character) {
    return RunBridgeEvent(false, [&] {
        PLBridgeCall call(GetMachine(), this, u"onChar");
        if (!call.HasMethod())
            return false;
        call.AddSprite(sprite);
        // Only the low 16 bits are passed, to suit the declared char parameter: 0x10041 would
        // arrive as 0x0041.
        call.AddInteger(character & 0xFFFF);
        return call.Answer();
    });
}

void PLSpriteKeyListener::ReadStartComposition(PLContext* ctx, PLObject* object,
                                               StartComposition* form) {
    // One script integer carries two engine fields. With nFlags 0x0000000200000001, flags becomes
    // 1 and reserved becomes 2. A missing nFlags counts as 0 and clears both.
    const auto flags = static_cast<u64>(object->GetMemberInteger(ctx, u"nFlags", 0));
    form->flags = static_cast<u32>(flags);
    form->reserved = static_cast<u32>(flags >> 32);
    {
        // The block ends the member's reference as soon as the point is read. If ptStart has no
        // target, the form keeps the position it came with; a point that merely lacks x or y gives
        // 0 for that coordinate.
        MemberObject start(ctx, object, u"ptStart");
        if (PLObject* point = start.Get()) {
            form->positionX = static_cast<i32>(point->GetMemberInteger(ctx, u"x", 0));
            form->positionY = static_cast<i32>(point->GetMemberInteger(ctx, u"y", 0));
        }
    }
    {
        MemberObject area(ctx, object, u"rctArea");
        // The same rule holds for the area: either all four values are replaced, or none when
        // rctArea has no target.
        if (PLObject* rect = area.Get()) {
            form->areaX = static_cast<i32>(rect->GetMemberInteger(ctx, u"x", 0));
            form->areaY = static_cast<i32>(rect->GetMemberInteger(ctx, u"y", 0));
            form->areaWidth = static_cast<i32>(rect->GetMemberInteger(ctx, u"w", 0));
            form->areaHeight = static_cast<i32>(rect->GetMemberInteger(ctx, u"h", 0));
        }
    }
    MemberObject font(ctx, object, u"fsFontStyle");
    if (PLObject* style = font.Get()) {
        ZerovaGL::ZGLFontStyle record;
        // The record starts from the form's own values, so whatever ReadFontStyle leaves alone
        // goes back into the form unchanged.
        record.nStyles = form->fontStyle;
        record.nSize = form->fontHeight;
        // The form may come without a face; the test keeps a null pointer from being assigned to
        // the string.
        if (form->fontFace)
            record.strFace = form->fontFace;
        // The engine reads the face after the call: this listener keeps it.
        PLFontStyleClass::ReadFontStyle(ctx, &record, faceText_, style);
        form->fontStyle = record.nStyles;
        form->fontHeight = record.nSize;
        // Points into faceText_, so the form's face is good until the next read-back changes that
        // string or the listener is destroyed.
        form->fontFace = faceText_.GetText();
    }
}

bool PLSpriteKeyListener::OnStartComposition(Sprite* sprite, StartComposition* form) {
    return RunBridgeEvent(false, [&] {
        PLBridgeCall call(GetMachine(), this, u"onStartComposition");
        if (!call.HasMethod())
            return false;
        PLContext& ctx = call.Context();
        PLObject* record = ctx.NewObjectOfClass(u"SpriteKeyListener.StartComposition");
        call.AddSprite(sprite);
        if (record)
            record->AddRef();  // the call releases its own reference
        call.AddValue(record);
        // Invoke is used instead of Answer because the result serves twice: its presence decides
        // whether the form is read back, and its truth becomes the answer.
        PLObject* result = call.Invoke();
        PLObject* object = record ? record->Dereference() : nullptr;
        // A result of false still has the form read back. A call without a result, or an event
        // without a form, skips it.
        if (result && object && form)
            ReadStartComposition(&ctx, object, form);
        // This is the reference added before the call. It must last until ReadStartComposition is
        // done, since the call's own reference may not keep the record alive that long.
        ctx.ReleaseObject(record);
        // No result counts as false, the same answer as for a missing method.
        PLObject* value = result ? result->Dereference() : nullptr;
        return value != nullptr && value->IsTrue();
    });
}

bool PLSpriteKeyListener::OnEndComposition(Sprite* sprite) {
    return RunBridgeEvent(false, [&] {
        PLBridgeCall call(GetMachine(), this, u"onEndComposition");
        if (!call.HasMethod())
            return false;
        call.AddSprite(sprite);
        return call.Answer();
    });
}

bool PLSpriteKeyListener::OnCompositionString(Sprite* sprite, const CompositionString* text) {
    return RunBridgeEvent(false, [&] {
        PLBridgeCall call(GetMachine(), this, u"onCompositionString");
        if (!call.HasMethod())
            return false;
        PLContext& ctx = call.Context();
        PLObject* record = ctx.NewObjectOfClass(u"SpriteKeyListener.CompositionString");
        // Without a text the record goes to the script with the members its class template gave
        // it: empty string, zero flags and zero range.
        if (record && text) {
            // The window's record has no cursor range of its own: the range
            // is the whole text, from 0.
            const u64 length = text->text ? text->length : 0;
            const SSystem::SString composed(text->text ? text->text : u"",
                                            static_cast<int>(length));
            record->SetMemberInteger(&ctx, u"nFlags", static_cast<i64>(text->flags));
            record->SetMemberString(&ctx, u"strComposition", composed);
            record->SetMemberInteger(&ctx, u"nStart", 0);
            // For a composed text of 3 characters the script sees nStart 0 and nCount 3.
            record->SetMemberInteger(&ctx, u"nCount", static_cast<i64>(static_cast<u32>(length)));
        }
        call.AddSprite(sprite);
        // No extra AddRef here, unlike in OnStartComposition: the record is not read after the
        // call, so its only reference can go to the call.
        call.AddValue(record);
        return call.Answer();
    });
}

bool PLSpriteKeyListener::OnCommand(Sprite* sprite, const SSystem::SString& command, i64 parameter,
                                    i64 code, i32 priority, bool overwritable) {
    return RunBridgeEvent(false, [&] {
        PLBridgeCall call(GetMachine(), this, u"onCommand");
        if (!call.HasMethod())
            return false;
        // The six values follow the order of the onCommand signature in DeclareMembers. A
        // parameter added or moved there needs the same change here.
        call.AddSprite(sprite);
        call.AddString(command);
        call.AddInteger(parameter);
        call.AddInteger(code);
        call.AddInteger(priority);
        call.AddBoolean(overwritable);
        return call.Answer();
    });
}

// ---- class bindings ----

void PLSpriteKeyListenerClass::StartCompositionClass::DeclareMembers(PLContext* ctx) {
    // Builds the object that serves as the pattern for new StartComposition instances. It is
    // registered last, once all its members are defined.
    auto* record = new PLGenericObject(this, kTypeGenericObject);
    NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, u"nFlags", 0, 0), "a new record takes it");
    // DefineMember returns a reference that is not needed here, so it is released at once. The
    // three members are pointers, which is why MemberObject dereferences them, and their names
    // must match those ReadStartComposition looks up.
    ctx->ReleaseObject(record->DefineMember(ctx, u"ptStart", ctx->NewPointerToObject(u"Point")));
    ctx->ReleaseObject(record->DefineMember(ctx, u"rctArea", ctx->NewPointerToObject(u"Rect")));
    ctx->ReleaseObject(
        record->DefineMember(ctx, u"fsFontStyle", ctx->NewPointerToObject(u"FontStyle")));
    SetInstanceTemplate(ctx, record);
}

void PLSpriteKeyListenerClass::CompositionStringClass::DeclareMembers(PLContext* ctx) {
    auto* record = new PLGenericObject(this, kTypeGenericObject);
    // The four names defined here are the ones OnCompositionString fills in, so renaming one means
    // changing both places. The initial values are what a script sees when the engine supplies no
    // text.
    NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, u"nFlags", 0, 0), "a new record takes it");
    NBX_IGNORE_STATUS(record->DefineStringMember(ctx, u"strComposition", u"", 0),
                      "a new record takes it");
    NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, u"nStart", 0, 0), "a new record takes it");
    NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, u"nCount", 0, 0), "a new record takes it");
    SetInstanceTemplate(ctx, record);
}

void PLSpriteKeyListenerClass::DeclareMembers(PLContext* ctx) {
    // Both nested classes are defined ahead of the method table, whose signatures for
    // onStartComposition and onCompositionString refer to them by their full names.
    DefineNestedClass<StartCompositionClass>(ctx, this, u"StartComposition");
    DefineNestedClass<CompositionStringClass>(ctx, this, u"CompositionString");
    // The template is itself a bridge object, which is how instances of this script class come to
    // be engine key listeners.
    SetInstanceTemplate(ctx, new PLSpriteKeyListener(ctx->GetMachine(), this));
    SSystem::SParserErrorTracer tracer;
    // Each name must equal the one its On... method passes to PLBridgeCall, and each count must
    // equal the number of values added there, such as 2 for onChar and 6 for onCommand. The shared
    // default handler answers for methods that a script class does not override.
    const PLMethodEntry methods[] = {
        {u"onKeyDown", 3, 0, plDefaultBooleanHandler, u"boolean",
         u"Sprite sprite, long nVirtKey, long nFlags"},
        {u"onKeyUp", 3, 0, plDefaultBooleanHandler, u"boolean",
         u"Sprite sprite, long nVirtKey, long nFlags"},
        {u"onChar", 2, 0, plDefaultBooleanHandler, u"boolean", u"Sprite sprite, char codeChar"},
        {u"onStartComposition", 2, 0, plDefaultBooleanHandler, u"boolean",
         u"Sprite sprite, SpriteKeyListener.StartComposition iscForm"},
        {u"onEndComposition", 1, 0, plDefaultBooleanHandler, u"boolean", u"Sprite sprite"},
        {u"onCompositionString", 2, 0, plDefaultBooleanHandler, u"boolean",
         u"Sprite sprite, SpriteKeyListener.CompositionString icsComp"},
        {u"onCommand", 6, 0, plDefaultBooleanHandler, u"boolean",
         u"Sprite sprite, String strCmd, long nParam, long nCode, int nPriority, "
         u"boolean fOverwritable"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
