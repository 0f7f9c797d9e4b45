// Reading older model files: shared pools, surfaces turned into materials,
// primitives fanned into triangle lists, portions, and refusals.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/object/image_object.h"
#include "graphics/tests/support/tvq_file_writer.h"
#include "model3d/model/mdf_model_loader.h"
#include "model3d/tests/support/model_file_writer.h"
#include "render3d/material.h"
#include "testing/memory_file.h"

namespace mdf_model_loader_test {
namespace {

using namespace ZerovaGL;
using namespace model_test;

constexpr std::uint32_t kOlderType = 0x03001200;

// Read through the standard loader, which hands the older type on.
int MdfModelLoaderLoadBytes(S3DModelBuffer& model, const Bytes& file) {
    nbx_test::MemoryFile memory(file);
    S3DStdModelLoader loader;
    return loader.Load(&model, &memory);
}

// Four corners of a unit square with one normal each, so a primitive fits only while its first
// vertex plus its vertex count is at most 4.
Bytes Pools() {
    return Concat({Chunk("vertexes", Points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})),
                   Chunk("normals", Points({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}))});
}

// Names and attribute records pair up by order. "lit" uses one picture both as its main and as its
// luminous texture, so the loaded material must show it in two slots; "plain" keeps the writer's
// defaults.
Bytes Surfaces() {
    OlderSurface lit;
    lit.shading = 0x1000 | 2;
    lit.texture = u"wood";
    lit.luminous = u"wood";
    lit.luminousLevel = 64;
    lit.ambient = 5;
    lit.refraction = 1.5f;
    return Chunk("surface", Concat({Chunk("surfname", NameList({u"lit", u"plain"})),
                                    Chunk("surfattr", SurfaceRecord(lit)),
                                    Chunk("surfattr", SurfaceRecord({}))}));
}

Bytes Primitives(const std::vector<Bytes>& primitives) {
    // The count comes first in the content, followed by the records back to back; the refusal test
    // patches bytes by this layout.
    Bytes content = U32s({static_cast<std::uint32_t>(primitives.size())});
    for (const Bytes& p : primitives)
        Append(content, p);
    return Chunk("primitiv", content);
}

TEST(MDFModelLoader, ReadsPoolsSurfacesPrimitivesAndPortions) {
    const Bytes texture =
        Chunk("texture",
              Concat({Chunk("txt_name", NameList({u"wood"})),
                      Chunk("txtimage", graphics_test::LosslessPicture(2, 2, 1, {{10, 200}}))}));
    const Bytes file = File(
        {texture, Surfaces(),
         Chunk("model",
               Concat({Pools(),
                       Primitives({
                           Primitive(0x100, u"unknown", 3, 0, 0, Bytes(24, 0), {{0, 1, 2}}),
                           // No uv and no colours: the v x 8 bytes are skipped.
                           Primitive(0x10, u"plain", 4, 0, 0, Bytes(32, 0xEE),
                                     {{0, 1, 2, 3}, {0, 1, 9}, {0, 1}}),
                           // Past the end of the pools.
                           Primitive(0x12, u"plain", 3, 2, 0, Bytes(24, 0), {{0, 1, 2}}),
                           Primitive(0x16, u"lit", 3, 1, 0,
                                     Concat({F32s({0, 0, 1, 0, 1, 1}), U32s({1, 2, 3, 4, 5, 6})}),
                                     {{0, 1, 2}}),
                       })})),
         Chunk("portion", Concat({U32s({2}), Portion(u"b", 1, 1), Portion(u"a", 0, 1)}))},
        kOlderType);
    S3DModelBuffer model;
    // The load succeeds although two of the four primitives cannot be used: such records are
    // passed over, not refused.
    ASSERT_EQ(0, MdfModelLoaderLoadBytes(model, file));

    S3DMaterial* lit = model.GetMaterialLibrary()->Find(u"lit");
    ASSERT_NE(nullptr, lit);
    ZGLImageObject* wood = model.GetTextureLibrary()->Find(u"wood");
    ASSERT_NE(nullptr, wood);
    S3DSurfaceAttribute attribute;
    lit->GetSurfaceAttribute(&attribute);
    // Surfaces() sets neither 0x400000 nor deepness_pow, so these checks pin what a loaded surface
    // holds beyond the fields given there.
    EXPECT_EQ(u64{0x1000 | 2 | 0x400000}, attribute.flagsShading);
    EXPECT_EQ(5, attribute.ambient);
    EXPECT_EQ(1.5f, attribute.refraction);
    EXPECT_EQ(256, attribute.deepness_pow);
    // Both slots must give the very object in the texture library, not a second copy of the
    // picture.
    EXPECT_EQ(wood, lit->GetTexture(0));
    EXPECT_EQ(textureMain, lit->GetTextureFlags(0));
    EXPECT_EQ(wood, lit->GetTexture(1));
    EXPECT_EQ(textureLuminous, lit->GetTextureFlags(1));
    // The luminous level of 64 set in Surfaces() arrives as an application of 0.75.
    EXPECT_EQ(0.75f, lit->GetTextureApplication(1));
    EXPECT_FALSE(lit->IsEnabledBackSurfaceAttribute());

    // The first record, of type 0x100 with an unknown surface, and the third, which needs pool
    // entries 2 to 4 where the last is 3, leave no mesh. The second and fourth therefore become
    // meshes 0 and 1.
    ASSERT_EQ(2u, model.GetModelMeshCount());
    const S3DModelBuffer::Mesh* quad = model.GetMesh(0);
    // The polygon 0 1 2 3 is fanned from its first corner into 0 1 2 and 0 2 3. The polygon 0 1 9
    // names a vertex outside the four, and 0 1 has too few corners, so neither adds indices.
    EXPECT_EQ((std::vector<u32>{0, 1, 2, 0, 2, 3}), quad->indices);
    EXPECT_EQ(0, quad->firstPosition);  // the pool is shared, not copied
    EXPECT_TRUE(quad->uvMap.empty());
    const S3DModelBuffer::Mesh* coloured = model.GetMesh(1);
    EXPECT_EQ(1, coloured->firstPosition);
    EXPECT_EQ(lit, coloured->material);
    EXPECT_EQ((std::vector<float>{0, 0, 1, 0, 1, 1}), coloured->uvMap);
    // Six stored words make three colours of two words each: (1, 2), (3, 4) and (5, 6). The second
    // word of the last pair is its rgbAdd, 6.
    ASSERT_EQ(3u, coloured->colorMap.size());
    EXPECT_EQ(6u, coloured->colorMap[2].rgbAdd);
    // The meshes span 4 and 3 vertices, yet the pool keeps its four positions because both refer
    // into it.
    EXPECT_EQ(4u, model.GetPositions().size());

    S3DModelBuffer::MeshGroupTable& groups = model.GetMeshGroups();
    ASSERT_EQ(2u, groups.GetLength());
    // The file stores "b" before "a", so looking them up by name shows that each portion kept its
    // own first mesh.
    EXPECT_EQ(0u, groups.GetAs(u"a")->firstMesh);
    EXPECT_EQ(1u, groups.GetAs(u"b")->firstMesh);
    EXPECT_EQ(0.0, groups.GetAs(u"b")->centre[0]);
}

TEST(MDFModelLoader, RefusesMissingPartsAndUnknownSurfaces) {
    // The type matters here: the other test passes over a 0x100 primitive with the same unknown
    // surface, while this 0x11 one must fail the load.
    const Bytes unknown = Primitive(0x11, u"unknown", 3, 0, 0, Bytes(24, 0), {{0, 1, 2}});
    const Bytes good = Primitive(0x10, u"plain", 3, 0, 0, Bytes(24, 0), {{0, 1, 2}});
    Bytes cut = Primitives({good});
    // The content starts 16 bytes into the chunk, after its header. Changing the low byte turns
    // the count from 1 into 255 with only one record stored.
    cut[16] = 0xFF;  // the count of primitives
    Bytes longRecord = Primitives({good});
    // The record begins right after the four-byte count, and its length is its first word.
    longRecord[16 + 4] = 0xFF;  // the first record's length
    struct Case {
        const char* what;
        Bytes file;
        int result;
        u32 meshes;
    };
    // The mesh count shows how far a refused load got: meshes added before the fault stay in the
    // model. That gives 1 where a good primitive comes first, and 0 where the fault precedes every
    // mesh.
    const Case cases[] = {
        {"a used primitive with an unknown surface",
         File({Surfaces(), Chunk("model", Concat({Pools(), Primitives({good, unknown})}))},
              kOlderType),
         1, 1},
        {"texture names missing", File({Chunk("texture", Bytes())}, kOlderType), 1, 0},
        {"a texture that does not decode",
         File({Chunk("texture", Concat({Chunk("txt_name", NameList({u"t"})),
                                        Chunk("txtimage", Bytes(12, 1))}))},
              kOlderType),
         1, 0},
        {"no primitives", File({Surfaces(), Chunk("model", Pools())}, kOlderType), 1, 0},
        {"more primitives than stored",
         File({Surfaces(), Chunk("model", Concat({Pools(), cut}))}, kOlderType), 1, 1},
        {"a record longer than its chunk",
         File({Surfaces(), Chunk("model", Concat({Pools(), longRecord}))}, kOlderType), 1, 0},
        {"a short portion",
         File({Chunk("portion", Concat({U32s({2}), Portion(u"a", 0, 1)}))}, kOlderType), 1, 0},
    };
    for (const Case& c : cases) {
        S3DModelBuffer model;
        const int result = MdfModelLoaderLoadBytes(model, c.file);
        // Folds every nonzero result into 1, so the cases pin failure but not a particular error
        // code.
        EXPECT_EQ(c.result, result == 0 ? 0 : 1) << c.what;
        EXPECT_EQ(c.meshes, model.GetModelMeshCount()) << c.what;
    }
    S3DModelMDFLoader loader;
    EXPECT_TRUE(loader.IsSupportedExtension(u"MDF"));
    EXPECT_TRUE(loader.IsSupportedType(u"application/x-MDF"));
    // One letter more is refused, so a type that merely begins with the supported one does not
    // match.
    EXPECT_FALSE(loader.IsSupportedType(u"application/x-mdfx"));
}

}  // namespace
}  // namespace mdf_model_loader_test
