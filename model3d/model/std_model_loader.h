// The reader of the standard model file: a chunk container whose top-level
// records hold the textures (with their encoded images), materials, meshes,
// mesh groups, morph meshes, bones and poses of a model buffer.
//
// Inside a record, sub-chunks are searched forward only, so they must stand
// in the order the writer produces them. Incomplete entries are skipped;
// counts are checked against what their chunk can hold, and a mesh whose
// indices reach past its vertices is refused, since the renderers read
// through them.
#pragma once

#include "base/object/object.h"
#include "model3d/model/model_buffer.h"

namespace SSystem {
class SChunkFile;
class SFileInterface;
}  // namespace SSystem

namespace ZerovaGL {

class S3DModelLoaderInterface : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    virtual bool IsSupportedExtension(const char16_t* extension) = 0;
    virtual bool IsSupportedType(const char16_t* mime) = 0;
    // 0 success, else failure; the model keeps what was read before it.
    virtual int Load(S3DModelBuffer* model, SSystem::SFileInterface* file) = 0;
};

class S3DStdModelLoader : public S3DModelLoaderInterface {
    NBX_DECLARE_CLASS()

public:
    // File-type word of the container's header.
    static constexpr u32 kFileType = 0x03001201;
    static constexpr u32 kOlderFileType = 0x03001200;
    // Largest element count a record may give.
    static constexpr u32 kMaxElementCount = 1u << 24;

    bool IsSupportedExtension(const char16_t* extension) override;
    bool IsSupportedType(const char16_t* mime) override;
    // 1 when the container cannot be opened, or the result of the first
    // record reader that fails; after the last record the model is flushed.
    int Load(S3DModelBuffer* model, SSystem::SFileInterface* file) override;

    // Record readers, each called inside its record.
    virtual int LoadTextures(S3DModelBuffer* model, SSystem::SChunkFile* chunks);
    virtual int LoadMaterials(S3DModelBuffer* model, SSystem::SChunkFile* chunks);
    virtual int LoadMeshes(S3DModelBuffer* model, SSystem::SChunkFile* chunks);
    virtual int LoadMeshGroups(S3DModelBuffer* model, SSystem::SChunkFile* chunks);
    virtual int LoadMorphMeshes(S3DModelBuffer* model, SSystem::SChunkFile* chunks);
    // Bones are linked to their parents after all are read; a bone that
    // would be its own ancestor stays unlinked, as does one whose parent is
    // missing. A weight map whose count is not its mesh's vertex count is
    // skipped.
    virtual int LoadBones(S3DModelBuffer* model, SSystem::SChunkFile* chunks);
    virtual int LoadPoses(S3DModelBuffer* model, SSystem::SChunkFile* chunks);
    // Any other record: 0.
    virtual int LoadExtension(S3DModelBuffer* model, SSystem::SChunkFile* chunks);
};

}  // namespace ZerovaGL
