// The factory and natives of "ZerovaGL::Material". Surface attributes are
// copied whole between script memory and the material; textures are held
// by pointer, and read back as the script image that wraps them.
#include <cstring>

#include "graphics/object/image_object.h"
#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "natives/render3d_objects.h"

namespace ULCZerova2 {

// Lets scripts read and change a material's surface attributes and textures, for the front and the
// back side alike. Each front and back pair of natives shares one helper, which gets the side and
// the error texts of the calling native and picks the matching engine method. A native returns
// null when it succeeded and otherwise the text of the error; values for the script go through the
// context or into the record it passed. The object in args[0] is checked before any other argument
// is used, so a bad reference changes nothing.
ULC_IMPLEMENT_WRAPPER_CLASS(MaterialObject, Object, S3DMaterial)

}  // namespace ULCZerova2

using ULCZerova2::ScriptPointer;
using ULCZerova2::ThisObject;
using ULCZerova2::TranslatePointer;
using ULCZerova2Processor::Context;
using ZerovaGL::S3DMaterial;
using ZerovaGL::S3DSurfaceAttribute;

namespace {

// Both macros join adjacent literals at compile time, so the argument has to be a u"" literal, not
// a variable: MATERIAL_THIS(u"GetTexture") gives u"invalid this pointer at Material::GetTexture".
#define MATERIAL_THIS(method) u"invalid this pointer at Material::" method
#define MATERIAL_POINTER(method) u"invalid pointer for Material::" method

// Chosen by the exported native, never by a script argument.
enum class Side { kFront, kBack };

// Copies one side's attributes out to the record at args[1]. The two texts come from the caller
// because only it knows the script-visible method name.
const char16_t* GetAttribute(Context* context, const u64* args, Side side, const char16_t* thisText,
                             const char16_t* pointerText) {
    auto* material = ThisObject<S3DMaterial>(context, args[0]);
    if (!material)
        return thisText;
    const ScriptPointer out = TranslatePointer(context, args[1], sizeof(S3DSurfaceAttribute));
    if (!out.good)
        return pointerText;
    // The engine fills a local record first, so script memory is touched by one byte copy and its
    // alignment does not matter. With a null address the value is fetched and dropped, and the
    // call still succeeds.
    S3DSurfaceAttribute attribute;
    if (side == Side::kFront)
        material->GetSurfaceAttribute(&attribute);
    else
        material->GetBackSurfaceAttribute(&attribute);
    if (!out.IsNull())
        std::memcpy(out.host, &attribute, sizeof attribute);
    return nullptr;
}

// The reverse of GetAttribute: the whole record at args[1] replaces one side's attributes. An
// address that does not hold a full record is an error, while null leaves the material unchanged
// and reports success.
const char16_t* SetAttribute(Context* context, const u64* args, Side side, const char16_t* thisText,
                             const char16_t* pointerText) {
    auto* material = ThisObject<S3DMaterial>(context, args[0]);
    if (!material)
        return thisText;
    const ScriptPointer in = TranslatePointer(context, args[1], sizeof(S3DSurfaceAttribute));
    if (!in.good)
        return pointerText;
    // Nothing to copy from a null record.
    if (in.IsNull())
        return nullptr;
    S3DSurfaceAttribute attribute;
    std::memcpy(&attribute, in.host, sizeof attribute);
    if (side == Side::kFront)
        material->SetSurfaceAttribute(attribute);
    else
        material->SetBackSurfaceAttribute(attribute);
    return nullptr;
}

// Hands back the script object behind a texture, not the engine pointer. The index is signed and
// goes to the material as given; no range is checked here.
const char16_t* GetTexture(Context* context, const u64* args, Side side, const char16_t* thisText) {
    auto* material = ThisObject<S3DMaterial>(context, args[0]);
    if (!material)
        return thisText;
    const i32 index = ULCZerova2::SlotInt32(args[1]);
    ZerovaGL::ZGLImageObject* image =
        side == Side::kFront ? material->GetTexture(index) : material->GetBackTexture(index);
    // An engine image need not be a script object, so the link is looked up at run time. An empty
    // texture slot and an image that no script object wraps both come back to the script as a null
    // reference.
    const auto* object =
        image ? static_cast<ULCZerova2::Object*>(image->DynamicCast(&ULCZerova2::Object::classInfo))
              : nullptr;
    ULCZerova2::ReturnReference(context, object);
    return nullptr;
}

// Argument order differs from GetTexture: the image comes first, so the index sits in args[2] here
// but in args[1] there.
const char16_t* SetTexture(Context* context, const u64* args, Side side, const char16_t* thisText) {
    auto* material = ThisObject<S3DMaterial>(context, args[0]);
    if (!material)
        return thisText;
    auto* image = ULCZerova2::ObjectArgument<ZerovaGL::ZGLImageObject>(context, args[1]);
    const i32 index = ULCZerova2::SlotInt32(args[2]);
    const u32 flags = ULCZerova2::SlotUInt32(args[3]);
    // Script reals are narrowed to the float the engine takes, so a value such as 0.1 loses its
    // lower digits on the way.
    const float application = static_cast<float>(ULCZerova2::SlotReal(args[4]));
    const float parameter = static_cast<float>(ULCZerova2::SlotReal(args[5]));
    if (side == Side::kFront)
        material->SetTexture(image, index, flags, application, parameter);
    else
        material->SetBackTexture(image, index, flags, application, parameter);
    return nullptr;
}

}  // namespace

extern "C" {

ULCZerova2::Object* ulc_new_object_ZerovaGL_Material(Context*, u32) {
    return new ULCZerova2::MaterialObject;
}

const char16_t* ulc_nakedcall_ZerovaGL_Material_GetSurfaceAttribute(Context* context,
                                                                    const u64* args) {
    // The same method name goes into both macros, so the error a script sees names the method it
    // called, although the work is done in the shared helper.
    return GetAttribute(context, args, Side::kFront, MATERIAL_THIS(u"GetSurfaceAttribute"),
                        MATERIAL_POINTER(u"GetSurfaceAttribute"));
}

const char16_t* ulc_nakedcall_ZerovaGL_Material_GetBackSurfaceAttribute(Context* context,
                                                                        const u64* args) {
    return GetAttribute(context, args, Side::kBack, MATERIAL_THIS(u"GetBackSurfaceAttribute"),
                        MATERIAL_POINTER(u"GetBackSurfaceAttribute"));
}

const char16_t* ulc_nakedcall_ZerovaGL_Material_SetSurfaceAttribute(Context* context,
                                                                    const u64* args) {
    return SetAttribute(context, args, Side::kFront, MATERIAL_THIS(u"SetSurfaceAttribute"),
                        MATERIAL_POINTER(u"SetSurfaceAttribute"));
}

const char16_t* ulc_nakedcall_ZerovaGL_Material_SetBackSurfaceAttribute(Context* context,
                                                                        const u64* args) {
    return SetAttribute(context, args, Side::kBack, MATERIAL_THIS(u"SetBackSurfaceAttribute"),
                        MATERIAL_POINTER(u"SetBackSurfaceAttribute"));
}

const char16_t* ulc_nakedcall_ZerovaGL_Material_IsEnabledBackSurfaceAttribute(Context* context,
                                                                              const u64* args) {
    auto* material = ThisObject<S3DMaterial>(context, args[0]);
    if (!material)
        return MATERIAL_THIS(u"IsEnabledBackSurfaceAttribute");
    ULCZerova2::ReturnBoolean(context, material->IsEnabledBackSurfaceAttribute());
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Material_EnableBackSurfaceAttribute(Context* context,
                                                                           const u64* args) {
    auto* material = ThisObject<S3DMaterial>(context, args[0]);
    if (!material)
        return MATERIAL_THIS(u"EnableBackSurfaceAttribute");
    // This switch is separate from the attribute values: SetBackSurfaceAttribute calls no enabling
    // method of its own here.
    material->EnableBackSurfaceAttribute(ULCZerova2::SlotBoolean(args[1]));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Material_GetTexture(Context* context, const u64* args) {
    return GetTexture(context, args, Side::kFront, MATERIAL_THIS(u"GetTexture"));
}

const char16_t* ulc_nakedcall_ZerovaGL_Material_GetBackTexture(Context* context, const u64* args) {
    return GetTexture(context, args, Side::kBack, MATERIAL_THIS(u"GetBackTexture"));
}

const char16_t* ulc_nakedcall_ZerovaGL_Material_SetTexture(Context* context, const u64* args) {
    return SetTexture(context, args, Side::kFront, MATERIAL_THIS(u"SetTexture"));
}

const char16_t* ulc_nakedcall_ZerovaGL_Material_SetBackTexture(Context* context, const u64* args) {
    return SetTexture(context, args, Side::kBack, MATERIAL_THIS(u"SetBackTexture"));
}

const char16_t* ulc_nakedcall_ZerovaGL_Material_SetSubTextureZ(Context* context, const u64* args) {
    auto* material = ThisObject<S3DMaterial>(context, args[0]);
    if (!material)
        return MATERIAL_THIS(u"SetSubTextureZ");
    material->SetSubTextureZ(static_cast<float>(ULCZerova2::SlotReal(args[1])));
    return nullptr;
}

}  // extern "C"
