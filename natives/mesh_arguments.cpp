/*
 * Turns the raw argument slots of the mesh natives into host pointers and values, then makes one
 * call on the render buffer passed in as target. A submission resolves its material first, then
 * its arrays or its source buffer, so the engine sees nothing of a refused call. Two kinds of
 * refusal stay apart: a bad object or matrix pointer returns a message and leaves the return
 * register alone, while arrays that do not fit their blocks put 1 in the register and return null.
 * Array pointers belong to local ArrayArgument objects and serve for that one call.
 */
#include "natives/mesh_arguments.h"

#include <cstring>

#include "render3d/material.h"

namespace ULCZerova2 {

using ZerovaGL::S3DColor;
using ZerovaGL::S3DMaterial;
using ZerovaGL::S3DMatrix;
using ZerovaGL::S3DVector;
using ZerovaGL::S3DVertexBufferInterface;

// A zero address keeps the member defaults, null data and good, so an omitted array reaches the
// engine as null instead of being refused.
ArrayArgument::ArrayArgument(Context* context, u64 address, u64 count, u32 elementSize) {
    if (address == 0)
        return;
    // Counts past 32 bits are cut off before the multiplication. 0x10000000 positions of 16 bytes
    // would take 2^32 bytes; ArrayBytes answers kUnmappableSize, and the translation then fails.
    const u64 bytes = count > kUnmappableSize ? kUnmappableSize : ArrayBytes(count, elementSize);
    const ScriptPointer pointer = TranslatePointer(context, address, bytes);
    good_ = pointer.good;
    if (!good_ || !pointer.host)
        return;
    // Aligned data is read in place, so this pointer follows the script block and is not to be
    // kept after the call.
    if (reinterpret_cast<std::uintptr_t>(pointer.host) % alignof(u32) == 0) {
        data_ = pointer.host;
        return;
    }
    // A vector of u32 gives the 4-byte alignment the source lacks; the size rounds up to whole
    // words, so 24 bytes take (24 + 3) / 4 = 6. The object owns the copy and data_ points into it,
    // which is why the class cannot be copied.
    copy_.resize(static_cast<std::size_t>((bytes + 3) / 4));
    std::memcpy(copy_.data(), pointer.host, static_cast<std::size_t>(bytes));
    data_ = copy_.data();
}

// One count governs the four arrays: for 3 vertices the blocks must hold 48, 48, 24 and 24 bytes.
VertexArrays::VertexArrays(Context* context, const u64* slots, u64 vertexCount)
    : positions(context, slots[0], vertexCount, kPositionBytes),
      normals(context, slots[1], vertexCount, kPositionBytes),
      uvs(context, slots[2], vertexCount, kUVBytes),
      colours(context, slots[3], vertexCount, kColourBytes) {}

namespace {

// A material argument: none for 0; false for a reference that is not one.
bool MaterialArgument(Context* context, u64 slot, S3DMaterial** out) {
    *out = ObjectArgument<S3DMaterial>(context, slot);
    // The lookup yields null both for an omitted material and for a wrong reference, so the slot
    // itself has to tell them apart.
    return slot == 0 || *out;
}

}  // namespace

const char16_t* AddIndexedTriangleList(Context* context, const u64* args,
                                       ZerovaGL::S3DRenderBufferInterface* target,
                                       const MeshTexts& texts) {
    S3DMaterial* material = nullptr;
    if (!MaterialArgument(context, args[1], &material))
        return texts.addIndexedObject;
    const u32 triangles = SlotUInt32(args[3]);
    const u32 vertices = SlotUInt32(args[4]);
    const VertexArrays arrays(context, args + 5, vertices);
    // The index array is measured by triangles, not vertices: 10 triangles need 120 bytes.
    const ArrayArgument indices(context, args[9], triangles, kTriangleBytes);
    if (!arrays.good() || !indices.good()) {
        ReturnResult(context, 1);
        return nullptr;
    }
    ReturnResult(context,
                 static_cast<i32>(target->AddIndexedTriangleList(
                     material, SlotUInt32(args[2]), triangles, vertices,
                     arrays.positions.As<float>(), arrays.normals.As<float>(),
                     arrays.uvs.As<float>(), arrays.colours.As<S3DColor>(), indices.As<u32>())));
    return nullptr;
}

const char16_t* AddTriangleStrip(Context* context, const u64* args,
                                 ZerovaGL::S3DRenderBufferInterface* target,
                                 const MeshTexts& texts) {
    S3DMaterial* material = nullptr;
    if (!MaterialArgument(context, args[1], &material))
        return texts.addStripObject;
    // The buffer reads the count and two more vertices.
    const u32 count = SlotUInt32(args[3]);
    // Widening before the addition matters: a count of 0xFFFFFFFF plus 2 would wrap to 1 in 32
    // bits and pass the check with a tiny array. The target still gets the plain count.
    const VertexArrays arrays(context, args + 4, u64{count} + 2);
    if (!arrays.good()) {
        ReturnResult(context, 1);
        return nullptr;
    }
    ReturnResult(context, static_cast<i32>(target->AddTriangleStrip(
                              material, SlotUInt32(args[2]), count, arrays.positions.As<float>(),
                              arrays.normals.As<float>(), arrays.uvs.As<float>(),
                              arrays.colours.As<S3DColor>())));
    return nullptr;
}

const char16_t* AddVertexBuffer(Context* context, const u64* args,
                                ZerovaGL::S3DRenderBufferInterface* target,
                                const MeshTexts& texts) {
    S3DMaterial* material = nullptr;
    if (!MaterialArgument(context, args[1], &material))
        return texts.addBufferObject;
    // Unlike the material, the source buffer is required: a zero slot is refused with the same
    // text as a wrong reference.
    auto* source = ObjectArgument<S3DVertexBufferInterface>(context, args[3]);
    if (!source)
        return texts.addBufferObject;
    ReturnResult(context, static_cast<i32>(target->AddVertexBuffer(material, SlotUInt32(args[2]),
                                                                   source, SlotUInt32(args[4]),
                                                                   SlotInt32(args[5]))));
    return nullptr;
}

const char16_t* MatrixTransformation(Context* context, const u64* args,
                                     ZerovaGL::S3DRenderBufferInterface* target,
                                     TransformationCall call, const char16_t* pointerText) {
    const ScriptPointer matrix = TranslatePointer(context, args[1], sizeof(S3DMatrix));
    const ScriptPointer vector = TranslatePointer(context, args[2], sizeof(S3DVector));
    // Zero addresses count as good and pass here; what they mean depends on the call, decided
    // below.
    if (!matrix.good || !vector.good)
        return pointerText;
    // An unmappable colour address is treated like an omitted one and raises nothing.
    void* colourHost = OptionalPointer(context, args[3], sizeof(S3DColor));
    S3DMatrix m = S3DMatrix::Identity();
    S3DVector t = {0, 0, 0};
    S3DColor colour = {};
    if (call == TransformationCall::kGet) {
        void* transparencyHost = OptionalPointer(context, args[4], 4);
        u32 transparency = 0;
        // The target fills locals, which are copied out bytewise whatever the result, so script
        // addresses need no alignment. Whatever the target leaves unwritten comes back as the
        // identity, zero vector or zero colour set above.
        const NBXError result = target->GetMatrixTransformation(&m, &t, &colour, &transparency);
        if (!matrix.IsNull())
            std::memcpy(matrix.host, &m, sizeof m);
        if (!vector.IsNull())
            std::memcpy(vector.host, &t, sizeof t);
        if (colourHost)
            std::memcpy(colourHost, &colour, sizeof colour);
        if (transparencyHost)
            std::memcpy(transparencyHost, &transparency, sizeof transparency);
        ReturnResult(context, static_cast<i32>(result));
        return nullptr;
    }
    // Nothing to compose without a matrix and a translation.
    if (matrix.IsNull() || vector.IsNull()) {
        ReturnResult(context, 1);
        return nullptr;
    }
    std::memcpy(&m, matrix.host, sizeof m);
    std::memcpy(&t, vector.host, sizeof t);
    if (colourHost)
        std::memcpy(&colour, colourHost, sizeof colour);
    // Slot 4 is a plain value here, whereas kGet reads it as an address.
    const u32 transparency = SlotUInt32(args[4]);
    // Null tells the target that no colour was given, which a zeroed colour could not express.
    const S3DColor* givenColour = colourHost ? &colour : nullptr;
    const NBXError result =
        call == TransformationCall::kAdd
            ? target->AddMatrixTransformation(&m, &t, givenColour, transparency)
            : target->SetMatrixTransformation(&m, &t, givenColour, transparency);
    ReturnResult(context, static_cast<i32>(result));
    return nullptr;
}

}  // namespace ULCZerova2
