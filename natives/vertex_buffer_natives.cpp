// The factory and natives of "ZerovaGL::VertexBuffer". `this` is anything
// that answers the vertex-buffer interface. Every array the buffer reads or
// writes must hold its count of elements inside its block.
#include <cstring>
#include <vector>

#include "natives/mesh_arguments.h"
#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "natives/render3d_objects.h"

namespace ULCZerova2 {

// Turns script calls on a vertex buffer into calls on S3DVertexBufferInterface. Arguments arrive
// as 64-bit slots; apart from the factory and NewBuffer, a native first resolves slot 0 to the
// buffer, then converts the other slots and checks script memory before the buffer sees a pointer.
// Outcomes travel two ways: the returned text is null when the call was carried out and a message
// when an object or pointer is invalid, while the script's own result goes through the Return
// helpers on the context. Arrays that fail their check in the natives below mostly give result 1
// instead of a message. MeshCounts supplies the mesh sizes that GetMeshInfoAt and SetBoneWeightMap
// need before they can check script arrays.
ULC_IMPLEMENT_WRAPPER_CLASS(VertexBufferObject, Object, S3DVertexBuffer)

}  // namespace ULCZerova2

using ULCZerova2::ArrayArgument;
using ULCZerova2::ScriptPointer;
using ULCZerova2::SlotInt32;
using ULCZerova2::SlotUInt32;
using ULCZerova2::ThisObject;
using ULCZerova2::TranslatePointer;
using ULCZerova2Processor::Context;
using ZerovaGL::S3DColor;
using ZerovaGL::S3DMeshInfo;
using ZerovaGL::S3DVertexBufferInterface;

namespace {

// The prefix and the name join as adjacent literals at compile time, so `method` must itself be a
// u"" literal. The text has static storage, so a native can return it and nobody has to free it.
#define VB_THIS(method) u"invalid this pointer at VertexBuffer::" method
#define VB_POINTER(method) u"invalid pointer for VertexBuffer::" method

// Filled by position, so the order must follow the members of MeshTexts. The shared helpers behind
// the three Add natives receive this table.
const ULCZerova2::MeshTexts kVertexBufferTexts = {
    u"invalid object pointer at VertexBuffer::AddIndexedTriangleList",
    u"invalid object pointer at VertexBuffer::AddTriangleStrip",
    u"invalid object pointer at VertexBuffer::AddVertexBuffer",
};

// Gives null when the slot yields no object with this interface, and each caller tests for that
// before it touches the buffer.
S3DVertexBufferInterface* Buffer(Context* context, u64 slot) {
    return ThisObject<S3DVertexBufferInterface>(context, slot);
}

// The counts of a mesh (its arrays not copied); false for a bad index.
bool MeshCounts(S3DVertexBufferInterface* buffer, u32 index, S3DMeshInfo* out) {
    *out = S3DMeshInfo();
    // The limit of 0 asks for no vertices. Callers treat vertexCount as the mesh's full count, so
    // they rely on the limit not lowering that field.
    return buffer->GetMeshInfoAt(out, index, 0) == 0;
}

// The 128-byte mesh record of scripts.
struct ScriptMeshInfo {
    // The field order is a fixed layout: the four words fill bytes 0 to 15, centre and radius 16
    // to 31, arrays start at 32, subIndices at 72, subIndexCounts at 104 and density at 120.
    // Moving a field would make GetMeshInfoAt read addresses from the wrong place.
    u32 kind;
    u32 triangleCount;
    u32 vertexCount;
    // This word and untouched1 go back to the script as they came, because GetMeshInfoAt copies
    // the whole record in, changes the other fields and copies it all out.
    u32 untouched0;
    float centre[3];
    float radius;
    u64 arrays[5];  // positions, normals, texture coordinates, colours, indices
    u64 subIndices[4];
    u32 subIndexCounts[4];
    float density;
    u32 untouched1;
};
// The size is also what GetMeshInfoAt demands of the script's pointer, so a grown struct would
// refuse or overrun records of 128 bytes.
static_assert(sizeof(ScriptMeshInfo) == 128);

}  // namespace

extern "C" {

// Makes the wrapper without an inner buffer, whereas NewBuffer hands one to the constructor.
ULCZerova2::Object* ulc_new_object_ZerovaGL_VertexBuffer(Context*, u32) {
    return new ULCZerova2::VertexBufferObject;
}

// There is no `this` here: slot 0 already holds the buffer type.
const char16_t* ulc_nakedcall_ZerovaGL_VertexBuffer_NewBuffer(Context* context, const u64* args) {
    // A type whose buffer cannot be made (no OpenGL in this program) gives
    // no object rather than one that fails every call.
    S3DVertexBufferInterface* inner =
        ZerovaGL::S3DVertexBuffer::CreateRenderBuffer(SlotUInt32(args[0]));
    auto* wrapper = inner ? new ULCZerova2::VertexBufferObject(inner) : nullptr;
    if (inner && !wrapper)
        delete inner;
    // Also reached with a null wrapper, so a type that cannot be made ends as a completed call
    // without an object, not as an error message.
    ULCZerova2::ReturnNewObject(context, wrapper);
    return nullptr;
}

// Name is used for both the exported symbol and the message texts, so the two cannot drift apart.
// `u## #Name` makes the name a u"" literal, which VB_THIS and VB_POINTER need for joining. In
// VB_RESULT further down, `expression` is expanded after the null test and inside the function,
// which is why its uses can name `buffer` and `args` directly.
#define VB_TRANSFORMATION(Name, call)                                             \
    const char16_t* ulc_nakedcall_ZerovaGL_VertexBuffer_##Name(Context* context,  \
                                                               const u64* args) { \
        S3DVertexBufferInterface* buffer = Buffer(context, args[0]);              \
        if (!buffer)                                                              \
            return VB_THIS(u## #Name);                                            \
        return ULCZerova2::MatrixTransformation(context, args, buffer, call,      \
                                                VB_POINTER(u## #Name));           \
    }
// The three natives differ just in the call kind; the shared helper reads the matrix slots from
// the full `args`.
VB_TRANSFORMATION(AddMatrixTransformation, ULCZerova2::TransformationCall::kAdd)
VB_TRANSFORMATION(SetMatrixTransformation, ULCZerova2::TransformationCall::kSet)
VB_TRANSFORMATION(GetMatrixTransformation, ULCZerova2::TransformationCall::kGet)
#undef VB_TRANSFORMATION

#define VB_RESULT(Name, expression)                                               \
    const char16_t* ulc_nakedcall_ZerovaGL_VertexBuffer_##Name(Context* context,  \
                                                               const u64* args) { \
        S3DVertexBufferInterface* buffer = Buffer(context, args[0]);              \
        if (!buffer)                                                              \
            return VB_THIS(u## #Name);                                            \
        ULCZerova2::ReturnResult(context, static_cast<i32>(expression));          \
        return nullptr;                                                           \
    }
VB_RESULT(PushTransformation, buffer->PushTransformation())
VB_RESULT(PopTransformation, buffer->PopTransformation())
VB_RESULT(ResetTransformation, buffer->ResetTransformation())
VB_RESULT(Flush, buffer->Flush())
VB_RESULT(SetSubMeshDensity,
          buffer->SetSubMeshDensity(SlotUInt32(args[1]),
                                    static_cast<float>(ULCZerova2::SlotReal(args[2]))))
VB_RESULT(AllocateMorphing, buffer->AllocateMorphing(SlotUInt32(args[1]), SlotUInt32(args[2])))
VB_RESULT(SetMorphingApplication,
          buffer->SetMorphingApplication(SlotUInt32(args[1]), SlotInt32(args[2]),
                                         SlotInt32(args[3]),
                                         static_cast<float>(ULCZerova2::SlotReal(args[4]))))
VB_RESULT(EnableToRenderMesh, buffer->EnableToRenderMesh(SlotUInt32(args[1]), SlotInt32(args[2]),
                                                         ULCZerova2::SlotBoolean(args[3])))
#undef VB_RESULT

const char16_t* ulc_nakedcall_ZerovaGL_VertexBuffer_AddIndexedTriangleList(Context* context,
                                                                           const u64* args) {
    S3DVertexBufferInterface* buffer = Buffer(context, args[0]);
    if (!buffer)
        return VB_THIS(u"AddIndexedTriangleList");
    // The helper gets the slots unshifted, with `this` still in slot 0, and whatever text it
    // returns becomes the outcome of this native.
    return ULCZerova2::AddIndexedTriangleList(context, args, buffer, kVertexBufferTexts);
}

const char16_t* ulc_nakedcall_ZerovaGL_VertexBuffer_AddTriangleStrip(Context* context,
                                                                     const u64* args) {
    S3DVertexBufferInterface* buffer = Buffer(context, args[0]);
    if (!buffer)
        return VB_THIS(u"AddTriangleStrip");
    return ULCZerova2::AddTriangleStrip(context, args, buffer, kVertexBufferTexts);
}

const char16_t* ulc_nakedcall_ZerovaGL_VertexBuffer_AddVertexBuffer(Context* context,
                                                                    const u64* args) {
    S3DVertexBufferInterface* buffer = Buffer(context, args[0]);
    if (!buffer)
        return VB_THIS(u"AddVertexBuffer");
    return ULCZerova2::AddVertexBuffer(context, args, buffer, kVertexBufferTexts);
}

const char16_t* ulc_nakedcall_ZerovaGL_VertexBuffer_GetMeshCount(Context* context,
                                                                 const u64* args) {
    S3DVertexBufferInterface* buffer = Buffer(context, args[0]);
    if (!buffer)
        return VB_THIS(u"GetMeshCount");
    // This is a count and not an error code, so it goes through ReturnValue and not ReturnResult.
    ULCZerova2::ReturnValue(context, buffer->GetMeshCount());
    return nullptr;
}

// Works in three stages: learn the mesh's counts, let the buffer fill local copies, then move
// these to the script's memory if the call succeeded. On a failure neither the record nor a
// destination array has been changed.
const char16_t* ulc_nakedcall_ZerovaGL_VertexBuffer_GetMeshInfoAt(Context* context,
                                                                  const u64* args) {
    S3DVertexBufferInterface* buffer = Buffer(context, args[0]);
    if (!buffer)
        return VB_THIS(u"GetMeshInfoAt");
    // An address that cannot hold the 128 bytes ends the call with a message, while a null record
    // is an ordinary failure with result 1.
    const ScriptPointer record = TranslatePointer(context, args[1], sizeof(ScriptMeshInfo));
    if (!record.good)
        return VB_POINTER(u"GetMeshInfoAt");
    if (record.IsNull()) {
        ULCZerova2::ReturnResult(context, 1);
        return nullptr;
    }
    const u32 index = SlotUInt32(args[2]);
    const u32 maxVertices = SlotUInt32(args[3]);
    // The counts must come first, since the size each destination has to hold depends on them.
    S3DMeshInfo counts;
    if (!MeshCounts(buffer, index, &counts)) {
        ULCZerova2::ReturnResult(context, 1);
        return nullptr;
    }
    // Work is done on a copy, so the script's record stays as it was until the final copy back.
    ScriptMeshInfo script;
    std::memcpy(&script, record.host, sizeof script);
    // What the buffer copies into each destination: at most maxVertices
    // vertices, all triangles. A destination that does not hold that is
    // none (its word cleared), as one that does not translate.
    const u64 vertices = std::min(counts.vertexCount, maxVertices);
    // In bytes, in the order of ScriptMeshInfo::arrays. With 100 vertices in the mesh and
    // maxVertices 60, the first four are sized for 60 vertices, but the indices still for every
    // triangle. The products are taken in 64 bits so that a large count does not wrap and pass a
    // destination that is too small.
    const u64 arrayBytes[5] = {vertices * ULCZerova2::kPositionBytes,
                               vertices * ULCZerova2::kPositionBytes,
                               vertices * ULCZerova2::kUVBytes, vertices * ULCZerova2::kColourBytes,
                               u64{counts.triangleCount} * ULCZerova2::kTriangleBytes};
    // The nine destinations share one numbering in all the loops: 0 to 4 are `arrays`, 5 to 8 are
    // `subIndices`, so number 6 is subIndices[1]. `hosts` is the script's memory and `local` the
    // copy the buffer writes to.
    std::vector<u8> local[9];
    void* hosts[9] = {};
    for (int i = 0; i < 9; ++i) {
        const u64 address = i < 5 ? script.arrays[i] : script.subIndices[i - 5];
        const u64 bytes =
            i < 5 ? arrayBytes[i] : u64{counts.subIndexCounts[i - 5]} * ULCZerova2::kTriangleBytes;
        if (address == 0)
            continue;
        // Null means the destination is unusable; the call goes on without it, and its word is
        // cleared later if the call succeeds.
        hosts[i] = ULCZerova2::OptionalPointer(context, address, bytes);
        // The 16 extra bytes keep the vector non-empty when `bytes` is 0. The data() of an empty
        // vector may be null, which the buffer would receive as no destination at all. They are
        // never copied to the script.
        if (hosts[i])
            local[i].resize(static_cast<std::size_t>(bytes) + 16);
    }
    S3DMeshInfo info;
    // The test is on the script's pointer, so the buffer is given null wherever the script has no
    // usable destination.
    auto pointer = [&](int i) -> u8* { return hosts[i] ? local[i].data() : nullptr; };
    info.positions = reinterpret_cast<float*>(pointer(0));
    info.normals = reinterpret_cast<float*>(pointer(1));
    info.uvs = reinterpret_cast<float*>(pointer(2));
    info.colours = reinterpret_cast<S3DColor*>(pointer(3));
    info.indices = reinterpret_cast<u32*>(pointer(4));
    for (int k = 0; k < 4; ++k)
        info.subIndices[k] = reinterpret_cast<u32*>(pointer(5 + k));
    const NBXError result = buffer->GetMeshInfoAt(&info, index, maxVertices);
    if (result == 0) {
        // Taken after the call because the buffer may have set a pointer to null. These are tested
        // for null only; the bytes come from `local`.
        const void* filled[9] = {info.positions,     info.normals,       info.uvs,
                                 info.colours,       info.indices,       info.subIndices[0],
                                 info.subIndices[1], info.subIndices[2], info.subIndices[3]};
        for (int i = 0; i < 9; ++i) {
            u64& word = i < 5 ? script.arrays[i] : script.subIndices[i - 5];
            // A cleared word tells the script that nothing was written there, whether its
            // destination was refused or the buffer left the pointer null.
            if (!filled[i] || !hosts[i]) {
                word = 0;
                continue;
            }
            const u64 bytes = i < 5
                                  ? arrayBytes[i]
                                  : u64{counts.subIndexCounts[i - 5]} * ULCZerova2::kTriangleBytes;
            // Copies exactly the size that was checked against the script's block, without the 16
            // spare bytes.
            std::memcpy(hosts[i], local[i].data(), static_cast<std::size_t>(bytes));
        }
        script.kind = info.kind;
        script.triangleCount = info.triangleCount;
        script.vertexCount = info.vertexCount;
        std::memcpy(script.centre, info.centre, sizeof script.centre);
        script.radius = info.radius;
        std::memcpy(script.subIndexCounts, info.subIndexCounts, sizeof script.subIndexCounts);
        script.density = info.density;
        // The record goes out last, after its words have been cleared where needed and its counts
        // filled in.
        std::memcpy(record.host, &script, sizeof script);
    }
    ULCZerova2::ReturnResult(context, static_cast<i32>(result));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_VertexBuffer_UpdateIndexedTriangleList(Context* context,
                                                                              const u64* args) {
    S3DVertexBufferInterface* buffer = Buffer(context, args[0]);
    if (!buffer)
        return VB_THIS(u"UpdateIndexedTriangleList");
    const u32 triangles = SlotUInt32(args[3]);
    const u32 vertices = SlotUInt32(args[4]);
    // Slots 5 to 8 hold the positions, normals, texture coordinates and colours, which puts the
    // indices in slot 9.
    const ULCZerova2::VertexArrays arrays(context, args + 5, vertices);
    // The size is counted in triangles, not single indices: kTriangleBytes covers all the indices
    // of one triangle.
    const ArrayArgument indices(context, args[9], triangles, ULCZerova2::kTriangleBytes);
    // One bad array refuses the whole update with result 1 before the buffer is called, so no part
    // of the mesh is changed.
    if (!arrays.good() || !indices.good()) {
        ULCZerova2::ReturnResult(context, 1);
        return nullptr;
    }
    ULCZerova2::ReturnResult(
        context, static_cast<i32>(buffer->UpdateIndexedTriangleList(
                     SlotUInt32(args[1]), SlotUInt32(args[2]), triangles, vertices,
                     arrays.positions.As<float>(), arrays.normals.As<float>(),
                     arrays.uvs.As<float>(), arrays.colours.As<S3DColor>(), indices.As<u32>())));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_VertexBuffer_UpdateTriangleStrip(Context* context,
                                                                        const u64* args) {
    S3DVertexBufferInterface* buffer = Buffer(context, args[0]);
    if (!buffer)
        return VB_THIS(u"UpdateTriangleStrip");
    const u32 count = SlotUInt32(args[3]);
    // A strip of n triangles has n + 2 vertices, so a count of 4 needs arrays of 6. The sum is
    // made in 64 bits: in 32 bits a count of 0xFFFFFFFF would wrap to 1 vertex and let tiny arrays
    // pass. The buffer itself is given the triangle count.
    const ULCZerova2::VertexArrays arrays(context, args + 4, u64{count} + 2);
    if (!arrays.good()) {
        ULCZerova2::ReturnResult(context, 1);
        return nullptr;
    }
    ULCZerova2::ReturnResult(context, static_cast<i32>(buffer->UpdateTriangleStrip(
                                          SlotUInt32(args[1]), SlotUInt32(args[2]), count,
                                          arrays.positions.As<float>(), arrays.normals.As<float>(),
                                          arrays.uvs.As<float>(), arrays.colours.As<S3DColor>())));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_VertexBuffer_UpdateSubIndexedTriangleList(Context* context,
                                                                                 const u64* args) {
    S3DVertexBufferInterface* buffer = Buffer(context, args[0]);
    if (!buffer)
        return VB_THIS(u"UpdateSubIndexedTriangleList");
    const u32 triangles = SlotUInt32(args[3]);
    // The address is in slot 5; slot 4 is not read here.
    const ArrayArgument indices(context, args[5], triangles, ULCZerova2::kTriangleBytes);
    if (!indices.good()) {
        ULCZerova2::ReturnResult(context, 1);
        return nullptr;
    }
    ULCZerova2::ReturnResult(
        context, static_cast<i32>(buffer->UpdateSubIndexedTriangleList(
                     SlotUInt32(args[1]), SlotUInt32(args[2]), triangles, indices.As<u32>())));
    return nullptr;
}

// Slot 3 points to a table of script addresses, one for each bone, and each address leads to that
// bone's weights. Both levels are translated here, and the buffer gets a table of host pointers
// with null for a bone without usable weights.
const char16_t* ulc_nakedcall_ZerovaGL_VertexBuffer_SetBoneWeightMap(Context* context,
                                                                     const u64* args) {
    S3DVertexBufferInterface* buffer = Buffer(context, args[0]);
    if (!buffer)
        return VB_THIS(u"SetBoneWeightMap");
    const u32 index = SlotUInt32(args[1]);
    const u32 bones = SlotUInt32(args[2]);
    // Eight bytes for each bone, as every entry is a 64-bit script address.
    const ScriptPointer table =
        TranslatePointer(context, args[3], ULCZerova2::ArrayBytes(bones, 8));
    S3DMeshInfo counts;
    // The order matters: the mesh is asked for its counts only once the table is usable. All three
    // failures give result 1.
    if (!table.good || table.IsNull() || !MeshCounts(buffer, index, &counts)) {
        ULCZerova2::ReturnResult(context, 1);
        return nullptr;
    }
    // One weight a vertex for every bone: a weight array that does not
    // hold the mesh's vertices is none.
    std::vector<std::vector<float>> weights(bones);
    // Sized only after the table is known to hold `bones` entries, so a count beyond the script's
    // block is refused before these allocations.
    std::vector<const float*> hosts(bones, nullptr);
    for (u32 i = 0; i < bones; ++i) {
        u64 address = 0;
        // Copied bytewise because the table's host address need not be aligned for a u64.
        std::memcpy(&address, static_cast<const u8*>(table.host) + u64{i} * 8, 8);
        const void* host =
            address ? ULCZerova2::OptionalPointer(context, address, u64{counts.vertexCount} * 4)
                    : nullptr;
        if (!host)
            continue;
        // The outer vector got its full size at the start and each inner one is sized once, so the
        // pointers kept in `hosts` stay valid through the loop. They last until this native
        // returns and no longer.
        weights[i].resize(counts.vertexCount);
        std::memcpy(weights[i].data(), host, u64{counts.vertexCount} * 4);
        hosts[i] = weights[i].data();
    }
    ULCZerova2::ReturnResult(
        context, static_cast<i32>(buffer->SetBoneWeightMap(index, bones, hosts.data())));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_VertexBuffer_SetBoneMatrix(Context* context,
                                                                  const u64* args) {
    S3DVertexBufferInterface* buffer = Buffer(context, args[0]);
    if (!buffer)
        return VB_THIS(u"SetBoneMatrix");
    const u32 bones = SlotUInt32(args[2]);
    // Twelve floats of matrix and three of translation a bone.
    const ArrayArgument matrices(context, args[3], bones, 48);
    // Both sizes are in bytes for one bone: 12 floats make 48 and 3 floats make 12. Five bones
    // therefore need 240 bytes of matrices and 60 of translations.
    const ArrayArgument translations(context, args[4], bones, 12);
    if (!matrices.good() || !translations.good()) {
        ULCZerova2::ReturnResult(context, 1);
        return nullptr;
    }
    ULCZerova2::ReturnResult(
        context, static_cast<i32>(buffer->SetBoneMatrix(
                     SlotUInt32(args[1]), bones, matrices.As<float>(), translations.As<float>())));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_VertexBuffer_SetMorphingTargetMesh(Context* context,
                                                                          const u64* args) {
    S3DVertexBufferInterface* buffer = Buffer(context, args[0]);
    if (!buffer)
        return VB_THIS(u"SetMorphingTargetMesh");
    const u32 vertices = SlotUInt32(args[3]);
    // The arrays are checked against the count the script passes, not the mesh's own, and the
    // buffer receives that same count.
    const ULCZerova2::VertexArrays arrays(context, args + 4, vertices);
    if (!arrays.good()) {
        ULCZerova2::ReturnResult(context, 1);
        return nullptr;
    }
    ULCZerova2::ReturnResult(context, static_cast<i32>(buffer->SetMorphingTargetMesh(
                                          SlotUInt32(args[1]), SlotUInt32(args[2]), vertices,
                                          arrays.positions.As<float>(), arrays.normals.As<float>(),
                                          arrays.uvs.As<float>(), arrays.colours.As<S3DColor>())));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_VertexBuffer_GetMorphingApplication(Context* context,
                                                                           const u64* args) {
    S3DVertexBufferInterface* buffer = Buffer(context, args[0]);
    if (!buffer)
        return VB_THIS(u"GetMorphingApplication");
    // Zeroed first, because the values are copied to the script whatever the result is; if the
    // buffer sets nothing, the script reads zeros.
    i32 first = 0, second = 0;
    float weight = 0;
    const NBXError result =
        buffer->GetMorphingApplication(SlotUInt32(args[1]), &first, &second, &weight);
    // Two integers and a float can share one loop because each is four bytes wide. They go to
    // slots 2, 3 and 4 in this order, and a slot without a usable pointer is skipped while the
    // others are still written.
    const void* values[3] = {&first, &second, &weight};
    for (int i = 0; i < 3; ++i)
        if (void* out = ULCZerova2::OptionalPointer(context, args[2 + i], 4))
            std::memcpy(out, values[i], 4);
    ULCZerova2::ReturnResult(context, static_cast<i32>(result));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_VertexBuffer_IsEnabledToRenderMesh(Context* context,
                                                                          const u64* args) {
    S3DVertexBufferInterface* buffer = Buffer(context, args[0]);
    if (!buffer)
        return VB_THIS(u"IsEnabledToRenderMesh");
    ULCZerova2::ReturnBoolean(context, buffer->IsEnabledToRenderMesh(SlotUInt32(args[1])));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_VertexBuffer_RenderBufferTo(Context* context,
                                                                   const u64* args) {
    S3DVertexBufferInterface* buffer = Buffer(context, args[0]);
    if (!buffer)
        return VB_THIS(u"RenderBufferTo");
    // The target is any object that answers the render-context interface; the buffer it draws to
    // is then taken from that context.
    auto* target =
        ULCZerova2::ObjectArgument<ZerovaGL::S3DRenderContextInterface>(context, args[1]);
    if (!target)
        return u"invalid object pointer at VertexBuffer::RenderBufferTo";
    // Slot 2 carries two 32-bit values, low half first: 0x0000000500000003 passes 3 and then 5.
    ULCZerova2::ReturnResult(
        context, static_cast<i32>(buffer->RenderBufferTo(
                     target->GetRenderBufferInterface(), static_cast<u32>(args[2]),
                     static_cast<u32>(args[2] >> 32), SlotUInt32(args[3]), SlotInt32(args[4]))));
    return nullptr;
}

// Sets no result on the context, so the script is not told what the buffer answered.
const char16_t* ulc_nakedcall_ZerovaGL_VertexBuffer_ClearBuffer(Context* context, const u64* args) {
    S3DVertexBufferInterface* buffer = Buffer(context, args[0]);
    if (!buffer)
        return VB_THIS(u"ClearBuffer");
    (void)buffer->ClearBuffer();
    return nullptr;
}

// As in ClearBuffer, the buffer's answer is not passed on to the script.
const char16_t* ulc_nakedcall_ZerovaGL_VertexBuffer_SetBufferUnitSize(Context* context,
                                                                      const u64* args) {
    S3DVertexBufferInterface* buffer = Buffer(context, args[0]);
    if (!buffer)
        return VB_THIS(u"SetBufferUnitSize");
    (void)buffer->SetBufferUnitSize(SlotUInt32(args[1]));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_VertexBuffer_GetCircumscribedSphere(Context* context,
                                                                           const u64* args) {
    S3DVertexBufferInterface* buffer = Buffer(context, args[0]);
    if (!buffer)
        return VB_THIS(u"GetCircumscribedSphere");
    // Twelve bytes hold the three floats of the centre. A null address is accepted and merely
    // leaves the centre out; any other address that does not translate ends the call with a
    // message before the buffer is asked.
    const ScriptPointer out = TranslatePointer(context, args[1], 12);
    if (!out.good)
        return VB_POINTER(u"GetCircumscribedSphere");
    float centre[3] = {};
    // Computed even when the centre is not wanted, since the radius is the return value of the
    // call.
    const double radius = buffer->GetCircumscribedSphere(centre);
    if (!out.IsNull())
        std::memcpy(out.host, centre, sizeof centre);
    ULCZerova2::ReturnReal(context, radius);
    return nullptr;
}

}  // extern "C"
