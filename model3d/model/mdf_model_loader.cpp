/*
 * Reads a chunked model file into a model: textures, surfaces, geometry and mesh groups. Load
 * opens the chunks, and LoadRecords sends each top-level record to its reader. The records depend
 * on each other through the model's libraries, where surfaces look up textures and primitives look
 * up surfaces, so a record has to follow those it names. Many blocks are read whole and then
 * decoded through a cursor that stops at their end. A failure ends the load and leaves in the
 * model what was added before it.
 */
#include "model3d/model/mdf_model_loader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "graphics/object/image_holder.h"
#include "render3d/material.h"
#include "runtime/file/chunk_file.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::S3DModelMDFLoader, ZerovaGL::S3DModelLoaderInterface);

namespace ZerovaGL {

namespace {

using SSystem::SChunkFile;

bool IsChunk(const SChunkFile* chunks, const char* id) {
    return SChunkFile::CompareChunkId(chunks->GetCurrentChunk()->id, id);
}

// The whole current chunk, or false when it cannot be read whole.
bool ReadWhole(SChunkFile* chunks, std::vector<u8>& out) {
    const u64 length = chunks->GetCurrentChunk()->length;
    // Read takes a 32-bit count, so a longer chunk is refused rather than cut short by the cast.
    if (length > 0xFFFFFFFFu)
        return false;
    out.assign(length, 0);
    return chunks->Read(out.data(), static_cast<u32>(length)) == length;
}

// Reads little-endian words and serialised strings from a byte block,
// never past its end.
class Cursor {
public:
    // Keeps only a reference: the bytes must outlive the cursor and keep their size.
    explicit Cursor(const std::vector<u8>& bytes) : bytes(bytes) {}
    bool U32(u32& out) {
        // The position never passes the size, so the subtraction cannot wrap. On failure neither
        // out nor the position changes, which lets a caller rely on its default.
        if (bytes.size() - at < 4)
            return false;
        out = nbxLoadLE32(bytes.data() + at);
        at += 4;
        return true;
    }
    // u32 count (0xFFFFFFFF: null, read as empty), then count UTF-16 units.
    bool String(std::u16string& out) {
        u32 count = 0;
        if (!U32(count))
            return false;
        out.clear();
        if (count == 0xFFFFFFFF)
            return true;
        // Halving the rest instead of doubling count keeps a huge count from wrapping: with 10
        // bytes left, 5 units fit and 6 fail.
        if ((bytes.size() - at) / 2 < count)
            return false;
        for (u32 i = 0; i < count; ++i, at += 2)
            out.push_back(static_cast<char16_t>(nbxLoadLE16(bytes.data() + at)));
        return true;
    }
    std::size_t Position() const { return at; }
    void Skip(u64 count) {
        at += static_cast<std::size_t>(std::min<u64>(count, bytes.size() - at));
    }

private:
    const std::vector<u8>& bytes;
    std::size_t at = 0;
};

// The text at a byte offset of a record: UTF-16LE up to a 0 unit or the
// record's end.
std::u16string TextAt(const std::vector<u8>& record, u32 offset) {
    std::u16string out;
    // Both bytes of a unit must lie inside, so an odd last byte is ignored; an offset past the end
    // gives an empty text.
    for (u64 at = offset; at + 1 < record.size(); at += 2) {
        const char16_t unit = static_cast<char16_t>(nbxLoadLE16(record.data() + at));
        if (unit == 0)
            break;
        out.push_back(unit);
    }
    return out;
}

// Enters `id`, reads its count and names, leaves it. False on any shortfall.
bool ReadNames(SChunkFile* chunks, const char* id, std::vector<std::u16string>& names) {
    if (chunks->DescendChunk(id) != 0)
        return false;
    std::vector<u8> bytes;
    const bool whole = ReadWhole(chunks, bytes);
    // Left before the result is judged, so that a failed read also returns to the enclosing chunk.
    static_cast<void>(chunks->AscendChunk());
    if (!whole)
        return false;
    Cursor cursor(bytes);
    u32 count = 0;
    if (!cursor.U32(count))
        return false;
    for (u32 i = 0; i < count; ++i) {
        std::u16string name;
        if (!cursor.String(name))
            return false;
        names.push_back(std::move(name));
    }
    return true;
}

// A record of at least `minimum` bytes (zeros past the stored ones) plus
// two 0 bytes that end any text.
std::vector<u8> Padded(std::vector<u8> record, std::size_t minimum) {
    // With a minimum of 88, a 60-byte record grows to 90 bytes and a 100-byte one to 102, so
    // fields at fixed offsets need no check of their own.
    record.resize(std::max(record.size(), minimum) + 2, 0);
    return record;
}

constexpr u32 kSurfaceRecordSize = 88;
constexpr u32 kPrimitiveHeaderSize = 24;

}  // namespace

bool S3DModelMDFLoader::IsSupportedExtension(const char16_t* extension) {
    return extension && SSystem::SString::CompareStringsNoCase(extension, u"mdf") == 0;
}

bool S3DModelMDFLoader::IsSupportedType(const char16_t* mime) {
    return mime && SSystem::SString::CompareStringsNoCase(mime, u"application/x-mdf") == 0;
}

int S3DModelMDFLoader::Load(S3DModelBuffer* model, SSystem::SFileInterface* file) {
    if (!model || !file)
        return 1;
    SChunkFile chunks;
    if (chunks.Open(file, false, 0, nullptr) != 0)
        return 1;
    // The readers may return from inside a chunk on failure, so the file is closed whatever the
    // result.
    const int result = LoadRecords(model, &chunks);
    chunks.Close();
    return result;
}

int S3DModelMDFLoader::LoadRecords(S3DModelBuffer* model, SChunkFile* chunks) {
    // A null id takes the next record whatever its name; unknown ones end up in LoadPortions,
    // which accepts and ignores them.
    while (chunks->DescendChunk(nullptr) == 0) {
        int result;
        if (IsChunk(chunks, "texture")) {
            result = LoadTextures(model, chunks);
        } else if (IsChunk(chunks, "surface")) {
            result = LoadSurfaces(model, chunks);
        } else if (IsChunk(chunks, "model")) {
            result = LoadModelRecord(model, chunks);
        } else {
            result = LoadPortions(model, chunks);
        }
        if (result != 0)
            return result;
        static_cast<void>(chunks->AscendChunk());
    }
    // A file cut short ends at a record that cannot be entered.
    if (!chunks->EndedCleanly())
        return 1;
    static_cast<void>(model->Flush());
    return 0;
}

int S3DModelMDFLoader::LoadTextures(S3DModelBuffer* model, SChunkFile* chunks) {
    std::vector<std::u16string> names;
    if (!ReadNames(chunks, "txt_name", names))
        return 1;
    // The images follow the names in the same order, one for each; running out of images fails the
    // load.
    for (const std::u16string& name : names) {
        if (chunks->DescendChunk("txtimage") != 0)
            return 1;
        auto image = std::make_unique<ZGLImage>();
        const bool decoded = image->ReadImage(chunks, nullptr) == NBX_SUCCESS;
        static_cast<void>(chunks->AscendChunk());
        if (!decoded)
            return 1;
        static_cast<void>(image->NormalizeToTexture(0));
        // Register takes the image over and deletes it if it fails, hence release(). Its status is
        // dropped, so the load goes on with that name missing.
        static_cast<void>(model->GetTextureLibrary()->Register(name.c_str(), image.release()));
    }
    return 0;
}

int S3DModelMDFLoader::LoadSurfaces(S3DModelBuffer* model, SChunkFile* chunks) {
    std::vector<std::u16string> names;
    if (!ReadNames(chunks, "surfname", names))
        return 1;
    for (const std::u16string& name : names) {
        if (chunks->DescendChunk("surfattr") != 0)
            return 1;
        std::vector<u8> stored;
        const bool whole = ReadWhole(chunks, stored);
        static_cast<void>(chunks->AscendChunk());
        if (!whole)
            return 1;
        // Taken before the padding: text offsets are checked against the stored bytes, not the
        // zeros added.
        const u64 length = stored.size();
        const std::vector<u8> r = Padded(std::move(stored), kSurfaceRecordSize);
        S3DSurfaceAttribute a;
        a.flagsShading = nbxLoadLE32(r.data());
        a.colorBase.rgbMul = nbxLoadLE32(r.data() + 8);
        a.colorBase.rgbAdd = nbxLoadLE32(r.data() + 12);
        const u32 textureName = nbxLoadLE32(r.data() + 16);
        const u32 luminousName = nbxLoadLE32(r.data() + 20);
        const u32 luminousLevel = nbxLoadLE32(r.data() + 44);
        i32* words[] = {&a.ambient,       &a.diffusion,    &a.specular,
                        &a.specular_size, &a.transparency, &a.deepness};
        for (int i = 0; i < 6; ++i)
            *words[i] = static_cast<i32>(nbxLoadLE32(r.data() + 48 + 4 * i));
        a.colorShade.rgbMul = nbxLoadLE32(r.data() + 72);
        a.colorShade.rgbAdd = nbxLoadLE32(r.data() + 76);
        a.reflection = nbxLoadLE32(r.data() + 80);
        a.refraction = nbxLoadLEF32(r.data() + 84);
        const bool textureValid = textureName != 0 && textureName < length;
        S3DTextureLibrary* textures = model->GetTextureLibrary();
        auto material = std::make_unique<S3DMaterial>();
        // An environment surface uses slot 0 for its environment picture and gets no luminous
        // texture. When its texture offset is 0 or past the record, the texture_mapping flag
        // decides instead.
        if ((a.flagsShading & environment_mapping) && textureValid) {
            material->SetTexture(textures->Find(TextAt(r, textureName).c_str()), 0,
                                 textureEnvironment, 1.0f, 0.0f);
        } else if (a.flagsShading & texture_mapping) {
            if (textureValid)
                material->SetTexture(textures->Find(TextAt(r, textureName).c_str()), 0, textureMain,
                                     1.0f, 0.0f);
            if (luminousName != 0 && luminousName < length) {
                a.flagsShading |= luminous_texture;
                // The level counts downwards: 0 gives 1.0, 64 gives 0.75 and 256 gives 0.
                const float application =
                    static_cast<float>((256.0 - static_cast<double>(luminousLevel)) / 256.0);
                material->SetTexture(textures->Find(TextAt(r, luminousName).c_str()), 1,
                                     textureLuminous, application, 0.0f);
            }
        }
        // Set last, because the luminous branch above may have added a flag.
        material->SetSurfaceAttribute(a);
        static_cast<void>(model->GetMaterialLibrary()->Register(name.c_str(), material.release()));
    }
    return 0;
}

namespace {

// One primitive record: 0 added or skipped, 1 an unknown surface.
int AddPrimitive(S3DModelBuffer* model, const std::vector<u8>& stored) {
    const u64 length = stored.size();
    const std::vector<u8> r = Padded(stored, kPrimitiveHeaderSize);
    const u32 kind = nbxLoadLE32(r.data());
    // These kinds are passed over before the surface lookup, so they may name an unknown surface.
    // Other kinds without bit 0x10 add nothing either, but still fail on one.
    if (kind == 0x100 || kind == 0x0A)
        return 0;
    const u32 nameOffset = nbxLoadLE32(r.data() + 4);
    S3DMaterial* material = nameOffset < length
                                ? model->GetMaterialLibrary()->Find(TextAt(r, nameOffset).c_str())
                                : nullptr;
    if (!material)
        return 1;
    if (!(kind & 0x10))
        return 0;
    const u32 v = nbxLoadLE32(r.data() + 8);
    const u32 firstPosition = nbxLoadLE32(r.data() + 16);
    const u32 firstNormal = nbxLoadLE32(r.data() + 20);
    // Vertices past the pools would be read by the renderers: skipped.
    if (u64{firstPosition} + v > model->GetPositions().size() ||
        u64{firstNormal} + v > model->GetNormals().size())
        return 0;

    // Runs over the stored bytes, not the padded copy, so that padding is not taken for data.
    Cursor cursor(stored);
    cursor.Skip(kPrimitiveHeaderSize);
    // A block has 8 bytes per vertex, so perVertex elements of out must fill 8 bytes together: two
    // floats or one S3DColor. Elements the record is too short for keep their initial value.
    auto window = [&](auto& out, u32 perVertex) {
        out.assign(std::size_t{v} * perVertex, {});
        const std::size_t at = cursor.Position();
        const u64 bytes = std::min<u64>(u64{v} * 8, length - at);
        if (bytes > 0)
            std::memcpy(out.data(), stored.data() + at, static_cast<std::size_t>(bytes));
        cursor.Skip(u64{v} * 8);
    };
    std::vector<float> uvs;
    std::vector<S3DColor> colours;
    if (kind & 0x02)
        window(uvs, 2);
    if (kind & 0x04)
        window(colours, 1);
    // A record with neither coordinates nor colours still holds one such block, which must be
    // stepped over to reach the polygons.
    if (!(kind & 0x06))
        cursor.Skip(u64{v} * 8);
    // Both stay 0 when the record ends before them, which gives no polygons. The byte count is
    // read only to get past it.
    u32 polygonBytes = 0, polygonCount = 0;
    static_cast<void>(cursor.U32(polygonBytes));
    static_cast<void>(cursor.U32(polygonCount));
    std::vector<u32> triangles;
    std::vector<u32> corners;
    for (u32 p = 0; p < polygonCount; ++p) {
        u32 n = 0;
        if (!cursor.U32(n))
            break;  // polygons stop at the record's end
        corners.clear();
        bool whole = true;
        for (u32 c = 0; c < n && whole; ++c) {
            u32 corner = 0;
            whole = cursor.U32(corner);
            corners.push_back(corner);
            whole = whole && corner < v;
        }
        if (!whole)
            continue;  // a corner past the record or the vertices: dropped
        // A polygon becomes a fan around its first corner: corners 4, 5, 6, 7 give (4, 5, 6) and
        // (4, 6, 7). Fewer than three corners give nothing.
        for (std::size_t c = 1; c + 1 < corners.size(); ++c)
            triangles.insert(triangles.end(), {corners[0], corners[c], corners[c + 1]});
    }
    // Corner indices count from the primitive's own first vertex, which is why the pointers start
    // at firstPosition and firstNormal and not at the start of the pools.
    static_cast<void>(model->AddIndexedTriangleList(
        material, 0, static_cast<u32>(triangles.size() / 3), v, model->GetVertexAt(firstPosition),
        model->GetNormalAt(firstNormal), (kind & 0x02) ? uvs.data() : nullptr,
        (kind & 0x04) ? colours.data() : nullptr, triangles.data()));
    return 0;
}

// Reads a shared pool chunk into the model's array; false when missing.
template <class Allocate, class At, class Commit>
bool ReadPool(SChunkFile* chunks, const char* id, Allocate allocate, At at, Commit commit) {
    if (chunks->DescendChunk(id) != 0)
        return false;
    // An element takes 16 bytes: a chunk of 40 holds 2, and the last 8 bytes are ignored. The
    // limit is tested before any memory is asked for.
    const u64 count = chunks->GetCurrentChunk()->length / 16;
    if (count > S3DStdModelLoader::kMaxElementCount * 4ull) {
        static_cast<void>(chunks->AscendChunk());
        return false;
    }
    const u32 n = static_cast<u32>(count);
    allocate(n);
    // An empty pool has no element 0 to point at; it is still committed and counts as present.
    if (n > 0)
        static_cast<void>(chunks->Read(at(0), n * 16));
    static_cast<void>(chunks->AscendChunk());
    commit(n);
    return true;
}

}  // namespace

int S3DModelMDFLoader::LoadModelRecord(S3DModelBuffer* model, SChunkFile* chunks) {
    // Both pools are committed before the primitives are read, because AddPrimitive checks its
    // ranges against their sizes and passes pointers into them.
    if (!ReadPool(
            chunks, "vertexes", [&](u32 n) { return model->AllocateVertices(n); },
            [&](u32 i) { return model->GetVertexAt(i); },
            [&](u32 n) { model->CommitVertices(0, n); }))
        return 1;
    if (!ReadPool(
            chunks, "normals", [&](u32 n) { return model->AllocateNormals(n); },
            [&](u32 i) { return model->GetNormalAt(i); },
            [&](u32 n) { model->CommitNormals(0, n); }))
        return 1;
    if (chunks->DescendChunk("primitiv") != 0)
        return 1;
    std::vector<u8> bytes;
    const bool whole = ReadWhole(chunks, bytes);
    static_cast<void>(chunks->AscendChunk());
    Cursor cursor(bytes);
    u32 count = 0;
    if (!whole || !cursor.U32(count))
        return 1;
    for (u32 i = 0; i < count; ++i) {
        u32 length = 0;
        if (!cursor.U32(length) || bytes.size() - cursor.Position() < length)
            return 1;
        // Copied out so that the offsets in a primitive count from its own start and its end is
        // the end of the block.
        const std::vector<u8> record(
            bytes.begin() + static_cast<std::ptrdiff_t>(cursor.Position()),
            bytes.begin() + static_cast<std::ptrdiff_t>(cursor.Position() + length));
        cursor.Skip(length);
        if (AddPrimitive(model, record) != 0)
            return 1;
    }
    return 0;
}

int S3DModelMDFLoader::LoadPortions(S3DModelBuffer* model, SChunkFile* chunks) {
    if (!IsChunk(chunks, "portion"))
        return 0;
    std::vector<u8> bytes;
    if (!ReadWhole(chunks, bytes))
        return 1;
    Cursor cursor(bytes);
    u32 count = 0;
    if (!cursor.U32(count))
        return 1;
    S3DModelBuffer::MeshGroupTable& groups = model->GetMeshGroups();
    // The old groups go only once the new count has been read; a table that breaks off later
    // leaves the groups read so far.
    groups.RemoveAll();
    for (u32 i = 0; i < count; ++i) {
        std::u16string name;
        u32 first = 0, meshes = 0;
        if (!cursor.String(name) || !cursor.U32(first) || !cursor.U32(meshes))
            return 1;
        auto* group = new S3DModelBuffer::MeshGroup;
        group->name = SSystem::SString(name.c_str());
        group->firstMesh = first;
        group->meshCount = meshes;
        static_cast<void>(groups.Add(name.c_str(), group));
    }
    return 0;
}

}  // namespace ZerovaGL
