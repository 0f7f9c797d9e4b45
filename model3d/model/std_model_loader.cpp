/*
 * Reads a chunked model file into a model buffer and passes the older file type on to another
 * loader. Load walks the top-level chunks in file order and gives each to the method for its kind,
 * stopping at the first failure. The order in the file matters: materials find textures by name,
 * meshes find materials by name, and morph and weight records refer to meshes by number. Records
 * name things by index into a string table at the head of their chunk. A texture, material or mesh
 * that does not fit is skipped without failing the load.
 */
#include "model3d/model/std_model_loader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "graphics/object/image_holder.h"
#include "model3d/library/bump_texture.h"
#include "model3d/model/mdf_model_loader.h"
#include "model3d/model/model_records.h"
#include "model3d/string_table.h"
#include "runtime/file/chunk_file.h"
#include "runtime/memory/default_init_allocator.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::S3DModelLoaderInterface, NBXObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DStdModelLoader, ZerovaGL::S3DModelLoaderInterface);

namespace ZerovaGL {

namespace {

using SSystem::SChunkFile;
using Vertex = S3DModelBuffer::Vertex;

// Also the size of the fixed head of a morph mesh's "meshinfo", where a list of mesh numbers
// follows it.
constexpr u32 kMeshInfoSize = 32;
// Two 32-bit words and three doubles: 4 + 4 + 24.
constexpr u32 kGroupRecordSize = 32;
// The weights follow directly behind this head, of which the first two words are used.
constexpr u32 kWeightHeaderSize = 16;
constexpr u32 kTxtInfoFlagMipmap = 0x1;
constexpr u32 kTxtInfoFlagBump = 0x10;

// Needs an entered chunk, because the current one is dereferenced without a test.
bool IsStdChunk(const SChunkFile* chunks, const char* id) {
    return SChunkFile::CompareChunkId(chunks->GetCurrentChunk()->id, id);
}

// Taken as the length of the whole chunk, not of what is still unread, so a caller that has read a
// head subtracts it.
u64 CurrentLength(const SChunkFile* chunks) {
    return chunks->GetCurrentChunk()->length;
}

// Enters the next sub-chunk named `id` ahead, reads up to `size` bytes of
// it over what `out` holds, and leaves it. False when there is none.
bool ReadSubChunk(SChunkFile* chunks, const char* id, u8* out, u32 size) {
    if (chunks->DescendChunk(id) != 0)
        return false;
    // A short chunk leaves the tail of `out` as it was. Callers therefore fill it with zeros or
    // encoded defaults beforehand.
    static_cast<void>(chunks->Read(out, size));
    static_cast<void>(chunks->AscendChunk());
    return true;
}

// An array that the reads below fill right after sizing it.
template <class T>
using ReadArray = std::vector<T, SSystem::DefaultInitAllocator<T>>;

// Sizes the array to `count` elements and reads what the current chunk
// holds of them; zeros past that.
template <class T, class Allocator>
void ReadElements(SChunkFile* chunks, std::vector<T, Allocator>& out, u64 count) {
    // Emptying first means that growth has no old elements to copy when a chunk is repeated.
    out.clear();
    out.resize(count);
    if (count == 0)
        return;
    // For 10 floats (40 bytes) and a chunk of 24 bytes, 24 are read and the remaining 16 are
    // zeroed.
    const u64 bytes = std::min<u64>(count * sizeof(T), CurrentLength(chunks));
    // Capping the answer keeps the subtraction in the memset below from wrapping round.
    const u64 filled = std::min<u64>(chunks->Read(out.data(), static_cast<u32>(bytes)), bytes);
    std::memset(reinterpret_cast<u8*>(out.data()) + filled, 0, count * sizeof(T) - filled);
}

// A count that can size an array of `elementSize` elements inside a chunk
// of `bound` bytes.
bool CountFits(u64 count, u64 elementSize, u64 bound) {
    // The cap is tested first, so the product is formed for a bounded count. Three 16-byte
    // vertices fit a bound of 48 but not one of 47.
    return count <= S3DStdModelLoader::kMaxElementCount && count * elementSize <= bound;
}

// An empty list passes, so a mesh without an index chunk is not rejected here.
bool IndicesBelow(const ReadArray<u32>& indices, u32 vertexCount) {
    return std::all_of(indices.begin(), indices.end(), [&](u32 i) { return i < vertexCount; });
}

template <class T, class Allocator>
const T* DataOrNull(const std::vector<T, Allocator>& array, bool present) {
    // The flag, not the size, tells whether the sub-chunk was there, and null tells the model that
    // the array is absent.
    return present ? array.data() : nullptr;
}

// Makes text for the debug trace. It works per UTF-16 unit, so a character stored as a surrogate
// pair becomes two question marks.
std::string Narrow(const SSystem::SString& text) {
    std::string out;
    for (const char16_t* p = text.GetText(); *p; ++p)
        out.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
    return out;
}

bool EqualsNoCase(const char16_t* text, const char16_t* wanted) {
    return text && SSystem::SString::CompareStringsNoCase(text, wanted) == 0;
}

// An index past the end gives null, which also covers 0xFFFFFFFF, the value a record uses for no
// name.
const SSystem::SString* ListedText(const S3DStringList& texts, u32 index) {
    return index < texts.GetLength() ? texts[index] : nullptr;
}

}  // namespace

bool S3DStdModelLoader::IsSupportedExtension(const char16_t* extension) {
    // The whole text is compared: "MDFX" matches, ".mdfx" with its dot does not.
    return EqualsNoCase(extension, u"mdfx");
}

bool S3DStdModelLoader::IsSupportedType(const char16_t* mime) {
    return EqualsNoCase(mime, u"application/x-mdfx");
}

// Returns 0 on success and 1 for a null argument, a file that does not open as chunks or one that
// is cut short; otherwise the code of the loader that failed.
int S3DStdModelLoader::Load(S3DModelBuffer* model, SSystem::SFileInterface* file) {
    if (!model || !file)
        return 1;
    SChunkFile chunks;
    if (chunks.Open(file, false, 0, nullptr) != 0)
        return 1;
    if (chunks.GetTypeCode() == kOlderFileType) {
        // The older loader goes on with the chunk file already opened, and its result is returned
        // without the end test and flush below.
        const int older = S3DModelMDFLoader().LoadRecords(model, &chunks);
        chunks.Close();
        return older;
    }
    int result = 0;
    while (result == 0 && chunks.DescendChunk(nullptr) == 0) {
        if (IsStdChunk(&chunks, "texture")) {
            result = LoadTextures(model, &chunks);
        } else if (IsStdChunk(&chunks, "material")) {
            result = LoadMaterials(model, &chunks);
        } else if (IsStdChunk(&chunks, "mesh")) {
            result = LoadMeshes(model, &chunks);
        } else if (IsStdChunk(&chunks, "mesh_grp")) {
            result = LoadMeshGroups(model, &chunks);
        } else if (IsStdChunk(&chunks, "morphmsh")) {
            result = LoadMorphMeshes(model, &chunks);
        } else if (IsStdChunk(&chunks, "bones")) {
            result = LoadBones(model, &chunks);
        } else if (IsStdChunk(&chunks, "poses")) {
            result = LoadPoses(model, &chunks);
        } else {
            // Kinds not known here land in LoadExtension, whose 0 lets the walk continue past
            // them.
            result = LoadExtension(model, &chunks);
        }
        // Leaves the chunk after a failure too. A handler need not read its chunk to the end, as
        // leaving it moves past the rest.
        static_cast<void>(chunks.AscendChunk());
    }
    // A file cut short ends at a record that cannot be entered: what came
    // before it is not the model.
    if (result == 0 && !chunks.EndedCleanly())
        result = 1;
    // The committed arrays catch up with the vertices read: copies on
    // success, zeros (nothing committed) on failure.
    if (result == 0) {
        static_cast<void>(model->Flush());
    } else {
        // Passing the present size keeps the current array as it is and lengthens just the
        // committed one, so the two match in length even after a failed load.
        static_cast<void>(model->AllocateVertices(static_cast<u32>(model->GetPositions().size())));
        static_cast<void>(model->AllocateNormals(static_cast<u32>(model->GetNormals().size())));
    }
    chunks.Close();
    return result;
}

// Returns 0 even when images fail: such an image is left out of the library, and a material that
// names it gets no texture in that slot.
int S3DStdModelLoader::LoadTextures(S3DModelBuffer* model, SChunkFile* chunks) {
    while (chunks->DescendChunk(nullptr) == 0) {
        S3DStringList texts;
        // Stays zero for a short record, which means neither bump nor mipmap.
        u8 info[8] = {};
        // The tests also move through the file, so their order is the order of the sub-chunks. The
        // last one enters "img_data", which is why the inner block has an AscendChunk of its own.
        if (IsStdChunk(chunks, "image") && ReadStringTableChunk(chunks, texts) == 0 &&
            texts.GetLength() > 0 && ReadSubChunk(chunks, "txt_info", info, sizeof info) &&
            chunks->DescendChunk("img_data") == 0) {
            const u32 flags = nbxLoadLE32(info);
            // Text 0 is the name in the library and text 1 the image type; with one text the type
            // is passed as null.
            const SSystem::SString* mime = ListedText(texts, 1);
            auto image = std::make_unique<ZGLImage>();
            if (image->ReadImage(chunks, mime ? mime->GetText() : nullptr) != NBX_SUCCESS) {
                nbxDebugTrace("failed to read texture image '%s'\n", Narrow(*texts[0]).c_str());
            } else {
                // The bump picture replaces the one read before the normalizing steps, so that
                // those work on the picture that gets registered.
                if (flags & kTxtInfoFlagBump) {
                    auto bump = std::make_unique<ZGLImage>();
                    S3DMakeBumpTexture(*bump, image.get());
                    image = std::move(bump);
                }
                static_cast<void>(image->NormalizeToTexture(0));
                if (flags & kTxtInfoFlagMipmap)
                    static_cast<void>(image->NormalizeToMipmapTexture(0));
                static_cast<void>(
                    model->GetTextureLibrary()->Register(texts[0]->GetText(), image.release()));
            }
            static_cast<void>(chunks->AscendChunk());
        }
        static_cast<void>(chunks->AscendChunk());
    }
    return 0;
}

namespace {

void ApplySlots(S3DTextureLibrary* textures, const S3DStringList& texts,
                const S3DTextureSlotRecord& record, S3DMaterial* material, bool back) {
    // The count comes from the file, so it is capped to the slots the record has.
    const u32 count = std::min<u32>(record.count, textureMaxCount);
    for (u32 j = 0; j < count; ++j) {
        const S3DTextureSlotEntry& slot = record.slots[j];
        const SSystem::SString* name = ListedText(texts, slot.nameIndex);
        ZGLImageObject* image = name ? textures->Find(name->GetText()) : nullptr;
        // A slot without a known texture is passed over but the others keep their numbers: if slot
        // 1 is missing, slots 0 and 2 are still set as 0 and 2.
        if (!image)
            continue;
        if (back) {
            material->SetBackTexture(image, static_cast<i32>(j), slot.flags, slot.application,
                                     slot.parameter);
        } else {
            material->SetTexture(image, static_cast<i32>(j), slot.flags, slot.application,
                                 slot.parameter);
        }
    }
}

// Reads a surface attribute sub-chunk over the defaults.
bool ReadAttribute(SChunkFile* chunks, const char* id, S3DSurfaceAttribute& out) {
    u8 bytes[kSurfaceAttributeSize];
    // Encoding a default attribute gives the bytes to read over. A chunk of 24 bytes then replaces
    // the flags and colours and leaves ambient and what follows at their defaults.
    EncodeSurfaceAttribute(S3DSurfaceAttribute{}, bytes);
    if (!ReadSubChunk(chunks, id, bytes, sizeof bytes))
        return false;
    out = DecodeSurfaceAttribute(bytes);
    return true;
}

bool ReadSlots(SChunkFile* chunks, const char* id, S3DTextureSlotRecord& out) {
    // Zero bytes decode to the values of a default record, so an empty chunk gives a count of 0
    // and sets no texture.
    u8 bytes[kTextureSlotRecordSize] = {};
    if (!ReadSubChunk(chunks, id, bytes, sizeof bytes))
        return false;
    out = DecodeTextureSlots(bytes);
    return true;
}

}  // namespace

// Needs the textures loaded before it, since slots are resolved at once and not looked up again
// later.
int S3DStdModelLoader::LoadMaterials(S3DModelBuffer* model, SChunkFile* chunks) {
    while (chunks->DescendChunk(nullptr) == 0) {
        S3DStringList texts;
        S3DSurfaceAttribute front;
        // The string table serves twice: text 0 names the material, and the slot records index the
        // same table for their texture names.
        if (IsStdChunk(chunks, "surface") && ReadStringTableChunk(chunks, texts) == 0 &&
            texts.GetLength() > 0 && ReadAttribute(chunks, "faceattr", front)) {
            auto material = std::make_unique<S3DMaterial>();
            material->SetSurfaceAttribute(front);
            S3DTextureLibrary* textures = model->GetTextureLibrary();
            S3DTextureSlotRecord slots;
            // Sub-chunks are searched for ahead, so they must come as "faceattr", "face_txt",
            // "backattr", "back_txt". The back side is looked for once the face slots were found.
            if (ReadSlots(chunks, "face_txt", slots)) {
                ApplySlots(textures, texts, slots, material.get(), false);
                S3DSurfaceAttribute back;
                if (ReadAttribute(chunks, "backattr", back)) {
                    material->SetBackSurfaceAttribute(back);
                    material->EnableBackSurfaceAttribute(true);
                    if (ReadSlots(chunks, "back_txt", slots))
                        ApplySlots(textures, texts, slots, material.get(), true);
                }
            }
            static_cast<void>(
                model->GetMaterialLibrary()->Register(texts[0]->GetText(), material.release()));
        }
        static_cast<void>(chunks->AscendChunk());
    }
    return 0;
}

namespace {

// Reads `count` vertices of the current chunk straight onto the end of the
// model's current position (or normal) array, zeros where the chunk is
// short; the first new index.
u32 ReadVertices(SChunkFile* chunks, S3DModelBuffer* model, bool normals, u32 count) {
    // Taken before the array grows, as the old size is the first new index: with 100 vertices
    // present and a count of 24, the result is 100 and elements 100 to 123 are filled.
    const u32 base =
        static_cast<u32>(normals ? model->GetNormals().size() : model->GetPositions().size());
    float* to = normals ? model->AddNormalsToFill(count) : model->AddVerticesToFill(count);
    // Null for a count of 0, where there is nothing to read and the result is just the array's
    // end.
    if (to) {
        const u64 bytes = std::min<u64>(u64{count} * sizeof(Vertex), CurrentLength(chunks));
        const u64 filled = std::min<u64>(chunks->Read(to, static_cast<u32>(bytes)), bytes);
        std::memset(reinterpret_cast<u8*>(to) + filled, 0, u64{count} * sizeof(Vertex) - filled);
    }
    return base;
}

// Gathers one mesh chunk before the mesh is added. The flags keep an absent array apart from one
// that was read but is empty.
struct MeshData {
    // The mesh's vertices, read into the model's own arrays, which the mesh
    // then shares; -1 while not read.
    i64 positionBase = -1, normalBase = -1;
    // These arrays start out unwritten when sized; ReadElements fills them, zeros included, before
    // they are used.
    ReadArray<float> uvs;
    ReadArray<S3DColor> colours;
    ReadArray<u32> indices;
    ReadArray<u32> subIndices[S3DModelBuffer::subListCount];
    bool hasNormals = false, hasUvs = false, hasColours = false, hasIndices = false;
};

// The sub-chunks after "vertex  ", in any order.
void ReadMeshArrays(SChunkFile* chunks, S3DModelBuffer* model, MeshData& mesh, u32 vertexCount,
                    u32 polygonCount) {
    // The position in this list is the sub-list number, so "index1" fills list 0.
    static const char* const subIds[] = {"index1", "index2", "index3", "index4"};
    while (chunks->DescendChunk(nullptr) == 0) {
        if (IsStdChunk(chunks, "normal")) {
            // A second normal chunk is ignored, because reading it would append another run of
            // vertices to the model's array. The other arrays are simply replaced when repeated.
            if (!mesh.hasNormals)
                mesh.normalBase = ReadVertices(chunks, model, true, vertexCount);
            mesh.hasNormals = true;
        } else if (IsStdChunk(chunks, "uv_map")) {
            // Two floats per vertex; the product is formed in 64 bits so that it cannot wrap.
            ReadElements(chunks, mesh.uvs, u64{vertexCount} * 2);
            mesh.hasUvs = true;
        } else if (IsStdChunk(chunks, "color")) {
            ReadElements(chunks, mesh.colours, vertexCount);
            mesh.hasColours = true;
        } else if (IsStdChunk(chunks, "index")) {
            ReadElements(chunks, mesh.indices, u64{polygonCount} * 3);
            mesh.hasIndices = true;
        } else {
            for (u32 k = 0; k < S3DModelBuffer::subListCount; ++k) {
                // A sub-list stores no count, so its length decides: 48 bytes hold 12 indices,
                // which make 4 triangles.
                if (IsStdChunk(chunks, subIds[k]))
                    ReadElements(chunks, mesh.subIndices[k], CurrentLength(chunks) / 4);
            }
        }
        static_cast<void>(chunks->AscendChunk());
    }
}

}  // namespace

// Meshes are numbered in the order the model keeps them, and the morph and bone chunks later refer
// to these numbers.
int S3DStdModelLoader::LoadMeshes(S3DModelBuffer* model, SChunkFile* chunks) {
    while (chunks->DescendChunk(nullptr) == 0) {
        const bool list = IsStdChunk(chunks, "itrilist");
        const bool strip = IsStdChunk(chunks, "tristrip");
        const u64 chunkLength = CurrentLength(chunks);
        S3DStringList texts;
        u8 info[kMeshInfoSize] = {};
        if ((list || strip) && ReadStringTableChunk(chunks, texts) == 0 &&
            ReadSubChunk(chunks, "meshinfo", info, sizeof info)) {
            const SSystem::SString* name = ListedText(texts, nbxLoadLE32(info));
            // An unknown material leaves this null, and the mesh is then skipped before any vertex
            // is read.
            S3DMaterial* material =
                name ? model->GetMaterialLibrary()->Find(name->GetText()) : nullptr;
            // A strip of 10 triangles must state 12 vertices. A list needs room for three 4-byte
            // indices per triangle, hence the 12 in the test below.
            const u32 polygons = nbxLoadLE32(info + 4);
            const u32 vertices = nbxLoadLE32(info + 8);
            const u32 flags = nbxLoadLE32(info + 12);
            const float density = nbxLoadLEF32(info + 16);
            // Counts the chunk cannot hold are malformed; a strip's vertices
            // follow from its polygons.
            const bool countsFit =
                CountFits(vertices, sizeof(Vertex), chunkLength) &&
                (strip ? u64{polygons} + 2 == vertices : CountFits(polygons, 12, chunkLength));
            MeshData mesh;
            if (material && countsFit && chunks->DescendChunk("vertex") == 0) {
                // Remembered so that a mesh which is not kept can be cut off both arrays again.
                const u32 positionsBefore = static_cast<u32>(model->GetPositions().size());
                const u32 normalsBefore = static_cast<u32>(model->GetNormals().size());
                mesh.positionBase = ReadVertices(chunks, model, false, vertices);
                static_cast<void>(chunks->AscendChunk());
                ReadMeshArrays(chunks, model, mesh, vertices, polygons);
                // Pointers are taken after both arrays have stopped growing, because growth may
                // move their elements. As they point into the model's own arrays, the mesh can
                // share these vertices instead of getting a copy.
                const float* positions = model->GetVertexAt(static_cast<u32>(mesh.positionBase));
                const float* normals = mesh.hasNormals
                                           ? model->GetNormalAt(static_cast<u32>(mesh.normalBase))
                                           : nullptr;
                // The results of the add calls are dropped; comparing this count afterwards shows
                // whether the mesh was kept.
                const u32 meshesBefore = model->GetModelMeshCount();
                // Indices count from the mesh's own first vertex, so the bound is its vertex count
                // and not the size of the shared array.
                bool indicesValid = IndicesBelow(mesh.indices, vertices);
                for (const auto& sub : mesh.subIndices)
                    indicesValid = indicesValid && IndicesBelow(sub, vertices);
                if (!indicesValid) {
                    // Skipped: the renderers would read past the vertices.
                } else if (list) {
                    // The present count is the number the new mesh will get, needed for the
                    // sub-lists and the density.
                    const u32 index = model->GetModelMeshCount();
                    static_cast<void>(
                        model->AddIndexedTriangleList(material, 0, polygons, vertices, positions,
                                                      normals, DataOrNull(mesh.uvs, mesh.hasUvs),
                                                      DataOrNull(mesh.colours, mesh.hasColours),
                                                      DataOrNull(mesh.indices, mesh.hasIndices)));
                    for (u32 k = 0; k < S3DModelBuffer::subListCount; ++k) {
                        const auto& sub = mesh.subIndices[k];
                        // Leftover indices that make no whole triangle are dropped: 14 indices
                        // count as 4 triangles.
                        if (!sub.empty())
                            static_cast<void>(model->UpdateSubIndexedTriangleList(
                                index, k, static_cast<u32>(sub.size() / 3), sub.data()));
                    }
                    // Without this flag bit the stored density is ignored and the mesh keeps its
                    // default of 4.
                    if (flags & 1)
                        static_cast<void>(model->SetSubMeshDensity(index, density));
                } else {
                    static_cast<void>(
                        model->AddTriangleStrip(material, 0, polygons, positions, normals,
                                                DataOrNull(mesh.uvs, mesh.hasUvs),
                                                DataOrNull(mesh.colours, mesh.hasColours)));
                }
                // A mesh skipped or refused leaves no vertices behind.
                if (model->GetModelMeshCount() == meshesBefore) {
                    // Cuts both arrays back to the remembered sizes, so the next mesh's vertices
                    // start where this one's did.
                    static_cast<void>(model->AllocateVertices(positionsBefore));
                    static_cast<void>(model->AllocateNormals(normalsBefore));
                }
            }
        }
        static_cast<void>(chunks->AscendChunk());
    }
    return 0;
}

// Group records carry no name index: the third "group" chunk takes the third name. A missing
// string table fails the load.
int S3DStdModelLoader::LoadMeshGroups(S3DModelBuffer* model, SChunkFile* chunks) {
    S3DStringList names;
    if (ReadStringTableChunk(chunks, names) != 0)
        return 1;
    u32 next = 0;
    while (chunks->DescendChunk(nullptr) == 0) {
        if (IsStdChunk(chunks, "group")) {
            u8 bytes[kGroupRecordSize] = {};
            static_cast<void>(chunks->Read(bytes, sizeof bytes));
            // Counts "group" chunks alone, so other chunks in between do not shift the names. A
            // group beyond the last name is dropped.
            const SSystem::SString* name = ListedText(names, next++);
            if (name) {
                auto* group = new S3DModelBuffer::MeshGroup;
                group->name = *name;
                group->firstMesh = nbxLoadLE32(bytes);
                group->meshCount = nbxLoadLE32(bytes + 4);
                for (int i = 0; i < 3; ++i)
                    group->centre[i] = nbxLoadLEF64(bytes + 8 + 8 * i);
                static_cast<void>(model->GetMeshGroups().Add(name->GetText(), group));
            }
        }
        static_cast<void>(chunks->AscendChunk());
    }
    return 0;
}

// Must run after the meshes are loaded, since it adds target names to them by number.
int S3DStdModelLoader::LoadMorphMeshes(S3DModelBuffer* model, SChunkFile* chunks) {
    S3DStringList names;
    if (ReadStringTableChunk(chunks, names) != 0)
        return 1;
    int result = 0;
    while (result == 0 && chunks->DescendChunk(nullptr) == 0) {
        if (IsStdChunk(chunks, "mesh")) {
            const u64 chunkLength = CurrentLength(chunks);
            if (chunks->DescendChunk("meshinfo") != 0) {
                // The break skips the AscendChunk at the end of the loop, so the "mesh" chunk is
                // left here. The result stays 0, and the morph meshes read so far are still set
                // up.
                static_cast<void>(chunks->AscendChunk());
                break;
            }
            u8 info[kMeshInfoSize] = {};
            static_cast<void>(chunks->Read(info, sizeof info));
            // The stated count is limited to what lies behind the 32-byte head: a 52-byte chunk
            // holds 5 numbers, so a count of 8 becomes 5. The inner minimum keeps the subtraction
            // at zero or above for a chunk shorter than the head.
            const u64 listed = std::min<u64>(
                nbxLoadLE32(info + 8),
                (CurrentLength(chunks) - std::min<u64>(CurrentLength(chunks), kMeshInfoSize)) / 4);
            std::vector<u32> meshIndices;
            ReadElements(chunks, meshIndices, listed);
            static_cast<void>(chunks->AscendChunk());
            const SSystem::SString* name = ListedText(names, nbxLoadLE32(info));
            // A morph mesh without a name ends the load with an error, unlike a nameless group or
            // bone, which is passed over.
            if (!name) {
                result = 1;
            } else {
                for (u32 index : meshIndices) {
                    // Numbers without a mesh are ignored. The targets of a mesh keep the order of
                    // the morph chunks in the file.
                    if (S3DModelBuffer::Mesh* mesh = model->GetMesh(index))
                        mesh->morphTargets.push_back(*name);
                }
                auto* morph = new S3DModelBuffer::MorphMesh;
                // Keeps the file's value even if an array is left empty below, so a reader has to
                // go by the array's own size.
                morph->vertexCount = nbxLoadLE32(info + 4);
                const u32 n = morph->vertexCount;
                while (chunks->DescendChunk(nullptr) == 0) {
                    // Arrays the chunk cannot hold are left empty.
                    if (IsStdChunk(chunks, "vertex") && CountFits(n, 16, chunkLength)) {
                        ReadElements(chunks, morph->positions, n);
                    } else if (IsStdChunk(chunks, "normal") && CountFits(n, 16, chunkLength)) {
                        ReadElements(chunks, morph->normals, n);
                    } else if (IsStdChunk(chunks, "uv_map") && CountFits(n, 8, chunkLength)) {
                        ReadElements(chunks, morph->uvMap, u64{n} * 2);
                    } else if (IsStdChunk(chunks, "color") && CountFits(n, 8, chunkLength)) {
                        ReadElements(chunks, morph->colorMap, n);
                    }
                    static_cast<void>(chunks->AscendChunk());
                }
                static_cast<void>(model->GetMorphMeshes().SetAs(name->GetText(), morph));
            }
        }
        static_cast<void>(chunks->AscendChunk());
    }
    // Waits until the whole table is filled, because targets are looked up there by name and those
    // not found are skipped.
    if (result == 0)
        model->SetUpMorphing();
    return result;
}

// Works in two passes: the first makes the bones and binds their weights, the second links them to
// parents. A child may thus stand before its parent in the file.
int S3DStdModelLoader::LoadBones(S3DModelBuffer* model, SChunkFile* chunks) {
    S3DStringList names;
    if (ReadStringTableChunk(chunks, names) != 0)
        return 1;
    std::vector<bone_record::BoneInfo> kept;
    while (chunks->DescendChunk(nullptr) == 0) {
        if (IsStdChunk(chunks, "bone")) {
            const u64 chunkLength = CurrentLength(chunks);
            u8 bytes[bone_record::kBoneInfoSize];
            // Default bytes lie under the read, so a short record keeps a fresh bone's values for
            // its missing tail; an empty one has name index 0xFFFFFFFF and makes no bone.
            bone_record::BoneInfo().Store(bytes);
            if (ReadSubChunk(chunks, "boneinfo", bytes, sizeof bytes)) {
                bone_record::BoneInfo info;
                info.Load(bytes);
                kept.push_back(info);
                if (const SSystem::SString* name = ListedText(names, info.nameIndex)) {
                    auto* bone = new S3DModelBoneSpace;
                    info.ApplyTo(*bone);
                    // The table takes over the bone here, and the pointer stays in use below for
                    // binding its weights.
                    static_cast<void>(model->GetNamedBones().SetAs(name->GetText(), bone));
                    std::vector<S3DWeightList> lists;
                    // Each call enters the next weight list ahead, so a bone may have one for
                    // several meshes; the loop ends when none is left.
                    while (chunks->DescendChunk("weightmp") == 0) {
                        u8 header[kWeightHeaderSize] = {};
                        static_cast<void>(chunks->Read(header, sizeof header));
                        const u32 meshIndex = nbxLoadLE32(header);
                        const u32 count = nbxLoadLE32(header + 4);
                        const S3DModelBuffer::Mesh* mesh = model->GetMesh(meshIndex);
                        // A list that does not cover its mesh exactly would
                        // weigh the wrong vertices.
                        if (mesh && meshIndex < model->GetMeshCount() &&
                            count == mesh->vertexCount && CountFits(count, 4, chunkLength)) {
                            S3DWeightList& list = lists.emplace_back();
                            list.targetMesh = meshIndex;
                            // Reading goes on right behind the head. The list has one weight per
                            // vertex of its mesh, with zeros where the file is short.
                            ReadElements(chunks, list.weights, count);
                        }
                        static_cast<void>(chunks->AscendChunk());
                    }
                    // BindVertices takes a single run of vertices, so the lists per mesh are first
                    // merged into one set of weights with its first position and first normal.
                    S3DMergedWeights merged;
                    if (MergeWeightMaps(merged, model, lists.data(),
                                        static_cast<u32>(lists.size())) &&
                        !merged.weights.empty()) {
                        bone->BindVertices(model, merged.firstPosition, merged.firstNormal,
                                           static_cast<u32>(merged.weights.size()),
                                           merged.weights.data());
                    } else {
                        // Reached when the lists do not merge or there are no weights, as for a
                        // bone that just carries other bones.
                        bone->DetachVertices(model);
                    }
                }
            }
        }
        static_cast<void>(chunks->AscendChunk());
    }
    for (const bone_record::BoneInfo& info : kept) {
        const SSystem::SString* name = ListedText(names, info.nameIndex);
        // Looked up by name again, since the kept records hold indices and no bone pointers.
        S3DModelBoneSpace* bone = name ? model->FindBone(name->GetText()) : nullptr;
        if (!bone)
            continue;
        S3DModelBoneSpace* parent = nullptr;
        // The mark for no parent puts the bone under the root. An index that names no bone leaves
        // it unlinked: it stays in the table but is not reached from the root.
        if (info.parentIndex == bone_record::kNoParent) {
            parent = &model->GetRootBone();
        } else if (const SSystem::SString* parentName = ListedText(names, info.parentIndex)) {
            parent = model->FindBone(parentName->GetText());
        }
        // Refused when it would close a loop or the bone is linked already.
        if (parent)
            static_cast<void>(parent->AddChildSpace(bone));
    }
    // Has to come after the linking, as it walks the tree down from the root to find the bones
    // that move each mesh.
    model->BindBones();
    return 0;
}

int S3DStdModelLoader::LoadPoses(S3DModelBuffer* model, SChunkFile* chunks) {
    // The library reads the chunk itself, and a result other than 0 fails the whole load.
    return model->GetPoseLibrary()->ReadBinary(chunks);
}

int S3DStdModelLoader::LoadExtension(S3DModelBuffer*, SChunkFile*) {
    // Zero lets Load carry on; any other value would end it as a failure.
    return 0;
}

}  // namespace ZerovaGL
