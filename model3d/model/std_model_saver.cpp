/*
 * Writes a model buffer into the chunk container that S3DStdModelLoader reads. Save opens the
 * container and runs a table of record writers in a fixed order, each inside its own top-level
 * chunk, and stops at the first that gives a nonzero result. Records refer to one another by name
 * or number: a material names its textures, a mesh names its material, and morph meshes and bones
 * give mesh numbers. Names go into string tables, written ahead of the chunks that use them. The
 * writers share only the open chunk file, the model and textureMime, so SetTextureFormat has to be
 * called before Save to affect it.
 */
#include "model3d/model/std_model_saver.h"

#include <algorithm>
#include <vector>

#include "base/byte_order.h"
#include "graphics/codec/image_codec.h"
#include "graphics/object/image_holder.h"
#include "model3d/library/bump_texture.h"
#include "model3d/model/model_records.h"
#include "model3d/model/std_model_loader.h"
#include "model3d/string_table.h"
#include "runtime/file/chunk_file.h"
#include "runtime/memory/smart_buffer.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::S3DModelSaverInterface, NBXObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DStdModelSaver, ZerovaGL::S3DModelSaverInterface);

namespace ZerovaGL {

namespace {

using SSystem::SChunkFile;
using Vertex = S3DModelBuffer::Vertex;

// Compared with what the libraries' IndexOf returns, and also stored in the file as the name index
// of a slot whose texture has no name there.
constexpr u32 kNotFound = 0xFFFFFFFF;
constexpr char kTitle[] = "QuarnVKS4 standard model file";

// 0 when every byte went out.
int WriteBytes(SChunkFile* chunks, const void* data, u64 size) {
    // The 64-bit size is cut into parts of at most 1 GiB so that each fits the 32-bit count given
    // to Write: 2.5 GiB goes out as 1, 1 and 0.5 GiB. With size 0 the loop never runs, so data may
    // then be null.
    const u8* bytes = static_cast<const u8*>(data);
    while (size > 0) {
        const u32 part = static_cast<u32>(std::min<u64>(size, 1u << 30));
        if (chunks->Write(bytes, part) != part)
            return 1;
        bytes += part;
        size -= part;
    }
    return 0;
}

int WriteChunk(SChunkFile* chunks, const char* id, const void* data, u64 size) {
    if (chunks->DescendChunk(id) != 0)
        return 1;
    const int written = WriteBytes(chunks, data, size);
    // AscendChunk stands first in the condition so that it runs even after a failed write;
    // otherwise the chunk would stay open and later chunks would nest inside it.
    return (chunks->AscendChunk() != 0 || written != 0) ? 1 : 0;
}

// Copies the elements just as they lie in memory, so T must be plain data whose layout is the
// file's layout. An empty array still produces a chunk, with no content.
template <class T>
int WriteArrayChunk(SChunkFile* chunks, const char* id, const std::vector<T>& array) {
    return WriteChunk(chunks, id, array.data(), array.size() * sizeof(T));
}

// Elements of a shared array for a mesh's range; empty when the range is
// missing or reaches past the committed data.
std::vector<Vertex> RangeOf(const S3DModelBuffer::VertexArray& array, i32 first, u32 count) {
    // The sum is taken in 64 bits so that it cannot wrap. With 6 elements, first 4 and count 3
    // give 7, past the end, so the result is empty; count 2 gives 6 and is accepted.
    if (first < 0 || static_cast<u64>(first) + count > array.size())
        return {};
    return std::vector<Vertex>(array.begin() + first, array.begin() + first + count);
}

// The chunk is size bytes long, zero after the given words. The size must be at least four times
// the number of words, since the stores are not checked against it.
int WriteU32s(SChunkFile* chunks, const char* id, std::initializer_list<u32> words, u32 size) {
    std::vector<u8> bytes(size, 0);
    u32 at = 0;
    for (u32 word : words) {
        nbxStoreLE32(bytes.data() + at, word);
        at += 4;
    }
    return WriteChunk(chunks, id, bytes.data(), bytes.size());
}

SSystem::SString* NewText(const SSystem::SString& text) {
    return new SSystem::SString(text);
}

}  // namespace

// The loader decides, so that saving and loading agree on the types they accept.
bool S3DStdModelSaver::IsSupportedType(const char16_t* mime) {
    return S3DStdModelLoader().IsSupportedType(mime);
}

// A null type keeps the current one. The type is only remembered here; it is first used when
// SaveTextures encodes an image. The other two arguments are ignored.
int S3DStdModelSaver::SetTextureFormat(const char16_t* mime, const char16_t*, const void*) {
    if (mime)
        textureMime = SSystem::SString(mime);
    return 0;
}

int S3DStdModelSaver::Save(SSystem::SFileInterface* file, S3DModelBuffer* model) {
    if (!file || !model)
        return 1;
    unsigned char header[SChunkFile::kHeaderSize];
    SChunkFile::MakeFileHeader(header, S3DStdModelLoader::kFileType, kTitle);
    SChunkFile chunks;
    if (chunks.Open(file, false, SChunkFile::kModeWrite, header) != 0)
        return 1;
    using Writer = int (S3DStdModelSaver::*)(SChunkFile*, S3DModelBuffer*);
    struct Record {
        const char* id;
        Writer writer;
    };
    // The order puts what is referred to first: textures before the materials that name them,
    // materials before meshes, and meshes before the groups, morph meshes and bones that give mesh
    // numbers.
    static const Record records[] = {
        {"texture", &S3DStdModelSaver::SaveTextures},
        {"material", &S3DStdModelSaver::SaveMaterials},
        {"mesh", &S3DStdModelSaver::SaveMeshes},
        {"mesh_grp", &S3DStdModelSaver::SaveMeshGroups},
        {"morphmsh", &S3DStdModelSaver::SaveMorphMeshes},
        {"bones", &S3DStdModelSaver::SaveBones},
        {"poses", &S3DStdModelSaver::SavePoses},
    };
    int result = 0;
    for (const Record& record : records) {
        if (chunks.DescendChunk(record.id) != 0) {
            result = 1;
            break;
        }
        result = (this->*record.writer)(&chunks, model);
        // The record is closed even when its writer failed, and a failure to close it counts as a
        // failure of the record.
        if (chunks.AscendChunk() != 0)
            result = 1;
        if (result != 0)
            break;
    }
    // Extensions are written at the top level, after the last record has been closed, and only if
    // all records succeeded.
    if (result == 0)
        result = SaveExtensions(&chunks, model);
    chunks.Close();
    return result;
}

int S3DStdModelSaver::SaveTextures(SChunkFile* chunks, S3DModelBuffer* model) {
    const S3DLibraryEntries& entries = model->GetTextureLibrary()->GetEntries();
    for (u32 i = 0; i < entries.GetLength(); ++i) {
        // Entries that hold no image are left out. This does not disturb the materials, which find
        // their textures by name and not by position.
        auto* image = nbxCast<ZGLImageObject>(entries[i]->GetObject());
        if (!image)
            continue;
        u32 flags = (image->GetBufferFlags() & 0x20) ? 0x1 : 0;
        // A texture used for bump mapping is marked 0x10 and stored as the heights extracted from
        // it, not as the image in the library.
        if (model->GetMaterialLibrary()->GetTextureUsage(image) & bump_mapping)
            flags |= 0x10;
        // Declared outside the branch because stored may refer to it until the encoding is done.
        ZGLImage heights;
        ZGLImageObject* stored = image;
        if (flags & 0x10)
            stored = &S3DExtractBumpHeight(heights, image);
        SSystem::SSmartBuffer encoded;
        // Encoding and reading back come before the image chunk is opened, so a failure in them
        // leaves no half-written image chunk.
        if (zglEncodeImage(&encoded, stored, textureMime.GetText(), 0) != NBX_SUCCESS)
            return 1;
        std::vector<u8> data(encoded.GetLength());
        // The read has to begin at the first encoded byte, hence the seek; a short read is a
        // failure.
        if (encoded.Seek(0, SSystem::kSeekBegin) != 0 ||
            encoded.Read(data.data(), static_cast<u32>(data.size())) != data.size())
            return 1;
        S3DStringList texts;
        // Position matters: the name is string 0 and the image type is string 1.
        if (texts.Add(NewText(entries[i]->name)) < 0 || texts.Add(NewText(textureMime)) < 0)
            return 1;
        if (chunks->DescendChunk("image") != 0)
            return 1;
        // The results are gathered with OR instead of returning at once, so that the image chunk
        // is closed below whatever happens. The order of these chunks is part of the format, as
        // the reader searches forward only.
        int result = WriteStringTableChunk(chunks, texts);
        result |= WriteU32s(chunks, "txt_info", {flags, 0}, 8);
        result |= WriteArrayChunk(chunks, "img_data", data);
        if (chunks->AscendChunk() != 0 || result != 0)
            return 1;
    }
    return 0;
}

namespace {

// The slot record of one side; texture names are added to the table.
S3DTextureSlotRecord SlotsOf(const S3DMaterial& material, bool back,
                             const S3DTextureLibrary& textures, const S3DStringList& texts) {
    // The names are only looked up in texts, so the caller must have entered them before;
    // SaveMaterials does this for both sides.
    S3DTextureSlotRecord record;
    for (u32 j = 0; j < textureMaxCount; ++j) {
        const i32 slot = static_cast<i32>(j);
        ZGLImageObject* image = back ? material.GetBackTexture(slot) : material.GetTexture(slot);
        if (!image)
            continue;
        S3DTextureSlotEntry& entry = record.slots[j];
        const u32 index = textures.IndexOf(image);
        // A texture missing from the library keeps its slot, flags, application and parameter, but
        // has kNotFound as its name.
        entry.nameIndex = kNotFound;
        if (index != kNotFound) {
            const int position = FindStringIndex(texts, textures.GetEntries()[index]->name);
            entry.nameIndex = position < 0 ? kNotFound : static_cast<u32>(position);
        }
        entry.flags = back ? material.GetBackTextureFlags(slot) : material.GetTextureFlags(slot);
        entry.application =
            back ? material.GetBackTextureApplication(slot) : material.GetTextureApplication(slot);
        entry.parameter =
            back ? material.GetBackTextureParameter(slot) : material.GetTextureParameter(slot);
        // The count is the last used slot plus one, not the number of textures. With slots 0 and 2
        // in use it ends as 3, and slot 1 keeps its default entry, so slot numbers survive.
        record.count = j + 1;
    }
    return record;
}

int WriteSide(SChunkFile* chunks, const char* attributeId, const char* slotsId,
              const S3DSurfaceAttribute& attribute, const S3DTextureSlotRecord& slots) {
    u8 attributeBytes[kSurfaceAttributeSize];
    EncodeSurfaceAttribute(attribute, attributeBytes);
    u8 slotBytes[kTextureSlotRecordSize];
    EncodeTextureSlots(slots, slotBytes);
    return WriteChunk(chunks, attributeId, attributeBytes, sizeof attributeBytes) |
           WriteChunk(chunks, slotsId, slotBytes, sizeof slotBytes);
}

}  // namespace

int S3DStdModelSaver::SaveMaterials(SChunkFile* chunks, S3DModelBuffer* model) {
    const S3DTextureLibrary& textures = *model->GetTextureLibrary();
    const S3DLibraryEntries& entries = model->GetMaterialLibrary()->GetEntries();
    for (u32 i = 0; i < entries.GetLength(); ++i) {
        auto* material = nbxCast<S3DMaterial>(entries[i]->GetObject());
        if (!material)
            continue;
        // One table serves both sides: string 0 is the material's name, and the texture names
        // follow without repeats. Material "a" with texture "t" on front and back gives {a, t},
        // and both slots store name index 1. It must be complete before the surface chunk starts,
        // because it is written first.
        S3DStringList texts;
        if (texts.Add(NewText(entries[i]->name)) < 0)
            return 1;
        for (i32 j = 0; j < i32{textureMaxCount}; ++j) {
            for (ZGLImageObject* image : {material->GetTexture(j), material->GetBackTexture(j)}) {
                const u32 index = image ? textures.IndexOf(image) : kNotFound;
                if (index != kNotFound && FindOrAdd(texts, textures.GetEntries()[index]->name) < 0)
                    return 1;
            }
        }
        S3DSurfaceAttribute attribute;
        material->GetSurfaceAttribute(&attribute);
        if (chunks->DescendChunk("surface") != 0)
            return 1;
        int result = WriteStringTableChunk(chunks, texts);
        result |= WriteSide(chunks, "faceattr", "face_txt", attribute,
                            SlotsOf(*material, false, textures, texts));
        // The back chunks appear only when the back attribute is enabled, though the table above
        // lists back textures in either case.
        if (material->IsEnabledBackSurfaceAttribute()) {
            material->GetBackSurfaceAttribute(&attribute);
            result |= WriteSide(chunks, "backattr", "back_txt", attribute,
                                SlotsOf(*material, true, textures, texts));
        }
        if (chunks->AscendChunk() != 0 || result != 0)
            return 1;
    }
    return 0;
}

int S3DStdModelSaver::SaveMeshes(SChunkFile* chunks, S3DModelBuffer* model) {
    S3DMaterialLibrary* materials = model->GetMaterialLibrary();
    const u32 count = std::min(model->GetMeshCount(), model->GetModelMeshCount());
    for (u32 i = 0; i < count; ++i) {
        const S3DModelBuffer::Mesh* mesh = model->GetMesh(i);
        const u32 materialIndex = materials->IndexOf(mesh->material);
        if (materialIndex == kNotFound)
            continue;
        const bool strip = mesh->kind == S3DModelBuffer::kindTriangleStrip;
        const u32 vertices = mesh->vertexCount;
        S3DStringList texts;
        if (texts.Add(NewText(materials->GetEntries()[materialIndex]->name)) < 0)
            return 1;
        // Bytes not stored below, 0 to 3 and 20 to 31, stay zero.
        u8 info[32] = {};
        nbxStoreLE32(info + 4, mesh->polygonCount);
        nbxStoreLE32(info + 8, vertices);
        nbxStoreLE32(info + 12, 1);
        nbxStoreLEF32(info + 16, mesh->subMeshDensity);
        if (chunks->DescendChunk(strip ? "tristrip" : "itrilist") != 0)
            return 1;
        int result = WriteStringTableChunk(chunks, texts);
        result |= WriteChunk(chunks, "meshinfo", info, sizeof info);
        // The vertex and normal chunks are always written; if the range does not fit the committed
        // data they are empty. The optional arrays below are left out instead when they are too
        // short.
        result |=
            WriteArrayChunk(chunks, "vertex",
                            RangeOf(model->GetCommittedPositions(), mesh->firstPosition, vertices));
        result |= WriteArrayChunk(
            chunks, "normal", RangeOf(model->GetCommittedNormals(), mesh->firstNormal, vertices));
        // Two values, 8 bytes in all, for each vertex. The product is formed in 64 bits so that a
        // large count cannot wrap and pass the test; elements beyond the count are not written.
        if (mesh->uvMap.size() >= u64{vertices} * 2)
            result |= WriteChunk(chunks, "uv_map", mesh->uvMap.data(), u64{vertices} * 8);
        if (mesh->colorMap.size() >= vertices)
            result |= WriteChunk(chunks, "color", mesh->colorMap.data(), u64{vertices} * 8);
        // Only triangle lists carry this chunk, with three 4-byte indices for each polygon: 100
        // polygons need 300 indices and take 1200 bytes.
        if (!strip && mesh->indices.size() >= u64{mesh->polygonCount} * 3)
            result |=
                WriteChunk(chunks, "index", mesh->indices.data(), u64{mesh->polygonCount} * 12);
        // There must be an id for each of the subListCount lists. The id tells which list it is,
        // so empty lists can be left out.
        static const char* const subIds[] = {"index1", "index2", "index3", "index4"};
        for (u32 k = 0; k < S3DModelBuffer::subListCount; ++k) {
            if (!mesh->subIndices[k].empty())
                result |= WriteArrayChunk(chunks, subIds[k], mesh->subIndices[k]);
        }
        if (chunks->AscendChunk() != 0 || result != 0)
            return 1;
    }
    return 0;
}

int S3DStdModelSaver::SaveMeshGroups(SChunkFile* chunks, S3DModelBuffer* model) {
    const S3DModelBuffer::MeshGroupTable& groups = model->GetMeshGroups();
    S3DStringList names;
    // A group chunk carries no name or index of its own, so the chunks must follow in the order of
    // this name table, one for each entry.
    if (!CollectTags(groups, names) || WriteStringTableChunk(chunks, names) != 0)
        return 1;
    for (u32 i = 0; i < groups.GetLength(); ++i) {
        const S3DModelBuffer::MeshGroup* group = groups.GetValueAt(i);
        // Filled completely: two 4-byte words, then three 8-byte doubles from offset 8 to 31.
        u8 bytes[32];
        nbxStoreLE32(bytes, group->firstMesh);
        nbxStoreLE32(bytes + 4, group->meshCount);
        for (int k = 0; k < 3; ++k)
            nbxStoreLEF64(bytes + 8 + 8 * k, group->centre[k]);
        if (WriteChunk(chunks, "group", bytes, sizeof bytes) != 0)
            return 1;
    }
    return 0;
}

int S3DStdModelSaver::SaveMorphMeshes(SChunkFile* chunks, S3DModelBuffer* model) {
    // With a linked buffer the morph meshes come from that buffer, while the meshes using them are
    // still looked up in the model being saved.
    S3DModelBuffer* owner = model->GetLinkedBuffer() ? model->GetLinkedBuffer() : model;
    const S3DModelBuffer::MorphMeshTable& morphs = owner->GetMorphMeshes();
    S3DStringList names;
    if (!CollectTags(morphs, names) || WriteStringTableChunk(chunks, names) != 0)
        return 1;
    const u32 meshCount = std::min(model->GetMeshCount(), model->GetModelMeshCount());
    for (u32 i = 0; i < morphs.GetLength(); ++i) {
        const S3DModelBuffer::MorphMesh* morph = morphs.GetValueAt(i);
        const u32 n = morph->vertexCount;
        // A 32-byte head, then one 4-byte mesh number for each user. If meshes 2 and 5 use the
        // morph, the chunk is 40 bytes long, with 2 stored as the user count at offset 8, mesh 2
        // at offset 32 and mesh 5 at 36.
        std::vector<u8> info(32, 0);
        nbxStoreLE32(info.data(), i);
        nbxStoreLE32(info.data() + 4, n);
        u32 users = 0;
        for (u32 m = 0; m < meshCount; ++m) {
            if (model->GetMesh(m)->FindMorphTarget(morphs.GetTagAt(i)->GetText()) < 0)
                continue;
            info.resize(info.size() + 4);
            nbxStoreLE32(info.data() + info.size() - 4, m);
            ++users;
        }
        // Stored last because the count is known only now. The address is taken again from info,
        // since resize may have moved the bytes.
        nbxStoreLE32(info.data() + 8, users);
        if (chunks->DescendChunk("mesh") != 0)
            return 1;
        int result = WriteArrayChunk(chunks, "meshinfo", info);
        // Here every array is optional: one holding fewer than n vertices is left out, and a
        // longer one is cut to n.
        if (morph->positions.size() >= n)
            result |= WriteChunk(chunks, "vertex", morph->positions.data(), u64{n} * 16);
        if (morph->normals.size() >= n)
            result |= WriteChunk(chunks, "normal", morph->normals.data(), u64{n} * 16);
        if (morph->uvMap.size() >= u64{n} * 2)
            result |= WriteChunk(chunks, "uv_map", morph->uvMap.data(), u64{n} * 8);
        if (morph->colorMap.size() >= n)
            result |= WriteChunk(chunks, "color", morph->colorMap.data(), u64{n} * 8);
        if (chunks->AscendChunk() != 0 || result != 0)
            return 1;
    }
    return 0;
}

int S3DStdModelSaver::SaveBones(SChunkFile* chunks, S3DModelBuffer* model) {
    const S3DModelBuffer::BoneTable& bones = model->GetNamedBones();
    S3DStringList names;
    if (!CollectTags(bones, names) || WriteStringTableChunk(chunks, names) != 0)
        return 1;
    // Gives a position in the bone table, which is also the position of the name; a parent outside
    // the table becomes kNoParent.
    auto indexOf = [&bones](const S3DModelBoneSpace* bone) {
        for (u32 i = 0; i < bones.GetLength(); ++i) {
            if (bones.GetValueAt(i) == bone)
                return i;
        }
        return bone_record::kNoParent;
    };
    for (u32 i = 0; i < bones.GetLength(); ++i) {
        const S3DModelBoneSpace* bone = bones.GetValueAt(i);
        if (!bone)
            continue;
        bone_record::BoneInfo info;
        // The name index is stored because null bones are skipped, so the number of a bone chunk
        // can differ from its place in the table.
        info.nameIndex = i;
        info.parentIndex = indexOf(bone->GetParentBone());
        info.TakeFrom(*bone);
        u8 bytes[bone_record::kBoneInfoSize];
        info.Store(bytes);
        if (chunks->DescendChunk("bone") != 0)
            return 1;
        int result = WriteChunk(chunks, "boneinfo", bytes, sizeof bytes);
        for (u32 index : bone->GetMeshList()) {
            // Null means there are no weights to store for this mesh; otherwise the array must
            // hold one float for each of its vertices.
            const float* from = bone->MeshWeights(*model, index);
            if (!from)
                continue;
            const u64 n = model->GetMesh(index)->vertexCount;
            // A 16-byte head with mesh number and count, then the weights. Three vertices give 28
            // bytes, with weights at 16, 20 and 24. The count must equal the mesh's vertex count,
            // or the loader skips the map.
            std::vector<u8> map(16 + n * 4, 0);
            nbxStoreLE32(map.data(), index);
            nbxStoreLE32(map.data() + 4, static_cast<u32>(n));
            for (u64 k = 0; k < n; ++k)
                nbxStoreLEF32(map.data() + 16 + 4 * k, from[k]);
            result |= WriteArrayChunk(chunks, "weightmp", map);
        }
        if (chunks->AscendChunk() != 0 || result != 0)
            return 1;
    }
    return 0;
}

// Runs inside the poses record that Save has opened; the pose library determines its content.
int S3DStdModelSaver::SavePoses(SChunkFile* chunks, S3DModelBuffer* model) {
    return model->GetPoseLibrary()->WriteBinary(chunks);
}

// Adds no records; returning 0 lets Save succeed.
int S3DStdModelSaver::SaveExtensions(SChunkFile*, S3DModelBuffer*) {
    return 0;
}

}  // namespace ZerovaGL
