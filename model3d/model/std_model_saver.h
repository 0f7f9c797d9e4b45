// The writer of the standard model file: every record in the order the
// reader expects, each written also when empty. Textures are encoded with
// the saver's picture type; bump textures are stored as their grey heights.
#pragma once

#include "base/object/object.h"
#include "model3d/model/model_buffer.h"
#include "runtime/string/string.h"

namespace SSystem {
class SChunkFile;
class SFileInterface;
}  // namespace SSystem

namespace ZerovaGL {

class S3DModelSaverInterface : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    virtual bool IsSupportedType(const char16_t* mime) = 0;
    virtual int SetTextureFormat(const char16_t* mime, const char16_t* extension,
                                 const void* parameter) = 0;
    // 0 success, 1 failure.
    virtual int Save(SSystem::SFileInterface* file, S3DModelBuffer* model) = 0;
};

class S3DStdModelSaver : public S3DModelSaverInterface {
    NBX_DECLARE_CLASS()

public:
    bool IsSupportedType(const char16_t* mime) override;
    // Keeps only the MIME type.
    int SetTextureFormat(const char16_t* mime, const char16_t* extension,
                         const void* parameter) override;
    // 1 when the container cannot be made, a record cannot be written or a
    // texture cannot be encoded; the records after it are not written.
    int Save(SSystem::SFileInterface* file, S3DModelBuffer* model) override;

    virtual int SaveTextures(SSystem::SChunkFile* chunks, S3DModelBuffer* model);
    virtual int SaveMaterials(SSystem::SChunkFile* chunks, S3DModelBuffer* model);
    virtual int SaveMeshes(SSystem::SChunkFile* chunks, S3DModelBuffer* model);
    virtual int SaveMeshGroups(SSystem::SChunkFile* chunks, S3DModelBuffer* model);
    virtual int SaveMorphMeshes(SSystem::SChunkFile* chunks, S3DModelBuffer* model);
    virtual int SaveBones(SSystem::SChunkFile* chunks, S3DModelBuffer* model);
    virtual int SavePoses(SSystem::SChunkFile* chunks, S3DModelBuffer* model);
    // Writes nothing.
    virtual int SaveExtensions(SSystem::SChunkFile* chunks, S3DModelBuffer* model);

    const SSystem::SString& GetTextureMIMEType() const { return textureMime; }

private:
    SSystem::SString textureMime{u"image/x-tvq"};
};

}  // namespace ZerovaGL
