// Writing standard model files: the bytes equal the test-side writer's for
// the same content, and textures that cannot be encoded fail the save.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "graphics/object/image_holder.h"
#include "model3d/model/std_model_loader.h"
#include "model3d/model/std_model_saver.h"
#include "model3d/tests/support/model_file_writer.h"
#include "render3d/material.h"
#include "runtime/memory/smart_buffer.h"
#include "testing/memory_file.h"

namespace std_model_saver_test {
namespace {

using namespace ZerovaGL;
using namespace model_test;

// Saves model buffers into memory and checks the outcome in three ways: against the complete
// expected file, by searching the output for one chunk's bytes, and by loading the output into a
// second model. Models come either from this helper, which loads composed bytes, or from direct
// calls on the material, texture and morph tables. SaveBytes is the other half of the round trip
// and returns the saver's result, 0 for success.
int StdModelSaverLoadBytes(S3DModelBuffer& model, const Bytes& file) {
    nbx_test::MemoryFile memory(file);
    S3DStdModelLoader loader;
    return loader.Load(&model, &memory);
}

// The buffer is rewound before reading because saving leaves its position behind the written data.
// Whatever was written is copied out even when the save fails, and the old contents of out are
// replaced, so one vector can serve several saves.
int SaveBytes(S3DModelBuffer& model, Bytes& out) {
    SSystem::SSmartBuffer buffer;
    S3DStdModelSaver saver;
    const int result = saver.Save(&buffer, &model);
    out.assign(buffer.GetLength(), 0);
    EXPECT_EQ(0u, buffer.Seek(0, SSystem::kSeekBegin));
    EXPECT_EQ(out.size(), buffer.Read(out.data(), static_cast<u32>(out.size())));
    return result;
}

// Byte equality makes the layout part of the contract: the order of the records, and the presence
// of empty ones such as "texture", "bones" and "poses". The first mesh has an "index2" but no
// "index1", so a secondary list must keep its number and not move up to the free one.
TEST(StdModelSaver, WritesTheBytesTheReaderWasGiven) {
    Surface surface;
    surface.shading = 0x8000 | 4;
    surface.ambient = 12;
    surface.refraction = 1.5f;
    surface.emission = 3;
    // Only "stone" gets a back surface. "wood" has none, and its back chunks must be absent from
    // the output rather than written empty.
    Surface back;
    back.specular = 40;
    const Bytes up = Points({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    const Bytes file = File({
        Chunk("texture", Bytes()),
        Chunk("material",
              Concat(
                  {Chunk("surface",
                         Concat({Strings({u"stone"}), Chunk("faceattr", SurfaceBytes(surface)),
                                 Chunk("face_txt", SlotBytes(0, {})),
                                 Chunk("backattr", SurfaceBytes(back)),
                                 Chunk("back_txt", SlotBytes(0, {}))})),
                   Chunk("surface", Concat({Strings({u"wood"}), Chunk("faceattr", SurfaceBytes({})),
                                            Chunk("face_txt", SlotBytes(0, {}))}))})),
        Chunk(
            "mesh",
            Concat(
                {Chunk("itrilist",
                       Concat({Strings({u"wood"}), Chunk("meshinfo", MeshInfo(1, 3, 1, 2.5f)),
                               Chunk("vertex", Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})),
                               Chunk("normal", up), Chunk("uv_map", F32s({0, 0, 1, 0, 0, 1})),
                               Chunk("color", U32s({1, 2, 3, 4, 5, 6})),
                               Chunk("index", U32s({0, 1, 2})), Chunk("index2", U32s({2, 1, 0}))})),
                 Chunk(
                     "tristrip",
                     Concat({Strings({u"stone"}), Chunk("meshinfo", MeshInfo(2, 4)),
                             Chunk("vertex", Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}})),
                             Chunk("normal",
                                   Points({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}))}))})),
        Chunk("mesh_grp", Concat({Strings({u"body"}), Group(0, 2, 0.5, -1, 2)})),
        Chunk("morphmsh",
              Concat(
                  {Strings({u"smile"}),
                   Chunk("mesh", Concat({MorphInfo(0, 3, {0}),
                                         Chunk("vertex", Points({{0, 0, 5}, {1, 0, 5}, {0, 1, 5}})),
                                         Chunk("uv_map", F32s({0, 0, 0, 0, 0, 0}))}))})),
        Chunk("bones", Strings({})),
        Chunk("poses", Strings({})),
    });
    S3DModelBuffer model;
    ASSERT_EQ(0, StdModelSaverLoadBytes(model, file));
    ASSERT_EQ(2u, model.GetModelMeshCount());
    Bytes written;
    ASSERT_EQ(0, SaveBytes(model, written));
    EXPECT_EQ(file.size(), written.size());
    // Both ends are passed so that outputs of different length can be compared. The length check
    // above is still needed: if the output merely had extra bytes at the end, the whole expected
    // file would match.
    const auto diff = std::mismatch(file.begin(), file.end(), written.begin(), written.end());
    EXPECT_TRUE(diff.first == file.end())
        << "first difference at byte " << (diff.first - file.begin());
}

TEST(StdModelSaver, SlotsOutsideTheLibraryAndTexturesThatCannotBeEncoded) {
    S3DModelBuffer model;
    ZGLImage stray;
    auto* material = new S3DMaterial;
    // Only slot 2 is filled, with a picture that is never registered in the texture library.
    material->SetTexture(&stray, 2, textureBump, 1.0f, 0.0f);
    ASSERT_EQ(0, model.GetMaterialLibrary()->Register(u"m", material));
    Bytes written;
    ASSERT_EQ(0, SaveBytes(model, written));
    // The slot count is the highest used slot plus one, here 3, with zeroed entries for the unused
    // slots 0 and 1. A picture outside the library has no name to refer to, so its index is
    // written as 0xFFFFFFFF while its flags and factors are kept; on loading, that index gives an
    // empty slot.
    const Bytes slots = SlotBytes(3, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0xFFFFFFFF, textureBump, 1, 0}});
    EXPECT_NE(written.end(),
              std::search(written.begin(), written.end(), slots.begin(), slots.end()));
    S3DModelBuffer again;
    ASSERT_EQ(0, StdModelSaverLoadBytes(again, written));
    ASSERT_NE(nullptr, again.GetMaterialLibrary()->Find(u"m"));
    EXPECT_EQ(nullptr, again.GetMaterialLibrary()->Find(u"m")->GetTexture(2));

    // A mesh without normals writes an empty normal list.
    const Bytes square = Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    // Two triangles as a strip take the four vertices of the square; the first null pointer stands
    // for the normals.
    ASSERT_EQ(0,
              model.AddTriangleStrip(material, 0, 2, reinterpret_cast<const float*>(square.data()),
                                     nullptr, nullptr, nullptr));
    ASSERT_EQ(0, model.Flush());
    ASSERT_EQ(0, SaveBytes(model, written));
    const Bytes emptyNormals = Chunk("normal", Bytes());
    EXPECT_NE(written.end(), std::search(written.begin(), written.end(), emptyNormals.begin(),
                                         emptyNormals.end()));

    // No encoder for the picture type: the save fails.
    auto* picture = new ZGLImage;
    ASSERT_EQ(NBX_SUCCESS, picture->CreateImage(2, 2, formatARGB, 32, 0, 1, 0));
    // This is the first picture in the library. The earlier saves had nothing to encode, as the
    // stray one was only set on a material.
    ASSERT_EQ(0, model.GetTextureLibrary()->Register(u"t", picture));
    EXPECT_EQ(1, SaveBytes(model, written));
}

TEST(StdModelSaver, ALinkedModelsLibrariesAreWritten) {
    S3DModelBuffer shared, model;
    ASSERT_EQ(0, shared.GetMaterialLibrary()->Register(u"linked", new S3DMaterial));
    // Registered before the link is made, so it goes into the model's own library.
    ASSERT_EQ(0, model.GetMaterialLibrary()->Register(u"own", new S3DMaterial));
    auto* morph = new S3DModelBuffer::MorphMesh;
    // SetAs reports success with a value of zero or more, unlike Register, which returns exactly
    // 0.
    ASSERT_LE(0, shared.GetMorphMeshes().SetAs(u"shared-morph", morph));
    model.SetLinkedBuffer(&shared);
    Bytes written;
    ASSERT_EQ(0, SaveBytes(model, written));
    S3DModelBuffer again;
    ASSERT_EQ(0, StdModelSaverLoadBytes(again, written));
    EXPECT_NE(nullptr, again.GetMaterialLibrary()->Find(u"linked"));
    // The linked library takes the place of the model's own and is not merged with it, so a
    // material held only by the model itself is not written while the link is set.
    EXPECT_EQ(nullptr, again.GetMaterialLibrary()->Find(u"own"));
    EXPECT_NE(nullptr, again.GetMorphMeshes().GetAs(u"shared-morph"));
}

}  // namespace
}  // namespace std_model_saver_test
