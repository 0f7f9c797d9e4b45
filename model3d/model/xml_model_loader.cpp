// Reading the XML model file section by section.
#include "model3d/model/xml_model_loader.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/object/image_holder.h"
#include "model3d/model/bone_space.h"
#include "model3d/model/xml_model_names.h"
#include "render3d/material.h"
#include "runtime/file/stream.h"
#include "runtime/parse/string_parser.h"
#include "runtime/system/platform_utilities.h"
#include "runtime/xml/xml_document.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::S3DStdXMLModelLoader, ZerovaGL::S3DModelLoaderInterface);

namespace ZerovaGL {

namespace {

using SSystem::SString;
using SSystem::SXMLDocument;
using Vertex = S3DModelBuffer::Vertex;

// Accepts a null node, so callers can pass what GetChildAt returned without testing it first. The
// kind is checked before the tag, which makes text and other non-element children of a section
// fall through the loops that use this.
bool HasTag(const SXMLDocument* node, const char16_t* tag) {
    return node && node->GetKind() == SXMLDocument::typeElement &&
           node->GetTag().CompareWide(tag) == 0;
}

// Looks among the direct children only, starting at index 0, so when a tag occurs twice the later
// element is ignored. A negative index from FindChild becomes null, which callers treat as a
// missing element.
const SXMLDocument* FirstChild(const SXMLDocument* element, const char16_t* tag) {
    const int index = element->FindChild(SXMLDocument::typeElement, tag, 0);
    return index < 0 ? nullptr : element->GetChildAt(static_cast<u32>(index));
}

// The text of the first child element of the name; null when there is none
// or its text is empty.
const SString* ListText(const SXMLDocument* element, const char16_t* tag) {
    const SXMLDocument* child = FirstChild(element, tag);
    const SString* text = child ? child->GetContents() : nullptr;
    return text && text->GetLength() > 0 ? text : nullptr;
}

// The entry's "id" as the model's tables keep it: their keys are text up
// to a null character, so the id ends at its first U+0000. False when
// that leaves it empty (an entry without a name is left out), so that
// what is kept is what the writer writes and reads back.
bool ReadId(const SXMLDocument* entry, SString& id) {
    entry->GetAttributeString(id, u"id", u"");
    id = SString(id.GetText());
    return id.GetLength() > 0;
}

// Makes a name printable through the %s of DebugPrint, which takes narrow text. Each UTF-16 unit
// from 0x80 up becomes one question mark, so "é.png" prints as "?.png" and a character stored as a
// surrogate pair prints as two marks. Use it for messages only, since the result no longer names
// the file.
std::string NarrowXmlText(const SString& text) {
    std::string out;
    for (const char16_t* p = text.GetText(); *p; ++p)
        out.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
    return out;
}

// At most this many numbers fit in the text (a number and a separator
// take two characters at least), so no list is sized past its text.
u64 NumbersThatFit(const SString& text, u64 wanted) {
    // A text of 5 characters such as "1 2 3" gives 5 / 2 + 1 = 3, exactly its numbers. Asking for
    // 50 million values from that text still allocates 3. The extra one covers a last number with
    // no separator after it.
    return std::min<u64>(wanted, u64{text.GetLength()} / 2 + 1);
}

// Up to `count` reals from the start of the text; the list stops at the
// first text that is no number.
std::vector<double> ReadReals(const SString& text, u64 count) {
    std::vector<double> values(NumbersThatFit(text, count), 0.0);
    SSystem::SStringParser parser;
    parser.AttachString(text);
    // The counts passed in are at most three times the loader's ceiling of 1 << 24, that is
    // 50331648, so the cast to int loses nothing.
    const int read = parser.ReadReals(values.data(), static_cast<int>(values.size()),
                                      SSystem::SStringParser::ctrlCStyleNumber, nullptr);
    // Cuts the list to what was really read, which lets callers find a short list by comparing
    // sizes. A negative result counts as nothing read.
    values.resize(static_cast<std::size_t>(std::max(read, 0)));
    return values;
}

// The integer counterpart of ReadReals, with the same cap by text length and the same trimming to
// the values read. Results stay 64 bits wide here; ToIndices and ReadColours narrow them.
std::vector<i64> ReadIntegers(const SString& text, u64 count, bool hex) {
    std::vector<i64> values(NumbersThatFit(text, count), 0);
    SSystem::SStringParser parser;
    parser.AttachString(text);
    const int n = static_cast<int>(values.size());
    const int read = hex ? parser.ReadHexIntegers(values.data(), n, nullptr)
                         : parser.ReadIntegers(values.data(), n, 0, nullptr);
    values.resize(static_cast<std::size_t>(std::max(read, 0)));
    return values;
}

// The lists below hold exactly the values their count asks for, or the
// file is damaged: a list is never padded out to a count it does not hold,
// so memory follows the text rather than what the file claims.

// `count` vertices from a list of x y z triples; false when it is short.
bool ReadPoints(const SString& text, u32 count, std::vector<Vertex>& out) {
    // Two vertices need six numbers: with five the function returns false and leaves out as it
    // was. Numbers past the sixth are never read. A count of 0 asks for nothing and succeeds with
    // an empty list.
    const std::vector<double> values = ReadReals(text, u64{count} * 3);
    if (values.size() < u64{count} * 3)
        return false;
    out.resize(count);
    for (u32 i = 0; i < count; ++i)
        out[i] = Vertex{static_cast<float>(values[3 * std::size_t{i}]),
                        static_cast<float>(values[3 * std::size_t{i} + 1]),
                        static_cast<float>(values[3 * std::size_t{i} + 2]), 0.0f};
    return true;
}

// Fails on a short list as ReadPoints does, but count is here the number of floats and not of
// vertices, so the uv caller passes two for each vertex.
bool ReadFloats(const SString& text, u64 count, std::vector<float>& out) {
    const std::vector<double> values = ReadReals(text, count);
    if (values.size() < count)
        return false;
    out.resize(values.size());
    std::transform(values.begin(), values.end(), out.begin(),
                   [](double v) { return static_cast<float>(v); });
    return true;
}

// Each vertex takes two hexadecimal numbers, the first and second member of its S3DColor. Three
// vertices therefore need six numbers, and vertex 1 uses values 2 and 3.
bool ReadColours(const SString& text, u32 count, std::vector<S3DColor>& out) {
    const std::vector<i64> values = ReadIntegers(text, u64{count} * 2, true);
    if (values.size() < u64{count} * 2)
        return false;
    out.resize(count);
    for (u32 i = 0; i < count; ++i)
        out[i] = S3DColor{static_cast<u32>(values[2 * std::size_t{i}]),
                          static_cast<u32>(values[2 * std::size_t{i} + 1])};
    return true;
}

// The vertex lists of a mesh or a morph mesh, `count` entries each:
// positions always ("vertex" must hold them when the count is above 0),
// normals, uv pairs and colours when their element is present.
struct VertexLists {
    std::vector<Vertex> positions, normals;
    std::vector<float> uvs;
    std::vector<S3DColor> colours;
    // These tell a list that the file gave from one it left out. A vector's size cannot do that
    // for a mesh of no vertices, where a list that is present also ends up empty.
    bool hasNormals = false, hasUvs = false, hasColours = false;
};

// False when a list holds fewer values than the count asks for.
bool ReadVertexLists(const SXMLDocument* entry, u32 count, VertexLists& out) {
    // With vertices to read, a missing "vertex" element is damage. With none, the element is not
    // looked at, because the writer leaves an empty list that ListText reports as missing.
    if (count > 0) {
        const SString* text = ListText(entry, u"vertex");
        if (!text || !ReadPoints(*text, count, out.positions))
            return false;
    }
    // An element that is there but empty comes back as null from ListText, so it counts as no
    // normals at all and does not fail the mesh. The same holds for the uv and colour lists below.
    if (const SString* text = ListText(entry, u"normal")) {
        out.hasNormals = true;
        if (!ReadPoints(*text, count, out.normals))
            return false;
    }
    if (const SString* text = ListText(entry, u"uv_map")) {
        out.hasUvs = true;
        if (!ReadFloats(*text, u64{count} * 2, out.uvs))
            return false;
    }
    if (const SString* text = ListText(entry, u"color_map")) {
        out.hasColours = true;
        if (!ReadColours(*text, count, out.colours))
            return false;
    }
    return true;
}

// A count attribute; false when it is negative or above the ceiling.
bool ReadCount(const SXMLDocument* element, const char16_t* name, u32 ceiling, u32& out) {
    // A missing attribute reads as 0, which is a valid count. The value is compared while still 64
    // bits wide, so a negative or very large number is refused before the narrowing below could
    // turn it into a plausible one. With a ceiling of 16777216, that number passes and 16777217
    // does not.
    const i64 value = element->GetAttributeInteger(name, 0);
    if (value < 0 || value > ceiling)
        return false;
    out = static_cast<u32>(value);
    return true;
}

// Reads one "attribute" element, and serves the front and the back of a material alike. Each
// number has its own default, so an element with no attributes still gives a full surface: base
// colour multiplied by 0xFFFFFF, deepness_pow 256 and the other numbers 0.
S3DSurfaceAttribute ReadSurface(const SXMLDocument* a) {
    S3DSurfaceAttribute s;
    // Uses the reader's table and not the written one, so the four names that only the writer
    // knows set no bits here.
    s.flagsShading = a->GetBitFlags(xml_model::ReadShadingFlags());
    s.colorBase.rgbMul = static_cast<u32>(a->GetAttributeHex(u"color_mul", 0xFFFFFF));
    s.colorBase.rgbAdd = static_cast<u32>(a->GetAttributeHex(u"color_add", 0));
    s.colorShade.rgbMul = static_cast<u32>(a->GetAttributeHex(u"shade_mul", 0));
    s.colorShade.rgbAdd = static_cast<u32>(a->GetAttributeHex(u"shade_add", 0));
    s.ambient = static_cast<i32>(a->GetAttributeInteger(u"ambient", 0));
    s.diffusion = static_cast<i32>(a->GetAttributeInteger(u"diffusion", 0));
    s.specular = static_cast<i32>(a->GetAttributeInteger(u"specular", 0));
    s.specular_size = static_cast<i32>(a->GetAttributeInteger(u"specular_size", 0));
    s.transparency = static_cast<i32>(a->GetAttributeInteger(u"transparency", 0));
    s.deepness = static_cast<i32>(a->GetAttributeInteger(u"deepness", 0));
    s.deepness_pow = static_cast<i32>(a->GetAttributeInteger(u"deepness_pow", 256));
    s.reflection = static_cast<u32>(a->GetAttributeInteger(u"reflection", 0));
    s.refraction = static_cast<float>(a->GetAttributeReal(0.0, u"refraction"));
    s.emission = static_cast<u32>(a->GetAttributeInteger(u"emission", 0));
    return s;
}

// The "texture" children of a face into slots 0 to 3 (later ones ignored).
void ReadTextures(const SXMLDocument* face, S3DTextureLibrary* textures, S3DMaterial* material,
                  bool back) {
    i32 slot = 0;
    // Only "texture" children take a slot; other children are passed over without using one. For a
    // texture, another element and a second texture, the slots are 0 and 1. The loop ends once
    // textureMaxCount slots are filled.
    for (u32 i = 0; i < face->GetChildCount() && slot < i32{textureMaxCount}; ++i) {
        const SXMLDocument* texture = face->GetChildAt(i);
        if (!HasTag(texture, u"texture"))
            continue;
        SString id;
        texture->GetAttributeString(id, u"id", u"");
        // The lookup works only because the textures section was loaded before the materials. Its
        // result goes on to the material unchecked, and the slot is used up either way, so an id
        // that is not found does not shift the textures after it.
        ZGLImageObject* image = textures->Find(id.GetText());
        const u32 type = static_cast<u32>(texture->GetEnumFlags(xml_model::kTextureTypes));
        const float apply = static_cast<float>(texture->GetAttributeReal(1.0, u"apply"));
        const float param = static_cast<float>(texture->GetAttributeReal(0.0, u"param1"));
        if (back) {
            material->SetBackTexture(image, slot, type, apply, param);
        } else {
            material->SetTexture(image, slot, type, apply, param);
        }
        ++slot;
    }
}

// A texture file name from the document names a file in the model's
// folder or below it: no root, drive, scheme or parent steps.
bool StaysBesideTheModel(const SString& src) {
    const std::u16string_view path(src.GetText());
    // A leading slash of either kind would make the path absolute. A colon anywhere is refused,
    // which covers drives such as "c:x.png" as well as schemes.
    if (path.empty() || path.front() == u'/' || path.front() == u'\\' ||
        path.find(u':') != std::u16string_view::npos)
        return false;
    std::size_t start = 0;
    // Walks the parts between slashes of either kind. For "a/../b" the parts are "a" and then
    // "..", which refuses the name, while "a..b/c" passes because only a whole part equal to ".."
    // counts. The test is <= so that a name ending in a slash gets one last empty part, which ends
    // the loop.
    while (start <= path.size()) {
        const std::size_t end = path.find_first_of(u"/\\", start);
        const std::u16string_view part =
            path.substr(start, end == std::u16string_view::npos ? path.npos : end - start);
        if (part == u"..")
            return false;
        if (end == std::u16string_view::npos)
            break;
        start = end + 1;
    }
    return true;
}

// With 4 vertices the index 3 passes and 4 does not. An empty list passes, which a mesh of no
// triangles relies on.
bool XmlIndicesBelow(const std::vector<u32>& indices, u32 vertexCount) {
    return std::all_of(indices.begin(), indices.end(), [&](u32 i) { return i < vertexCount; });
}

// A negative index wraps to a huge one, -1 becoming 4294967295. That is above the largest vertex
// count ReadCount lets through, so XmlIndicesBelow refuses it without a separate test for the
// sign.
std::vector<u32> ToIndices(const std::vector<i64>& values) {
    std::vector<u32> out(values.size());
    std::transform(values.begin(), values.end(), out.begin(),
                   [](i64 v) { return static_cast<u32>(v); });
    return out;
}

}  // namespace

// Compares without regard to case and expects the extension without its dot, so "XMLMDF" matches
// and ".xmlmdf" does not. Null is simply unsupported.
bool S3DStdXMLModelLoader::IsSupportedExtension(const char16_t* extension) {
    return extension && SString::CompareStringsNoCase(extension, u"xmlmdf") == 0;
}

bool S3DStdXMLModelLoader::IsSupportedType(const char16_t* mime) {
    return mime && SString::CompareStringsNoCase(mime, u"application/x-xmlmdf") == 0;
}

int S3DStdXMLModelLoader::Load(S3DModelBuffer* model, SSystem::SFileInterface* file) {
    if (!model || !file)
        return 1;
    SXMLDocument document;
    if (document.Read(file, &document) != 0)
        return 1;
    // The node pointers handed to the section readers point into the local document and die with
    // it when Load returns. Whatever the model is to keep has to be copied out of them.
    const SXMLDocument* root = FirstChild(&document, u"model");
    if (!root)
        return 1;
    return LoadModel(model, root, file);
}

int S3DStdXMLModelLoader::LoadModel(S3DModelBuffer* model, const SXMLDocument* element,
                                    SSystem::SFileInterface* file) {
    // Textures come first because materials look them up by id. They are called apart from the
    // table below since they alone need the file, to open the images beside it.
    if (const SXMLDocument* s = FirstChild(element, u"textures")) {
        if (const int result = LoadTextures(model, s, file))
            return result;
    }
    using Section = int (S3DStdXMLModelLoader::*)(S3DModelBuffer*, const SXMLDocument*);
    // The order is part of the logic. Meshes find their material by name, morph meshes add
    // themselves to meshes already in the model, and bones merge weights that name a target mesh.
    // Moving a row above one it depends on would make those lookups fail.
    static const struct {
        const char16_t* tag;
        Section reader;
    } kSections[] = {
        {u"materials", &S3DStdXMLModelLoader::LoadMaterials},
        {u"meshs", &S3DStdXMLModelLoader::LoadMeshes},
        {u"mesh_group", &S3DStdXMLModelLoader::LoadMeshGroups},
        {u"morph_meshs", &S3DStdXMLModelLoader::LoadMorphMeshes},
        {u"bones", &S3DStdXMLModelLoader::LoadBones},
        {u"poses", &S3DStdXMLModelLoader::LoadPoses},
    };
    for (const auto& section : kSections) {
        // A section that is absent is skipped and does not fail the load. When a section tag is
        // repeated, only the first is read. A failure leaves in the model whatever was added up to
        // then.
        if (const SXMLDocument* s = FirstChild(element, section.tag)) {
            if (const int result = (this->*section.reader)(model, s))
                return result;
        }
    }
    if (const SXMLDocument* extensions = FirstChild(element, u"extensions")) {
        // The results are dropped, so an extension can never fail the load.
        for (u32 i = 0; i < extensions->GetChildCount(); ++i)
            static_cast<void>(LoadExtension(model, extensions->GetChildAt(i)));
    }
    return 0;
}

int S3DStdXMLModelLoader::LoadTextures(S3DModelBuffer* model, const SXMLDocument* element,
                                       SSystem::SFileInterface* file) {
    for (u32 i = 0; i < element->GetChildCount(); ++i) {
        const SXMLDocument* entry = element->GetChildAt(i);
        if (!HasTag(entry, u"image"))
            continue;
        SString id, src, mime;
        entry->GetAttributeString(id, u"id", u"");
        entry->GetAttributeString(src, u"src", u"");
        entry->GetAttributeString(mime, u"mime", u"");
        constexpr u32 kReadShared = SSystem::kOpenRead | SSystem::kOpenShareRead;
        // A name that leaves the model's folder is not opened: a model file
        // must not read whatever file or device it names.
        if (!StaysBesideTheModel(src)) {
            SSystem::DebugPrint("falied to open '%s' for texture.\n", NarrowXmlText(src).c_str());
            return 1;
        }
        // The model's own file is asked first, so that the name is resolved by whatever the model
        // was opened from. The global opener is tried only when that gives nothing, or when a
        // caller of LoadModel passed no file.
        SSystem::SFileInterface* stream =
            file ? file->OpenFile(src.GetText(), kReadShared) : nullptr;
        if (!stream)
            stream = SSystem::SFileOpener::GlobalOpenFile(src.GetText(), kReadShared);
        if (!stream) {
            SSystem::DebugPrint("falied to open '%s' for texture.\n", NarrowXmlText(src).c_str());
            return 1;
        }
        auto image = std::make_unique<ZGLImage>();
        // An empty "mime" attribute is passed as null, so the reader is told of no type instead of
        // one with an empty name.
        const NBXError read =
            image->ReadImage(stream, mime.GetLength() > 0 ? mime.GetText() : nullptr);
        // The stream is deleted before the result is looked at, so the success and failure paths
        // both free it. The image is still held by the unique_ptr here and goes with it on
        // failure.
        delete stream;
        if (read != NBX_SUCCESS) {
            SSystem::DebugPrint("falied to read '%s' for texture.\n", NarrowXmlText(src).c_str());
            return 1;
        }
        static_cast<void>(image->NormalizeToTexture(0));
        // After release nothing here deletes the image, and it must not be touched again once
        // Register has been called.
        static_cast<void>(model->GetTextureLibrary()->Register(id.GetText(), image.release()));
    }
    return 0;
}

int S3DStdXMLModelLoader::LoadMaterials(S3DModelBuffer* model, const SXMLDocument* element) {
    for (u32 i = 0; i < element->GetChildCount(); ++i) {
        const SXMLDocument* entry = element->GetChildAt(i);
        SString id;
        if (!HasTag(entry, u"material") || !ReadId(entry, id))
            continue;
        auto* material = new S3DMaterial;
        // The material is registered before its face is read, so a load that fails further down
        // leaves a partly filled material in the library.
        static_cast<void>(model->GetMaterialLibrary()->Register(id.GetText(), material));
        const SXMLDocument* face = FirstChild(entry, u"face");
        if (!face) {
            SSystem::DebugPrint("not found <face> tag at <materials><material>.\n");
            return 1;
        }
        const SXMLDocument* attribute = FirstChild(face, u"attribute");
        if (!attribute) {
            SSystem::DebugPrint("not found <attribute> tag at <materials><material><face>.\n");
            return 1;
        }
        material->SetSurfaceAttribute(ReadSurface(attribute));
        ReadTextures(face, model->GetTextureLibrary(), material, false);
        // The back is optional, but a "back" element without an "attribute" fails the load just as
        // a face does. The back surface is enabled only here, after its attributes are set.
        if (const SXMLDocument* back = FirstChild(entry, u"back")) {
            const SXMLDocument* backAttribute = FirstChild(back, u"attribute");
            if (!backAttribute) {
                SSystem::DebugPrint("not found <attribute> tag at <materials><material><back>.\n");
                return 1;
            }
            material->SetBackSurfaceAttribute(ReadSurface(backAttribute));
            material->EnableBackSurfaceAttribute(true);
            ReadTextures(back, model->GetTextureLibrary(), material, true);
        }
    }
    return 0;
}

// Handles both kinds of mesh in one pass: the material, the counts and the vertex lists are read
// the same way, then strips are added at once while indexed lists go on to their indices, sub
// lists and density. Everything read is checked before the model is asked to add the mesh.
int S3DStdXMLModelLoader::LoadMeshes(S3DModelBuffer* model, const SXMLDocument* element) {
    for (u32 i = 0; i < element->GetChildCount(); ++i) {
        const SXMLDocument* entry = element->GetChildAt(i);
        const bool strip = HasTag(entry, u"triangle_strip");
        if (!strip && !HasTag(entry, u"indexed_triangle_list"))
            continue;
        SString name;
        entry->GetAttributeString(name, u"material", u"");
        S3DMaterial* material = model->GetMaterialLibrary()->Find(name.GetText());
        if (!material) {
            SSystem::DebugPrint("not found '%s' material.\n", NarrowXmlText(name).c_str());
            return 1;
        }
        u32 p, v;
        if (!ReadCount(entry, u"polygons", kMaxElementCount, p) ||
            !ReadCount(entry, u"vertics", kMaxElementCount, v))
            return 1;
        // A strip of p triangles uses p + 2 vertices, so 4 triangles need 6. AddTriangleStrip is
        // given only p and not v, which makes this the place where the two are compared. The sum
        // is done in 64 bits.
        if (strip && u64{v} < u64{p} + 2)
            return 1;
        VertexLists lists;
        if (!ReadVertexLists(entry, v, lists))
            return 1;
        const float* positionData = v > 0 ? &lists.positions[0].x : nullptr;
        // The v > 0 test is needed because normals can be present yet empty for a mesh of no
        // vertices, and taking the address of element 0 would then be invalid. The uv and colour
        // lists use data(), which is allowed on an empty vector. Null tells the model that the
        // list is absent.
        const float* normalData = lists.hasNormals && v > 0 ? &lists.normals[0].x : nullptr;
        const float* uvData = lists.hasUvs ? lists.uvs.data() : nullptr;
        const S3DColor* colourData = lists.hasColours ? lists.colours.data() : nullptr;
        if (strip) {
            if (model->AddTriangleStrip(material, 0, p, positionData, normalData, uvData,
                                        colourData) != 0)
                return 1;
            continue;
        }
        // A list of no triangles needs no indices (the writer leaves its
        // list empty, which reads as missing); any other needs all of them.
        const SString* indexText = ListText(entry, u"indexed_list");
        if (!indexText && p > 0)
            return 1;
        std::vector<u32> indices;
        if (indexText)
            indices = ToIndices(ReadIntegers(*indexText, u64{p} * 3, false));
        // ReadIntegers never returns more than was asked for, so past this line the list holds
        // exactly three indices for each triangle, as many as AddIndexedTriangleList is told to
        // expect.
        if (indices.size() < std::size_t{p} * 3)
            return 1;
        // The renderers read through the indices: one past the vertices
        // refuses the mesh, and so the load.
        if (!XmlIndicesBelow(indices, v))
            return 1;
        // Taken before the add, when the count equals the index the new mesh will have once
        // appended. The sub lists and the density below use it to address that mesh.
        const u32 mesh = model->GetMeshCount();
        if (model->AddIndexedTriangleList(material, 0, p, v, positionData, normalData, uvData,
                                          colourData, indices.data()) != 0)
            return 1;
        // Sub lists are numbered from 1 in the file and from 0 in the model: k = 2 reads
        // "indexed_list2" and updates sub list 1. The tag is built with a single digit, so this
        // scheme works for at most 9 sub lists.
        for (u32 k = 1; k <= S3DModelBuffer::subListCount; ++k) {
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
                                    static_cast<char16_t>(u'0' + k),
                                    0};
            const SString* subText = ListText(entry, tag);
            if (!subText)
                continue;
            // A sub list may be shorter than the main one but is read to no more than p triangles.
            std::vector<u32> sub = ToIndices(ReadIntegers(*subText, u64{p} * 3, false));
            const u32 triangles = static_cast<u32>(sub.size() / 3);
            // Drops the indices of an unfinished last triangle: 8 indices give 2 triangles and 6
            // are kept. The range check then sees just what is handed over, and a bad index here
            // still fails the load.
            sub.resize(std::size_t{triangles} * 3);
            if (!XmlIndicesBelow(sub, v))
                return 1;
            static_cast<void>(
                model->UpdateSubIndexedTriangleList(mesh, k - 1, triangles, sub.data()));
        }
        const float density =
            entry->GetAttribute(u"sub_mesh_density")
                ? static_cast<float>(entry->GetAttributeReal(4.0, u"sub_mesh_density"))
                : 4.0f;
        // Set for each indexed mesh, with 4 when the file does not say. Strips never get here,
        // because their branch continues with the next entry.
        static_cast<void>(model->SetSubMeshDensity(mesh, density));
    }
    return 0;
}

// Nothing in here fails the load: entries with another tag or without an id are passed over, and
// missing numbers become 0. The group is filled completely before Add, and the pointer is not used
// after it.
int S3DStdXMLModelLoader::LoadMeshGroups(S3DModelBuffer* model, const SXMLDocument* element) {
    for (u32 i = 0; i < element->GetChildCount(); ++i) {
        const SXMLDocument* entry = element->GetChildAt(i);
        SString id;
        if (!HasTag(entry, u"group_item") || !ReadId(entry, id))
            continue;
        auto* group = new S3DModelBuffer::MeshGroup;
        group->name = id;
        group->firstMesh = static_cast<u32>(entry->GetAttributeInteger(u"first_mesh", 0));
        group->meshCount = static_cast<u32>(entry->GetAttributeInteger(u"mesh_count", 0));
        group->centre[0] = entry->GetAttributeReal(0.0, u"center_x");
        group->centre[1] = entry->GetAttributeReal(0.0, u"center_y");
        group->centre[2] = entry->GetAttributeReal(0.0, u"center_z");
        static_cast<void>(model->GetMeshGroups().Add(id.GetText(), group));
    }
    return 0;
}

int S3DStdXMLModelLoader::LoadMorphMeshes(S3DModelBuffer* model, const SXMLDocument* element) {
    for (u32 i = 0; i < element->GetChildCount(); ++i) {
        const SXMLDocument* entry = element->GetChildAt(i);
        SString id;
        if (!HasTag(entry, u"mesh") || !ReadId(entry, id))
            continue;
        u32 n;
        if (!ReadCount(entry, u"vertics", kMaxElementCount, n))
            return 1;
        VertexLists lists;
        if (!ReadVertexLists(entry, n, lists))
            return 1;
        auto* morph = new S3DModelBuffer::MorphMesh;
        morph->vertexCount = n;
        // The lists are moved out, not copied. Lists the file left out stay empty in the morph
        // mesh, which is how their absence is recorded, since the has flags are not carried over.
        morph->positions = std::move(lists.positions);
        morph->normals = std::move(lists.normals);
        morph->uvMap = std::move(lists.uvs);
        morph->colorMap = std::move(lists.colours);
        static_cast<void>(model->GetMorphMeshes().Add(id.GetText(), morph));
        if (const SString* text = ListText(entry, u"rel_mesh")) {
            // The number of indices is not known beforehand, so the request is made at least as
            // large as the text. NumbersThatFit then cuts it to what the text can hold, which
            // means the whole list is read.
            for (i64 index :
                 ReadIntegers(*text, model->GetModelMeshCount() + u64{text->GetLength()}, false)) {
                const u32 mesh = static_cast<u32>(index);
                // Indices outside the model are ignored and do not fail the load, unlike vertex
                // indices. A negative one wraps to a huge number and is dropped by the same test.
                if (mesh < model->GetMeshCount()) {
                    if (S3DModelBuffer::Mesh* record = model->GetMesh(mesh))
                        record->morphTargets.push_back(id);
                }
            }
        }
    }
    // Runs once, after every morph mesh is in the table and the meshes know their targets by name.
    // It is not reached when an entry fails, nor when the file has no such section.
    model->SetUpMorphing();
    return 0;
}

// Works in two passes. The first makes each bone, reads its numbers and binds its weights, noting
// the parent's name in a list; the second attaches bones to parents, so a child may stand before
// its parent in the file. BindBones comes last, when the tree is complete.
int S3DStdXMLModelLoader::LoadBones(S3DModelBuffer* model, const SXMLDocument* element) {
    struct Link {
        S3DModelBoneSpace* bone;
        SString parent;
    };
    std::vector<Link> links;
    for (u32 i = 0; i < element->GetChildCount(); ++i) {
        const SXMLDocument* entry = element->GetChildAt(i);
        SString id;
        if (!HasTag(entry, u"bone") || !ReadId(entry, id))
            continue;
        auto* bone = new S3DModelBoneSpace;
        // The skip also keeps the bone out of the links list, so the second pass never meets a
        // deleted pointer.
        if (model->GetNamedBones().Add(id.GetText(), bone) < 0)
            continue;  // the table deleted it
        bone->state.position = {entry->GetAttributeReal(0.0, u"x"),
                                entry->GetAttributeReal(0.0, u"y"),
                                entry->GetAttributeReal(0.0, u"z")};
        bone->restVector[0] = entry->GetAttributeReal(0.0, u"handle_x");
        bone->restVector[1] = entry->GetAttributeReal(0.0, u"handle_y");
        bone->restVector[2] = entry->GetAttributeReal(0.0, u"handle_z");
        bone->boneWord = static_cast<u32>(entry->GetBitFlags(xml_model::kBoneFlags));
        bone->boneValue = static_cast<float>(entry->GetAttributeReal(0.5, u"physics_hardness"));
        if (const SXMLDocument* physics = FirstChild(entry, u"phys_material")) {
            static const char16_t* const kNames[7] = {u"attenuation", u"shrinkable",  u"elasticity",
                                                      u"min_stretch", u"max_stretch", u"hardness",
                                                      u"effect"};
            static const double kDefaults[7] = {0.9, 0.9, 0.9, 0.9, 1.1, 0.9, 1.0};
            // The names, the defaults and bone->parameters share one index, so their order must be
            // changed together: index 4 is "max_stretch" with default 1.1. Without a
            // "phys_material" element the bone keeps the values it was constructed with.
            for (int k = 0; k < 7; ++k)
                bone->parameters[k] = physics->GetAttributeReal(kDefaults[k], kNames[k]);
            bone->limitedAngle = physics->GetAttributeReal(0.0, u"limited_angle");
        }
        Link& link = links.emplace_back(Link{bone, SString()});
        entry->GetAttributeString(link.parent, u"parent", u"");

        std::vector<S3DWeightList> lists;
        if (const SXMLDocument* maps = FirstChild(entry, u"weight_maps")) {
            for (u32 m = 0; m < maps->GetChildCount(); ++m) {
                const SXMLDocument* map = maps->GetChildAt(m);
                const SString* text = map ? map->GetContents() : nullptr;
                if (!HasTag(map, u"weight_map") || !text || text->GetLength() == 0)
                    continue;
                u32 count;
                if (!ReadCount(map, u"count", kMaxElementCount, count))
                    return 1;
                S3DWeightList& list = lists.emplace_back();
                list.targetMesh = static_cast<u32>(map->GetAttributeInteger(u"target_mesh", 0));
                // A weight list shorter than its count is accepted at the length it has, unlike
                // the vertex lists. The count only limits how many weights are read.
                for (double w : ReadReals(*text, count))
                    list.weights.push_back(static_cast<float>(w));
            }
        }
        S3DMergedWeights merged;
        // The bone's maps, one for each target mesh entry, are merged into a single run of weights
        // with one first position and one first normal, because BindVertices takes one run. A bone
        // with no weights, or whose maps cannot be merged, is detached from the vertices and stays
        // in the skeleton.
        if (MergeWeightMaps(merged, model, lists.data(), static_cast<u32>(lists.size())) &&
            !merged.weights.empty()) {
            bone->BindVertices(model, merged.firstPosition, merged.firstNormal,
                               static_cast<u32>(merged.weights.size()), merged.weights.data());
        } else {
            bone->DetachVertices(model);
        }
    }
    // Parents are found once every bone exists; one that would be its own
    // ancestor stays unattached, as one whose parent is missing.
    for (const Link& link : links) {
        // A bone with no "parent" attribute hangs from the model's root bone. A name that is not
        // found gives null instead, and such a bone is left out of the tree and not moved to the
        // root.
        S3DModelBoneSpace* parent = link.parent.GetLength() == 0
                                        ? &model->GetRootBone()
                                        : model->FindBone(link.parent.GetText());
        if (parent)
            static_cast<void>(parent->AddChildSpace(link.bone));
    }
    model->BindBones();
    return 0;
}

// The pose library reads its own section, and its result becomes that of the load, so anything but
// 0 ends it.
int S3DStdXMLModelLoader::LoadPoses(S3DModelBuffer* model, const SXMLDocument* element) {
    return model->GetPoseLibrary()->ReadXML(element);
}

// Accepts every extension element and ignores it. It is virtual, so a derived loader can read its
// own elements here, though LoadModel drops the result.
int S3DStdXMLModelLoader::LoadExtension(S3DModelBuffer*, const SXMLDocument*) {
    return 0;
}

}  // namespace ZerovaGL
