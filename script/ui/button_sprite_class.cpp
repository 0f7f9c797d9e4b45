// ButtonSprite: its constants, the simple builders and the natives that set
// the button's status, listener, sounds, repeat, notifications and drag.
#include "script/ui/button_sprite_class.h"

#include <cstring>

#include "media/audio_player_interface.h"
#include "runtime/parse/parser_error.h"
#include "script/builtins/array.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/system/graphics/image_classes.h"
#include "script/ui/text_sprite_class.h"

PL_IMPLEMENT_CLASS(PLButtonSpriteClass, PLClass);

namespace Pellion {

using ZerovaGL::ZGLImageObject;
using ZerovaGL::ZGLSpriteButton;
using ZerovaGL::ZGLSpriteText;

namespace {

// The length of the per-state arrays handed to the engine, and the limit for the status that
// newButtonImageReference accepts.
constexpr i32 kStates = PLButtonSpriteClass::kStates;

// The result is null when self is no button, so each native tests it before touching the engine.
ZGLSpriteButton* ThisButton(PLContext* ctx, PLObject* self) {
    return PLButtonSpriteClass::CastThis(ctx, self);
}

// An absent argument reads as false, so a native needs no default of its own for a flag.
bool FlagArgument(PLObject** args, u32 count, u32 index) {
    PLObject* value = NativeArgument(args, count, index);
    return value && value->IsTrue();
}

// The elements of an array value, one per state, as far as the array goes.
template <class Convert>
void ReadStateElements(PLContext* ctx, PLObject* value, Convert convert) {
    // The value may be a variable that holds the array, so it is dereferenced first. No value at
    // all gives length 0, and convert is then not called.
    PLObject* array = value ? value->Dereference() : nullptr;
    const u32 length = array ? array->GetElementCount() : 0;
    // Elements beyond kStates are ignored, and a shorter array ends the loop early. An array of
    // three calls convert for 0, 1 and 2 only, so the caller has to preset the other entries.
    for (u32 i = 0; i < kStates && i < length; ++i) {
        PLObject* element = array->GetElementAt(ctx, i);
        // An empty element reaches convert as null. The element is released right after the call,
        // so convert must take what it needs and not keep the pointer.
        convert(i, element ? element->Dereference() : nullptr);
        ctx->ReleaseObject(element);
    }
}

// Whether an argument is an array; the builders leave out what is none.
bool IsArray(PLObject* value) {
    // An empty array counts as an array: the builder then hands the engine a table of zeros, where
    // a null argument gives it no table.
    return value && value->DynamicCast(&PLArray::classInfo);
}

// The width and height of a "Size" argument that holds its 8 bytes; false
// after raising "<name> 引数が null です" otherwise.
bool SizeArgument(PLContext* ctx, PLObject** args, u32 count, u32 index, const char16_t* message,
                  i32& width, i32& height) {
    // An absent argument, a value without 8 bytes behind it and a null address all end in the same
    // exception, and width and height stay as they were.
    PLObject* value = NativeArgument(args, count, index);
    u8* bytes = nullptr;
    if (!value || !PointerBytes(value, 8, bytes) || !bytes) {
        ctx->RaiseError(message, u"NullPointerException");
        return false;
    }
    // The width is in the first four bytes and the height in the next four. Copying them makes no
    // demand on the alignment of the script's memory.
    std::memcpy(&width, bytes, 4);
    std::memcpy(&height, bytes + 4, 4);
    return true;
}

// The state images, back colours and hit mask a builder hands the engine.
struct BuilderParts {
    // The arrays always exist, filled with zeros, so they cannot show whether the script gave one.
    // The has flags record that, and Build passes a null pointer for each part whose flag is
    // unset.
    ZGLImageObject* images[kStates] = {};
    bool hasImages = false;
    ZGLImageObject* hitMask = nullptr;
    u32 textColours[kStates] = {};
    bool hasTextColours = false;
    u32 backColours[kStates] = {};
    bool hasBackColours = false;
};

// The common end of the four builders. Each prototype closes with the status mask followed by the
// button type, so maskIndex names the first and the type is read from the next index:
// createSimpleButton passes 7 and the type is argument 8. A new builder has to keep the two side
// by side.
PLObject* Build(PLContext* ctx, ZGLSpriteButton* button, const BuilderParts& parts,
                bool flagHitRect, i32 width, i32 height, const ZGLSpriteText::TextStyle& text,
                PLObject** args, u32 count, u32 maskIndex) {
    // The prototype's defaults are not applied: an absent mask or type
    // reads 0.
    const u32 mask = static_cast<u32>(NativeInteger(args, count, maskIndex, 0));
    const i32 type = static_cast<i32>(NativeInteger(args, count, maskIndex + 1, 0));
    // The engine tells "not given" by a null pointer, so the zeroed arrays must not be passed in
    // place of an absent argument.
    const int result = button->CreateSimpleButton(
        parts.hasImages ? parts.images : nullptr, flagHitRect, parts.hitMask, width, height, text,
        parts.hasTextColours ? parts.textColours : nullptr,
        parts.hasBackColours ? parts.backColours : nullptr, mask, type);
    // The prototypes declare a boolean, but the engine's result is handed over as an integer.
    return ctx->NewInteger(result, 7);
}

PLObject* ButtonInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    // The constructor cannot use ThisButton, as the engine's button is attached only here. The
    // button is created after the check, so a wrong this leaves no button behind without an owner.
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self, u"ButtonSprite.<init> の this が ButtonSprite ではありません");
    if (wrapper)
        wrapper->AttachNative(static_cast<SSystem::SObject*>(new ZGLSpriteButton));
    return nullptr;
}

PLObject* ButtonAttachListener(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                               u32 count) {
    // The listener is made from the script value only after this has been checked, so a wrong this
    // creates none.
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
    // The order is that of the prototype: first the sound for the focus, then the one for the
    // push.
    button->AttachSoundEffect(
        PLNativeObject::NativeAs<ZGLAudioPlayerInterface>(NativeArgument(args, count, 0)),
        PLNativeObject::NativeAs<ZGLAudioPlayerInterface>(NativeArgument(args, count, 1)));
    return nullptr;
}

// The "TextSprite.TextStyle" argument into `record`; false after raising
// "textStyle 引数が null です" when it is absent or null.
bool TextStyleArgument(PLContext* ctx, PLObject** args, u32 count, u32 index,
                       ZGLSpriteText::TextStyle& record, SSystem::SString& face,
                       SSystem::SString& prohibition) {
    // face and prohibition are filled together with record. They belong to the caller, which
    // declares them beside the style and keeps them until Build has returned; keep that lifetime
    // when adding a builder.
    PLObject* value = NativeArgument(args, count, index);
    if (!value || IsNullPointerValue(value)) {
        ctx->RaiseError(u"textStyle 引数が null です", u"NullPointerException");
        return false;
    }
    PLTextSpriteClass::ReadTextStyle(ctx, &record, face, prohibition, value);
    return true;
}

// The images, hit mask and colour arrays of the builders, by argument
// index (none: -1).
BuilderParts ReadBuilderParts(PLContext* ctx, PLObject** args, u32 count, int images, int mask,
                              int textColours, int backColours) {
    // The indexes follow the argument order of the builder that calls: createSimpleButton passes
    // 0, 2, 5 and 6.
    BuilderParts parts;
    // An index of -1 becomes a null value. IsArray answers false to it and the state readers only
    // clear their array, so a part that a builder lacks takes the same path as one the script left
    // out.
    const auto argument = [&](int index) {
        return index < 0 ? nullptr : NativeArgument(args, count, static_cast<u32>(index));
    };
    parts.hasImages = IsArray(argument(images));
    PLButtonSpriteClass::ReadStateImages(ctx, argument(images), parts.images);
    parts.hitMask = PLImageClass::GetImageObject(argument(mask));
    parts.hasTextColours = IsArray(argument(textColours));
    PLButtonSpriteClass::ReadStateIntegers(ctx, argument(textColours), parts.textColours);
    parts.hasBackColours = IsArray(argument(backColours));
    PLButtonSpriteClass::ReadStateIntegers(ctx, argument(backColours), parts.backColours);
    return parts;
}

PLObject* ButtonCreateSimpleButton(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                   u32 count) {
    ZGLSpriteButton* button = ThisButton(ctx, self);
    if (!button)
        return nullptr;
    i32 width = 0;
    i32 height = 0;
    ZGLSpriteText::TextStyle text;
    SSystem::SString face, prohibition;
    // The size is checked before the text style.
    if (!SizeArgument(ctx, args, count, 3, u"sizeButton 引数が null です", width, height) ||
        !TextStyleArgument(ctx, args, count, 4, text, face, prohibition))
        return nullptr;
    // Both required arguments have been read at this point. The || above stops at the first
    // failure, so with size and style both null only the exception for sizeButton is raised.
    const BuilderParts parts = ReadBuilderParts(ctx, args, count, 0, 2, 5, 6);
    return Build(ctx, button, parts, FlagArgument(args, count, 1), width, height, text, args, count,
                 7);
}

PLObject* ButtonCreateSimpleTextButton(PLContext* ctx, std::uintptr_t, PLObject* self,
                                       PLObject** args, u32 count) {
    ZGLSpriteButton* button = ThisButton(ctx, self);
    if (!button)
        return nullptr;
    i32 width = 0;
    i32 height = 0;
    ZGLSpriteText::TextStyle text;
    SSystem::SString face, prohibition;
    // The text style is checked before the size.
    if (!TextStyleArgument(ctx, args, count, 0, text, face, prohibition) ||
        !SizeArgument(ctx, args, count, 1, u"sizeTextExt 引数が null です", width, height))
        return nullptr;
    // This builder takes no images and no hit mask, hence the two -1; the colour arrays are
    // arguments 2 and 3. With style and size both null the exception is the one for textStyle, the
    // reverse of createSimpleButton.
    const BuilderParts parts = ReadBuilderParts(ctx, args, count, -1, -1, 2, 3);
    // The script has no say in the hit rectangle here: the flag is fixed to true.
    return Build(ctx, button, parts, true, width, height, text, args, count, 4);
}

PLObject* ButtonCreateSimpleImageButton(PLContext* ctx, std::uintptr_t, PLObject* self,
                                        PLObject** args, u32 count) {
    ZGLSpriteButton* button = ThisButton(ctx, self);
    if (!button)
        return nullptr;
    // No argument is required, so there is no null check: what is missing reads as no images, no
    // mask and a false flag. The two -1 leave out the colour arrays.
    const BuilderParts parts = ReadBuilderParts(ctx, args, count, 0, 2, -1, -1);
    // Width and height of 0 and a default text style stand for the parts this builder has no
    // arguments for. The mask is argument 3 and the type argument 4.
    return Build(ctx, button, parts, FlagArgument(args, count, 1), 0, 0, ZGLSpriteText::TextStyle(),
                 args, count, 3);
}

PLObject* ButtonCreateSimpleRectButton(PLContext* ctx, std::uintptr_t, PLObject* self,
                                       PLObject** args, u32 count) {
    ZGLSpriteButton* button = ThisButton(ctx, self);
    if (!button)
        return nullptr;
    // The size is the one required argument; it is read before the colours, so a null size ends
    // the call with nothing built.
    i32 width = 0;
    i32 height = 0;
    if (!SizeArgument(ctx, args, count, 0, u"sizeRect 引数が null です", width, height))
        return nullptr;
    // The colours given are the states' back colours.
    const BuilderParts parts = ReadBuilderParts(ctx, args, count, -1, -1, -1, 1);
    return Build(ctx, button, parts, true, width, height, ZGLSpriteText::TextStyle(), args, count,
                 2);
}

PLObject* ButtonGetStyle(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSpriteButton* button = ThisButton(ctx, self);
    if (!button)
        return nullptr;
    // Each call makes a new script object and fills it from the engine's style. If the object
    // cannot be made, null is returned and nothing is written.
    PLObject* style = ctx->NewObjectOfClass(u"ButtonSprite.ButtonStyle");
    if (style)
        PLButtonSpriteClass::WriteButtonStyle(style, ctx, button->GetButtonStyle());
    return style;
}

PLObject* ButtonSetStyle(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    // A null style is ignored without an exception, unlike in the builders, and the button keeps
    // the style it has.
    ZGLSpriteButton* button = ThisButton(ctx, self);
    PLObject* style = NativeArgument(args, count, 0);
    if (!button || !style || IsNullPointerValue(style))
        return nullptr;
    // record and texts are both filled by ReadButtonStyle and stay alive until SetButtonStyle has
    // returned; do not narrow the scope of either.
    ZGLSpriteButton::ButtonStyle record;
    PLButtonSpriteClass::StyleTexts texts;
    button->SetButtonStyle(*PLButtonSpriteClass::ReadButtonStyle(&record, texts, ctx, style));
    return nullptr;
}

PLObject* ButtonSetSize(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                        u32 count) {
    ZGLSpriteButton* button = ThisButton(ctx, self);
    // An argument left out reads as 0.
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
    // The engine's result is dropped on purpose, as the method is declared without a return value.
    // The status goes to the engine without a range check here.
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
    // A status without an image gives null to the script, and no wrapper is made for it.
    ZGLImageObject* image = button->NewButtonImageReference(static_cast<i32>(status));
    return image ? PLNativeObject::NewImage(ctx, image) : nullptr;
}

PLObject* ButtonSetRepeat(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                          u32 count) {
    ZGLSpriteButton* button = ThisButton(ctx, self);
    // After the flag come the delay before the first repeat and the interval between repeats, both
    // named in milliseconds by the prototype; either reads 0 when absent.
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
    // Kept at 64 bits, since both prototypes declare the parameter as long.
    const i64 parameter = NativeInteger(args, count, 1, 0);
    // The data word is the last column of the method table: 0 in the row of setRightClickNotify, 1
    // in that of setStatusNotification. The numbers there and this test have to change together.
    if (data == 0)
        button->SetRightClickNotify(flag, parameter);
    else
        button->SetStatusNotification(flag, parameter);
    return nullptr;
}

PLObject* ButtonEnableDrag(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                           u32 count) {
    ZGLSpriteButton* button = ThisButton(ctx, self);
    // The fallback of 8 repeats the default written in the method table, since the native supplies
    // the value itself; change both together.
    if (button)
        button->EnableDrag(FlagArgument(args, count, 0),
                           static_cast<i32>(NativeInteger(args, count, 1, 8)));
    return nullptr;
}

}  // namespace

void PLButtonSpriteClass::ReadStateImages(PLContext* ctx, PLObject* value,
                                          ZGLImageObject* (&out)[kStates]) {
    // Cleared first because the reader below stops at the end of the script's array. With three
    // images given, the entries from index 3 on would otherwise keep whatever the caller had in
    // them.
    for (ZGLImageObject*& image : out)
        image = nullptr;
    ReadStateElements(ctx, value, [&](u32 i, PLObject* element) {
        out[i] = PLImageClass::GetImageObject(element);
    });
}

void PLButtonSpriteClass::ReadStateIntegers(PLContext* ctx, PLObject* value, u32 (&out)[kStates]) {
    // Elements that are missing or have no integer value keep this 0.
    for (u32& word : out)
        word = 0;
    ReadStateElements(ctx, value, [&](u32 i, PLObject* element) {
        // Declared inside the lambda so that each element starts from 0 and no value carries over.
        // The cast keeps the low 32 bits, so a colour that is negative as a script int keeps its
        // pattern: -16777216 becomes 0xFF000000.
        i64 number = 0;
        if (element && element->GetInteger(number))
            out[i] = static_cast<u32>(number);
    });
}

void PLButtonSpriteClass::Initialize(PLContext* ctx) {
    InitializeDerived(ctx, u"Sprite");
}

ZGLSpriteButton* PLButtonSpriteClass::CastThis(PLContext* ctx, PLObject* self) {
    // The one place that holds the message for a wrong this. The natives above come here through
    // ThisButton, except the constructor, which has its own check and text.
    return PLNativeObject::CastThis<ZGLSpriteButton>(ctx, self,
                                                     u"this が ButtonSprite ではありません");
}

void PLButtonSpriteClass::DeclareMembers(PLContext* ctx) {
    // Instances are native wrappers, which is what ButtonInit expects when it attaches the
    // engine's button.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    // ButtonGetStyle creates its result by the full name "ButtonSprite.ButtonStyle", so renaming
    // this class means changing the string there and in the prototypes below.
    DefineNestedClass<ButtonStyleClass>(ctx, this, u"ButtonStyle");
    DefineNestedClass<ListenerClass>(ctx, this, u"Listener");
    // Two columns of the table, types and statuses, then the state flags.
    static constexpr struct {
        // The values are taken from the engine's own constants, so scripts and engine agree on
        // them; only the names are written out here.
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
    // A failed definition is ignored on purpose, for the reason given in the call, and the loop
    // goes on with the next constant.
    for (const auto& constant : kConstants)
        NBX_IGNORE_STATUS(DefineIntegerMember(ctx, constant.name, constant.value, 0x400),
                          "a class object takes its constants");
    SSystem::SParserErrorTracer tracer;
    // The number after each name is the count of parameters in the prototype text, defaults
    // included, such as 9 for createSimpleButton, and the natives read their arguments by these
    // positions. Reordering a prototype therefore means changing the indexes in its native.
    // Neighbouring string literals join without a separator, so a piece that breaks between
    // parameters has to bring its own comma. A null return type marks the methods that give
    // nothing back.
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, ButtonInit, nullptr, u""},
        {u"attachButtonListener", 1, 0, ButtonAttachListener, nullptr,
         u"ButtonSprite.Listener listener"},
        {u"attachSoundEffect", 2, 0, ButtonAttachSoundEffect, nullptr,
         u"AudioPlayer seFocus, AudioPlayer sePushed"},
        {u"createSimpleButton", 9, 0, ButtonCreateSimpleButton, u"boolean",
         u"Image[] pImages, boolean flagHitRect, Image pHitMask,Size sizeButton, "
         u"TextSprite.TextStyle textStyle,int[] pTextColors, int[] pBackColors,"
         u"int maskStatus = ButtonSprite.flagNormal4Buttons,"
         u"int typeButton = ButtonSprite.typeNormal"},
        {u"createSimpleImageButton", 5, 0, ButtonCreateSimpleImageButton, u"boolean",
         u"Image[] pImages, boolean flagHitRect = false,Image pHitMask = null,"
         u"int maskStatus = ButtonSprite.flagNormal4Buttons,"
         u"int typeButton = ButtonSprite.typeNormal"},
        {u"createSimpleTextButton", 6, 0, ButtonCreateSimpleTextButton, u"boolean",
         u"TextSprite.TextStyle textStyle,Size sizeTextExt,int[] pTextColors, int[] pBackColors,"
         u"int maskStatus = ButtonSprite.flagNormal4Buttons,"
         u"int typeButton = ButtonSprite.typeNormal"},
        {u"createSimpleRectButton", 4, 0, ButtonCreateSimpleRectButton, u"boolean",
         u"Size sizeRect, int[] pTextColors,int maskStatus = ButtonSprite.flagNormal4Buttons,"
         u"int typeButton = ButtonSprite.typeNormal"},
        {u"getButtonStyle", 0, kConstMethod, ButtonGetStyle, u"ButtonSprite.ButtonStyle", u""},
        {u"setButtonStyle", 1, 0, ButtonSetStyle, nullptr, u"ButtonSprite.ButtonStyle style"},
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
