// A writer of standard model files for tests, built from the file's layout
// alone (container, records, string tables, mesh, group and morph records,
// the surface attribute and texture-slot records) and sharing no code with
// the engine. Tests make fixtures with it.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "model3d/tests/support/pose_file_writer.h"

namespace model_test {

using pose_test::Append;
using pose_test::Bytes;
using pose_test::Chunk;
using pose_test::Concat;
using pose_test::PutF32;
using pose_test::PutF64;
using pose_test::PutU32;
using pose_test::Strings;
using pose_test::TopLevelEnds;

inline Bytes ModelHeader(std::uint32_t type = 0x03001201) {
    return pose_test::FileHeader(type, "QuarnVKS4 standard model file");
}

inline Bytes File(const std::vector<Bytes>& records, std::uint32_t type = 0x03001201) {
    Bytes out = ModelHeader(type);
    Append(out, Concat(records));
    return out;
}

inline Bytes U32s(const std::vector<std::uint32_t>& values) {
    Bytes out;
    for (std::uint32_t v : values)
        PutU32(out, v);
    return out;
}

inline Bytes F32s(const std::vector<float>& values) {
    Bytes out;
    for (float v : values)
        PutF32(out, v);
    return out;
}

// The fields of a surface attribute in file order.
struct Surface {
    std::uint64_t shading = 0;
    std::uint32_t colourMul = 0xFFFFFF, colourAdd = 0, shadeMul = 0, shadeAdd = 0;
    std::int32_t ambient = 0, diffusion = 0, specular = 0, specularSize = 0, transparency = 0,
                 deepness = 0, deepnessPower = 256, reflection = 0;
    float refraction = 0;
    std::int32_t emission = 0;
};

inline Bytes SurfaceBytes(const Surface& s) {
    Bytes out;
    pose_test::PutU64(out, s.shading);
    for (std::uint32_t v : {s.colourMul, s.colourAdd, s.shadeMul, s.shadeAdd})
        PutU32(out, v);
    for (std::int32_t v : {s.ambient, s.diffusion, s.specular, s.specularSize, s.transparency,
                           s.deepness, s.deepnessPower, s.reflection})
        PutU32(out, static_cast<std::uint32_t>(v));
    PutF32(out, s.refraction);
    PutU32(out, static_cast<std::uint32_t>(s.emission));
    return out;
}

struct Slot {
    std::uint32_t nameIndex = 0xFFFFFFFF, flags = 0;
    float application = 1, parameter = 0;
};

// 496 bytes: count, 12 zero bytes, 15 slots of 32 bytes.
inline Bytes SlotBytes(std::uint32_t count, const std::vector<Slot>& slots) {
    Bytes out;
    PutU32(out, count);
    out.resize(16, 0);
    for (std::size_t j = 0; j < 15; ++j) {
        const Slot s = j < slots.size() ? slots[j] : Slot{0, 0, 0, 0};
        PutU32(out, s.nameIndex);
        PutU32(out, s.flags);
        PutF32(out, s.application);
        PutF32(out, s.parameter);
        out.resize(out.size() + 16, 0);
    }
    return out;
}

inline Bytes Image(const std::u16string& name, const std::u16string& mime, std::uint32_t flags,
                   const Bytes& data) {
    return Chunk("image", Concat({Strings({name, mime}), Chunk("txt_info", U32s({flags, 0})),
                                  Chunk("img_data", data)}));
}

// 32 bytes: material name index, polygons, vertices, flags, density, 12 zeros.
inline Bytes MeshInfo(std::uint32_t polygons, std::uint32_t vertices, std::uint32_t flags = 1,
                      float density = 4.0f, std::uint32_t nameIndex = 0) {
    Bytes out = U32s({nameIndex, polygons, vertices, flags});
    PutF32(out, density);
    out.resize(32, 0);
    return out;
}

// Positions or normals: x, y, z and w = 1 for each point.
inline Bytes Points(const std::vector<std::array<float, 3>>& points) {
    Bytes out;
    for (const auto& p : points)
        Append(out, F32s({p[0], p[1], p[2], 1.0f}));
    return out;
}

// One mesh chunk of the "mesh    " record: the material name, the
// "meshinfo" and the arrays.
inline Bytes Mesh(const std::string& kind, const std::u16string& material, const Bytes& info,
                  const std::vector<Bytes>& arrays) {
    std::vector<Bytes> parts = {Strings({material}), Chunk("meshinfo", info)};
    parts.insert(parts.end(), arrays.begin(), arrays.end());
    return Chunk(kind, Concat(parts));
}

// The fields of a "boneinfo" record in file order.
struct Bone {
    std::uint32_t name = 0, parent = 0xFFFFFFFF;
    std::array<float, 3> position = {0, 0, 0}, handle = {0, 0, 0};
    std::uint32_t physics = 0;
    float hardness = 0.5f;
    std::array<double, 8> values = {0.9, 0.9, 0.9, 0.9, 1.1, 0.9, 1.0, 0.0};
};

// A "bone    " chunk: its 104-byte "boneinfo" and the weight maps given.
inline Bytes BoneChunk(const Bone& b, const std::vector<Bytes>& weightMaps = {}) {
    Bytes info = U32s({b.name, b.parent});
    Append(info, F32s({b.position[0], b.position[1], b.position[2]}));
    Append(info, F32s({b.handle[0], b.handle[1], b.handle[2]}));
    PutU32(info, b.physics);
    PutF32(info, b.hardness);
    for (double v : b.values)
        PutF64(info, v);
    std::vector<Bytes> parts = {Chunk("boneinfo", info)};
    parts.insert(parts.end(), weightMaps.begin(), weightMaps.end());
    return Chunk("bone", Concat(parts));
}

// A "weightmp": mesh index, count, two zero words, the weights.
inline Bytes WeightMap(std::uint32_t mesh, std::uint32_t count, const std::vector<float>& weights) {
    Bytes out = U32s({mesh, count, 0, 0});
    Append(out, F32s(weights));
    return Chunk("weightmp", out);
}

inline Bytes Group(std::uint32_t first, std::uint32_t count, double x, double y, double z) {
    Bytes out = U32s({first, count});
    PutF64(out, x);
    PutF64(out, y);
    PutF64(out, z);
    return Chunk("group", out);
}

// A morph "meshinfo": name index, vertex count, the meshes using it.
inline Bytes MorphInfo(std::uint32_t nameIndex, std::uint32_t vertices,
                       const std::vector<std::uint32_t>& meshes) {
    Bytes out = U32s({nameIndex, vertices, static_cast<std::uint32_t>(meshes.size())});
    out.resize(32, 0);
    Append(out, U32s(meshes));
    return Chunk("meshinfo", out);
}

// ---- the older model file ----

// A serialised string: u32 unit count, then the UTF-16LE units.
inline Bytes SerialString(const std::u16string& text) {
    Bytes out;
    PutU32(out, static_cast<std::uint32_t>(text.size()));
    for (char16_t unit : text) {
        out.push_back(static_cast<std::uint8_t>(unit));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return out;
}

inline Bytes NameList(const std::vector<std::u16string>& names) {
    Bytes out;
    PutU32(out, static_cast<std::uint32_t>(names.size()));
    for (const std::u16string& name : names)
        Append(out, SerialString(name));
    return out;
}

// A text ended by a 0 unit, as surface and primitive records hold them.
inline Bytes Text(const std::u16string& text) {
    Bytes out;
    for (char16_t unit : text) {
        out.push_back(static_cast<std::uint8_t>(unit));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

struct OlderSurface {
    std::uint32_t shading = 0, colourMul = 0xFFFFFF, colourAdd = 0;
    std::u16string texture, luminous;  // empty: offset 0
    std::uint32_t luminousLevel = 0;
    std::int32_t ambient = 0, diffusion = 0, specular = 0, specularSize = 0, transparency = 0,
                 deepness = 0;
    std::uint32_t shadeMul = 0, shadeAdd = 0;
    std::int32_t reflection = 0;
    float refraction = 0;
};

// 88 bytes of fields, then the texts the offsets point at.
inline Bytes SurfaceRecord(const OlderSurface& s) {
    Bytes texts;
    std::uint32_t textureAt = 0, luminousAt = 0;
    if (!s.texture.empty()) {
        textureAt = 88 + static_cast<std::uint32_t>(texts.size());
        Append(texts, Text(s.texture));
    }
    if (!s.luminous.empty()) {
        luminousAt = 88 + static_cast<std::uint32_t>(texts.size());
        Append(texts, Text(s.luminous));
    }
    Bytes out = U32s({s.shading, 0, s.colourMul, s.colourAdd, textureAt, luminousAt});
    out.resize(44, 0);
    PutU32(out, s.luminousLevel);
    for (std::int32_t v :
         {s.ambient, s.diffusion, s.specular, s.specularSize, s.transparency, s.deepness})
        PutU32(out, static_cast<std::uint32_t>(v));
    PutU32(out, s.shadeMul);
    PutU32(out, s.shadeAdd);
    PutU32(out, static_cast<std::uint32_t>(s.reflection));
    PutF32(out, s.refraction);
    Append(out, texts);
    return out;
}

// A primitive with its u32 length in front: the 24-byte head, the uv and
// colour bytes as given (`vertexBytes`), the polygon data, then the
// surface name the head points at.
inline Bytes Primitive(std::uint32_t kind, const std::u16string& surface, std::uint32_t vertices,
                       std::uint32_t firstPosition, std::uint32_t firstNormal,
                       const Bytes& vertexBytes,
                       const std::vector<std::vector<std::uint32_t>>& polygons) {
    Bytes polygonData;
    for (const auto& polygon : polygons) {
        PutU32(polygonData, static_cast<std::uint32_t>(polygon.size()));
        Append(polygonData, U32s(polygon));
    }
    Bytes body = vertexBytes;
    PutU32(body, static_cast<std::uint32_t>(polygonData.size()));
    PutU32(body, static_cast<std::uint32_t>(polygons.size()));
    Append(body, polygonData);
    const std::uint32_t nameAt = 24 + static_cast<std::uint32_t>(body.size());
    Bytes record = U32s({kind, nameAt, vertices, 0, firstPosition, firstNormal});
    Append(record, body);
    Append(record, Text(surface));
    Bytes out;
    PutU32(out, static_cast<std::uint32_t>(record.size()));
    Append(out, record);
    return out;
}

inline Bytes Portion(const std::u16string& name, std::uint32_t first, std::uint32_t count) {
    Bytes out = SerialString(name);
    Append(out, U32s({first, count}));
    return out;
}

}  // namespace model_test
