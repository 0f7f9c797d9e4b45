// Reads arbitrary bytes as a standard model file. Whatever the loader keeps
// must be safe to draw: every mesh's vertices lie inside the shared arrays,
// every index stays below its mesh's vertex count, and every bone bound to
// a mesh has weights for all of its vertices. A model read whole is written
// and read again with the same meshes, groups, morph meshes and bones, and
// its bones deform it without leaving the arrays.
#include <cstddef>
#include <cstdint>

#include "model3d/model/std_model_loader.h"
#include "model3d/model/std_model_saver.h"
#include "runtime/memory/byte_buffer.h"
#include "runtime/memory/smart_buffer.h"
#include "runtime/tests/support/fuzz_input.h"
#include "testing/fuzz_check.h"

namespace {

using ZerovaGL::S3DModelBuffer;

bool Inside(i32 first, u32 count, std::size_t length) {
    return first < 0 || static_cast<std::size_t>(first) + count <= length;
}

void CheckMesh(const S3DModelBuffer& model, const S3DModelBuffer::Mesh& mesh) {
    nbx_test::Check(Inside(mesh.firstPosition, mesh.vertexCount, model.GetPositions().size()));
    nbx_test::Check(Inside(mesh.firstNormal, mesh.vertexCount, model.GetNormals().size()));
    for (u32 index : mesh.indices)
        nbx_test::Check(index < mesh.vertexCount);
    for (const auto& list : mesh.subIndices)
        for (u32 index : list)
            nbx_test::Check(index < mesh.vertexCount);
    if (mesh.kind == S3DModelBuffer::kindTriangleStrip)
        nbx_test::Check(u64{mesh.polygonCount} + 2 == mesh.vertexCount);
    for (const ZerovaGL::S3DModelBoneSpace* bone : mesh.bones) {
        nbx_test::Check(mesh.firstPosition >= 0 &&
                        u64(mesh.firstPosition) >= bone->GetFirstPosition() &&
                        u64(mesh.firstPosition) + mesh.vertexCount <=
                            bone->GetFirstPosition() + bone->GetWeights().size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    SSystem::SByteBuffer* file = nbx_test::NewFuzzInputFile(data, size);
    if (!file)
        return 0;
    S3DModelBuffer model;
    ZerovaGL::S3DStdModelLoader loader;
    const int result = loader.Load(&model, file);
    delete file;
    for (u32 i = 0; i < model.GetModelMeshCount(); ++i)
        CheckMesh(model, *model.GetMesh(i));
    // A load that succeeds commits what it read; a failed one need not.
    if (result != 0)
        return 0;
    nbx_test::Check(model.GetCommittedPositions().size() == model.GetPositions().size());
    // What was kept is written and read back whole.
    SSystem::SSmartBuffer written;
    ZerovaGL::S3DStdModelSaver saver;
    nbx_test::Check(saver.Save(&written, &model) == 0);
    NBX_IGNORE_STATUS(written.Seek(0, SSystem::kSeekBegin), "a memory file rewinds to 0 always");
    S3DModelBuffer again;
    nbx_test::Check(loader.Load(&again, &written) == 0);
    nbx_test::Check(again.GetModelMeshCount() == model.GetModelMeshCount() &&
                    again.GetMeshGroups().GetLength() == model.GetMeshGroups().GetLength() &&
                    again.GetMorphMeshes().GetLength() == model.GetMorphMeshes().GetLength() &&
                    again.GetNamedBones().GetLength() == model.GetNamedBones().GetLength());
    const double zero[3] = {0, 0, 0};
    NBX_IGNORE_STATUS(model.GetRootBone().DeformMesh(ZerovaGL::S3DMatrix::Identity(), zero),
                      "the count of meshes sent again is not checked here");
    return 0;
}
