// The reader of the older model file: one shared pool of positions and one
// of normals, textures, surface records that become materials, primitives
// (polygons over the pools) that become indexed triangle lists, and
// portions that become mesh groups. Read only.
#pragma once

#include "model3d/model/std_model_loader.h"

namespace ZerovaGL {

class S3DModelMDFLoader : public S3DModelLoaderInterface {
    NBX_DECLARE_CLASS()

public:
    bool IsSupportedExtension(const char16_t* extension) override;
    bool IsSupportedType(const char16_t* mime) override;
    // 1 when the container cannot be opened, else LoadRecords' result.
    int Load(S3DModelBuffer* model, SSystem::SFileInterface* file) override;

    // The record loop over an opened container; flushes the model after
    // the last record. The first failing record's result ends it.
    int LoadRecords(S3DModelBuffer* model, SSystem::SChunkFile* chunks);
    virtual int LoadTextures(S3DModelBuffer* model, SSystem::SChunkFile* chunks);
    virtual int LoadSurfaces(S3DModelBuffer* model, SSystem::SChunkFile* chunks);
    virtual int LoadModelRecord(S3DModelBuffer* model, SSystem::SChunkFile* chunks);
    // "portion " records; any other record: 0.
    virtual int LoadPortions(S3DModelBuffer* model, SSystem::SChunkFile* chunks);
};

}  // namespace ZerovaGL
