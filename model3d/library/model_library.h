// The texture and material libraries of a model: names mapped to images and
// to materials. Model files refer to both by these names (a material's
// texture slots name textures, a mesh names its material).
//
// Entries stay sorted by name (case-sensitive UTF-16 order); a name may
// occur more than once, and a new entry goes before the existing ones of
// its name, so a lookup (which examines only the first entry of a name)
// finds the newest. Each entry holds a reference to an SSmartObject that
// wraps the image or material: the last entry (or other reference) to let
// go deletes it. A lookup that fails here continues in the parent library.
#pragma once

#include "base/types.h"
#include "runtime/memory/array.h"
#include "runtime/object/object.h"
#include "runtime/object/reference.h"
#include "runtime/string/string.h"

namespace ZerovaGL {

class S3DMaterial;
class ZGLImageObject;

struct S3DLibraryEntry {
    SSystem::SString name;
    SSystem::SSyncReference reference;  // to an SSmartObject

    // The wrapped object, or null when the smart object is gone.
    NBXObject* GetObject() const;
};

// The sorted entries shared by both libraries.
class S3DLibraryEntries : public SSystem::SObjectArray<S3DLibraryEntry> {
public:
    // The first entry whose name is not below `name` (equal names follow
    // each other, so this is the first of them when there is one).
    u32 FindPosition(const char16_t* name) const;
    // The first entry carrying exactly this name, or null.
    const S3DLibraryEntry* FindFirst(const char16_t* name) const;
    // Inserts an entry before the existing ones of its name. 0; 1 only when
    // memory runs out (the object is then deleted).
    [[nodiscard]] int Insert(const char16_t* name, SSystem::SSmartObject* holder);
    // Index of the first entry that wraps `object`, or 0xFFFFFFFF.
    u32 IndexOf(const NBXObject* object) const;
};

class S3DTextureLibrary : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    S3DTextureLibrary() = default;
    ~S3DTextureLibrary() override;

    // Wraps the image in a new smart object and files it under `name`.
    int Register(const char16_t* name, ZGLImageObject* image);
    // The image of the first entry of that name here, else the parent's
    // answer; null when there is none or that entry is no image.
    ZGLImageObject* Find(const char16_t* name) const;
    // This library only; 0xFFFFFFFF when absent.
    u32 IndexOf(const ZGLImageObject* image) const;

    S3DLibraryEntries& GetEntries() { return entries; }
    const S3DLibraryEntries& GetEntries() const { return entries; }
    SSystem::SSmartReference<S3DTextureLibrary>& GetParent() { return parent; }
    S3DTextureLibrary* GetParentLibrary() const { return parent.Get(); }

private:
    S3DLibraryEntries entries;
    SSystem::SSmartReference<S3DTextureLibrary> parent;
};

class S3DMaterialLibrary : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    S3DMaterialLibrary() = default;
    ~S3DMaterialLibrary() override;

    int Register(const char16_t* name, S3DMaterial* material);
    // Files an existing smart object, sharing its material with whoever
    // else refers to it.
    int RegisterShared(const char16_t* name, SSystem::SSmartObject* holder);
    S3DMaterial* Find(const char16_t* name) const;
    u32 IndexOf(const S3DMaterial* material) const;
    // The shading-flag bits of the texture types under which the materials
    // of this library (not the parent) use the image, front or back.
    u64 GetTextureUsage(const ZGLImageObject* image) const;

    S3DLibraryEntries& GetEntries() { return entries; }
    const S3DLibraryEntries& GetEntries() const { return entries; }
    SSystem::SSmartReference<S3DMaterialLibrary>& GetParent() { return parent; }
    S3DMaterialLibrary* GetParentLibrary() const { return parent.Get(); }

private:
    S3DLibraryEntries entries;
    SSystem::SSmartReference<S3DMaterialLibrary> parent;
};

}  // namespace ZerovaGL
