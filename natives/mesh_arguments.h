// The mesh arguments that vertex buffers and render contexts share: the
// transformation records and the vertex, colour and index arrays of the
// submission natives. Every array must hold the elements its count asks
// for inside its block; arrays at addresses that are not 4-aligned are
// copied before the engine reads them.
#pragma once

#include <vector>

#include "natives/native_binding.h"
#include "render3d/render_buffer_interface.h"

namespace ULCZerova2 {

// Element sizes of the arrays: positions and normals four floats, texture
// coordinates two floats, colours a colour pair, triangles three indices.
inline constexpr u32 kPositionBytes = 16;
inline constexpr u32 kUVBytes = 8;
inline constexpr u32 kColourBytes = 8;
inline constexpr u32 kTriangleBytes = 12;

// One array argument the engine reads: null for a zero address; `good`
// false when count elements do not lie inside the block.
class ArrayArgument {
public:
    ArrayArgument(Context* context, u64 address, u64 count, u32 elementSize);
    ArrayArgument(const ArrayArgument&) = delete;
    ArrayArgument& operator=(const ArrayArgument&) = delete;
    bool good() const { return good_; }
    template <class T>
    const T* As() const {
        return static_cast<const T*>(data_);
    }

private:
    const void* data_ = nullptr;
    bool good_ = true;
    std::vector<u32> copy_;
};

// The four vertex arrays of a submission (positions, normals, texture
// coordinates, colours) at consecutive slots.
struct VertexArrays {
    VertexArrays(Context* context, const u64* slots, u64 vertexCount);
    bool good() const { return positions.good() && normals.good() && uvs.good() && colours.good(); }
    ArrayArgument positions, normals, uvs, colours;
};

// The texts the natives of one class answer with.
struct MeshTexts {
    const char16_t* addIndexedObject;  // unresolvable material of AddIndexedTriangleList
    const char16_t* addStripObject;
    const char16_t* addBufferObject;  // unresolvable material or vertex buffer
};

// The submission natives of both classes, after `this` was resolved to
// the receiving buffer (slots as the natives take them). Arrays that do
// not hold their counts answer 1 without a call.
const char16_t* AddIndexedTriangleList(Context* context, const u64* args,
                                       ZerovaGL::S3DRenderBufferInterface* target,
                                       const MeshTexts& texts);
const char16_t* AddTriangleStrip(Context* context, const u64* args,
                                 ZerovaGL::S3DRenderBufferInterface* target,
                                 const MeshTexts& texts);
const char16_t* AddVertexBuffer(Context* context, const u64* args,
                                ZerovaGL::S3DRenderBufferInterface* target, const MeshTexts& texts);

// The transformation natives: slot 1 the 72-byte matrix, slot 2 the
// 24-byte translation, slot 3 the optional colour pair, slot 4 the
// transparency (Add and Set) or the optional transparency out (Get).
enum class TransformationCall { kAdd, kSet, kGet };
const char16_t* MatrixTransformation(Context* context, const u64* args,
                                     ZerovaGL::S3DRenderBufferInterface* target,
                                     TransformationCall call, const char16_t* pointerText);

}  // namespace ULCZerova2
