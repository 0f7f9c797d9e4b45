// Writing the XML model file and its texture files.
#include "model3d/model/xml_model_saver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/codec/image_codec.h"
#include "graphics/object/image_object.h"
#include "model3d/model/bone_space.h"
#include "model3d/model/xml_model_loader.h"
#include "model3d/model/xml_model_names.h"
#include "render3d/material.h"
#include "runtime/file/stream.h"
#include "runtime/system/platform_utilities.h"
#include "runtime/xml/xml_document.h"

// Builds an XML tree for a model buffer under a "model" root and writes the textures as image
// files of their own. Save starts with the textures, the one section that is given the file, then
// runs a table of member functions for the other sections and writes the finished tree last.
// Sections point at each other by library name (textures, materials, parent bones) or by mesh
// number (morph users, weight maps), so names and mesh order must agree between them. The helpers
// turn colour, index and float arrays into the text of list elements.
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DStdXMLModelSaver, ZerovaGL::S3DModelSaverInterface);

namespace ZerovaGL {

namespace {

using SSystem::SString;
using SSystem::SXMLDocument;
using Vertex = S3DModelBuffer::Vertex;

// The highest number SaveTextures puts behind a base name before it gives up looking for a free
// one.
constexpr u32 kLastNumberedName = 99999;

// Gives null when the parent does not take the child, so callers test the result before they set
// attributes on it.
SXMLDocument* AddElement(SXMLDocument* parent, const char16_t* tag) {
    auto* element = new SXMLDocument;
    element->SetKind(SXMLDocument::typeElement);
    element->SetTag(tag);
    return parent->AddChild(element) ? element : nullptr;
}

// The text is set after the element has joined its parent. Callers that need further attributes,
// as SaveBones does for weight maps, must test the result for null.
SXMLDocument* AddListElement(SXMLDocument* parent, const char16_t* tag, const SString& text) {
    SXMLDocument* element = AddElement(parent, tag);
    if (element)
        element->SetContents(text);
    return element;
}

// Widens to i64 first, so a count above 0x7FFFFFFF stays positive: 0xFFFFFFFF goes out as
// 4294967295, not as -1.
void SetUnsigned(SXMLDocument* element, const char16_t* name, u32 value) {
    element->SetAttributeInteger(name, i64{value});
}

void AppendText(SString& out, const std::u16string& text) {
    NBX_IGNORE_STATUS(out.Append(text.c_str()), "a list short of memory is written short");
}

// Copies char by char without decoding, which is right for ASCII only. Callers here pass decimal
// or hexadecimal digits and blanks.
std::u16string Widen(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Indices in decimal, a blank after each, a line break after every 9th.
SString IndexList(const u32* values, std::size_t count) {
    std::u16string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += Widen(std::to_string(values[i]));
        // The separator follows the value, so the ninth value (i = 8) gets a line break in place
        // of its blank, and a list that is not empty ends in a separator.
        text += (i + 1) % 9 == 0 ? u'\n' : u' ';
    }
    SString out;
    AppendText(out, text);
    return out;
}

// Colour pairs as six upper-case hexadecimal digits each (the top byte is
// not written), a blank after each pair, a line break after every 4th.
SString ColourList(const S3DColor* colours, std::size_t count) {
    std::u16string text;
    // A pair takes 13 characters, two groups of six digits and a blank, plus the closing zero, so
    // 16 are enough.
    char digits[16];
    for (std::size_t i = 0; i < count; ++i) {
        // The mask keeps each half at six digits: 0xFF102030 becomes 102030. Without it %06X would
        // print all eight, as its width is only a minimum.
        std::snprintf(digits, sizeof digits, "%06X %06X", colours[i].rgbMul & 0xFFFFFF,
                      colours[i].rgbAdd & 0xFFFFFF);
        text += Widen(digits);
        text += (i + 1) % 4 == 0 ? u'\n' : u' ';
    }
    SString out;
    AppendText(out, text);
    return out;
}

// x, y, z of each vertex as floats.
std::vector<float> Coordinates(const Vertex* vertices, std::size_t count) {
    std::vector<float> out;
    out.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i)
        out.insert(out.end(), {vertices[i].x, vertices[i].y, vertices[i].z});
    return out;
}

// The committed vertices of a mesh's range; empty when the range is
// missing or reaches past what was committed.
std::vector<float> RangeCoordinates(const S3DModelBuffer::VertexArray& array, i32 first,
                                    u32 count) {
    // A negative start is ruled out before the cast, and the sum is made in 64 bits so that it
    // cannot wrap. With first 4, count 3 and 6 vertices committed, 7 > 6 gives an empty list. A
    // count of 0 gives an empty list too.
    if (first < 0 || static_cast<u64>(first) + count > array.size())
        return {};
    return Coordinates(array.data() + first, count);
}

// Colours go out in hexadecimal, the other values as decimal numbers. SetAttributeReal takes the
// value before the name, the reverse of the integer and hexadecimal setters.
void WriteSurface(SXMLDocument* element, const S3DSurfaceAttribute& s) {
    NBX_IGNORE_STATUS(element->SetBitFlags(xml_model::kWrittenShadingFlags, s.flagsShading),
                      "bits no name covers are dropped");
    element->SetAttributeHex(u"color_mul", s.colorBase.rgbMul);
    element->SetAttributeHex(u"color_add", s.colorBase.rgbAdd);
    element->SetAttributeHex(u"shade_mul", s.colorShade.rgbMul);
    element->SetAttributeHex(u"shade_add", s.colorShade.rgbAdd);
    element->SetAttributeInteger(u"ambient", s.ambient);
    element->SetAttributeInteger(u"diffusion", s.diffusion);
    element->SetAttributeInteger(u"specular", s.specular);
    element->SetAttributeInteger(u"specular_size", s.specular_size);
    element->SetAttributeInteger(u"transparency", s.transparency);
    element->SetAttributeInteger(u"deepness", s.deepness);
    element->SetAttributeInteger(u"deepness_pow", s.deepness_pow);
    SetUnsigned(element, u"reflection", s.reflection);
    element->SetAttributeReal(s.refraction, u"refraction");
    SetUnsigned(element, u"emission", s.emission);
}

// One face: its attribute and the slots whose image the library holds.
void WriteFace(SXMLDocument* face, const S3DSurfaceAttribute& attribute,
               const S3DTextureLibrary* textures, const S3DMaterial* material, bool back) {
    if (SXMLDocument* a = face->GetOrAddElement(u"attribute"))
        WriteSurface(a, attribute);
    // Slot numbers are not written. Empty slots and images outside the library are passed over, so
    // the "texture" elements keep the slot order but not the gaps: images in slots 0 and 2 become
    // the first and second element.
    for (i32 slot = 0; slot < i32{textureMaxCount}; ++slot) {
        ZGLImageObject* image = back ? material->GetBackTexture(slot) : material->GetTexture(slot);
        if (!image)
            continue;
        const u32 index = textures->IndexOf(image);
        // IndexOf answers 0xFFFFFFFF for an image the library does not hold. The test must come
        // before the index is used on the entries below.
        if (index == 0xFFFFFFFFu)
            continue;
        SXMLDocument* texture = AddElement(face, u"texture");
        if (!texture)
            continue;
        // The reference is the library name, the same text SaveTextures writes as the "id" of the
        // image, and not the file name, which may differ from it.
        texture->SetAttribute(u"id", textures->GetEntries()[index]->name);
        NBX_IGNORE_STATUS(texture->SetEnumFlags(xml_model::kTextureTypes,
                                                back ? material->GetBackTextureFlags(slot)
                                                     : material->GetTextureFlags(slot)),
                          "a type without a name gets no flags");
        texture->SetAttributeReal(back ? material->GetBackTextureApplication(slot)
                                       : material->GetTextureApplication(slot),
                                  u"apply");
        texture->SetAttributeReal(
            back ? material->GetBackTextureParameter(slot) : material->GetTextureParameter(slot),
            u"param1");
    }
}

// The base of a texture's file name: the library name in small ASCII
// letters, separators, ':' and control characters turned into '_'. Empty
// for a name that would name the folder or its parent.
std::u16string TextureFileName(const SString& name) {
    std::u16string base;
    for (const char16_t* p = name.GetText(); *p; ++p) {
        char16_t c = *p;
        // Only A to Z are folded. Names that differ just in case, such as "Wood" and "wood", get
        // the same base here and are told apart by the number SaveTextures adds.
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        // With the separators gone the result is a single path component: "Wood:A/B" becomes
        // "wood_a_b".
        if (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\' || c == u':')
            c = u'_';
        base += c;
    }
    // Tested after the replacement, on the final text. "../x" has become ".._x" by now and passes
    // as a plain name, while a bare ".." is refused.
    if (base == u"." || base == u"..")
        return {};
    return base;
}

// Replaces the same characters as TextureFileName but leaves capitals alone. The extension comes
// from the caller of SetTextureFormat, and a separator in it would otherwise lead the texture's
// path into another folder.
std::u16string SafeExtension(const SString& extension) {
    std::u16string out;
    for (const char16_t* p = extension.GetText(); *p; ++p) {
        const char16_t c = *p;
        out += (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\' || c == u':') ? u'_' : c;
    }
    return out;
}

}  // namespace

// Asks a temporary loader, so reading and writing accept the same MIME types and the list is kept
// in one place.
bool S3DStdXMLModelSaver::IsSupportedType(const char16_t* mime) {
    return S3DStdXMLModelLoader().IsSupportedType(mime);
}

int S3DStdXMLModelSaver::SetTextureFormat(const char16_t* mime, const char16_t* extension,
                                          const void* parameter) {
    textureMime = SString(mime ? mime : u"");
    // Emptied first because the new extension is built by appending. "png" becomes ".png", while
    // ".png" gets no second dot.
    textureExtension = SString();
    if (extension && *extension && *extension != u'.')
        NBX_IGNORE_STATUS(textureExtension.Append(u"."), "an extension short of memory is empty");
    NBX_IGNORE_STATUS(textureExtension.Append(extension), "an extension short of memory is empty");
    if (parameter) {
        // Copies 8 bytes whatever the encoder, so the caller's block must be at least that long.
        // SaveTextures hands the first word to the encoder.
        std::memcpy(encoderParameter, parameter, sizeof encoderParameter);
    } else {
        encoderParameter[0] = 0;
    }
    return 0;
}

// Writes each value as a mantissa and a power of ten. 250 gives n = 2 and 2.50000000e+2; zero and
// magnitudes from 1 up to 10 have no exponent part. The sign is taken off for the search and put
// back on the mantissa, and a negative zero loses it.
SString S3DStdXMLModelSaver::FormatRealList(const float* values, std::size_t count, u32 perLine) {
    std::u16string text;
    u32 onLine = 0;
    SString number;
    for (std::size_t i = 0; i < count; ++i) {
        const double v = std::fabs(double{values[i]});
        const double sign = values[i] < 0 ? -1.0 : 1.0;
        int n = 0;
        double mantissa = v;
        if (v >= 10) {
            // Counts up to the largest power of ten not above v: for 250, 10 and 100 pass and 1000
            // stops it at n = 2. Finite floats end near 3.4e38, far below the bound of 99, but for
            // an infinity the comparison stays true and only the bound ends the loop.
            while (n < 99 && std::pow(10.0, n + 1) <= v)
                ++n;
            mantissa = v / std::pow(10.0, n);
        } else if (v > 0 && v < 1) {
            int k = 1;
            // Finds the first power that lifts v to 1 or more. For 0.05, k = 1 gives 0.5 and k = 2
            // gives 5, so n is -2. Zero never gets here, as no power would lift it.
            while (k < 99 && std::pow(10.0, k) * v < 1)
                ++k;
            n = -k;
            mantissa = v * std::pow(10.0, k);
        }
        // The blank goes before a value, and not before the first on a line. With perLine 3, four
        // values give three on one line, a line break, then the fourth without a leading blank.
        if (onLine > 0)
            text += u' ';
        // The mantissa keeps the precision of the value it came from, so
        // 0.05 is written 5.00000000e-2, not with the float's tail.
        mantissa = static_cast<float>(mantissa);
        if (number.SetReal(sign * mantissa, 8))
            text += number.GetText();
        if (n >= 1)
            text += u"e+" + Widen(std::to_string(n));
        else if (n < 0)
            text += u"e-" + Widen(std::to_string(-n));
        if (perLine > 0 && ++onLine == perLine) {
            text += u'\n';
            onLine = 0;
        }
    }
    SString out;
    AppendText(out, text);
    return out;
}

// Fails on a null argument, when a section element cannot be added, when SaveTextures fails, or
// when the document cannot be written. The tree is local, so nothing of it outlives the call.
int S3DStdXMLModelSaver::Save(SSystem::SFileInterface* file, S3DModelBuffer* model) {
    if (!file || !model)
        return 1;
    SXMLDocument root;
    root.SetKind(SXMLDocument::typeElement);
    root.SetTag(u"model");
    SXMLDocument* textures = root.GetOrAddElement(u"textures");
    if (!textures)
        return 1;
    // Runs before the other sections, so a texture that cannot be stored ends the save before any
    // model document is written.
    if (const int result = SaveTextures(textures, model, file))
        return result;
    using Section = int (S3DStdXMLModelSaver::*)(SXMLDocument*, S3DModelBuffer*);
    // The table fixes the order of the sections in the document. The pointers name virtual
    // methods, so a derived class's override is the one that runs.
    static const struct {
        const char16_t* tag;
        Section writer;
    } kSections[] = {
        {u"materials", &S3DStdXMLModelSaver::SaveMaterials},
        {u"meshs", &S3DStdXMLModelSaver::SaveMeshes},
        {u"mesh_group", &S3DStdXMLModelSaver::SaveMeshGroups},
        {u"morph_meshs", &S3DStdXMLModelSaver::SaveMorphMeshes},
        {u"bones", &S3DStdXMLModelSaver::SaveBones},
        {u"poses", &S3DStdXMLModelSaver::SavePoses},
        {u"extensions", &S3DStdXMLModelSaver::SaveExtensions},
    };
    for (const auto& section : kSections) {
        SXMLDocument* element = root.GetOrAddElement(section.tag);
        if (!element)
            return 1;
        // The section's result is dropped: a writer that stops early does not end the save, and
        // the sections after it are still written.
        static_cast<void>((this->*section.writer)(element, model));
    }
    // A document written short is a failed save, not a model.
    return root.Write(file->AsOutputStream()) == 0 ? 0 : 1;
}

// Stores each named image of the texture library in a file and lists it with its library name,
// file name and MIME type. Entries without a name or with another kind of object get neither file
// nor element. The first failure ends the section with 1.
int S3DStdXMLModelSaver::SaveTextures(SXMLDocument* element, S3DModelBuffer* model,
                                      SSystem::SFileInterface* file) {
    const S3DLibraryEntries& entries = model->GetTextureLibrary()->GetEntries();
    const std::u16string extension = SafeExtension(textureExtension);
    for (u32 i = 0; i < entries.GetLength(); ++i) {
        const S3DLibraryEntry* entry = entries[i];
        auto* image = entry ? nbxCast<ZGLImageObject>(entry->GetObject()) : nullptr;
        if (!image || entry->name.GetLength() == 0)
            continue;
        const std::u16string base = TextureFileName(entry->name);
        // Nameless entries were skipped above, so an empty base can only mean "." or "..".
        if (base.empty()) {
            SSystem::DebugPrint("texture name '.' or '..' cannot name a file.\n");
            return 1;
        }
        std::u16string name = base + extension;
        // Tries the plain name, then numbers from 1: if wood.tvq and wood1.tvq exist, wood2.tvq is
        // taken. Saving again into the same folder therefore adds new files instead of replacing
        // the old ones. The loop fails once the name ending in 99999 is found taken as well.
        for (u32 k = 1; file->IsExistingFile(name.c_str()); ++k) {
            if (k > kLastNumberedName) {
                SSystem::DebugPrint("no free file name for a texture.\n");
                return 1;
            }
            name = base + Widen(std::to_string(k)) + extension;
        }
        SSystem::SFileInterface* out = file->OpenFile(
            name.c_str(), SSystem::kOpenCreate | SSystem::kOpenWrite | SSystem::kOpenCreateParents);
        if (!out)
            return 1;
        const NBXError encoded = zglEncodeImage(out, image, textureMime.GetText(),
                                                static_cast<int>(encoderParameter[0]));
        // Deleted before the result is looked at, so the stream is released on failure as well as
        // on success.
        delete out;
        if (encoded != NBX_SUCCESS)
            return 1;
        SXMLDocument* item = AddElement(element, u"image");
        if (!item)
            return 1;
        item->SetAttribute(u"id", entry->name);
        // The name actually taken, number included, since it cannot be worked out from the id.
        item->SetAttribute(u"src", name.c_str());
        item->SetAttribute(u"mime", textureMime);
    }
    return 0;
}

// Writes one "material" for each named material of the library, with a "face" and, when the
// material has a back surface enabled, a "back". The front and back share one attribute record,
// which is filled again before the second use.
int S3DStdXMLModelSaver::SaveMaterials(SXMLDocument* element, S3DModelBuffer* model) {
    const S3DLibraryEntries& entries = model->GetMaterialLibrary()->GetEntries();
    const S3DTextureLibrary* textures = model->GetTextureLibrary();
    for (u32 i = 0; i < entries.GetLength(); ++i) {
        const S3DLibraryEntry* entry = entries[i];
        auto* material = entry ? nbxCast<S3DMaterial>(entry->GetObject()) : nullptr;
        if (!material || entry->name.GetLength() == 0)
            continue;
        SXMLDocument* item = AddElement(element, u"material");
        if (!item)
            return 1;
        item->SetAttribute(u"id", entry->name);
        S3DSurfaceAttribute attribute;
        material->GetSurfaceAttribute(&attribute);
        if (SXMLDocument* face = item->GetOrAddElement(u"face"))
            WriteFace(face, attribute, textures, material, false);
        if (material->IsEnabledBackSurfaceAttribute()) {
            material->GetBackSurfaceAttribute(&attribute);
            if (SXMLDocument* back = item->GetOrAddElement(u"back"))
                WriteFace(back, attribute, textures, material, true);
        }
    }
    return 0;
}

// A mesh's place in this section is its number, which "rel_mesh" and "target_mesh" use. That is
// why a failed element ends the section: skipping it would shift the numbers of the meshes after
// it.
int S3DStdXMLModelSaver::SaveMeshes(SXMLDocument* element, S3DModelBuffer* model) {
    // Held to the smaller of the two counts, which keeps m inside both. SaveMorphMeshes uses the
    // same bound, so its mesh numbers stay within the meshes written here.
    const u32 count = std::min(model->GetMeshCount(), model->GetModelMeshCount());
    const S3DLibraryEntries& materials = model->GetMaterialLibrary()->GetEntries();
    for (u32 m = 0; m < count; ++m) {
        const S3DModelBuffer::Mesh& mesh = *model->GetMesh(m);
        SXMLDocument* item =
            AddElement(element, mesh.kind != 0 ? u"triangle_strip" : u"indexed_triangle_list");
        if (!item)
            return 1;
        for (u32 i = 0; i < materials.GetLength(); ++i) {
            // Finds the material by object, not by name. When several entries hold it, the first
            // one gives the name.
            if (materials[i] && nbxCast<S3DMaterial>(materials[i]->GetObject()) == mesh.material) {
                item->SetAttribute(u"material", materials[i]->name);
                break;
            }
        }
        SetUnsigned(item, u"polygons", mesh.polygonCount);
        SetUnsigned(item, u"vertics", mesh.vertexCount);
        item->SetAttributeReal(mesh.subMeshDensity, u"sub_mesh_density");
        // The reader needs every position: a range not committed (no
        // Flush since the mesh was added) writes zeros. Normals not
        // committed, or none, write an empty list, which reads as none.
        std::vector<float> positions =
            RangeCoordinates(model->GetCommittedPositions(), mesh.firstPosition, mesh.vertexCount);
        if (positions.empty())
            positions.assign(std::size_t{mesh.vertexCount} * 3, 0.0f);
        AddListElement(item, u"vertex", FormatRealList(positions.data(), positions.size(), 3));
        const std::vector<float> normals =
            RangeCoordinates(model->GetCommittedNormals(), mesh.firstNormal, mesh.vertexCount);
        AddListElement(item, u"normal", FormatRealList(normals.data(), normals.size(), 3));
        // Two floats per vertex are needed, and a shorter map is left out rather than read past
        // its end. The product is made in 64 bits because 0x80000000 * 2 would wrap to 0 in 32.
        if (mesh.uvMap.size() >= u64{mesh.vertexCount} * 2)
            AddListElement(item, u"uv_map",
                           FormatRealList(mesh.uvMap.data(), std::size_t{mesh.vertexCount} * 2, 4));
        if (mesh.colorMap.size() >= mesh.vertexCount)
            AddListElement(item, u"color_map", ColourList(mesh.colorMap.data(), mesh.vertexCount));
        // Three indices per polygon are needed. A mesh with fewer gets no "indexed_list" at all.
        if (mesh.indices.size() >= u64{mesh.polygonCount} * 3)
            AddListElement(item, u"indexed_list",
                           IndexList(mesh.indices.data(), std::size_t{mesh.polygonCount} * 3));
        for (u32 k = 0; k < S3DModelBuffer::subListCount; ++k) {
            const std::vector<u32>& sub = mesh.subIndices[k];
            if (mesh.subTriangleCounts[k] == 0 || sub.empty())
                continue;
            // Takes the smaller of what the count asks for and what the list holds: 4 triangles
            // ask for 12 indices, but a list of 9 gives 9.
            const std::size_t n =
                std::min<std::size_t>(sub.size(), u64{mesh.subTriangleCounts[k]} * 3);
            // Spells "indexed_list" with a number counted from 1, so k = 0 gives "indexed_list1".
            // The number is a single character, which works for up to nine lists. The closing zero
            // is needed because the tag is read as a terminated string.
            const char16_t tag[] = {u'i',
                                    u'n',
                                    u'd',
                                    u'e',
                                    u'x',
                                    u'e',
                                    u'd',
                                    u'_',
                                    u'l',
                                    u'i',
                                    u's',
                                    u't',
                                    static_cast<char16_t>(u'1' + k),
                                    0};
            AddListElement(item, tag, IndexList(sub.data(), n));
        }
    }
    return 0;
}

// A group without a record is passed over and the rest still follow, as groups are known by their
// id and not by their place.
int S3DStdXMLModelSaver::SaveMeshGroups(SXMLDocument* element, S3DModelBuffer* model) {
    const S3DModelBuffer::MeshGroupTable& groups = model->GetMeshGroups();
    for (u32 i = 0; i < groups.GetLength(); ++i) {
        const S3DModelBuffer::MeshGroup* group = groups.GetValueAt(i);
        SXMLDocument* item = group ? AddElement(element, u"group_item") : nullptr;
        if (!item)
            continue;
        item->SetAttribute(u"id", *groups.GetTagAt(i));
        SetUnsigned(item, u"first_mesh", group->firstMesh);
        SetUnsigned(item, u"mesh_count", group->meshCount);
        item->SetAttributeReal(group->centre[0], u"center_x");
        item->SetAttributeReal(group->centre[1], u"center_y");
        item->SetAttributeReal(group->centre[2], u"center_z");
    }
    return 0;
}

// Writes the morph meshes and, for each, the numbers of the meshes that use it as a target. Unlike
// in SaveMeshes, missing normals leave the element out instead of writing an empty one.
int S3DStdXMLModelSaver::SaveMorphMeshes(SXMLDocument* element, S3DModelBuffer* model) {
    // A model linked to another buffer takes its morph meshes from there, while the meshes
    // searched for users below are the model's own.
    S3DModelBuffer* owner = model->GetLinkedBuffer() ? model->GetLinkedBuffer() : model;
    const S3DModelBuffer::MorphMeshTable& morphs = owner->GetMorphMeshes();
    const u32 meshCount = std::min(model->GetMeshCount(), model->GetModelMeshCount());
    for (u32 i = 0; i < morphs.GetLength(); ++i) {
        const S3DModelBuffer::MorphMesh* morph = morphs.GetValueAt(i);
        SXMLDocument* item = morph ? AddElement(element, u"mesh") : nullptr;
        if (!item)
            continue;
        const SString& name = *morphs.GetTagAt(i);
        const u32 n = morph->vertexCount;
        item->SetAttribute(u"id", name);
        SetUnsigned(item, u"vertics", n);
        // The reader needs every position: a morph mesh holding fewer than
        // its count (a damaged binary record read as far as it went)
        // writes zeros, as it read back before.
        const std::vector<float> xyz = morph->positions.size() >= n
                                           ? Coordinates(morph->positions.data(), n)
                                           : std::vector<float>(std::size_t{n} * 3, 0.0f);
        AddListElement(item, u"vertex", FormatRealList(xyz.data(), xyz.size(), 3));
        if (morph->normals.size() >= n) {
            const std::vector<float> xyz = Coordinates(morph->normals.data(), n);
            AddListElement(item, u"normal", FormatRealList(xyz.data(), xyz.size(), 3));
        }
        if (morph->uvMap.size() >= u64{n} * 2)
            AddListElement(item, u"uv_map",
                           FormatRealList(morph->uvMap.data(), std::size_t{n} * 2, 4));
        if (morph->colorMap.size() >= n)
            AddListElement(item, u"color_map", ColourList(morph->colorMap.data(), n));
        std::u16string users;
        for (u32 m = 0; m < meshCount; ++m) {
            // A result of 0 or more means that the mesh has a target of this name. Users 0 and 3
            // give "0 3 "; a morph mesh nobody uses still gets an empty "rel_mesh".
            if (model->GetMesh(m)->FindMorphTarget(name.GetText()) >= 0)
                users += Widen(std::to_string(m)) + u' ';
        }
        SString text;
        AppendText(text, users);
        AddListElement(item, u"rel_mesh", text);
    }
    return 0;
}

// The bones are written as a flat list. The hierarchy is held only in the "parent" attributes,
// which name another bone of the same table.
int S3DStdXMLModelSaver::SaveBones(SXMLDocument* element, S3DModelBuffer* model) {
    const S3DModelBuffer::BoneTable& bones = model->GetNamedBones();
    for (u32 i = 0; i < bones.GetLength(); ++i) {
        const S3DModelBoneSpace* bone = bones.GetValueAt(i);
        SXMLDocument* item = bone ? AddElement(element, u"bone") : nullptr;
        if (!item)
            continue;
        item->SetAttribute(u"id", *bones.GetTagAt(i));
        item->SetAttributeReal(bone->state.position.x, u"x");
        item->SetAttributeReal(bone->state.position.y, u"y");
        item->SetAttributeReal(bone->state.position.z, u"z");
        item->SetAttributeReal(bone->restVector[0], u"handle_x");
        item->SetAttributeReal(bone->restVector[1], u"handle_y");
        item->SetAttributeReal(bone->restVector[2], u"handle_z");
        // Only the lowest bit of the word is written. The attribute is present either way, empty
        // when the bit is clear.
        if (bone->boneWord & 1) {
            NBX_IGNORE_STATUS(item->SetBitFlags(xml_model::kBoneFlags, bone->boneWord & 1),
                              "the one bone flag has a name");
        } else {
            item->SetAttribute(u"flags", u"");
        }
        item->SetAttributeReal(bone->boneValue, u"physics_hardness");
        if (SXMLDocument* physics = AddElement(item, u"phys_material")) {
            // The names stand in the order of the bone's parameters array, so "min_stretch" is
            // parameters[3]. Changing the order here would store values under the wrong names.
            static const char16_t* const kNames[7] = {u"attenuation", u"shrinkable",  u"elasticity",
                                                      u"min_stretch", u"max_stretch", u"hardness",
                                                      u"effect"};
            for (int k = 0; k < 7; ++k)
                physics->SetAttributeReal(bone->parameters[k], kNames[k]);
            physics->SetAttributeReal(bone->limitedAngle, u"limited_angle");
        }
        if (const S3DModelBoneSpace* parent = bone->GetParentBone()) {
            // The bone knows its parent only by pointer, so the table is searched for the name. A
            // parent that is not in the table leaves the bone without the attribute.
            for (u32 j = 0; j < bones.GetLength(); ++j) {
                if (bones.GetValueAt(j) == parent) {
                    item->SetAttribute(u"parent", *bones.GetTagAt(j));
                    break;
                }
            }
        }
        SXMLDocument* maps = AddElement(item, u"weight_maps");
        if (!maps)
            continue;
        for (u32 index : bone->GetMeshList()) {
            const float* from = bone->MeshWeights(*model, index);
            if (!from)
                continue;
            // One weight is written per vertex of the target mesh, so the length comes from the
            // mesh and not from the bone.
            const u32 n = model->GetMesh(index)->vertexCount;
            SXMLDocument* map = AddListElement(
                maps, u"weight_map", FormatRealList(from, static_cast<std::size_t>(n), 5));
            if (!map)
                continue;
            // Meshes without weights are skipped above, so the place of a map says nothing and the
            // mesh number has to be stored with it.
            SetUnsigned(map, u"target_mesh", index);
            SetUnsigned(map, u"count", n);
        }
    }
    return 0;
}

// The pose library adds its own children to the section element, so their layout is decided there.
int S3DStdXMLModelSaver::SavePoses(SXMLDocument* element, S3DModelBuffer* model) {
    model->GetPoseLibrary()->WriteXML(element);
    return 0;
}

// Save has already added the "extensions" element, which stays empty unless a derived class
// overrides this.
int S3DStdXMLModelSaver::SaveExtensions(SXMLDocument*, S3DModelBuffer*) {
    return 0;
}

}  // namespace ZerovaGL
