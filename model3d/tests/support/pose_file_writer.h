// A writer of pose binary files for tests, built from the file's layout
// alone (container header, chunks, string tables, the joint, target and
// switch records, key chunks) and sharing no code with the engine's writer.
// Tests make fixtures with it, and compare the engine's output with it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace pose_test {

using Bytes = std::vector<std::uint8_t>;

inline void PutU32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void PutU64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void PutF64(Bytes& out, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    PutU64(out, bits);
}

inline void PutF32(Bytes& out, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    PutU32(out, bits);
}

inline void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// The 64-byte container header: "Quarn", 0x1A, 0, 0; u32 type; u32 0; the
// title in 48 bytes, zero-padded.
inline Bytes FileHeader(std::uint32_t type = 0x03001300,
                        const std::string& title = "QuarnVKS4 pose binary file") {
    Bytes out = {'Q', 'u', 'a', 'r', 'n', 0x1A, 0, 0};
    PutU32(out, type);
    PutU32(out, 0);
    for (std::size_t i = 0; i < 48; ++i)
        out.push_back(i < title.size() ? static_cast<std::uint8_t>(title[i]) : 0);
    return out;
}

// A chunk: the identifier blank-padded to 8 characters, u64 length, content.
inline Bytes Chunk(const std::string& id, const Bytes& content) {
    Bytes out;
    for (std::size_t i = 0; i < 8; ++i)
        out.push_back(i < id.size() ? static_cast<std::uint8_t>(id[i]) : ' ');
    PutU64(out, content.size());
    Append(out, content);
    return out;
}

inline Bytes Concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& part : parts)
        Append(out, part);
    return out;
}

// A "strings " chunk: each text in UTF-16LE followed by one 0 unit.
inline Bytes Strings(const std::vector<std::u16string>& texts) {
    Bytes content;
    for (const std::u16string& text : texts) {
        for (char16_t unit : text) {
            content.push_back(static_cast<std::uint8_t>(unit));
            content.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
        content.push_back(0);
        content.push_back(0);
    }
    return Chunk("strings", content);
}

inline Bytes MetaInfo(std::uint32_t reserved, std::uint32_t duration, std::uint32_t frameRatio) {
    Bytes content;
    PutU32(content, reserved);
    PutU32(content, duration);
    PutU32(content, frameRatio);
    return Chunk("metainfo", content);
}

using Vec3 = std::array<double, 3>;
using Quat = std::array<double, 4>;  // w, x, y, z

struct JointFields {
    std::uint32_t nameIndex = 0;
    std::uint32_t flags = 0;
    Quat rotation = {1, 0, 0, 0};
    Vec3 scale = {1, 1, 1};
    Vec3 offset = {0, 0, 0};
    Vec3 boneHandle = {0, 0, 0};
    double zRotation = 0;
    std::vector<Quat> rotationKeys;
    std::vector<Vec3> offsetKeys;
    std::vector<Vec3> scaleKeys;
};

// The matrix the file stores for a quaternion, row by row, not normalised.
inline std::array<double, 9> MatrixOf(const Quat& q) {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    return {w * w + x * x - y * y - z * z, 2 * (x * y - w * z),
            2 * (x * z + w * y),           2 * (x * y + w * z),
            w * w - x * x + y * y - z * z, 2 * (y * z - w * x),
            2 * (x * z - w * y),           2 * (y * z + w * x),
            w * w - x * x - y * y + z * z};
}

// The 192-byte joint record: name index, flags, matrix, quaternion, scale,
// offset, bone handle, z-rotation.
inline Bytes JointRecord(const JointFields& j) {
    Bytes out;
    PutU32(out, j.nameIndex);
    PutU32(out, j.flags);
    for (double m : MatrixOf(j.rotation))
        PutF64(out, m);
    for (double v : j.rotation)
        PutF64(out, v);
    for (const Vec3* v : {&j.scale, &j.offset, &j.boneHandle}) {
        for (double c : *v)
            PutF64(out, c);
    }
    PutF64(out, j.zRotation);
    return out;
}

// A key chunk: {u32 0, u32 count}, then the keys' bytes.
inline Bytes KeyChunk(const std::string& id, std::uint32_t count, const Bytes& keys) {
    Bytes content;
    PutU32(content, 0);
    PutU32(content, count);
    Append(content, keys);
    return Chunk(id, content);
}

template <std::size_t N>
Bytes KeyBytes(const std::vector<std::array<double, N>>& keys) {
    Bytes out;
    for (const auto& key : keys) {
        for (double c : key)
            PutF64(out, c);
    }
    return out;
}

// A "joint   " chunk with its key chunks (only those that have keys).
inline Bytes JointChunk(const JointFields& j) {
    Bytes content = JointRecord(j);
    if (!j.rotationKeys.empty())
        Append(content, KeyChunk("anirotqt", static_cast<std::uint32_t>(j.rotationKeys.size()),
                                 KeyBytes(j.rotationKeys)));
    if (!j.offsetKeys.empty())
        Append(content, KeyChunk("anitvec3", static_cast<std::uint32_t>(j.offsetKeys.size()),
                                 KeyBytes(j.offsetKeys)));
    if (!j.scaleKeys.empty())
        Append(content, KeyChunk("anizoom3", static_cast<std::uint32_t>(j.scaleKeys.size()),
                                 KeyBytes(j.scaleKeys)));
    return Chunk("joint", content);
}

struct TargetFields {
    std::uint32_t nameIndex = 0;
    std::uint32_t targetIndex = 0;
    std::uint32_t flags = 0;
    std::vector<std::pair<std::uint32_t, float>> keys;  // string index, weight
};

// A "target  " chunk: {name, target, flags, 0} and, with keys, "anirotqt"
// holding 8 bytes per key.
inline Bytes TargetChunk(const TargetFields& t) {
    Bytes content;
    PutU32(content, t.nameIndex);
    PutU32(content, t.targetIndex);
    PutU32(content, t.flags);
    PutU32(content, 0);
    if (!t.keys.empty()) {
        Bytes keys;
        for (const auto& [index, weight] : t.keys) {
            PutU32(keys, index);
            PutF32(keys, weight);
        }
        Append(content, KeyChunk("anirotqt", static_cast<std::uint32_t>(t.keys.size()), keys));
    }
    return Chunk("target", content);
}

// A "mesh_swt" chunk: {name, flags, 0, 0}.
inline Bytes MeshSwitchChunk(std::uint32_t nameIndex, std::uint32_t flags) {
    Bytes content;
    PutU32(content, nameIndex);
    PutU32(content, flags);
    PutU32(content, 0);
    PutU32(content, 0);
    return Chunk("mesh_swt", content);
}

// Where a container file may end and still be whole: after its 64-byte
// header and after each of its top-level chunks. A reader given the file
// cut anywhere else holds part of a chunk and must fail.
inline std::vector<std::size_t> TopLevelEnds(const Bytes& file) {
    std::vector<std::size_t> ends = {64};
    std::size_t at = 64;
    while (file.size() - at >= 16) {
        std::uint64_t length = 0;
        for (int i = 7; i >= 0; --i)
            length = (length << 8) | file[at + 8 + static_cast<std::size_t>(i)];
        if (length > file.size() - at - 16)
            break;
        at += 16 + static_cast<std::size_t>(length);
        ends.push_back(at);
    }
    return ends;
}

inline Bytes PoseFile(const std::vector<Bytes>& chunks) {
    Bytes out = FileHeader();
    for (const Bytes& chunk : chunks)
        Append(out, chunk);
    return out;
}

}  // namespace pose_test
