// ButtonSprite: its constants, the simple builders and the natives that set
// the button's status, listener, sounds, repeat, notifications and drag.
#include "script/ui/button_sprite_class.h"

#include <cstring>

#include "media/audio_player_interface.h"
#include "runtime/parse/parser_error.h"
#include "script/builtins/array.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/system/graphics/image_classes.h"

PL_IMPLEMENT_CLASS(PLButtonSpriteClass, PLClass);

namespace Pellion {

using ZerovaGL::ZGLImageObject;
using ZerovaGL::ZGLSpriteButton;
using ZerovaGL::ZGLSpriteText;

namespace {

constexpr i32 kStates = ZGLSpriteButton::statusCount;

ZGLSpriteButton* ThisButton(PLContext* ctx, PLObject* self) {
    return PLButtonSpriteClass::CastThis(ctx, self);
}

bool FlagArgument(PLObject** args, u32 count, u32 index) {
    PLObject* value = NativeArgument(args, count, index);
    return value && value->IsTrue();
}

// The elements of an array value, one per state: elements past the
// array's end are none, and are never read (reading would grow the array).
template <class Convert>
void ReadStateElements(PLContext* ctx, PLObject* value, Convert convert) {
    PLObject* array = value ? value->Dereference() : nullptr;
    const u32 length = array ? array->GetElementCount() : 0;
    for (u32 i = 0; i < kStates && i < length; ++i) {
        PLObject* element = array->GetElementAt(ctx, i);
        convert(i, element ? element->Dereference() : nullptr);
        ctx->ReleaseObject(element);
    }
}

// The images of an "Image" array, one per state: null for elements that
// are missing or hold no image.
void ReadStateImages(PLContext* ctx, PLObject* value, ZGLImageObject* (&out)[kStates]) {
    for (ZGLImageObject*& image : out)
        image = nullptr;
    ReadStateElements(ctx, value, [&](u32 i, PLObject* element) {
        out[i] = PLImageClass::GetImageObject(element);
    });
}

// The 32-bit values of an integer array, one per state: 0 for elements
// that are missing or do not convert.
void ReadStateIntegers(PLContext* ctx, PLObject* value, u32 (&out)[kStates]) {
    for (u32& word : out)
        word = 0;
    ReadStateElements(ctx, value, [&](u32 i, PLObject* element) {
        i64 number = 0;
        if (element && element->GetInteger(number))
            out[i] = static_cast<u32>(number);
    });
}

// Whether an argument is an array; the builders leave out what is none.
bool IsArray(PLObject* value) {
    return value && value->DynamicCast(&PLArray::classInfo);
}

// The width and height of a "Size" argument that holds its 8 bytes; false
// after raising "<name> 引数が null です" otherwise.
bool SizeArgument(PLContext* ctx, PLObject** args, u32 count, u32 index, const char16_t* message,
                  i32& width, i32& height) {
    PLObject* value = NativeArgument(args, count, index);
    u8* bytes = nullptr;
    if (!value || !PointerBytes(value, 8, bytes) || !bytes) {
        ctx->RaiseError(message, u"NullPointerException");
        return false;
    }
    std::memcpy(&width, bytes, 4);
    std::memcpy(&height, bytes + 4, 4);
    return true;
}

// The state images, back colours and hit mask a builder hands the engine.
struct BuilderParts {
    ZGLImageObject* images[kStates] = {};
    bool hasImages = false;
    ZGLImageObject* hitMask = nullptr;
    u32 textColours[kStates] = {};
    bool hasTextColours = false;
    u32 backColours[kStates] = {};
    bool hasBackColours = false;
};

PLObject* Build(PLContext* ctx, ZGLSpriteButton* button, const BuilderParts& parts,
                bool flagHitRect, i32 width, i32 height, const ZGLSpriteText::TextStyle& text,
                PLObject** args, u32 count, u32 maskIndex) {
    // The prototype's defaults are not applied: an absent mask or type
    // reads 0.
    const u32 mask = static_cast<u32>(NativeInteger(args, count, maskIndex, 0));
    const i32 type = static_cast<i32>(NativeInteger(args, count, maskIndex + 1, 0));
    const int result = button->CreateSimpleButton(
        parts.hasImages ? parts.images : nullptr, flagHitRect, parts.hitMask, width, height, text,
        parts.hasTextColours ? parts.textColours : nullptr,
        parts.hasBackColours ? parts.backColours : nullptr, mask, type);
    return ctx->NewInteger(result, 7);
}

PLObject* ButtonInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self, u"ButtonSprite.<init> の this が ButtonSprite ではありません");
    if (wrapper)
        wrapper->AttachNative(static_cast<SSystem::SObject*>(new ZGLSpriteButton));
    return nullptr;
}

PLObject* ButtonAttachListener(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                               u32 count) {
    ZGLSpriteButton* button = ThisButton(ctx, self);
    if (button)
        button->AttachButtonListener(
            PLButtonSpriteClass::Listener::FromValue(NativeArgument(args, count, 0)));
    return nullptr;
}

PLObject* ButtonAttachSoundEffect(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                  u32 count) {
    ZGLSpriteButton* button = ThisButton(ctx, self);
    if (!button)
        return nullptr;
    using ZerovaGL::ZGLAudioPlayerInterface;
    button->AttachSoundEffect(
        PLNativeObject::NativeAs<ZGLAudioPlayerInterface>(NativeArgument(args, count, 0)),
        PLNativeObject::NativeAs<ZGLAudioPlayerInterface>(NativeArgument(args, count, 1)));
    return nullptr;
}

PLObject* ButtonCreateSimpleImageButton(PLContext* ctx, std::uintptr_t, PLObject* self,
                                        PLObject** args, u32 count) {
    ZGLSpriteButton* button = ThisButton(ctx, self);
    if (!button)
        return nullptr;
    BuilderParts parts;
    PLObject* images = NativeArgument(args, count, 0);
    parts.hasImages = IsArray(images);
    ReadStateImages(ctx, images, parts.images);
    parts.hitMask = PLImageClass::GetImageObject(NativeArgument(args, count, 2));
    return Build(ctx, button, parts, FlagArgument(args, count, 1), 0, 0, ZGLSpriteText::TextStyle(),
                 args, count, 3);
}

PLObject* ButtonCreateSimpleRectButton(PLContext* ctx, std::uintptr_t, PLObject* self,
                                       PLObject** args, u32 count) {
    ZGLSpriteButton* button = ThisButton(ctx, self);
    if (!button)
        return nullptr;
    i32 width = 0;
    i32 height = 0;
    if (!SizeArgument(ctx, args, count, 0, u"sizeRect 引数が null です", width, height))
        return nullptr;
    // The colours given are the states' back colours.
    BuilderParts parts;
    PLObject* colours = NativeArgument(args, count, 1);
    parts.hasBackColours = IsArray(colours);
    ReadStateIntegers(ctx, colours, parts.backColours);
    return Build(ctx, button, parts, true, width, height, ZGLSpriteText::TextStyle(), args, count,
                 2);
}

PLObject* ButtonSetSize(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                        u32 count) {
    ZGLSpriteButton* button = ThisButton(ctx, self);
    if (button)
        button->SetButtonSize(static_cast<i32>(NativeInteger(args, count, 0, 0)),
                              static_cast<i32>(NativeInteger(args, count, 1, 0)));
    return nullptr;
}

PLObject* ButtonGetStatus(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSpriteButton* button = ThisButton(ctx, self);
    return button ? ctx->NewInteger(button->GetButtonStatus(), 7) : nullptr;
}

PLObject* ButtonSetStatus(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                          u32 count) {
    ZGLSpriteButton* button = ThisButton(ctx, self);
    if (button)
        static_cast<void>(
            button->SetButtonStatus(static_cast<i32>(NativeInteger(args, count, 0, 0))));
    return nullptr;
}

PLObject* ButtonNewImageReference(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                  u32 count) {
    ZGLSpriteButton* button = ThisButton(ctx, self);
    if (!button)
        return nullptr;
    // Only the eight statuses have appearances.
    const i64 status = NativeInteger(args, count, 0, 0);
    if (status < 0 || status >= kStates)
        return nullptr;
    ZGLImageObject* image = button->NewButtonImageReference(static_cast<i32>(status));
    return image ? PLNativeObject::NewImage(ctx, image) : nullptr;
}

PLObject* ButtonSetRepeat(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                          u32 count) {
    ZGLSpriteButton* button = ThisButton(ctx, self);
    if (button)
        button->SetButtonRepeat(FlagArgument(args, count, 0),
                                static_cast<u32>(NativeInteger(args, count, 1, 0)),
                                static_cast<u32>(NativeInteger(args, count, 2, 0)));
    return nullptr;
}

// setRightClickNotify and setStatusNotification, by the data word.
PLObject* ButtonSetNotify(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                          u32 count) {
    ZGLSpriteButton* button = ThisButton(ctx, self);
    if (!button)
        return nullptr;
    const bool flag = FlagArgument(args, count, 0);
    const i64 parameter = NativeInteger(args, count, 1, 0);
    if (data == 0)
        button->SetRightClickNotify(flag, parameter);
    else
        button->SetStatusNotification(flag, parameter);
    return nullptr;
}

PLObject* ButtonEnableDrag(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                           u32 count) {
    ZGLSpriteButton* button = ThisButton(ctx, self);
    if (button)
        button->EnableDrag(FlagArgument(args, count, 0),
                           static_cast<i32>(NativeInteger(args, count, 1, 8)));
    return nullptr;
}

}  // namespace

void PLButtonSpriteClass::Initialize(PLContext* ctx) {
    InitializeDerived(ctx, u"Sprite");
}

ZGLSpriteButton* PLButtonSpriteClass::CastThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<ZGLSpriteButton>(ctx, self,
                                                     u"this が ButtonSprite ではありません");
}

void PLButtonSpriteClass::DeclareMembers(PLContext* ctx) {
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    DefineNestedClass<ListenerClass>(ctx, this, u"Listener");
    // Two columns of the table, types and statuses, then the state flags.
    static constexpr struct {
        const char16_t* name;
        i64 value;
    } kConstants[] = {
        {u"typeNormal", ZGLSpriteButton::typeNormal},
        {u"typeCheck", ZGLSpriteButton::typeCheck},
        {u"typeRadio", ZGLSpriteButton::typeRadio},
        {u"statusInvalid", ZGLSpriteButton::statusInvalid},
        {u"statusNormal", ZGLSpriteButton::statusNormal},
        {u"statusFocus", ZGLSpriteButton::statusFocus},
        {u"statusPushed", ZGLSpriteButton::statusPushed},
        {u"statusPushedFocus", ZGLSpriteButton::statusPushedFocus},
        {u"statusActive", ZGLSpriteButton::statusActive},
        {u"statusPushedActive", ZGLSpriteButton::statusPushedActive},
        {u"statusDisabled", ZGLSpriteButton::statusDisabled},
        {u"statusPushDisabled", ZGLSpriteButton::statusPushDisabled},
        {u"statusCount", ZGLSpriteButton::statusCount},
        {u"flagNormal", ZGLSpriteButton::flagNormal},
        {u"flagFocus", ZGLSpriteButton::flagFocus},
        {u"flagPushed", ZGLSpriteButton::flagPushed},
        {u"flagPushedFocus", ZGLSpriteButton::flagPushedFocus},
        {u"flagActive", ZGLSpriteButton::flagActive},
        {u"flagPushedActive", ZGLSpriteButton::flagPushedActive},
        {u"flagDisabled", ZGLSpriteButton::flagDisabled},
        {u"flagPushDisabled", ZGLSpriteButton::flagPushDisabled},
        {u"flagNormal4Buttons", ZGLSpriteButton::flagNormal4Buttons},
        {u"flagAllStatus", ZGLSpriteButton::flagAllStatus},
    };
    for (const auto& constant : kConstants)
        NBX_IGNORE_STATUS(DefineIntegerMember(ctx, constant.name, constant.value, 0x400),
                          "a class object takes its constants");
    SSystem::SParserErrorTracer tracer;
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, ButtonInit, nullptr, u""},
        {u"attachButtonListener", 1, 0, ButtonAttachListener, nullptr,
         u"ButtonSprite.Listener listener"},
        {u"attachSoundEffect", 2, 0, ButtonAttachSoundEffect, nullptr,
         u"AudioPlayer seFocus, AudioPlayer sePushed"},
        {u"createSimpleImageButton", 5, 0, ButtonCreateSimpleImageButton, u"boolean",
         u"Image[] pImages, boolean flagHitRect = false,Image pHitMask = null,"
         u"int maskStatus = ButtonSprite.flagNormal4Buttons,"
         u"int typeButton = ButtonSprite.typeNormal"},
        {u"createSimpleRectButton", 4, 0, ButtonCreateSimpleRectButton, u"boolean",
         u"Size sizeRect, int[] pTextColors,int maskStatus = ButtonSprite.flagNormal4Buttons,"
         u"int typeButton = ButtonSprite.typeNormal"},
        {u"setButtonSize", 2, 0, ButtonSetSize, nullptr, u"int w, int h"},
        {u"getButtonStatus", 0, kConstMethod, ButtonGetStatus, u"int", u""},
        {u"setButtonStatus", 1, 0, ButtonSetStatus, nullptr, u"int status"},
        {u"newButtonImageReference", 1, kConstMethod, ButtonNewImageReference, u"Image",
         u"int status"},
        {u"setButtonRepeat", 3, 0, ButtonSetRepeat, nullptr,
         u"boolean flagRepeat, int msecBefore, int msecInterval"},
        {u"setRightClickNotify", 2, 0, ButtonSetNotify, nullptr,
         u"boolean flagRightClick, long nRightClickParam", 0},
        {u"setStatusNotification", 2, 0, ButtonSetNotify, nullptr,
         u"boolean flagNotify, long nNotifyParam", 1},
        {u"enableDrag", 2, 0, ButtonEnableDrag, nullptr,
         u"boolean flagDraggable, int nThreshold = 8"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
