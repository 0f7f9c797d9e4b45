// SurfaceAttribute, Material, TextureLibrary and MaterialLibrary: how 3D
// surfaces look, and the name-keyed tables models keep their textures and
// materials in.
#include <algorithm>
#include <cstring>

#include "runtime/parse/parser_error.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/system/graphics/image_classes.h"
#include "script/system/graphics/model_classes.h"

// SurfaceAttribute is a view of plain bytes, so it derives from the structured pointer class. The
// other three are ordinary classes whose instances wrap a native object.
PL_IMPLEMENT_CLASS(PLSurfaceAttributeClass, PLStructuredPointerClass);
PL_IMPLEMENT_CLASS(PLMaterialClass, PLClass);
PL_IMPLEMENT_CLASS(PLTextureLibraryClass, PLClass);
PL_IMPLEMENT_CLASS(PLMaterialLibraryClass, PLClass);

namespace Pellion {

using ZerovaGL::S3DMaterial;
using ZerovaGL::S3DMaterialLibrary;
using ZerovaGL::S3DSurfaceAttribute;
using ZerovaGL::S3DTextureLibrary;
using ZerovaGL::ZGLImageObject;

namespace {

// The structure's bytes that coincide with the record: the shading flags,
// both colours and ambient .. deepness (six ints from byte 24).
// The six ints of both, in order from byte 24.
constexpr i32 S3DSurfaceAttribute::*kIntegerFields[] = {
    &S3DSurfaceAttribute::ambient,      &S3DSurfaceAttribute::diffusion,
    &S3DSurfaceAttribute::specular,     &S3DSurfaceAttribute::specular_size,
    &S3DSurfaceAttribute::transparency, &S3DSurfaceAttribute::deepness,
};
// The six ints start at byte 24 and take 24 bytes, so reflection follows at 48 and refraction at
// 52. With its 4 bytes the structure ends at 56. Both values are kept out of the table of ints and
// copied on their own.
constexpr u32 kReflectionAt = 48;
constexpr u32 kRefractionAt = 52;

// ---- Material ----

PLObject* MaterialInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    // Instances are made from a template that holds no native object, so a Material has nothing to
    // work on until this has run.
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self, u"Material.<init> の this が Material ではありません");
    // The material is created only once `this` has proved to be a wrapper, so a wrong `this`
    // leaves no object without an owner.
    if (wrapper)
        wrapper->AttachNative(static_cast<SSystem::SObject*>(new S3DMaterial));
    return nullptr;
}

// The bytes of a SurfaceAttribute argument, or null after raising.
u8* AttributeBytes(PLContext* ctx, PLObject** args, u32 count) {
    PLObject* value = NativeArgument(args, count, 0);
    u8* data = nullptr;
    // A missing argument, a buffer shorter than kBytes and a null address are treated alike.
    // Whoever gets a pointer back may therefore read or write the whole structure without testing
    // its length again.
    if (!value || !PointerBytes(value, PLSurfaceAttributeClass::kBytes, data) || !data) {
        // Keeps an exception that is already pending instead of replacing it with this one.
        if (!ctx->HasPendingException())
            ctx->RaiseError(u"SurfaceAttribute 引数の有効長が不足しています");
        return nullptr;
    }
    return data;
}

// getSurfaceAttribute (data 0) and getBackSurfaceAttribute (1).
PLObject* MaterialGetAttribute(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                               u32 count) {
    S3DMaterial* material = PLMaterialClass::CastThis(ctx, self);
    if (!material)
        return nullptr;
    // On null the exception is already pending, so the method just falls through to its normal
    // return.
    if (u8* bytes = AttributeBytes(ctx, args, count)) {
        // The attribute passes through a native record because the script's bytes have a layout of
        // their own, which WriteAttribute produces field by field.
        S3DSurfaceAttribute attribute;
        if (data == 0)
            material->GetSurfaceAttribute(&attribute);
        else
            material->GetBackSurfaceAttribute(&attribute);
        PLSurfaceAttributeClass::WriteAttribute(bytes, attribute);
    }
    return nullptr;
}

// setSurfaceAttribute (data 0) and setBackSurfaceAttribute (1).
PLObject* MaterialSetAttribute(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                               u32 count) {
    S3DMaterial* material = PLMaterialClass::CastThis(ctx, self);
    if (!material)
        return nullptr;
    if (const u8* bytes = AttributeBytes(ctx, args, count)) {
        // Starts from the material's present attribute and not from an empty one. ReadAttribute
        // sets only the fields it copies, so anything else the record holds goes back with its old
        // value.
        S3DSurfaceAttribute attribute;
        if (data == 0)
            material->GetSurfaceAttribute(&attribute);
        else
            material->GetBackSurfaceAttribute(&attribute);
        PLSurfaceAttributeClass::ReadAttribute(bytes, attribute);
        // The same data word picks the face for reading and for writing. If the two tests
        // differed, the attribute of one face would be carried over to the other.
        if (data == 0)
            material->SetSurfaceAttribute(attribute);
        else
            material->SetBackSurfaceAttribute(attribute);
    }
    return nullptr;
}

PLObject* MaterialIsBackEnabled(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    S3DMaterial* material = PLMaterialClass::CastThis(ctx, self);
    return material ? ctx->NewBoolean(material->IsEnabledBackSurfaceAttribute()) : nullptr;
}

PLObject* MaterialEnableBack(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                             u32 count) {
    S3DMaterial* material = PLMaterialClass::CastThis(ctx, self);
    if (material) {
        PLObject* flag = NativeArgument(args, count, 0);
        // A missing argument counts as false, so a call without one turns the back attribute off.
        material->EnableBackSurfaceAttribute(flag && flag->IsTrue());
    }
    return nullptr;
}

i32 SlotArgument(PLObject** args, u32 count) {
    // Without an argument the slot is 0, which agrees with the `int iTexture = 0` in the
    // declarations.
    return static_cast<i32>(NativeInteger(args, count, 0, 0));
}

// getTexture (data 0) and getBackTexture (1): wrappers borrowing the image.
PLObject* MaterialGetTexture(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                             u32 count) {
    S3DMaterial* material = PLMaterialClass::CastThis(ctx, self);
    if (!material)
        return nullptr;
    const i32 slot = SlotArgument(args, count);
    // A slot without an image gives null to the script and no wrapper is made.
    ZGLImageObject* image = data == 0 ? material->GetTexture(slot) : material->GetBackTexture(slot);
    return image ? NewBorrowingWrapper(ctx, u"Image", image) : nullptr;
}

// The slot queries, by the data word: flags, type, application and
// parameter of the front slots, then the same of the back slots.
PLObject* MaterialSlotValue(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                            u32 count) {
    S3DMaterial* material = PLMaterialClass::CastThis(ctx, self);
    if (!material)
        return nullptr;
    const i32 slot = SlotArgument(args, count);
    // The data word holds two choices: 4 and above means the back face, and the remainder by 4
    // picks the value. getBackTextureApplication has 6, so it reads the back face, and 6 % 4 = 2
    // selects the application.
    const bool back = data >= 4;
    const u32 flags = back ? material->GetBackTextureFlags(slot) : material->GetTextureFlags(slot);
    switch (data % 4) {
        case 0:
            return ctx->NewInteger(flags, 7);
        // The type is the part of the flags under the mask. With the 255 that scripts see as
        // textureTypeMask, flags of 0x103 give type 3.
        case 1:
            return ctx->NewInteger(flags & ZerovaGL::textureTypeMask, 7);
        case 2:
            return ctx->NewNumber(back ? material->GetBackTextureApplication(slot)
                                       : material->GetTextureApplication(slot));
        default:
            return ctx->NewNumber(back ? material->GetBackTextureParameter(slot)
                                       : material->GetTextureParameter(slot));
    }
}

// findTextureTypeOf (data 0) and findBackTextureTypeOf (1).
PLObject* MaterialFindType(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                           u32 count) {
    S3DMaterial* material = PLMaterialClass::CastThis(ctx, self);
    if (!material)
        return nullptr;
    const u32 type = static_cast<u32>(NativeInteger(args, count, 0, 0));
    // The type goes to the search as unsigned, and the search's result is returned unchanged as
    // the script integer.
    return ctx->NewInteger(
        data == 0 ? material->FindTextureTypeOf(type) : material->FindBackTextureTypeOf(type), 7);
}

// True when an image sits in any slot of either face.
bool MaterialUsesImage(const S3DMaterial* material, const ZGLImageObject* image) {
    // Both faces are searched because the wrapper keeps one dependency for an image, however many
    // slots hold it.
    for (const bool back : {false, true}) {
        const S3DMaterial::TextureSlots& slots = material->TexturesOf(back);
        if (std::find(std::begin(slots.image), std::end(slots.image), image) !=
            std::end(slots.image))
            return true;
    }
    return false;
}

// setTexture (data 0) and setBackTexture (1). The material keeps plain
// pointers to its images, so the wrapper keeps the images' wrappers alive
// while a slot holds them.
PLObject* MaterialSetTexture(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                             u32 count) {
    S3DMaterial* material = PLMaterialClass::CastThis(ctx, self);
    if (!material)
        return nullptr;
    // Both forms of the argument are needed: the native image goes into the slot, and its wrapper
    // becomes the dependency that keeps that image alive.
    PLObject* imageWrapper = NativeArgument(args, count, 0);
    ZGLImageObject* image = PLImageClass::GetImageObject(imageWrapper);
    const i32 slot = static_cast<i32>(NativeInteger(args, count, 1, 0));
    const u32 flags = static_cast<u32>(NativeInteger(args, count, 2, 0));
    const float application = static_cast<float>(NativeNumber(args, count, 3, 1.0));
    const float parameter = static_cast<float>(NativeNumber(args, count, 4, 0.0));
    // An unusable slot ends the call before anything has changed, and without an exception. With
    // the count of 4 that scripts see as textureMaxCount, slots 0 to 3 pass.
    if (slot < 0 || slot >= static_cast<i32>(ZerovaGL::textureMaxCount))
        return nullptr;
    // Has to be read before the slot is overwritten, as afterwards nothing here would tell which
    // image may have to be released.
    ZGLImageObject* previous =
        data == 0 ? material->GetTexture(slot) : material->GetBackTexture(slot);
    if (data == 0)
        material->SetTexture(image, slot, flags, application, parameter);
    else
        material->SetBackTexture(image, slot, flags, application, parameter);
    PLNativeObject* wrapper = PLNativeObject::AsWrapper(self);
    // Adds the wrapper only if the image is not yet held, so an image used in several slots has a
    // single dependency. A null image still goes into the slot but needs no dependency.
    if (image && !wrapper->FindDependencyByNative(image))
        wrapper->AddDependency(imageWrapper);
    // Runs after the slot has changed, so the search sees the new state. If image A sits in front
    // slot 0 and back slot 1, replacing the first keeps A's wrapper, because the back slot still
    // points to it; replacing the second as well lets it go. Dropping it at the first step could
    // leave a slot pointing to a deleted image.
    if (previous && previous != image && !MaterialUsesImage(material, previous))
        if (PLObject* held = wrapper->FindDependencyByNative(previous))
            wrapper->RemoveDependency(held);
    return nullptr;
}

// ---- libraries ----

// Deletes the entry of exactly that name (the first at its position).
void RemoveEntry(ZerovaGL::S3DLibraryEntries& entries, const SSystem::SString& name) {
    // The position found may be the end of the list or the entry of another name. The length is
    // tested first so that the name comparison never reads past the end, and an unknown name
    // removes nothing.
    const u32 at = entries.FindPosition(name.GetText());
    if (at < entries.GetLength() && entries[at]->name == name)
        entries.RemoveAt(at);
}

PLObject* TextureLibraryInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    // As with Material, the wrapper is empty until this attaches a new library to it.
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self, u"TextureLibrary.<init> の this が TextureLibrary ではありません");
    if (wrapper)
        wrapper->AttachNative(static_cast<SSystem::SObject*>(new S3DTextureLibrary));
    return nullptr;
}

PLObject* TextureLibraryGet(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    S3DTextureLibrary* library = PLTextureLibraryClass::CastThis(ctx, self);
    if (!library)
        return nullptr;
    // A missing id is looked up as empty text and raises nothing here.
    ZGLImageObject* image = library->Find(NativeTextOrEmpty(args, count, 0).GetText());
    // For a texture added by addTextureAs this is the library's own view, not the image object the
    // script passed in, though both share the same frames.
    return image ? NewBorrowingWrapper(ctx, u"Image", image) : nullptr;
}

PLObject* TextureLibraryAdd(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    S3DTextureLibrary* library = PLTextureLibraryClass::CastThis(ctx, self);
    if (!library)
        return nullptr;
    // The texture is argument 1 because the id comes first. Registering a view leaves the script's
    // own image with its present owner.
    ZGLImageObject* image = PLImageClass::GetImageObject(NativeArgument(args, count, 1));
    // The library owns a new view that shares the frames of the image.
    ZGLImageObject* view = image ? image->NewReference(nullptr, -1, 0) : nullptr;
    // No image and no view both answer false before the library is touched.
    if (!view)
        return ctx->NewBoolean(false);
    // Register reports success as 0, which the comparison turns into true for the script.
    return ctx->NewBoolean(library->Register(NativeTextOrEmpty(args, count, 0).GetText(), view) ==
                           0);
}

PLObject* TextureLibraryRemove(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                               u32 count) {
    S3DTextureLibrary* library = PLTextureLibraryClass::CastThis(ctx, self);
    if (!library)
        return nullptr;
    RemoveEntry(library->GetEntries(), NativeTextOrEmpty(args, count, 0));
    // RemoveEntry reports nothing back, so true says that the call ran, not that an entry of that
    // name existed.
    return ctx->NewBoolean(true);
}

PLObject* TextureLibraryRemoveAll(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    S3DTextureLibrary* library = PLTextureLibraryClass::CastThis(ctx, self);
    if (!library)
        return nullptr;
    // Works on this library's own entry list and answers true even if the list was already empty.
    library->GetEntries().RemoveAll();
    return ctx->NewBoolean(true);
}

PLObject* MaterialLibraryInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self, u"MaterialLibrary.<init> の this が MaterialLibrary ではありません");
    if (wrapper)
        wrapper->AttachNative(static_cast<SSystem::SObject*>(new S3DMaterialLibrary));
    return nullptr;
}

// The smart object that owns the material in a library of the chain, or
// null.
SSystem::SSmartObject* HolderIn(S3DMaterialLibrary* library, const S3DMaterial* material) {
    // The nearest library wins: the parent is searched only when this one has no usable holder.
    // IndexOf gives a position at or past the length when the material is not listed, which the
    // test below relies on.
    for (; library; library = library->GetParentLibrary()) {
        const u32 at = library->IndexOf(material);
        if (at < library->GetEntries().GetLength()) {
            SSystem::SObject* target = library->GetEntries()[at]->reference.GetTarget();
            // The class is checked before the cast because the reference is typed only as SObject.
            // A target of another kind is passed over, and the search goes on with the parent.
            if (target && target->IsKindOf(&SSystem::SSmartObject::classInfo))
                return static_cast<SSystem::SSmartObject*>(target);
        }
    }
    return nullptr;
}

// The owner of a borrowed material: a library whose wrapper the material's
// wrapper keeps (it was handed out by, or given to, that library).
SSystem::SSmartObject* HolderOf(PLContext* ctx, PLNativeObject* wrapper, S3DMaterial* material) {
    // Finds the owner by way of the dependencies that MaterialLibraryGet and MaterialLibraryAdd
    // leave on a material's wrapper. Without such a dependency there is no owner to name, and the
    // result is null.
    PLClass* libraryClass = ctx->FindClass(u"MaterialLibrary");
    PLObject* libraryWrapper =
        libraryClass ? wrapper->FindDependencyOfClass(libraryClass) : nullptr;
    auto* library = PLNativeObject::NativeAs<S3DMaterialLibrary>(libraryWrapper);
    // Only the library found through the dependency and its parents are searched. A material
    // listed solely in some unrelated library yields null and so cannot be shared.
    return library ? HolderIn(library, material) : nullptr;
}

PLObject* MaterialLibraryGet(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                             u32 count) {
    S3DMaterialLibrary* library = PLMaterialLibraryClass::CastThis(ctx, self);
    if (!library)
        return nullptr;
    S3DMaterial* material = library->Find(NativeTextOrEmpty(args, count, 0).GetText());
    // The wrapper only borrows the material. The dependency added below keeps the library's
    // wrapper alive as long as this one, and it is also what HolderOf looks for when the material
    // is added to a second library.
    PLNativeObject* result = material ? NewBorrowingWrapper(ctx, u"Material", material) : nullptr;
    // Remembers where the material is owned, for sharing it later.
    if (result)
        result->AddDependency(PLNativeObject::AsWrapper(self));
    return result;
}

PLObject* MaterialLibraryAdd(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                             u32 count) {
    S3DMaterialLibrary* library = PLMaterialLibraryClass::CastThis(ctx, self);
    if (!library)
        return nullptr;
    PLNativeObject* wrapper = PLNativeObject::AsWrapper(NativeArgument(args, count, 1));
    // Checks the class of the native object, so a wrapper around something other than a material
    // is answered with false and no exception.
    auto* material =
        wrapper ? static_cast<S3DMaterial*>(wrapper->CastNative(&S3DMaterial::classInfo)) : nullptr;
    if (!material)
        return ctx->NewBoolean(false);
    // Held in a local because GetText is handed to the library in either branch below, and the
    // text has to live through that call.
    const SSystem::SString name = NativeTextOrEmpty(args, count, 0);
    // Two ways in. A material the script created is still owned by its wrapper and is handed over;
    // one that is only borrowed already has an owner, and registering it as if it were new would
    // give it a second one.
    if (wrapper->OwnsNative()) {
        // Ownership passes to the library; the wrapper borrows from now on
        // and remembers the library that owns the material.
        NBX_IGNORE_STATUS(wrapper->TakeNative() == material, "the smart object held the material");
        // TakeNative has emptied the wrapper, so the same material is attached again, this time
        // without ownership. The script can go on using its Material object after the call.
        wrapper->AttachObject(material);
        // Makes a later addition to another library possible. After `a.addMaterialAs("x", m)`, the
        // call `b.addMaterialAs("y", m)` finds that m no longer owns its material, reaches library
        // a through this dependency and shares a's holder.
        wrapper->AddDependency(PLNativeObject::AsWrapper(self));
        return ctx->NewBoolean(library->Register(name.GetText(), material) == 0);
    }
    // What is shared is the smart object that holds the material, not the bare pointer, so both
    // libraries refer to one owner.
    SSystem::SSmartObject* holder = HolderOf(ctx, wrapper, material);
    // Without a holder the answer is false and RegisterShared is not called.
    return ctx->NewBoolean(holder && library->RegisterShared(name.GetText(), holder) == 0);
}

PLObject* MaterialLibraryRemove(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                u32 count) {
    S3DMaterialLibrary* library = PLMaterialLibraryClass::CastThis(ctx, self);
    if (!library)
        return nullptr;
    // Only this library's own entries are handled; a parent library is not visited, unlike in
    // HolderIn.
    RemoveEntry(library->GetEntries(), NativeTextOrEmpty(args, count, 0));
    return ctx->NewBoolean(true);
}

PLObject* MaterialLibraryRemoveAll(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**,
                                   u32) {
    S3DMaterialLibrary* library = PLMaterialLibraryClass::CastThis(ctx, self);
    if (!library)
        return nullptr;
    // Empties this library's own list and leaves any parent library as it is.
    library->GetEntries().RemoveAll();
    return ctx->NewBoolean(true);
}

// One named integer, which DeclareMembers defines on the Material class object.
struct MaterialConstant {
    const char16_t* name;
    i64 value;
};

// Values are not unique: textureMain and textureDiffusion are both 0. They are written here as
// literals while the native code uses ZerovaGL's own textureTypeMask and textureMaxCount, so a
// change there has to be repeated here or scripts will work with other limits than the methods do.
constexpr MaterialConstant kMaterialConstants[] = {
    {u"textureMain", 0},  {u"textureSub", 1},        {u"textureDiffusion", 0},
    {u"textureBump", 2},  {u"textureLuminous", 3},   {u"textureEnvironment", 4},
    {u"textureAlpha", 5}, {u"textureTypeMask", 255}, {u"textureMaxCount", 4},
};

}  // namespace

// Does not test the length: the caller must supply the whole structure, which AttributeBytes has
// made sure of. memcpy is used because the script's bytes need not be aligned for the fields.
void PLSurfaceAttributeClass::ReadAttribute(const u8* bytes, S3DSurfaceAttribute& out) {
    // The first 24 bytes are three blocks of 8: the shading flags at 0, the base colour at 8 and
    // the shade colour at 16.
    std::memcpy(&out.flagsShading, bytes, 8);
    std::memcpy(&out.colorBase, bytes + 8, 8);
    std::memcpy(&out.colorShade, bytes + 16, 8);
    // Each int lies 4 bytes after the one before. Index 3, specular_size, is at 24 + 4 * 3 = 36,
    // and the last, deepness, is at 44.
    for (u32 i = 0; i < std::size(kIntegerFields); ++i)
        std::memcpy(&(out.*kIntegerFields[i]), bytes + 24 + 4 * i, 4);
    std::memcpy(&out.reflection, bytes + kReflectionAt, 4);
    std::memcpy(&out.refraction, bytes + kRefractionAt, 4);
}

// The exact mirror of ReadAttribute; both must change together, or an attribute read by a script
// and set again would come back altered. It overwrites the whole structure, so nothing the caller
// had in those bytes remains.
void PLSurfaceAttributeClass::WriteAttribute(u8* bytes, const S3DSurfaceAttribute& in) {
    std::memcpy(bytes, &in.flagsShading, 8);
    std::memcpy(bytes + 8, &in.colorBase, 8);
    std::memcpy(bytes + 16, &in.colorShade, 8);
    for (u32 i = 0; i < std::size(kIntegerFields); ++i)
        std::memcpy(bytes + 24 + 4 * i, &(in.*kIntegerFields[i]), 4);
    std::memcpy(bytes + kReflectionAt, &in.reflection, 4);
    std::memcpy(bytes + kRefractionAt, &in.refraction, 4);
}

void PLSurfaceAttributeClass::DeclareMembers(PLContext* ctx) {
    PLStructuredPointerClass::DeclareMembers(ctx);
    // Fields that are already there end the call, since adding them again would put a second set
    // behind the first and lengthen the structure.
    if (GetFieldCount() != 0)
        return;
    // The lookup is done while the fields are being declared, so Color3D has to be known to the
    // context by then.
    PLClass* color = ctx->FindClass(u"Color3D");
    PLClass* intClass = ctx->GetCachedClass(kCacheInt);
    // The order of these calls is the layout of the structure and must match the offsets in
    // ReadAttribute and WriteAttribute: a long of 8 bytes, two colours of 8 each, then the ints
    // from byte 24.
    AddField(ctx, u"flagsShading", ctx->GetCachedClass(kCacheLong), 0, 0, nullptr);
    AddField(ctx, u"colorBase", color, 0, 0, nullptr);
    AddField(ctx, u"colorShade", color, 0, 0, nullptr);
    // Seven ints where kIntegerFields lists six: nReflection is the seventh and falls at 24 + 4 *
    // 6 = 48, the value of kReflectionAt.
    for (const char16_t* name : {u"nAmbient", u"nDiffusion", u"nSpecular", u"nSpecularSize",
                                 u"nTransparency", u"nDeepness", u"nReflection"})
        AddField(ctx, name, intClass, 0, 0, nullptr);
    // Comes last, at byte 52, and is the only float among the fields; refraction is copied as 4
    // raw bytes, so the declared type has to agree with the native one.
    AddField(ctx, u"fpRefraction", ctx->GetCachedClass(kCacheFloat), 0, 0, nullptr);
    // The shade colour starts as {0, 0}, not as a new Color3D does.
    if (image_.size() >= 24)
        std::fill(image_.begin() + 16, image_.begin() + 24, u8{0});
}

S3DMaterial* PLMaterialClass::CastThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<S3DMaterial>(ctx, self, u"this が Material ではありません");
}

void PLMaterialClass::DeclareMembers(PLContext* ctx) {
    // The template carries no native object; MaterialInit attaches one to each instance.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    for (const MaterialConstant& constant : kMaterialConstants)
        NBX_IGNORE_STATUS(DefineIntegerMember(ctx, constant.name, constant.value, 0x400),
                          "a class object takes its constants");
    SSystem::SParserErrorTracer tracer;
    const char16_t* const slot = u"int iTexture = 0";
    // The default for nFlags refers to the constant by its name. The loop above has already
    // defined it on the class at this point.
    const char16_t* const texture =
        u"Image image, int iTexture = 0, int nFlags = Material.textureDiffusion, "
        u"float nApply = 1.0, float nParam1 = 0.0";
    // For MaterialSlotValue the last number decides the face and the value, not the row's
    // position: the rows run 0, 1, 4, 5, 2, 6, 3, 7. A wrong number would still compile and
    // quietly return another property, perhaps as an integer where a float is declared.
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, MaterialInit, nullptr, u""},
        {u"getSurfaceAttribute", 1, kConstMethod, MaterialGetAttribute, nullptr,
         u"SurfaceAttribute attr", 0},
        {u"getBackSurfaceAttribute", 1, kConstMethod, MaterialGetAttribute, nullptr,
         u"SurfaceAttribute attr", 1},
        {u"isEnabledBackSurfaceAttribute", 0, kConstMethod, MaterialIsBackEnabled, u"boolean", u""},
        {u"setSurfaceAttribute", 1, 0, MaterialSetAttribute, nullptr, u"SurfaceAttribute attr", 0},
        {u"setBackSurfaceAttribute", 1, 0, MaterialSetAttribute, nullptr, u"SurfaceAttribute attr",
         1},
        {u"enableBackSurfaceAttribute", 1, 0, MaterialEnableBack, nullptr, u"boolean flagBack"},
        {u"getTexture", 1, kConstMethod, MaterialGetTexture, u"Image", slot, 0},
        {u"getBackTexture", 1, kConstMethod, MaterialGetTexture, u"Image", slot, 1},
        {u"getTextureFlags", 1, kConstMethod, MaterialSlotValue, u"int", slot, 0},
        {u"getTextureType", 1, kConstMethod, MaterialSlotValue, u"int", slot, 1},
        {u"getBackTextureFlags", 1, kConstMethod, MaterialSlotValue, u"int", slot, 4},
        {u"getBackTextureType", 1, kConstMethod, MaterialSlotValue, u"int", slot, 5},
        {u"getTextureApplication", 1, kConstMethod, MaterialSlotValue, u"float", slot, 2},
        {u"getBackTextureApplication", 1, kConstMethod, MaterialSlotValue, u"float", slot, 6},
        {u"getTextureParameter", 1, kConstMethod, MaterialSlotValue, u"float", slot, 3},
        {u"getBackTextureParameter", 1, kConstMethod, MaterialSlotValue, u"float", slot, 7},
        {u"findTextureTypeOf", 1, kConstMethod, MaterialFindType, u"int", u"int type", 0},
        {u"findBackTextureTypeOf", 1, kConstMethod, MaterialFindType, u"int", u"int type", 1},
        {u"setTexture", 5, 0, MaterialSetTexture, nullptr, texture, 0},
        {u"setBackTexture", 5, 0, MaterialSetTexture, nullptr, texture, 1},
    };
    DeclareMethods(ctx, &tracer, methods);
}

S3DTextureLibrary* PLTextureLibraryClass::CastThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<S3DTextureLibrary>(ctx, self,
                                                       u"this が TextureLibrary ではありません");
}

void PLTextureLibraryClass::DeclareMembers(PLContext* ctx) {
    // Like Material's, this template has no native object until `<init>` runs, so the constructor
    // entry below is needed for the other methods to have a library.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    SSystem::SParserErrorTracer tracer;
    // The id is the first parameter throughout, so the native functions read the name at index 0
    // and addTextureAs finds its image at index 1.
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, TextureLibraryInit, nullptr, u""},
        {u"getTextureAs", 1, kConstMethod, TextureLibraryGet, u"Image", u"String id"},
        {u"addTextureAs", 2, 0, TextureLibraryAdd, u"boolean", u"String id, Image texture"},
        {u"removeTextureAs", 1, 0, TextureLibraryRemove, u"boolean", u"String id"},
        {u"removeAllTexture", 0, 0, TextureLibraryRemoveAll, u"boolean", u""},
    };
    DeclareMethods(ctx, &tracer, methods);
}

S3DMaterialLibrary* PLMaterialLibraryClass::CastThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<S3DMaterialLibrary>(ctx, self,
                                                        u"this が MaterialLibrary ではありません");
}

void PLMaterialLibraryClass::DeclareMembers(PLContext* ctx) {
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    SSystem::SParserErrorTracer tracer;
    // addMaterialAs answers with a boolean and does not raise for a material it cannot take, so a
    // script has to look at the result to learn whether the name was registered.
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, MaterialLibraryInit, nullptr, u""},
        {u"getMaterialAs", 1, kConstMethod, MaterialLibraryGet, u"Material", u"String id"},
        {u"addMaterialAs", 2, 0, MaterialLibraryAdd, u"boolean", u"String id, Material material"},
        {u"removeMaterialAs", 1, 0, MaterialLibraryRemove, u"boolean", u"String id"},
        {u"removeAllMaterial", 0, 0, MaterialLibraryRemoveAll, u"boolean", u""},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
