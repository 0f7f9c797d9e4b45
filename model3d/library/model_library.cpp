/*
 * Keeps images and materials under names and finds them again through a chain of parent libraries.
 * Registering wraps the object in a smart object and hands it to the sorted entry array, which
 * places it by binary search. Finding runs the same search in one library after another until an
 * object of the wanted class turns up. Lookups by object and the texture usage query walk this
 * library's entries one by one, because the order is by name alone.
 */
#include "model3d/library/model_library.h"

#include <new>

#include "graphics/object/image_object.h"
#include "render3d/material.h"
#include "runtime/object/object_cast.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::S3DTextureLibrary, SSystem::SObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DMaterialLibrary, SSystem::SObject);

namespace ZerovaGL {

namespace {

constexpr u32 kNotFound = 0xFFFFFFFF;

// The first entry of the name in the library or, failing that (absent, or
// of another class), in its parents. The walk stops when the parents loop
// back on themselves (the slow pointer moves one step per two).
template <class Object, class Library>
Object* FindInChain(const Library* library, const char16_t* name) {
    // With A and B as each other's parents, the fast pointer goes B, A, B while the slow one moves
    // once to B, and the walk ends there. They can meet only after the whole chain has been
    // searched, so the stop loses no match.
    const Library* slow = library;
    bool moveSlow = false;
    while (library) {
        if (const S3DLibraryEntry* entry = library->GetEntries().FindFirst(name)) {
            if (Object* object = SSystem::DynamicCast<Object>(entry->reference.GetTarget()))
                return object;
        }
        library = library->GetParentLibrary();
        if (moveSlow)
            slow = slow->GetParentLibrary();
        moveSlow = !moveSlow;
        if (library && library == slow)
            return nullptr;
    }
    return nullptr;
}

// Wraps a new object in a smart object; null (the object deleted) when
// memory runs out.
SSystem::SSmartObject* Wrap(NBXObject* object) {
    auto* holder = new (std::nothrow) SSystem::SSmartObject(object);
    if (!holder)
        delete object;
    return holder;
}

}  // namespace

NBXObject* S3DLibraryEntry::GetObject() const {
    auto* holder = SSystem::DynamicCast<SSystem::SSmartObject>(reference.GetTarget());
    return holder ? holder->GetObject() : nullptr;
}

u32 S3DLibraryEntries::FindPosition(const char16_t* name) const {
    const char16_t* text = name ? name : u"";
    u32 lo = 0, hi = length_;
    // Equal names keep pulling hi down, so the search ends on the first of them: in a, b, b, d a
    // search for b tries 2, 1 and 0 and returns 1. A name above all others gives length_, which
    // must be checked before indexing.
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (data_[mid]->name.CompareWide(text) < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

const S3DLibraryEntry* S3DLibraryEntries::FindFirst(const char16_t* name) const {
    const u32 index = FindPosition(name);
    if (index < length_ && data_[index]->name.CompareWide(name ? name : u"") == 0)
        return data_[index];
    return nullptr;
}

int S3DLibraryEntries::Insert(const char16_t* name, SSystem::SSmartObject* holder) {
    auto* entry = new (std::nothrow) S3DLibraryEntry;
    if (!entry) {
        // A holder that nothing refers to yet would leak with its object, so it goes here; a
        // shared one stays with those who still refer to it.
        if (!holder->GetHeadReference())
            delete holder;
        return 1;
    }
    entry->name = SSystem::SString(name ? name : u"");
    entry->reference.Attach(holder);
    // A failed insertion deletes the entry, and with it the last reference.
    return InsertAt(FindPosition(name), entry) ? 0 : 1;
}

u32 S3DLibraryEntries::IndexOf(const NBXObject* object) const {
    for (u32 i = 0; i < length_; ++i) {
        if (data_[i]->GetObject() == object)
            return i;
    }
    return kNotFound;
}

S3DTextureLibrary::~S3DTextureLibrary() {
    parent.Detach();
    entries.RemoveAll();
}

int S3DTextureLibrary::Register(const char16_t* name, ZGLImageObject* image) {
    // The library takes the image over: after a result of 1 it is already deleted and the caller
    // must not touch it again.
    SSystem::SSmartObject* holder = Wrap(image);
    return holder ? entries.Insert(name, holder) : 1;
}

ZGLImageObject* S3DTextureLibrary::Find(const char16_t* name) const {
    return FindInChain<ZGLImageObject>(this, name);
}

u32 S3DTextureLibrary::IndexOf(const ZGLImageObject* image) const {
    // An entry whose smart object is gone yields null, so a null image must not reach the
    // comparison, where it would match such an entry.
    return image ? entries.IndexOf(image) : kNotFound;
}

S3DMaterialLibrary::~S3DMaterialLibrary() {
    parent.Detach();
    entries.RemoveAll();
}

int S3DMaterialLibrary::Register(const char16_t* name, S3DMaterial* material) {
    SSystem::SSmartObject* holder = Wrap(material);
    return holder ? entries.Insert(name, holder) : 1;
}

int S3DMaterialLibrary::RegisterShared(const char16_t* name, SSystem::SSmartObject* holder) {
    return holder ? entries.Insert(name, holder) : 1;
}

S3DMaterial* S3DMaterialLibrary::Find(const char16_t* name) const {
    return FindInChain<S3DMaterial>(this, name);
}

u32 S3DMaterialLibrary::IndexOf(const S3DMaterial* material) const {
    return material ? entries.IndexOf(material) : kNotFound;
}

namespace {

u64 UsageBitOf(u32 slotFlags) {
    // Only the type bits of the slot flags decide; a type without a shading flag adds nothing.
    switch (slotFlags & textureTypeMask) {
        case textureMain:
            return texture_mapping;
        case textureBump:
            return bump_mapping;
        case textureLuminous:
            return luminous_texture;
        case textureEnvironment:
            return environment_mapping;
        case textureAlpha:
            return alpha_texture;
        default:
            return 0;
    }
}

}  // namespace

u64 S3DMaterialLibrary::GetTextureUsage(const ZGLImageObject* image) const {
    u64 usage = 0;
    if (!image)
        return usage;
    for (u32 i = 0; i < entries.GetLength(); ++i) {
        const auto* material = SSystem::DynamicCast<S3DMaterial>(entries[i]->reference.GetTarget());
        if (!material)
            continue;
        // Both sides are tested apart, since they may carry the image under different types. An
        // image that is the main texture of one material and the back bump texture of another
        // gives texture_mapping | bump_mapping.
        for (i32 slot = 0; slot < i32{textureMaxCount}; ++slot) {
            if (material->GetTexture(slot) == image)
                usage |= UsageBitOf(material->GetTextureFlags(slot));
            if (material->GetBackTexture(slot) == image)
                usage |= UsageBitOf(material->GetBackTextureFlags(slot));
        }
    }
    return usage;
}

}  // namespace ZerovaGL
