// The reader of the XML model file: a "model" element whose sections hold
// textures (as image files beside the model), materials, meshes, mesh
// groups, morph meshes, bones with their weights, and poses. Missing or
// malformed attributes take their defaults; what would make arrays that
// the renderers read outside of (a strip shorter than its triangles, an
// index at or past the vertex count, a negative or huge count) fails the
// load, and so do a vertex, normal, uv, colour or index list holding fewer
// values than its mesh's counts ask for (the mesh is not kept) and a
// texture file named outside the model's folder.
#pragma once

#include "model3d/model/std_model_loader.h"

namespace SSystem {
class SXMLDocument;
}

namespace ZerovaGL {

class S3DStdXMLModelLoader : public S3DModelLoaderInterface {
    NBX_DECLARE_CLASS()

public:
    // Counts of vertices, polygons and weights above this are malformed.
    static constexpr u32 kMaxElementCount = 1u << 24;

    bool IsSupportedExtension(const char16_t* extension) override;
    bool IsSupportedType(const char16_t* mime) override;
    // 1 when the document does not parse or has no "model" element, else
    // LoadModel's result.
    int Load(S3DModelBuffer* model, SSystem::SFileInterface* file) override;

    // The sections in order; the first that fails ends the load.
    virtual int LoadModel(S3DModelBuffer* model, const SSystem::SXMLDocument* element,
                          SSystem::SFileInterface* file);
    virtual int LoadTextures(S3DModelBuffer* model, const SSystem::SXMLDocument* element,
                             SSystem::SFileInterface* file);
    virtual int LoadMaterials(S3DModelBuffer* model, const SSystem::SXMLDocument* element);
    virtual int LoadMeshes(S3DModelBuffer* model, const SSystem::SXMLDocument* element);
    virtual int LoadMeshGroups(S3DModelBuffer* model, const SSystem::SXMLDocument* element);
    virtual int LoadMorphMeshes(S3DModelBuffer* model, const SSystem::SXMLDocument* element);
    virtual int LoadBones(S3DModelBuffer* model, const SSystem::SXMLDocument* element);
    virtual int LoadPoses(S3DModelBuffer* model, const SSystem::SXMLDocument* element);
    // Nothing.
    virtual int LoadExtension(S3DModelBuffer* model, const SSystem::SXMLDocument* element);
};

}  // namespace ZerovaGL
