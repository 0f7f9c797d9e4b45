// The 3D data classes: the structures Vector3D, Vector3D4 (a Vector3D with
// w), Color3D and SurfaceAttribute over byte buffers, and the engine-backed
// Material, TextureLibrary, MaterialLibrary and ModelBuffer. Vector3D and
// Color3D come with the graphics group (0x10), the rest with the 3D group
// (0x10 and 0x20); all enter machines through InstallGraphicsClasses.
#pragma once

#include "model3d/library/model_library.h"
#include "model3d/model/model_buffer.h"
#include "render3d/material.h"
#include "script/builtins/memory/structure_class.h"
#include "script/class/class.h"

namespace Pellion {

class PLVector3DClass : public PLStructuredPointerClass {
    PL_DECLARE_CLASS()

public:
    using PLStructuredPointerClass::PLStructuredPointerClass;
    void DeclareMembers(PLContext* ctx) override;
};

class PLVector3D4Class : public PLStructuredPointerClass {
    PL_DECLARE_CLASS()

public:
    using PLStructuredPointerClass::PLStructuredPointerClass;
    // Vector3D becomes the super structure before w is declared.
    void Initialize(PLContext* ctx) override;
    void DeclareMembers(PLContext* ctx) override;
};

class PLColor3DClass : public PLStructuredPointerClass {
    PL_DECLARE_CLASS()

public:
    using PLStructuredPointerClass::PLStructuredPointerClass;
    void DeclareMembers(PLContext* ctx) override;
};

// The 56-byte structure scripts exchange surface attributes through.
class PLSurfaceAttributeClass : public PLStructuredPointerClass {
    PL_DECLARE_CLASS()

public:
    using PLStructuredPointerClass::PLStructuredPointerClass;
    void DeclareMembers(PLContext* ctx) override;

    static constexpr u32 kBytes = 56;
    // The engine record from the structure's bytes, field by field: the
    // structure's reflection and refraction go to the record's, and the
    // record's deepness power and emission keep the values of `out`.
    static void ReadAttribute(const u8* bytes, ZerovaGL::S3DSurfaceAttribute& out);
    static void WriteAttribute(u8* bytes, const ZerovaGL::S3DSurfaceAttribute& in);
};

class PLMaterialClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
    // The wrapper's material, or null after raising
    // "this が Material ではありません".
    static ZerovaGL::S3DMaterial* CastThis(PLContext* ctx, PLObject* self);
};

class PLTextureLibraryClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
    static ZerovaGL::S3DTextureLibrary* CastThis(PLContext* ctx, PLObject* self);
};

class PLMaterialLibraryClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
    static ZerovaGL::S3DMaterialLibrary* CastThis(PLContext* ctx, PLObject* self);
};

class PLModelBufferClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
    static ZerovaGL::S3DModelBuffer* CastThis(PLContext* ctx, PLObject* self);
};

}  // namespace Pellion
