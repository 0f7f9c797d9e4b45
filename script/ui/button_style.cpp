// ButtonSprite.ButtonStyle: the script record of a button's appearance and
// its conversions to and from the engine's style record.
#include "script/builtins/array.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/builtins/native_object.h"
#include "script/system/graphics/image_classes.h"
#include "script/ui/button_sprite_class.h"
#include "script/ui/record_members.h"
#include "script/ui/text_sprite_class.h"

// Copies a button's appearance between a script object's members and the engine's record, in both
// directions, and builds the template for new script records. Reading and writing both dereference
// the object first, reach the per-state arrays through ArrayMember holders, and clear exceptions
// at the end only if none was pending at the start. Writing fills arrays that are already there,
// so it counts on the ones DeclareMembers puts in the template.
PL_IMPLEMENT_CLASS(PLButtonSpriteClass::ButtonStyleClass, PLClass);

namespace Pellion {

using ZerovaGL::ZGLImageObject;
using ZerovaGL::ZGLSpriteButton;
using ButtonStyle = ZGLSpriteButton::ButtonStyle;

namespace {

// A new "Image" that shares the clip's image (all frames), or a null
// "Image" pointer when the clip holds none.
PLObject* NewClipImage(PLContext* ctx, const ZerovaGL::ZGLImageClip& clip) {
    ZGLImageObject* image = clip.GetImage();
    // An image without frames has nothing to share, so the reference can be null although the clip
    // has an image. That is why the test below looks at the reference and not at the image.
    ZGLImageObject* shared = image ? image->NewReference(clip.clip, -1, 0) : nullptr;
    if (shared)
        return PLNativeObject::NewImage(ctx, shared);
    return ctx->NewPointer(nullptr, ctx->FindClass(u"Image"));
}

// A record's array of eight empty elements.
PLObject* NewStateArray(PLContext* ctx, PLClass* elementClass) {
    // With eight states the element read below is number 7, which brings the length to 8. If the
    // array can't be made, null goes back to the caller.
    const u32 states = PLButtonSpriteClass::kStates;
    PLArray* array = ctx->NewArray(states, elementClass);
    // Reading the last element grows the array to its length.
    if (array)
        ctx->ReleaseObject(array->GetElementAt(ctx, states - 1));
    return array;
}

// The array behind a member, with one reference for the holder's life.
class ArrayMember : public RecordMember {
public:
    ArrayMember(PLContext* ctx, PLObject* object, PLName name) : RecordMember(ctx, object, name) {}
    // The pointer is borrowed from this holder, so use it only while the holder lives. A missing
    // member or a value of another class gives null, which callers take as "skip this member".
    PLObject* Array() const {
        PLObject* value = Get();
        return value && value->DynamicCast(&PLArray::classInfo) ? value : nullptr;
    }
};

}  // namespace

ButtonStyle* PLButtonSpriteClass::ReadButtonStyle(ButtonStyle* record, StyleTexts& texts,
                                                  PLContext* ctx, PLObject* object) {
    object = object ? object->Dereference() : nullptr;
    if (!record || !object)
        return record;
    // Noted before the first conversion, because the clear at the end can't tell an earlier
    // exception from one raised here.
    const bool pending = ctx->HasPendingException();
    ReadField(ctx, object, u"typeButton", record->typeButton);
    ReadField(ctx, object, u"maskStatus", record->maskStatus);
    // Goes through an integer, so any nonzero value counts as true. If the member doesn't convert,
    // the record's flag stays and this 0 is not used.
    i64 hitRect = 0;
    if (MemberInteger(ctx, object, u"flagHitRect", hitRect))
        record->flagHitRect = hitRect != 0;
    {
        RecordMember mask(ctx, object, u"imgMask");
        if (mask.Get())
            record->imgMask.Reset(PLImageClass::GetImageObject(mask.Get()));
    }
    ArrayMember images(ctx, object, u"imgButton");
    if (PLObject* array = images.Array()) {
        ZGLImageObject* read[kStates];
        // All eight entries are replaced once the member is an array: with three images, states 3
        // to 7 end up with no image instead of keeping the record's.
        ReadStateImages(ctx, array, read);
        for (int i = 0; i < kStates; ++i)
            record->imgButton[i].Reset(read[i]);
    }
    ArrayMember styles(ctx, object, u"textStyle");
    if (PLObject* array = styles.Array()) {
        const u32 length = array->GetElementCount();
        // Stops at the shorter of the two lengths, since reading past the end would grow the
        // script's array. Unlike the images, states not reached keep their style: an array of
        // three changes only 0 to 2, and a null element leaves its state alone too.
        for (u32 i = 0; i < kStates && i < length; ++i) {
            PLObject* element = array->GetElementAt(ctx, i);
            if (element && !IsNullPointerValue(element))
                PLTextSpriteClass::ReadTextStyle(ctx, &record->textStyle[i], texts.faces[i],
                                                 texts.prohibitions[i], element);
            ctx->ReleaseObject(element);
        }
    }
    ArrayMember colours(ctx, object, u"rgbaBackColor");
    if (PLObject* array = colours.Array())
        ReadStateIntegers(ctx, array, record->rgbaBackColor);
    // What a conversion raised on the way is not the caller's.
    if (!pending)
        ctx->ClearException();
    return record;
}

void PLButtonSpriteClass::WriteButtonStyle(PLObject* object, PLContext* ctx,
                                           const ButtonStyle& record) {
    object = object ? object->Dereference() : nullptr;
    if (!object)
        return;
    const bool pending = ctx->HasPendingException();
    WriteField(ctx, object, u"typeButton", record.typeButton);
    ctx->ReleaseObject(object->SetMember(ctx, u"flagHitRect", ctx->NewBoolean(record.flagHitRect)));
    WriteField(ctx, object, u"maskStatus", record.maskStatus);
    ctx->ReleaseObject(object->SetMember(ctx, u"imgMask", NewClipImage(ctx, record.imgMask)));
    // Held across the whole loop, so all eight states go into the same three arrays. A member that
    // isn't an array is skipped on each pass without stopping the other two.
    ArrayMember images(ctx, object, u"imgButton");
    ArrayMember styles(ctx, object, u"textStyle");
    ArrayMember colours(ctx, object, u"rgbaBackColor");
    for (u32 i = 0; i < kStates; ++i) {
        if (PLObject* array = images.Array())
            ctx->ReleaseObject(array->SetElementAt(ctx, i, NewClipImage(ctx, record.imgButton[i])));
        if (PLObject* array = styles.Array()) {
            // Each state gets a style object of its own, so a script that edits one element
            // doesn't change the others. If none can be created, the element keeps what it had.
            PLObject* style = ctx->NewObjectOfClass(u"TextSprite.TextStyle");
            if (style) {
                PLTextSpriteClass::WriteTextStyle(ctx, style, record.textStyle[i]);
                ctx->ReleaseObject(array->SetElementAt(ctx, i, style));
            }
        }
        // The elements are 32-bit ints: a colour keeps its 32 bits.
        if (PLObject* array = colours.Array())
            NBX_IGNORE_STATUS(
                array->SetElementInteger(ctx, i, static_cast<i32>(record.rgbaBackColor[i])),
                "an element that takes no integer keeps its value");
    }
    // The stores' exceptions are dropped; one pending before stays.
    if (!pending)
        ctx->ClearException();
}

void PLButtonSpriteClass::ButtonStyleClass::DeclareMembers(PLContext* ctx) {
    auto* record = new PLGenericObject(this, kTypeGenericObject);
    NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, u"typeButton", 0, 0),
                      "a new record takes it");
    ctx->ReleaseObject(record->DefineMember(ctx, u"flagHitRect", ctx->NewBoolean(false)));
    NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, u"maskStatus", 0, 0),
                      "a new record takes it");
    PLClass* image = ctx->FindClass(u"Image");
    ctx->ReleaseObject(record->DefineMember(ctx, u"imgMask", ctx->NewPointer(nullptr, image)));
    ctx->ReleaseObject(record->DefineMember(ctx, u"imgButton", NewStateArray(ctx, image)));
    ctx->ReleaseObject(record->DefineMember(
        ctx, u"textStyle", NewStateArray(ctx, ctx->FindClass(u"TextSprite.TextStyle"))));
    // Elements are ints, which is why WriteButtonStyle casts to i32: the colour 0x80FF00FF is
    // stored as -2130771713, with the same bits.
    ctx->ReleaseObject(record->DefineMember(ctx, u"rgbaBackColor",
                                            NewStateArray(ctx, ctx->GetCachedClass(kCacheInt))));
    SetInstanceTemplate(ctx, record);
}

}  // namespace Pellion
