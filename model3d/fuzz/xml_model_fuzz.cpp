// Reads arbitrary bytes as an XML model file. Texture files open as small
// in-memory pictures (a raw picture for names starting with 'p', the
// bytes' own tail otherwise) and are written to memory, so no file outside
// the run is touched.
// Whatever the loader keeps must be safe to draw, and a model read whole
// is written and read again with the same meshes, groups, morph meshes
// and bones.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model3d/model/model_buffer.h"
#include "model3d/model/xml_model_loader.h"
#include "model3d/tests/support/raw_image_codec.h"
#include "testing/fuzz_check.h"
#include "testing/memory_file.h"

namespace {

using ZerovaGL::S3DModelBuffer;

// A model file whose folder lives in memory: texture files open as new
// memory files, so neither reading nor writing reaches the disk.
class ModelFile : public nbx_test::MemoryFile {
public:
    ModelFile(std::vector<u8> bytes, bool rawPictures)
        : MemoryFile(std::move(bytes)), rawPictures(rawPictures) {}
    bool IsExistingFile(const char16_t*) override { return false; }
    SSystem::SFileInterface* OpenFile(const char16_t* path, u32) override {
        std::vector<u8> picture;
        if (rawPictures || (path && path[0] == u'p')) {
            picture = {'R', 'A', 'W', ' ', 1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4};
        } else {
            const std::size_t tail = std::min<std::size_t>(Bytes().size(), 64);
            picture.assign(Bytes().end() - static_cast<std::ptrdiff_t>(tail), Bytes().end());
        }
        return new nbx_test::MemoryFile(std::move(picture));
    }

private:
    bool rawPictures;
};

void CheckMeshes(const S3DModelBuffer& model) {
    for (u32 i = 0; i < model.GetModelMeshCount(); ++i) {
        const S3DModelBuffer::Mesh& mesh = *model.GetMesh(i);
        if (mesh.firstPosition >= 0)
            nbx_test::Check(u64(mesh.firstPosition) + mesh.vertexCount <=
                            model.GetPositions().size());
        for (u32 index : mesh.indices)
            nbx_test::Check(index < mesh.vertexCount);
        for (const auto& list : mesh.subIndices)
            for (u32 index : list)
                nbx_test::Check(index < mesh.vertexCount);
        for (const ZerovaGL::S3DModelBoneSpace* bone : mesh.bones)
            nbx_test::Check(u64(mesh.firstPosition) + mesh.vertexCount <=
                            bone->GetFirstPosition() + bone->GetWeights().size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16))
        return 0;
    model_test::RegisterRawImageCodec();
    ModelFile file(std::vector<u8>(data, data + size), false);
    S3DModelBuffer model;
    ZerovaGL::S3DStdXMLModelLoader loader;
    NBX_IGNORE_STATUS(model.ClearBuffer(), "a new model clears always");
    const int result = loader.Load(&model, &file);
    CheckMeshes(model);
    const double zero[3] = {0, 0, 0};
    NBX_IGNORE_STATUS(model.GetRootBone().DeformMesh(ZerovaGL::S3DMatrix::Identity(), zero),
                      "the count of meshes sent again is not checked here");
    if (result != 0)
        return 0;
    nbx_test::Check(model.Flush() == 0);
    ModelFile written({}, true);
    if (model.WriteModel(&written, u"application/x-xmlmdf", model_test::kRawImageType) != 0)
        return 0;  // a texture that cannot be encoded or named
    written.SetPosition(0);
    ModelFile again(written.Bytes(), true);
    S3DModelBuffer back;
    nbx_test::Check(back.ReadModel(&again, u"application/x-xmlmdf") == 0);
    CheckMeshes(back);
    nbx_test::Check(back.GetModelMeshCount() == model.GetModelMeshCount() &&
                    back.GetMeshGroups().GetLength() == model.GetMeshGroups().GetLength() &&
                    back.GetMorphMeshes().GetLength() == model.GetMorphMeshes().GetLength() &&
                    back.GetNamedBones().GetLength() == model.GetNamedBones().GetLength());
    return 0;
}
