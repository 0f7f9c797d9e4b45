// The XML model file: reading hand-written documents, the exact text the
// writer produces, texture files beside the model, reading and writing by
// MIME type, and XML -> standard -> XML.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "graphics/object/image_holder.h"
#include "graphics/tests/support/tvq_file_writer.h"
#include "model3d/model/model_buffer.h"
#include "model3d/model/xml_model_loader.h"
#include "model3d/model/xml_model_saver.h"
#include "model3d/tests/support/raw_image_codec.h"
#include "model3d/tests/test_data.h"
#include "render3d/material.h"
#include "runtime/file/stream.h"
#include "runtime/memory/smart_buffer.h"
#include "testing/memory_file.h"
#include "testing/scratch_folder.h"

namespace xml_model_test {
namespace {

using namespace ZerovaGL;
using Vertex = S3DModelBuffer::Vertex;

// Copies by the string's length, so null characters inside a document reach the reader; the test
// of ids with nulls depends on it.
std::vector<u8> Utf8(const std::string& text) {
    return std::vector<u8>(text.begin(), text.end());
}

// Returns ReadModel's result, 0 for success and 1 for failure in these tests. The MIME type is in
// capitals on purpose: each load through here also needs the type to be matched without regard to
// case.
int LoadXML(S3DModelBuffer& model, const std::string& body) {
    nbx_test::MemoryFile file(Utf8("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + body));
    return model.ReadModel(&file, u"APPLICATION/X-XMLMDF");
}

// The null image type is enough for models without textures. A failed write is reported here, and
// the text written so far is still returned.
std::string SaveXML(S3DModelBuffer& model) {
    nbx_test::MemoryFile file;
    EXPECT_EQ(0, model.WriteModel(&file, u"application/x-xmlmdf", nullptr));
    return std::string(file.Bytes().begin(), file.Bytes().end());
}

// About the least a material needs to load: an id and a face with an attribute. Mesh tests refer
// to it as "m", since a mesh naming an unknown material is refused.
const char kMaterial[] =
    "<materials><material id=\"m\"><face><attribute/></face></material></materials>";

TEST(XMLModelLoader, TypesAndTheModelElement) {
    S3DStdXMLModelLoader loader;
    EXPECT_TRUE(loader.IsSupportedType(u"Application/X-XMLMDF"));
    EXPECT_FALSE(loader.IsSupportedType(u"application/x-mdfx"));
    EXPECT_TRUE(loader.IsSupportedExtension(u"XMLMDF"));
    S3DModelBuffer model;
    // Unlike the MIME type, the root element's name is matched with case. The refused document
    // must leave no material behind, and the same model object must then accept the correct one.
    EXPECT_EQ(1, LoadXML(model, std::string("<Model>") + kMaterial + "</Model>"));
    EXPECT_EQ(0u, model.GetMaterialLibrary()->GetEntries().GetLength());
    EXPECT_EQ(0, LoadXML(model, std::string("<model>") + kMaterial + "</model>"));
    EXPECT_EQ(1u, model.GetMaterialLibrary()->GetEntries().GetLength());
}

TEST(XMLModelLoader, MaterialsReadAttributesSlotsAndBackFaces) {
    S3DModelBuffer model;
    // The flag words are separated by a bar, a comma and a blank in turn. color_mul is hexadecimal
    // without a prefix, while the other numbers are decimal. The first material has an empty id
    // and must be left out without failing the load.
    ASSERT_EQ(0, LoadXML(model, R"(<model><materials>
        <material id=""/>
        <material id="stone">
          <face>
            <attribute flags="phong_shading|bump_mapping, no_zbuffer surface_offset"
                       color_mul="10203" ambient="-5" deepness_pow="3" refraction="1.5"
                       emission="7"/>
            <texture id="a" flags="diffusion" apply="0.5" param1="2"/>
            <texture id="b" flags="sub"/>
            <texture id="c" flags="bump"/>
            <texture id="d" flags="alpha"/>
            <texture id="e" flags="luminous"/>
            <texture id="f" flags="luminous"/>
          </face>
          <back><attribute specular="9"/><texture flags="environment"/></back>
        </material></materials></model>)"));
    S3DMaterial* stone = model.GetMaterialLibrary()->Find(u"stone");
    ASSERT_NE(nullptr, stone);
    EXPECT_EQ(1u, model.GetMaterialLibrary()->GetEntries().GetLength());
    S3DSurfaceAttribute front;
    stone->GetSurfaceAttribute(&front);
    EXPECT_EQ(0x4u | 0x8000u | 0x20000u, front.flagsShading);  // surface_offset unknown
    EXPECT_EQ(0x10203u, front.colorBase.rgbMul);
    EXPECT_EQ(-5, front.ambient);
    EXPECT_EQ(3, front.deepness_pow);
    EXPECT_EQ(1.5f, front.refraction);
    EXPECT_EQ(7u, front.emission);
    // The face names six textures; the loop compares the flags of slots 0 to 3 only.
    const u32 types[4] = {0, 0, 2, 5};
    for (i32 slot = 0; slot < 4; ++slot)
        EXPECT_EQ(types[slot], stone->GetTextureFlags(slot)) << slot;
    // Slot 0 holds the values from its element. Slot 1 gave no apply attribute and must read as
    // fully applied, 1, not as 0.
    EXPECT_EQ(0.5f, stone->GetTextureApplication(0));
    EXPECT_EQ(2.0f, stone->GetTextureParameter(0));
    EXPECT_EQ(1.0f, stone->GetTextureApplication(1));
    EXPECT_TRUE(stone->IsEnabledBackSurfaceAttribute());
    S3DSurfaceAttribute back;
    stone->GetBackSurfaceAttribute(&back);
    EXPECT_EQ(9, back.specular);
    // The back attribute names no deepness_pow and gets the default 256. The front's 3 would show
    // that the back had been filled from the front.
    EXPECT_EQ(256, back.deepness_pow);
    // The back texture has no id, yet its slot still takes the flags.
    EXPECT_EQ(4u, stone->GetBackTextureFlags(0));

    struct Case {
        const char* what;
        std::string body;
    };
    // A material needs a face, and each face or back that is present needs an attribute element.
    const Case failures[] = {
        {"no face", "<materials><material id=\"x\"/></materials>"},
        {"no attribute", "<materials><material id=\"x\"><face/></material></materials>"},
        {"no back attribute",
         "<materials><material id=\"x\"><face><attribute/></face><back/></material></materials>"},
    };
    for (const Case& c : failures) {
        // A fresh model for each case, so nothing left by an earlier failure can affect the next
        // result.
        S3DModelBuffer broken;
        EXPECT_EQ(1, LoadXML(broken, "<model>" + c.body + "</model>")) << c.what;
    }
}

TEST(XMLModelLoader, MeshesReadTheirListsAndRefuseWhatCannotBeDrawn) {
    S3DModelBuffer model;
    // The lists carry deliberate extras: nine uv numbers where four vertices need eight, and seven
    // indices where two triangles need six. The unknown element between the meshes must be
    // skipped, and so must the unreadable density of the last mesh, which leaves three meshes
    // loaded.
    ASSERT_EQ(0, LoadXML(model, std::string("<model>") + kMaterial + R"(<meshs>
        <indexed_triangle_list material="m" polygons="2" vertics="4">
          <vertex>1.5e+2 0 0  1.50000000e+2 1 0  0 1 0  1 1 0</vertex>
          <normal>0 0 1 0 0 1 0 0 1 0 0 1</normal>
          <uv_map>0 0 1 0 0 1 1 1 9</uv_map>
          <color_map>FF0000 10 20 30 40 50 60 70</color_map>
          <indexed_list>0 1 2 1 3 2</indexed_list>
          <indexed_list2>0 1 2 1 3 2 3</indexed_list2>
        </indexed_triangle_list>
        <triangle_strip material="m" polygons="4" vertics="6">
          <vertex>0 0 0 1 0 0 0 1 0 1 1 0 0 2 0 1 2 0</vertex></triangle_strip>
        <unknown/>
        <indexed_triangle_list material="m" polygons="1" vertics="3" sub_mesh_density="x">
          <vertex>0 0 0 1 0 0 0 1 0</vertex><indexed_list>0 1 2</indexed_list>
        </indexed_triangle_list></meshs></model>)"));
    ASSERT_EQ(3u, model.GetModelMeshCount());
    const S3DModelBuffer::Mesh* list = model.GetMesh(0);
    // The first two points spell 150 in a short form and in the eight-digit form the writer
    // produces; both must parse to the same value.
    EXPECT_EQ(150.0f, model.GetPositions()[list->firstPosition].x);
    EXPECT_EQ(150.0f, model.GetPositions()[list->firstPosition + 1].x);
    EXPECT_EQ(1.0f, model.GetNormals()[list->firstNormal + 3].z);
    ASSERT_EQ(8u, list->uvMap.size());  // the ninth number is not read
    EXPECT_EQ(1.0f, list->uvMap[7]);
    // Colours come in pairs, multiplier then addend, in hexadecimal. Eight numbers make four
    // entries: FF0000 with 10, then 20 with 30, so entry 1 has the addend 0x30.
    ASSERT_EQ(4u, list->colorMap.size());
    EXPECT_EQ(0xFF0000u, list->colorMap[0].rgbMul);
    EXPECT_EQ(0x30u, list->colorMap[1].rgbAdd);
    // The number in the tag is one more than the array position: indexed_list2 fills position 1.
    EXPECT_EQ(2u, list->subTriangleCounts[1]);  // the seventh number is dropped
    EXPECT_EQ(6u, list->subIndices[1].size());
    // The mesh names no sub_mesh_density, so this is the default.
    EXPECT_EQ(4.0f, list->subMeshDensity);
    const S3DModelBuffer::Mesh* strip = model.GetMesh(1);
    EXPECT_EQ(S3DModelBuffer::kindTriangleStrip, strip->kind);
    EXPECT_EQ(6u, strip->vertexCount);
    // -1 marks a mesh without normals, so firstNormal must be tested before it is used as an
    // offset.
    EXPECT_EQ(-1, strip->firstNormal);

    struct Case {
        const char* what;
        std::string mesh;
    };
    // A strip of n triangles runs over n + 2 vertices, so 4 polygons with 5 vertices cannot be
    // drawn. With 3 vertices the highest valid index is 2, which makes 3 the nearest wrong value;
    // the sub lists are held to the same bound as the main list.
    const Case failures[] = {
        {"strip too short", "<triangle_strip material=\"m\" polygons=\"4\" vertics=\"5\"/>"},
        {"no indices",
         "<indexed_triangle_list material=\"m\" polygons=\"1\" vertics=\"3\">"
         "<vertex>0 0 0 1 0 0 0 1 0</vertex></indexed_triangle_list>"},
        {"index past the vertices",
         "<indexed_triangle_list material=\"m\" polygons=\"1\" vertics=\"3\">"
         "<vertex>0 0 0 1 0 0 0 1 0</vertex>"
         "<indexed_list>0 1 3</indexed_list></indexed_triangle_list>"},
        {"sub list past the vertices",
         "<indexed_triangle_list material=\"m\" polygons=\"1\" vertics=\"3\">"
         "<vertex>0 0 0 1 0 0 0 1 0</vertex>"
         "<indexed_list>0 1 2</indexed_list><indexed_list1>0 1 9</indexed_list1>"
         "</indexed_triangle_list>"},
        {"negative count", "<triangle_strip material=\"m\" polygons=\"-1\" vertics=\"6\"/>"},
        {"huge count", "<triangle_strip material=\"m\" polygons=\"1\" vertics=\"99999999\"/>"},
        {"unknown material", "<triangle_strip material=\"n\" polygons=\"1\" vertics=\"3\"/>"},
    };
    for (const Case& c : failures) {
        S3DModelBuffer broken;
        EXPECT_EQ(1, LoadXML(broken, std::string("<model>") + kMaterial + "<meshs>" + c.mesh +
                                         "</meshs></model>"))
            << c.what;
        // A failed load may leave meshes in the model. Whatever stays must still have indices
        // inside its own vertex count, because drawing it would otherwise read past the vertices.
        for (u32 i = 0; i < broken.GetModelMeshCount(); ++i)
            for (u32 index : broken.GetMesh(i)->indices)
                EXPECT_LT(index, broken.GetMesh(i)->vertexCount) << c.what;
    }
}

// A list holding fewer values than its counts ask for, or a missing list
// of positions, is a damaged file: the load fails and keeps nothing of the
// mesh or morph mesh. Lists are never padded out to a declared count, so
// a few hundred bytes declaring 16M vertices fail without sizing anything
// by that count.
TEST(XMLModelLoader, ListsShortOfTheirCountsFailTheLoad) {
    // `required` means that leaving the list out fails the load. `meshOnly` marks a list that
    // morph meshes do not have, so the loops skip it for them.
    struct List {
        const char* tag;
        const char* whole;
        const char* cut;  // short by a value, or ended early by a non-number
        bool required;
        bool meshOnly;
    };
    // The whole lists fit three vertices and one triangle: 9 numbers for positions and for
    // normals, 6 for uv pairs, 6 for colour pairs and 3 indices. The normal row is cut by a word
    // that is no number, the others by a missing value.
    const List lists[] = {
        {"vertex", "0 0 0 1 0 0 0 1 0", "0 0 0 1 0 0 0 1", true, false},
        {"normal", "0 0 1 0 0 1 0 0 1", "0 0 1 0 0 1 0 0 x", false, false},
        {"uv_map", "0 0 1 0 0 1", "0 0 1 0 0", false, false},
        {"color_map", "FF 0 FF 0 FF 0", "FF 0 FF 0 FF", false, false},
        {"indexed_list", "0 1 2", "0 1", true, true},
    };
    enum class Use { whole, cut, dropped };
    // The text around the lists for each kind of mesh, and a function that counts what the model
    // kept. The lambdas below capture nothing, which is what lets them convert to this plain
    // function pointer.
    struct Kind {
        const char* open;
        const char* close;
        bool indexed;
        std::size_t (*kept)(S3DModelBuffer&);
    };
    const Kind kinds[] = {
        {"<meshs><indexed_triangle_list material=\"m\" polygons=\"1\" vertics=\"3\">",
         "</indexed_triangle_list></meshs>", true,
         [](S3DModelBuffer& m) -> std::size_t { return m.GetModelMeshCount(); }},
        {"<morph_meshs><mesh id=\"s\" vertics=\"3\">", "</mesh></morph_meshs>", false,
         [](S3DModelBuffer& m) -> std::size_t { return m.GetMorphMeshes().GetLength(); }},
    };
    // Builds a document in which at most the list at `changed` differs from a sound one, so a
    // failure can be laid to that list alone. The result pairs the load's return value with the
    // number of meshes kept.
    const auto load = [&](const Kind& kind, std::size_t changed, Use use) {
        std::string body = std::string("<model>") + kMaterial + kind.open;
        for (std::size_t i = 0; i < std::size(lists); ++i) {
            const List& list = lists[i];
            if ((list.meshOnly && !kind.indexed) || (i == changed && use == Use::dropped))
                continue;
            body += std::string("<") + list.tag + ">" +
                    (i == changed && use == Use::cut ? list.cut : list.whole) + "</" + list.tag +
                    ">";
        }
        S3DModelBuffer model;
        const int result = LoadXML(model, body + kind.close + "</model>");
        return std::make_pair(result, kind.kept(model));
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.open);
        // The unchanged document has to load and keep one mesh first; without that, the failures
        // below would prove nothing. The list index is ignored for Use::whole.
        EXPECT_EQ(std::make_pair(0, std::size_t{1}), load(kind, 0, Use::whole));
        for (std::size_t i = 0; i < std::size(lists); ++i) {
            if (lists[i].meshOnly && !kind.indexed)
                continue;
            SCOPED_TRACE(lists[i].tag);
            // A cut list fails the load even when the list is optional: leaving it out is allowed,
            // giving it incomplete is not.
            EXPECT_EQ(std::make_pair(1, std::size_t{0}), load(kind, i, Use::cut));
            // Optional lists may be left out; the others may not.
            EXPECT_EQ(lists[i].required ? std::make_pair(1, std::size_t{0})
                                        : std::make_pair(0, std::size_t{1}),
                      load(kind, i, Use::dropped));
        }
    }

    // Two files of a few hundred bytes declaring 16M vertices: one mesh,
    // one morph mesh after a sound strip, which stays.
    struct Declared {
        const char* file;
        u32 meshes;
    };
    for (const Declared& d : {Declared{"xml-model-declared-16m-vertices.xml", 0},
                              Declared{"xml-model-declared-16m-morph.xml", 1}}) {
        SCOPED_TRACE(d.file);
        nbx_test::MemoryFile file(model_test::ReadTestData(d.file));
        S3DModelBuffer model;
        EXPECT_EQ(1, model.ReadModel(&file, u"application/x-xmlmdf"));
        EXPECT_EQ(d.meshes, model.GetModelMeshCount());
        EXPECT_EQ(0u, model.GetMorphMeshes().GetLength());
        // Three positions are what a sound three-vertex strip needs. More would mean that storage
        // had been sized from the declared count before the list was read.
        EXPECT_LE(model.GetPositions().size(), 3u);
    }
}

// Each triangle becomes a mesh of its own with three vertices, so in a new model mesh i takes
// positions 3i to 3i + 2. `at` is pasted straight after the last attribute and must begin with a
// blank.
std::string Triangles(int count, const char* at = "") {
    std::string out = "<meshs>";
    for (int i = 0; i < count; ++i)
        out += std::string("<indexed_triangle_list material=\"m\" polygons=\"1\" vertics=\"3\"") +
               at +
               "><vertex>0 0 0 1 0 0 0 1 0</vertex><normal>0 0 1 0 0 1 0 0 1</normal>"
               "<indexed_list>0 1 2</indexed_list></indexed_triangle_list>";
    return out + "</meshs>";
}

TEST(XMLModelLoader, MorphMeshesGroupsAndBones) {
    S3DModelBuffer model;
    // The document holds entries to be ignored without failing: a group without an id, and morph
    // references to meshes 7 and -1 when only 0 to 2 exist. The arm names a parent that comes
    // after it, and the bone "loop" names itself.
    ASSERT_EQ(0, LoadXML(model, std::string("<model>") + kMaterial + Triangles(3) + R"(
        <mesh_group><group_item id="g" first_mesh="1" mesh_count="2" center_y="2.5"/>
                    <group_item/></mesh_group>
        <morph_meshs><mesh id="smile" vertics="3"><vertex>0 0 5 1 0 5 0 1 5</vertex>
          <rel_mesh>0 7 -1 2</rel_mesh></mesh></morph_meshs>
        <bones>
          <bone id="arm" parent="body" x="1" flags="physics" physics_hardness="0.25">
            <phys_material max_stretch="2"/>
            <weight_maps><weight_map target_mesh="2" count="3">1 0.5</weight_map>
                         <weight_map target_mesh="0" count="3">0 0 1</weight_map>
                         <weight_map target_mesh="1" count="3"></weight_map></weight_maps>
          </bone>
          <bone id="body"/>
          <bone id="loop" parent="loop"/>
        </bones></model>)"));
    // Of the references 0, 7, -1 and 2, only the first and last name a mesh, so mesh 1 gets no
    // target.
    EXPECT_EQ(0, model.GetMesh(0)->FindMorphTarget(u"smile"));
    EXPECT_TRUE(model.GetMesh(1)->morphTargets.empty());
    EXPECT_EQ(0, model.GetMesh(2)->FindMorphTarget(u"smile"));
    const S3DModelBuffer::MorphMesh* smile = model.GetMorphMeshes().GetAs(u"smile");
    ASSERT_NE(nullptr, smile);
    EXPECT_EQ(5.0f, smile->positions[0].z);
    EXPECT_TRUE(smile->normals.empty());
    ASSERT_EQ(1u, model.GetMeshGroups().GetLength());
    EXPECT_EQ(2.5, model.GetMeshGroups().GetValueAt(0)->centre[1]);

    S3DModelBoneSpace* arm = model.FindBone(u"arm");
    ASSERT_NE(nullptr, arm);
    EXPECT_EQ(model.FindBone(u"body"), arm->GetParentBone());  // a later parent
    EXPECT_EQ(&model.GetRootBone(), model.FindBone(u"body")->GetParentBone());
    // A bone that is its own parent would form a cycle. It ends up with no parent space at all,
    // whereas "body", which names no parent, hangs under the root bone.
    EXPECT_EQ(nullptr, model.FindBone(u"loop")->GetParentSpace());
    EXPECT_EQ(1u, arm->boneWord);
    EXPECT_EQ(0.25f, arm->boneValue);
    // max_stretch replaces the value at position 4 only; the parameters not named keep their
    // defaults, such as 0.9 at position 0.
    EXPECT_EQ(2.0, arm->parameters[4]);
    EXPECT_EQ(0.9, arm->parameters[0]);
    // Mesh 2 (positions 6..8) then mesh 0 (0..2): one range from 0, the
    // list of mesh 2 holding the two weights it gave.
    EXPECT_EQ(0u, arm->GetFirstPosition());
    // Mesh 0 gives 0 0 1, mesh 1 gives three zeros, and mesh 2 gives 1 0.5 with a zero for the
    // missing third weight. A weight list may be shorter than its count, unlike the vertex lists.
    EXPECT_EQ((std::vector<float>{0, 0, 1, 0, 0, 0, 1, 0.5f, 0}), arm->GetWeights());
    // The meshes are listed in ascending order although the file gave 2 before 0, and mesh 1 is
    // absent because its weight list was empty.
    EXPECT_EQ((std::vector<u32>{0, 2}), arm->GetMeshList());
}

// An id ends at its first null character, as the tables' names do: one
// that starts with it is no name and its entry is left out, and what is
// kept is written and read back the same.
TEST(XMLModelLoader, IdsEndAtTheirFirstNullCharacter) {
    // One row for each kind of named entry. The surrounding section and the entry are filled in
    // separately, so several entries can share one section.
    struct Case {
        const char* section;  // with %s where the entries go
        const char* entry;    // with %s where the id goes
        std::size_t (*count)(S3DModelBuffer&);
    };
    const Case cases[] = {
        {"<materials>%s</materials>", "<material id=\"%s\"><face><attribute/></face></material>",
         [](S3DModelBuffer& m) -> std::size_t {
             return m.GetMaterialLibrary()->GetEntries().GetLength();
         }},
        {"<mesh_group>%s</mesh_group>", "<group_item id=\"%s\"/>",
         [](S3DModelBuffer& m) -> std::size_t { return m.GetMeshGroups().GetLength(); }},
        {"<morph_meshs>%s</morph_meshs>",
         "<mesh id=\"%s\" vertics=\"1\"><vertex>1 2 3</vertex></mesh>",
         [](S3DModelBuffer& m) -> std::size_t { return m.GetMorphMeshes().GetLength(); }},
        {"<bones>%s</bones>", "<bone id=\"%s\"/>",
         [](S3DModelBuffer& m) -> std::size_t { return m.GetNamedBones().GetLength(); }},
    };
    // Replaces the first %s by length, not as a C string, so a null character in the inserted part
    // is kept. The text must contain a %s.
    const auto fill = [](std::string text, const std::string& part) {
        return text.replace(text.find("%s"), 2, part);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        std::string entries;
        // The lengths are explicit because the pointer constructor would stop at the null. The
        // first two ids are empty up to their null and are dropped; the third is kept as "k" and
        // the last as "n", which gives the two entries expected below.
        for (const std::string& id : {std::string("\0", 1), std::string("\0z", 2),
                                      std::string("k\0z", 3), std::string("n")})
            entries += fill(c.entry, id);
        S3DModelBuffer model;
        ASSERT_EQ(0, LoadXML(model, "<model>" + fill(c.section, entries) + "</model>"));
        EXPECT_EQ(2u, c.count(model));
        const std::string saved = SaveXML(model);
        // The closing quote is part of the search, so the test also fails if the null or the "z"
        // after it is written out.
        EXPECT_NE(saved.find("id=\"k\""), std::string::npos) << saved;
        S3DModelBuffer back;
        nbx_test::MemoryFile file(Utf8(saved));
        ASSERT_EQ(0, back.ReadModel(&file, u"application/x-xmlmdf"));
        EXPECT_EQ(2u, c.count(back));
        // Saving the model read back must give the same text, so the shortened ids are stable from
        // the first save on.
        EXPECT_EQ(saved, SaveXML(back));
    }
}

TEST(XMLModelLoader, WeightMapsJoinIntoOneRangeAndLowerTheNormals) {
    // Meshes at positions 0.., 40..69 and 100..139, normals 60 further on.
    S3DMaterial material;
    S3DModelBuffer model;
    ASSERT_EQ(0, model.AllocateVertices(140));
    ASSERT_EQ(0, model.AllocateNormals(200));
    for (u32 first : {40u, 100u}) {
        // The polygon count passed below is count - 2, so a strip covers exactly `count` vertices:
        // 30 from position 40 and 40 from position 100. Their normals start at 100 and 160, and
        // the second run ends at the 200 allocated.
        const u32 count = first == 40 ? 30 : 40;
        ASSERT_EQ(0, model.AddTriangleStrip(&material, 0, count - 2, model.GetVertexAt(first),
                                            model.GetNormalAt(first + 60), nullptr, nullptr));
    }
    // First the mesh at 100..139, then the one at 40..69.
    const S3DWeightList lists[] = {{1, std::vector<float>(40, 1.0f)},
                                   {0, std::vector<float>(30, 0.5f)}};
    S3DMergedWeights merged;
    ASSERT_TRUE(MergeWeightMaps(merged, &model, lists, 2));
    // The joined range runs from position 40 to 139, which is 100 weights, although the list
    // handled first starts at 100. The normals' start has to drop with it, from 160 to 100, to
    // keep the offset of 60.
    EXPECT_EQ(40u, merged.firstPosition);
    EXPECT_EQ(100u, merged.firstNormal);
    ASSERT_EQ(100u, merged.weights.size());
    EXPECT_EQ(0.5f, merged.weights[0]);
    // Positions 70 to 99 belong to neither mesh. They are weights 30 to 59 of the range and must
    // be zero, or vertices outside the maps would follow the bone.
    EXPECT_EQ(0.0f, merged.weights[30]);
    EXPECT_EQ(0.0f, merged.weights[59]);
    EXPECT_EQ(1.0f, merged.weights[60]);
}

TEST(XMLModelSaver, RealListsHaveEightDigitsAndAPowerOfTen) {
    struct Case {
        std::vector<float> values;
        u32 perLine;
        const char* text;
    };
    // An exponent of zero is left out, as for -2.5 and 0. A line break follows each full line, the
    // last one included: six values at three a line end in a break, while a single value at three
    // a line has none.
    const Case cases[] = {
        {{150}, 3, "1.50000000e+2"},
        {{0.05f}, 3, "5.00000000e-2"},
        {{-2.5f}, 3, "-2.50000000"},
        {{0}, 3, "0.00000000"},
        {{1, 2, 3, 4, 5, 6},
         3,
         "1.00000000 2.00000000 3.00000000\n"
         "4.00000000 5.00000000 6.00000000\n"},
        // The mantissa is kept in single precision, as the values are.
        {{12345.678f, 1e-30f}, 5, "1.23456776e+4 1.00000000e-30"},
    };
    for (const Case& c : cases) {
        const SSystem::SString text =
            S3DStdXMLModelSaver::FormatRealList(c.values.data(), c.values.size(), c.perLine);
        // The expected texts are plain ASCII, so widening each character is enough to compare them
        // with the UTF-16 result.
        const std::u16string expected(c.text, c.text + std::char_traits<char>::length(c.text));
        EXPECT_EQ(expected, std::u16string(text.GetText())) << c.text;
    }
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(XMLModelSaver, WritesEverySectionFlagsColoursAndLists) {
    S3DModelBuffer empty;
    // A model without content still writes all eight sections. The tags are searched without their
    // closing bracket, so an empty element passes in either form.
    const std::string nothing = SaveXML(empty);
    for (const char* section : {"<textures", "<materials", "<meshs", "<mesh_group", "<morph_meshs",
                                "<bones", "<poses", "<extensions"})
        EXPECT_TRUE(Contains(nothing, section)) << section;

    S3DModelBuffer model;
    // Material "a" checks how a combined flag is written, "b" how no flags are, and the strip
    // supplies colours with too many and too few digits.
    ASSERT_EQ(0, LoadXML(model, R"(<model><materials>
        <material id="a"><face><attribute flags="hint_of_half_alpha"/></face></material>
        <material id="b"><face><attribute/></face></material>
        </materials><meshs>
        <triangle_strip material="a" polygons="1" vertics="3">
          <vertex>0 0 0 1 0 0 0 1 0</vertex>
          <color_map>FF102030 0 1 2 3 4</color_map></triangle_strip>
        </meshs></model>)"));
    S3DMaterial* c = new S3DMaterial;
    S3DSurfaceAttribute one;
    // Set directly in code, not read from XML, so the flag's written name is checked without
    // relying on the reader.
    one.flagsShading = 0x1;
    c->SetSurfaceAttribute(one);
    ASSERT_EQ(0, model.GetMaterialLibrary()->Register(u"c", c));
    // Commits the vertices before saving; positions not committed would be written as zeros.
    ASSERT_EQ(0, model.Flush());
    const std::string text = SaveXML(model);
    // hint_of_half_alpha comes back as two words: the writer spells out the flags it stands for
    // instead of repeating the combined name.
    EXPECT_TRUE(Contains(text, "flags=\"hint_of_full_alpha hint_of_alpha\"")) << text;
    EXPECT_TRUE(Contains(text, "flags=\"no_shading\"")) << text;
    EXPECT_TRUE(Contains(text, "flags=\"\"")) << text;
    // Colours are written as six hexadecimal digits. The top byte of FF102030 is dropped, and
    // small values such as 1 are padded to 000001.
    EXPECT_TRUE(Contains(text, "102030 000000 000001 000002 000003 000004")) << text;
    EXPECT_TRUE(Contains(text, "<triangle_strip")) << text;
    EXPECT_FALSE(Contains(text, "<indexed_list")) << text;
}

// The reader needs every position of a mesh: a range not committed yet (no
// Flush since the mesh was added) is written as zeros, which read back,
// and its normals as an empty list, which reads as none.
TEST(XMLModelSaver, RangesNotCommittedWriteZeroPositions) {
    S3DModelBuffer model;
    ASSERT_EQ(0, LoadXML(model, std::string("<model>") + kMaterial + "</model>"));
    // Each vertex takes four floats, the fourth being 0 here. The same array serves as normals in
    // the call below, so the mesh does have normals that the save must leave out.
    const float positions[12] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
    const u32 indices[3] = {0, 1, 2};
    ASSERT_EQ(0, model.AddIndexedTriangleList(model.GetMaterialLibrary()->Find(u"m"), 0, 1, 3,
                                              positions, positions, nullptr, nullptr, indices));
    // The test rests on this state: once the positions were committed, the save would have real
    // values to write and the zeros below would not appear.
    ASSERT_TRUE(model.GetCommittedPositions().empty());
    const std::string text = SaveXML(model);
    S3DModelBuffer back;
    nbx_test::MemoryFile file(Utf8(text));
    ASSERT_EQ(0, back.ReadModel(&file, u"application/x-xmlmdf")) << text;
    ASSERT_EQ(1u, back.GetModelMeshCount());
    const S3DModelBuffer::Mesh* mesh = back.GetMesh(0);
    ASSERT_EQ(3u, mesh->vertexCount);
    // The z values given were 3, 6 and 9, so a zero shows that the uncommitted data was not
    // written.
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(0.0f, back.GetPositions()[mesh->firstPosition + i].z) << i;
    EXPECT_EQ(-1, mesh->firstNormal);
}

// A morph mesh holding fewer positions than its count (a binary record
// read as far as it went) saves zeros, so the file it writes reads back.
TEST(XMLModelSaver, MorphMeshesShortOfPositionsWriteZeros) {
    S3DModelBuffer model;
    auto* morph = new S3DModelBuffer::MorphMesh;
    // The count says two vertices but only one position is added, which makes the stored list
    // shorter than declared.
    morph->vertexCount = 2;
    morph->positions.push_back(Vertex{1, 2, 3, 0});
    static_cast<void>(model.GetMorphMeshes().Add(u"short", morph));
    const std::string text = SaveXML(model);
    S3DModelBuffer back;
    nbx_test::MemoryFile file(Utf8(text));
    ASSERT_EQ(0, back.ReadModel(&file, u"application/x-xmlmdf")) << text;
    const S3DModelBuffer::MorphMesh* read = back.GetMorphMeshes().GetAs(u"short");
    ASSERT_NE(nullptr, read);
    ASSERT_EQ(2u, read->vertexCount);
    ASSERT_EQ(2u, read->positions.size());
    // Both points must be zero, including the one that did exist as 1, 2, 3: a short list is
    // replaced as a whole, not padded at its end.
    for (const Vertex& v : read->positions)
        EXPECT_EQ(0.0f, v.x + v.y + v.z);
}

// A model file whose folder claims every name exists.
class CrowdedFolder : public nbx_test::MemoryFile {
public:
    // With each candidate reported as taken, the search for a free numbered name can never
    // succeed, so it has to give up and not loop for ever.
    bool IsExistingFile(const char16_t*) override { return true; }
};

// A 2 by 2 ARGB picture whose byte x of row y is seed + y * 8 + x, with x counting the eight bytes
// of a row. Pictures with different seeds can be told apart from any one byte.
ZGLImage* SmallPicture(u32 seed) {
    auto* image = new ZGLImage;
    EXPECT_EQ(0, image->CreateImage(2, 2, formatARGB, 32, 0, 1, 0));
    ZGLImageBufferInfo info;
    u8* pixels = image->LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
    for (i32 y = 0; y < 2; ++y)
        for (i32 x = 0; x < 8; ++x)
            pixels[y * info.pitchLine + x] = static_cast<u8>(seed + y * 8 + x);
    EXPECT_EQ(0, image->UnlockBuffer(ZGLImageObject::lockWrite));
    return image;
}

TEST(XMLModelSaver, TexturesLandBesideTheModelUnderSafeNames) {
    // Must come before the save and the load: both need the codec registered for the raw type.
    model_test::RegisterRawImageCodec();
    nbx_test::ScratchFolder folder(u"xmlmdf");
    S3DModelBuffer model;
    // "Wood" and "wood" are two textures but would be one file where case is ignored, so the
    // second takes a number. The slash, the colon and the control character of the third name each
    // become an underscore. Each picture's seed is the first letter of its name.
    for (const char16_t* name : {u"Wood", u"wood", u"a/b:c\x01"})
        ASSERT_EQ(0, model.GetTextureLibrary()->Register(name, SmallPicture(name[0])));
    const std::u16string path = folder / u"m.xmlmdf";
    ASSERT_EQ(0, model.SaveModel(path.c_str(), u"application/x-xmlmdf", model_test::kRawImageType));
    for (const char16_t* file : {u"wood.tvq", u"wood1.tvq", u"a_b_c_.tvq"})
        EXPECT_TRUE(std::filesystem::exists(folder.PathOf(file)))
            << folder.Ansi(folder.PathOf(file));

    // Read back, the pictures are the ones written.
    S3DModelBuffer back;
    ASSERT_EQ(0, back.LoadModel(path.c_str(), u"application/x-xmlmdf"));
    ZGLImageObject* wood = back.GetTextureLibrary()->Find(u"Wood");
    ASSERT_NE(nullptr, wood);
    ZGLImageBufferInfo info;
    const u8* pixels = wood->LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
    ASSERT_NE(nullptr, pixels);
    // Row 1, byte 1 is the seed plus 8 + 1. The seed 'W' also shows that this entry was read from
    // its own file and not from the one belonging to "wood", whose seed is 'w'.
    EXPECT_EQ(u8{'W' + 9}, pixels[info.pitchLine + 1]);
    EXPECT_EQ(0, wood->UnlockBuffer(ZGLImageObject::lockRead));

    // A name for the folder's parent, and a folder where every numbered
    // name is taken, fail the save with nothing written.
    struct Case {
        const char16_t* name;
        bool crowded;
    };
    // The first two names consist only of dots and would point at a folder, so they fail even
    // where no file is in the way. The third is an ordinary name that fails only because the
    // folder is crowded.
    for (const Case& c : {Case{u"..", false}, Case{u".", false}, Case{u"x", true}}) {
        S3DModelBuffer bad;
        ASSERT_EQ(0, bad.GetTextureLibrary()->Register(c.name, SmallPicture(1)));
        CrowdedFolder crowded;
        nbx_test::MemoryFile plain;
        nbx_test::MemoryFile& out = c.crowded ? crowded : plain;
        EXPECT_EQ(1, bad.WriteModel(&out, u"application/x-xmlmdf", model_test::kRawImageType));
        // The failure has to come before the document goes out, so that no model file is left
        // naming textures that were not stored.
        EXPECT_TRUE(out.Bytes().empty());
    }
    // An encoder that fails fails the save.
    S3DModelBuffer unencodable;
    ASSERT_EQ(0, unencodable.GetTextureLibrary()->Register(u"t", SmallPicture(1)));
    EXPECT_EQ(1, unencodable.SaveModel((folder / u"n.xmlmdf").c_str(), u"application/x-xmlmdf",
                                       u"image/x-none"));
}

TEST(XMLModelFiles, TexturesAreDecodedByTheirTypeAndNamedByTheImageType) {
    nbx_test::ScratchFolder folder(u"xmlmdf");
    // A picture of the codec library's own type, read by its registered
    // decoder; a file that is not there, or not a picture, fails the load.
    const graphics_test::Bytes picture = graphics_test::LosslessPicture(2, 3, 1, {{10, 20, 30}});
    // The good picture and the junk file share an extension, so the outcome depends on the content
    // and not on the name.
    ASSERT_TRUE(nbx_test::ScratchFolder::WriteFile(folder.PathOf(u"grey.tvq"),
                                                   std::string(picture.begin(), picture.end())));
    ASSERT_TRUE(nbx_test::ScratchFolder::WriteFile(folder.PathOf(u"junk.tvq"), "junk"));
    struct Load {
        const char* src;
        int result;
    };
    std::filesystem::create_directory(folder.PathOf(u"sub"));
    ASSERT_TRUE(nbx_test::ScratchFolder::WriteFile(folder.PathOf(u"sub/grey.tvq"),
                                                   std::string(picture.begin(), picture.end())));
    // Held in a named string because a row of the table below keeps only its pointer. The full
    // path leads to a real, readable picture, so a refusal cannot come from a missing file.
    const std::string outside = folder.Ansi(folder.PathOf(u"grey.tvq"));
    // Names in the model's folder or a folder below it are accepted. Names with a parent step, a
    // full path or a drive letter are refused even where they lead to a good picture:
    // "sub/../grey.tvq" resolves to the same file as the first row.
    for (const Load& l : {Load{"grey.tvq", 0}, Load{"sub/grey.tvq", 0}, Load{"missing.tvq", 1},
                          Load{"junk.tvq", 1}, Load{"sub/../grey.tvq", 1}, Load{"..\\grey.tvq", 1},
                          Load{outside.c_str(), 1}, Load{"C:grey.tvq", 1}}) {
        const std::string xml = std::string("<?xml version=\"1.0\"?><model><textures>") +
                                "<image id=\"g\" src=\"" + l.src +
                                "\" mime=\"image/x-tvq\"/></textures></model>";
        // The model file is overwritten in each round; only the src attribute changes.
        ASSERT_TRUE(nbx_test::ScratchFolder::WriteFile(folder.PathOf(u"m.xmlmdf"), xml));
        S3DModelBuffer model;
        EXPECT_EQ(l.result,
                  model.LoadModel((folder / u"m.xmlmdf").c_str(), u"application/x-xmlmdf"))
            << l.src;
        if (l.result == 0) {
            ZGLImageObject* grey = model.GetTextureLibrary()->Find(u"g");
            ASSERT_NE(nullptr, grey);
            EXPECT_EQ(4, grey->GetImageWidth());  // 3 pixels made a texture of 4
        }
    }

    // The image type picks the texture files' extension.
    struct Save {
        const char16_t* type;
        const char16_t* file;
    };
    // The types are matched without regard to case, and both spellings of the JPEG type give .jpg.
    // A type with no extension of its own falls back to .tvq.
    for (const Save& s : {Save{u"image/PNG", u"p.png"}, Save{u"image/jpg", u"p.jpg"},
                          Save{u"image/JPEG", u"p.jpg"}, Save{u"image/bmp", u"p.tvq"}}) {
        // A new folder for each round: two rows expect p.jpg, and a file left by the first would
        // satisfy the second.
        nbx_test::ScratchFolder out(u"xmlmdf");
        S3DModelBuffer model;
        ASSERT_EQ(0, model.GetTextureLibrary()->Register(u"P", SmallPicture(1)));
        // No encoder for these types here: the file is made, the save fails.
        EXPECT_EQ(1, model.SaveModel((out / u"m.xmlmdf").c_str(), u"application/x-xmlmdf", s.type));
        EXPECT_TRUE(std::filesystem::exists(out.PathOf(s.file)));
    }
}

TEST(XMLModelFiles, XMLThroughTheStandardFileAndBackKeepsTheModel) {
    S3DModelBuffer first;
    // The values differ from the defaults where it matters: a density of 2 instead of 4, a back
    // surface, and weights on the second mesh only. A field lost on the way through the standard
    // file then changes the final text.
    ASSERT_EQ(0, LoadXML(first, std::string("<model>") + R"(<materials>
          <material id="m"><face><attribute flags="gouraud_shading" ambient="3"/></face>
            <back><attribute specular="2"/></back></material></materials>)" +
                                    Triangles(2, " sub_mesh_density=\"2\"") + R"(
        <mesh_group><group_item id="g" first_mesh="0" mesh_count="2"/></mesh_group>
        <morph_meshs><mesh id="s" vertics="3"><vertex>0 0 5 1 0 5 0 1 5</vertex>
          <rel_mesh>1</rel_mesh></mesh></morph_meshs>
        <bones><bone id="b" y="2"><weight_maps>
          <weight_map target_mesh="1" count="3">1 0.5 0.25</weight_map></weight_maps></bone>
          <bone id="c" parent="b"/></bones></model>)"));
    // Without this commit the first text would hold zero positions in place of the triangles' own.
    ASSERT_EQ(0, first.Flush());
    const std::string text = SaveXML(first);

    nbx_test::MemoryFile standard;
    ASSERT_EQ(0, first.WriteModel(&standard, u"application/x-mdfx", nullptr));
    // Writing leaves the position at the end of the data, so the reader has to be sent back to the
    // start.
    standard.SetPosition(0);
    S3DModelBuffer second;
    // No MIME type is given, so the reader has to settle the format by itself.
    ASSERT_EQ(0, second.ReadModel(&standard, nullptr));
    // Comparing the texts covers everything the XML writer puts out, and nine significant digits
    // are enough to tell any two different floats apart.
    EXPECT_EQ(text, SaveXML(second));
    // Two equal texts could both lack the bones' data, so the weights and the parent are looked
    // for explicitly.
    EXPECT_TRUE(Contains(text, "1.00000000 5.00000000e-1 2.50000000e-1")) << text;
    EXPECT_TRUE(Contains(text, "parent=\"b\"")) << text;
}

}  // namespace
}  // namespace xml_model_test
