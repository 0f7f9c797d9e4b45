// Reading standard model files: textures (through the registered picture
// decoders), materials with their slots, meshes, groups and morph meshes,
// and the files and entries that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graphics/object/image_object.h"
#include "graphics/tests/support/tvq_file_writer.h"
#include "model3d/model/std_model_loader.h"
#include "model3d/tests/support/model_file_writer.h"
#include "model3d/tests/test_data.h"
#include "render3d/material.h"
#include "testing/memory_file.h"

namespace std_model_loader_test {
namespace {

using namespace ZerovaGL;
using namespace model_test;

// Builds model files in memory out of nested chunks, runs them through the loader and checks what
// the model buffer ends up holding. A test composes the bytes with the shared writers; this helper
// wraps them in a memory file, loads them into the caller's buffer and hands back the loader's own
// result, 0 for success. A refused mesh or picture is dropped without failing the load, while a
// damaged file fails it and leaves the meshes read before the damage in place. Meshes name their
// material by string, so the files put the material record ahead of them.
int LoadBytes(S3DModelBuffer& model, const Bytes& file) {
    nbx_test::MemoryFile memory(file);
    S3DStdModelLoader loader;
    return loader.Load(&model, &memory);
}

// Three vertices, so 0 to 2 are the valid indices; the refusal test relies on 3 being the first
// one past the end.
Bytes Triangle() {
    return Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
}

// A 2 x 1 grey height picture with heights 10 and 200.
Bytes HeightPicture() {
    return graphics_test::LosslessPicture(2, 2, 1, {{10, 200}});
}

// One file covers the lenient paths of both libraries: a picture that does not decode, a surface
// record that is too short, a missing slot chunk and slots that lead nowhere. None of them may
// fail the load; each must only leave its own texture, field or slot unset.
TEST(StdModelLoader, ReadsTexturesMaterialsAndTheirSlots) {
    Surface shortFront;
    shortFront.ambient = 7;
    shortFront.deepnessPower = 999;  // past the 40 bytes written
    shortFront.emission = 5;
    Bytes forty = SurfaceBytes(shortFront);
    // Cutting the record after 40 bytes drops deepnessPower and emission, so the 999 and 5 set
    // above must not show up in the loaded attribute. The ambient value lies before the cut and
    // must survive.
    forty.resize(40);
    Surface back;
    back.specular = 33;
    const Bytes file = File({
        Chunk("texture", Concat({Image(u"bumpy", u"image/x-tvq", 0x11, HeightPicture()),
                                 // No decoder for the type, but one that reads it.
                                 Image(u"plain", u"image/none", 0, HeightPicture()),
                                 Image(u"broken", u"image/x-tvq", 0, Bytes(20, 7))})),
        Chunk(
            "material",
            Concat(
                {Chunk("surface", Concat({Strings({u"short"}), Chunk("faceattr", forty)})),
                 // Without "face_txt" the search for it consumes "backattr".
                 Chunk("surface", Concat({Strings({u"noface"}), Chunk("faceattr", SurfaceBytes({})),
                                          Chunk("backattr", SurfaceBytes(back))})),
                 Chunk("surface", Concat({Strings({u"slots", u"bumpy", u"missing"}),
                                          Chunk("faceattr", SurfaceBytes({})),
                                          Chunk("face_txt", SlotBytes(3, {{1, 2, 0.5f, 3.0f},
                                                                          {2, 0, 1, 0},
                                                                          {9, 0, 1, 0},
                                                                          {1, 4, 1, 0}})),
                                          Chunk("backattr", SurfaceBytes(back)),
                                          Chunk("back_txt", SlotBytes(1, {{1, 4, 1, 0}}))}))})),
    });
    S3DModelBuffer model;
    ASSERT_EQ(0, LoadBytes(model, file));

    S3DTextureLibrary* textures = model.GetTextureLibrary();
    // Three pictures went in. The one made of twenty bytes of 7 decodes to nothing and is left
    // out, while the load as a whole still returned 0.
    EXPECT_EQ(2u, textures->GetEntries().GetLength());
    EXPECT_EQ(nullptr, textures->Find(u"broken"));
    ZGLImageObject* bumpy = textures->Find(u"bumpy");
    ASSERT_NE(nullptr, bumpy);
    EXPECT_NE(0u, bumpy->GetBufferFlags() & 0x20);  // mipmapped
    ZGLImageBufferInfo info;
    // The pixels may be read only between this lock and the matching unlock, and info supplies the
    // pixel pitch used to step to the second pixel.
    const u8* pixels = bumpy->LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
    ASSERT_NE(nullptr, pixels);
    // The picture was turned into something other than plain grey. The first bytes of the two
    // pixels, 33 and 223, lie 95 below and 95 above 128, and 95 is half the height difference of
    // 200 - 10 = 190. The third byte of the first pixel still carries its height, 10.
    EXPECT_EQ(33, pixels[0]);
    EXPECT_EQ(10, pixels[2]);
    EXPECT_EQ(223, pixels[info.pitchPixel]);
    EXPECT_EQ(NBX_SUCCESS, bumpy->UnlockBuffer(ZGLImageObject::lockRead));
    EXPECT_NE(nullptr, textures->Find(u"plain"));

    S3DMaterialLibrary* materials = model.GetMaterialLibrary();
    S3DSurfaceAttribute attribute;
    ASSERT_NE(nullptr, materials->Find(u"short"));
    materials->Find(u"short")->GetSurfaceAttribute(&attribute);
    EXPECT_EQ(7, attribute.ambient);
    // Fields beyond the cut read as defaults, and the default here is 256 rather than zero, so a
    // short record must not simply be zero-filled.
    EXPECT_EQ(256, attribute.deepness_pow);
    EXPECT_EQ(0u, attribute.emission);
    EXPECT_EQ(0.0f, attribute.refraction);
    ASSERT_NE(nullptr, materials->Find(u"noface"));
    // The file does hold back surface data with specular 33 for this material, but it is used up
    // by the search for the slot chunk and never reaches the material.
    EXPECT_FALSE(materials->Find(u"noface")->IsEnabledBackSurfaceAttribute());

    S3DMaterial* slots = materials->Find(u"slots");
    ASSERT_NE(nullptr, slots);
    // A slot's first number indexes the surface's string list, where entry 0 is the material's own
    // name. Index 1 is therefore "bumpy" and index 2 "missing", which no picture provides. The
    // slot must point to the very object in the texture library, not to a second copy.
    EXPECT_EQ(bumpy, slots->GetTexture(0));
    EXPECT_EQ(2u, slots->GetTextureFlags(0));
    EXPECT_EQ(0.5f, slots->GetTextureApplication(0));
    EXPECT_EQ(3.0f, slots->GetTextureParameter(0));
    EXPECT_EQ(nullptr, slots->GetTexture(1));  // names no texture
    EXPECT_EQ(nullptr, slots->GetTexture(2));  // index past the table
    EXPECT_EQ(nullptr, slots->GetTexture(3));  // past the count
    EXPECT_TRUE(slots->IsEnabledBackSurfaceAttribute());
    slots->GetBackSurfaceAttribute(&attribute);
    EXPECT_EQ(33, attribute.specular);
    EXPECT_EQ(bumpy, slots->GetBackTexture(0));
    // Usage is gathered over both sides: the front slot uses the picture with flags 2 and the back
    // slot with flags 4. The fourth front entry also carries flags 4, but it lies past the count
    // of three and yields no texture.
    EXPECT_EQ(bump_mapping | environment_mapping, materials->GetTextureUsage(bumpy));
}

// Ten meshes go in and three come out: the first, the second and the last. The others are refused
// for an index of 3 with three vertices, a 5 in a secondary index list, an unknown material, a
// vertex count of 0x00FFFFFF with three vertices present, a huge polygon count, a strip one vertex
// short, and no vertices at all. With 0x40000000 polygons, three 4-byte indices each come to
// 0x300000000 bytes, which does not fit in 32 bits.
TEST(StdModelLoader, ReadsMeshesAndRefusesThoseThatWouldReadPastTheirVertices) {
    const Bytes up = Points({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    // A strip of n triangles needs n + 2 vertices, so these six are just enough for four
    // triangles; the refused strip below declares only five.
    const Bytes strip = Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}});
    const Bytes meshes = Concat({
        Mesh("itrilist", u"stone", MeshInfo(1, 3, 0, 9.0f),
             {Chunk("vertex", Triangle()), Chunk("normal", up), Chunk("index", U32s({0, 1, 2}))}),
        Mesh("tristrip", u"stone", MeshInfo(4, 6),
             {Chunk("vertex", strip), Chunk("index1", U32s({0, 1, 2}))}),
        Mesh("itrilist", u"stone", MeshInfo(1, 3),
             {Chunk("vertex", Triangle()), Chunk("index", U32s({0, 1, 3}))}),
        Mesh("itrilist", u"stone", MeshInfo(1, 3),
             {Chunk("vertex", Triangle()), Chunk("index", U32s({0, 1, 2})),
              Chunk("index2", U32s({0, 1, 5}))}),
        Mesh("itrilist", u"unknown", MeshInfo(1, 3),
             {Chunk("vertex", Triangle()), Chunk("index", U32s({0, 1, 2}))}),
        Mesh("itrilist", u"stone", MeshInfo(1, 0x00FFFFFF),
             {Chunk("vertex", Triangle()), Chunk("index", U32s({0, 1, 2}))}),
        Mesh("itrilist", u"stone", MeshInfo(0x40000000, 3),
             {Chunk("vertex", Triangle()), Chunk("index", U32s({0, 1, 2}))}),
        Mesh("tristrip", u"stone", MeshInfo(4, 5), {Chunk("vertex", strip)}),
        Mesh("itrilist", u"stone", MeshInfo(1, 3), {Chunk("index", U32s({0, 1, 2}))}),
        Mesh("itrilist", u"stone", MeshInfo(1, 3, 1, 2.5f),
             {Chunk("vertex", Triangle()), Chunk("index", U32s({0, 2, 1})),
              Chunk("index1", U32s({2, 1, 0}))}),
    });
    const Bytes file =
        File({Chunk("material", Chunk("surface", Concat({Strings({u"stone"}),
                                                         Chunk("faceattr", SurfaceBytes({}))}))),
              Chunk("mesh", meshes)});
    S3DModelBuffer model;
    ASSERT_EQ(0, LoadBytes(model, file));
    // Refused meshes leave no gap: the tenth mesh of the file is found at position 2.
    ASSERT_EQ(3u, model.GetModelMeshCount());
    EXPECT_EQ(3u, model.GetMeshCount());

    const S3DModelBuffer::Mesh* list = model.GetMesh(0);
    EXPECT_EQ(S3DModelBuffer::kindTriangleList, list->kind);
    EXPECT_EQ(model.GetMaterialLibrary()->Find(u"stone"), list->material);
    EXPECT_EQ(4.0f, list->subMeshDensity);  // flags 0: no density
    EXPECT_EQ((std::vector<u32>{0, 1, 2}), list->indices);
    // The first mesh brought normals, which start at 0; the strip further down brought none and
    // reports -1 instead of an offset.
    EXPECT_EQ(0, list->firstNormal);

    const S3DModelBuffer::Mesh* stripMesh = model.GetMesh(1);
    EXPECT_EQ(S3DModelBuffer::kindTriangleStrip, stripMesh->kind);
    EXPECT_EQ(4u, stripMesh->polygonCount);
    EXPECT_EQ(6u, stripMesh->vertexCount);
    // The strip came with an "index1" chunk, which is ignored because a strip takes its vertices
    // in order.
    EXPECT_TRUE(stripMesh->subIndices[0].empty());
    EXPECT_EQ(-1, stripMesh->firstNormal);

    const S3DModelBuffer::Mesh* dense = model.GetMesh(2);
    // Flags of 1 make the written density count, unlike the 9.0 in the first mesh.
    EXPECT_EQ(2.5f, dense->subMeshDensity);
    // The chunk "index1" fills entry 0 of the secondary lists, and its three indices make one
    // triangle.
    EXPECT_EQ((std::vector<u32>{2, 1, 0}), dense->subIndices[0]);
    EXPECT_EQ(1u, dense->subTriangleCounts[0]);
    // Loaded data is committed.
    EXPECT_EQ(12u, model.GetCommittedPositions().size());
    // The meshes share one vertex array in load order, 3 + 6 + 3 = 12 entries, with nothing left
    // behind by refused ones. The last mesh starts at 9, so entry 10 is its second vertex, (1, 0,
    // 0).
    EXPECT_EQ(1.0f, model.GetCommittedPositions()[10].x);
}

// The two groups deliberately share the name "g", and the second starts at mesh 4 although the
// file has a single mesh; both are kept. The morph lists meshes 7 and 0, of which only 0 exists,
// so it is attached to that one and the stray number is passed over.
TEST(StdModelLoader, ReadsGroupsAndMorphMeshes) {
    const Bytes file = File({
        Chunk("material",
              Chunk("surface", Concat({Strings({u"stone"}), Chunk("faceattr", SurfaceBytes({}))}))),
        Chunk("mesh", Mesh("itrilist", u"stone", MeshInfo(1, 3),
                           {Chunk("vertex", Triangle()), Chunk("index", U32s({0, 1, 2}))})),
        Chunk("mesh_grp", Concat({Strings({u"g", u"g"}), Group(0, 1, 1.5, 0, 0),
                                  Group(4, 2, 0, 0, 0), Group(9, 9, 0, 0, 0)})),
        Chunk("morphmsh",
              Concat({Strings({u"smile"}),
                      Chunk("mesh", Concat({MorphInfo(0, 3, {7, 0}),
                                            Chunk("vertex",
                                                  Points({{0, 0, 5}, {1, 0, 5}, {0, 1, 5}}))}))})),
    });
    S3DModelBuffer model;
    ASSERT_EQ(0, LoadBytes(model, file));
    S3DModelBuffer::MeshGroupTable& groups = model.GetMeshGroups();
    ASSERT_EQ(2u, groups.GetLength());  // the third chunk has no name
    std::vector<u32> firsts = {groups.GetValueAt(0)->firstMesh, groups.GetValueAt(1)->firstMesh};
    // Sorted first, so that the check does not depend on how the table orders entries with equal
    // names.
    std::sort(firsts.begin(), firsts.end());
    EXPECT_EQ((std::vector<u32>{0, 4}), firsts);

    ASSERT_EQ(1u, model.GetMesh(0)->morphTargets.size());
    // The result is a position in the mesh's target list, so 0 here means found.
    EXPECT_EQ(0, model.GetMesh(0)->FindMorphTarget(u"smile"));
    const S3DModelBuffer::MorphMesh* morph = model.GetMorphMeshes().GetAs(u"smile");
    ASSERT_NE(nullptr, morph);
    ASSERT_EQ(3u, morph->positions.size());
    EXPECT_EQ(5.0f, morph->positions[2].z);
    EXPECT_TRUE(morph->normals.empty());
}

// Each case states both the outcome and how many meshes remain, because a failed load does not
// empty the model: a mesh read before the bad record stays, though uncommitted.
TEST(StdModelLoader, RefusesBrokenFilesAndRecords) {
    const Bytes material =
        Chunk("material",
              Chunk("surface", Concat({Strings({u"stone"}), Chunk("faceattr", SurfaceBytes({}))})));
    const Bytes mesh =
        Chunk("mesh", Mesh("itrilist", u"stone", MeshInfo(1, 3),
                           {Chunk("vertex", Triangle()), Chunk("index", U32s({0, 1, 2}))}));
    struct Case {
        const char* what;
        Bytes file;
        // Only 0 or 1: the loop folds any nonzero loader result into 1, so the cases do not depend
        // on a particular error code.
        int result;
        u32 meshes;
    };
    // The overlong chunk carries the length 0x7FFFFFFFFFFFFFFF, stored low byte first, which is
    // the largest signed 64-bit value; adding it to a file position would overflow. The cut header
    // has 4 bytes where a full one takes 16, eight of name and eight of length.
    const Case cases[] = {
        {"any file type but the older one", File({material, mesh}, 0), 0, 1},
        // The older reader knows none of these records.
        {"the older file type", File({material, mesh}, 0x03001200), 0, 0},
        {"groups without names", File({material, mesh, Chunk("mesh_grp", Group(0, 1, 0, 0, 0))}), 1,
         1},
        {"morph meshes without names", File({Chunk("morphmsh", Bytes())}), 1, 0},
        {"a morph name index past the table",
         File({Chunk("morphmsh", Concat({Strings({u"a"}), Chunk("mesh", MorphInfo(3, 1, {}))}))}),
         1, 0},
        {"no container", Bytes(10, 0), 1, 0},
        {"a chunk longer than the file",
         Concat({ModelHeader(), Bytes{'m', 'e', 's', 'h', ' ', ' ', ' ', ' ', 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0x7F}}),
         1, 0},
        {"a chunk header cut short", Concat({File({material, mesh}), Bytes{'m', 'e', 's', 'h'}}), 1,
         1},
        {"a mesh, then groups without names",
         File({material, mesh, Chunk("mesh_grp", Group(0, 1, 0, 0, 0))}), 1, 1},
    };
    for (const Case& c : cases) {
        S3DModelBuffer model;
        const int result = LoadBytes(model, c.file);
        EXPECT_EQ(c.result, result == 0 ? 0 : 1) << c.what;
        EXPECT_EQ(c.meshes, model.GetModelMeshCount()) << c.what;
        // The committed arrays match the current ones in length: copies
        // after a load, zeros (nothing committed) after a refusal.
        const auto& positions = model.GetPositions();
        const auto& committed = model.GetCommittedPositions();
        // Must stop the test on a mismatch, since the loop below indexes both arrays by the length
        // of the first.
        ASSERT_EQ(positions.size(), committed.size()) << c.what;
        ASSERT_EQ(model.GetNormals().size(), model.GetCommittedNormals().size()) << c.what;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            const float expected = result == 0 ? positions[i].x : 0.0f;
            EXPECT_EQ(expected, committed[i].x) << c.what << " vertex " << i;
        }
    }
}

// A file cut short is told from a whole one: cut anywhere but between two
// records it fails, keeping the records before the cut; cut between them it
// is a smaller model file of those records. The header alone is a file of
// no records: an empty model. The older file type's records the same.
TEST(StdModelLoader, EveryCutFailsUnlessItFallsBetweenRecords) {
    const Bytes material =
        Chunk("material",
              Chunk("surface", Concat({Strings({u"stone"}), Chunk("faceattr", SurfaceBytes({}))})));
    // The sample is loaded and then written out again, so the cuts are made in a file laid out by
    // the model's own writer and holding all its record kinds.
    S3DModelBuffer source;
    ASSERT_EQ(
        0,
        LoadBytes(
            source,
            File({material,
                  Chunk("mesh",
                        Mesh("itrilist", u"stone", MeshInfo(1, 3),
                             {Chunk("vertex", Triangle()), Chunk("index", U32s({0, 1, 2}))})),
                  Chunk("mesh_grp", Concat({Strings({u"g"}), Group(0, 1, 1.5, 0, 0)})),
                  Chunk("morphmsh", Concat({Strings({u"smile"}),
                                            Chunk("mesh", Concat({MorphInfo(0, 3, {0}),
                                                                  Chunk("vertex", Triangle())}))})),
                  Chunk("bones",
                        Concat({Strings({u"b"}), BoneChunk({}, {WeightMap(0, 3, {1, 1, 1})})}))})));
    nbx_test::MemoryFile saved;
    ASSERT_EQ(0, source.WriteModel(&saved, u"application/x-mdfx", nullptr));
    const Bytes headerOnly = ReadTestData("std-model-cut-at-64.bin");
    struct Sample {
        const char* what;
        Bytes whole;
        // An index into the list of record ends, whose entry 0 is the end of the header. With
        // textures at 1 and materials at 2, the mesh record is number 3, and 0 is free to mean
        // none.
        std::size_t meshRecord;  // the mesh is kept from the end of this record; 0: none
    };
    const Sample samples[] = {
        {"standard", saved.Bytes(), 3},
        {"older",
         File({Chunk("model", Concat({Chunk("vertexes", Triangle()), Chunk("normals", Triangle()),
                                      Chunk("primitiv", Bytes(4, 0))})),
               Chunk("portion", Concat({U32s({1}), Portion(u"a", 0, 1)}))},
              0x03001200),
         0},
    };
    for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.what);
        const Bytes& whole = sample.whole;
        const std::vector<std::size_t> ends = TopLevelEnds(whole);
        // The last end has to be the file's length; otherwise the list would miss a record and the
        // expectations below would be wrong.
        ASSERT_EQ(whole.size(), ends.back());
        // Both extremes are included: size 0 is an empty file, which fails, and the full size is
        // the untouched file, which loads. Each length gets a fresh model so that nothing carries
        // over.
        for (std::size_t size = 0; size <= whole.size(); ++size) {
            S3DModelBuffer model;
            const bool between = std::find(ends.begin(), ends.end(), size) != ends.end();
            const int result = LoadBytes(model, Bytes(whole.begin(), whole.begin() + size));
            EXPECT_EQ(between ? 0 : 1, result) << "cut at " << size;
            // Independent of the result: a cut inside a later record fails the load but still
            // leaves the mesh, while a cut inside the mesh record itself leaves none.
            const bool meshRead = sample.meshRecord != 0 && size >= ends[sample.meshRecord];
            EXPECT_EQ(meshRead ? 1u : 0u, model.GetModelMeshCount()) << "cut at " << size;
        }
    }
    // Ties the stored test file to the current writer: it has to equal the first 64 bytes of the
    // saved model, or the load below would be testing an outdated header.
    ASSERT_EQ(Bytes(samples[0].whole.begin(), samples[0].whole.begin() + 64), headerOnly);
    S3DModelBuffer empty;
    EXPECT_EQ(0, LoadBytes(empty, headerOnly));
    EXPECT_EQ(0u, empty.GetModelMeshCount());
}

// The file ends with a chunk of 0x77 bytes right after the indices. A reader that ran on past a
// short array would pick those up, so the zeros expected below also show that reading stops at the
// chunk's end.
TEST(StdModelLoader, ArraysShortOfTheirCountsReadAsZeros) {
    // Two of three vertices and normals, one of two indices: the rest of
    // each array is zero, in the current and the committed copies alike.
    const Bytes file =
        File({Chunk("material", Chunk("surface", Concat({Strings({u"stone"}),
                                                         Chunk("faceattr", SurfaceBytes({}))}))),
              Chunk("mesh",
                    Mesh("itrilist", u"stone", MeshInfo(2, 3),
                         {Chunk("vertex", Points({{1, 2, 3}, {4, 5, 6}})),
                          Chunk("normal", Points({{0, 0, 1}, {0, 1, 0}})),
                          Chunk("index", U32s({0, 1, 2})), Chunk("padding", Bytes(64, 0x77))}))});
    S3DModelBuffer model;
    ASSERT_EQ(0, LoadBytes(model, file));
    ASSERT_EQ(1u, model.GetModelMeshCount());
    const S3DModelBuffer::Mesh* mesh = model.GetMesh(0);
    // Two triangles need six indices and the file has three. The zeros that fill the rest are
    // valid indices, so the mesh is accepted with a second triangle collapsed onto vertex 0.
    EXPECT_EQ((std::vector<u32>{0, 1, 2, 0, 0, 0}), mesh->indices);
    for (const auto* array : {&model.GetPositions(), &model.GetCommittedPositions(),
                              &model.GetNormals(), &model.GetCommittedNormals()}) {
        ASSERT_EQ(3u, array->size());
        const S3DModelBuffer::Vertex& last = (*array)[2];
        EXPECT_EQ(0.0f, last.x);
        EXPECT_EQ(0.0f, last.y);
        EXPECT_EQ(0.0f, last.z);
        EXPECT_EQ(0.0f, last.w);
    }
    // The entries that were present must not be disturbed by the filling: vertex 1 is (4, 5, 6)
    // and normal 1 is (0, 1, 0).
    EXPECT_EQ(4.0f, model.GetPositions()[1].x);
    EXPECT_EQ(1.0f, model.GetCommittedNormals()[1].y);
}

}  // namespace
}  // namespace std_model_loader_test
