// Materials, vertex buffers and render contexts through their natives:
// attributes and textures of materials, meshes that go in and come back
// out of vertex buffers equal to the engine called directly, arrays that
// must hold their counts, the render-context factories, and the `this`,
// object and pointer checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "natives/image_object.h"
#include "natives/native_declarations.h"
#include "natives/render3d_objects.h"
#include "natives/tests/native_call_fixture.h"
#include "render3d/render_buffer.h"
#include "render3d/render_context.h"

namespace render3d_natives_test {
namespace {

using namespace ULCZerova2;
using Testing::Bits;
using ZerovaGL::S3DMaterial;
using ZerovaGL::S3DMatrix;
using ZerovaGL::S3DMeshInfo;
using ZerovaGL::S3DSurfaceAttribute;
using ZerovaGL::S3DVector;
using ZerovaGL::S3DVertexBufferInterface;

// A renderer's copy of a material: the test reads its dirty flag.
class CountingBuffer : public ZerovaGL::S3DMaterialBuffer {
public:
    // Refresh lowers the flag and does nothing else, so a test that finds 1 in it knows that the
    // material marked this copy as out of date.
    void Refresh(S3DMaterial*) override { dirty = 0; }
};

// Script references and engine pointers side by side: a test calls a native with the reference,
// then reads the same object through Engine and compares. Bytes and Array put the input data into
// script memory.
struct Fixture3D : Testing::NativeCallFixture {
    // The reference is turned into a slot handle and looked up in the machine. The result is null
    // both when the slot holds no object and when the object does not answer to T, so a test must
    // check it before using it.
    template <class T>
    T* Engine(u64 reference) {
        Object* object = p.vm->GetObject(SlotHandle(reference));
        // DynamicCast is asked for T's own class info, which is what makes the static_cast to T*
        // right. Asking for one class and casting to another would give a wrong address.
        return object ? static_cast<T*>(object->DynamicCast(&T::classInfo)) : nullptr;
    }
    // Bytes at an odd script address.
    u64 Bytes(const void* data, u32 size) {
        // One byte more than the data needs, with the first byte skipped, so the data also ends
        // exactly at the block's end. For 64 bytes the block has 65 and the data fills bytes 1 to
        // 64; a native that asked for a 65th byte would run out of the block.
        const u64 block = p.NewBlock(size + 1) + 1;
        std::memcpy(p.Host<u8>(block, size), data, size);
        return block;
    }
    template <class T>
    u64 Array(const std::vector<T>& values) {
        // The size is counted in bytes: twelve floats become 48.
        return Bytes(values.data(), static_cast<u32>(values.size() * sizeof(T)));
    }
};

// ---- materials ----

TEST_F(Fixture3D, MaterialAttributesAreCopiedWholeAndMarkTheRenderersCopies) {
    const u64 material = New(ulc_new_object_ZerovaGL_Material);
    S3DMaterial* engine = Engine<S3DMaterial>(material);
    ASSERT_NE(engine, nullptr);
    auto* copy = new CountingBuffer;
    // The flag is lowered by hand here and again before later steps, because each check reads what
    // the calls since then did to it.
    copy->dirty = 0;
    engine->AddMaterialBuffer(copy);

    S3DSurfaceAttribute attribute;
    // Bits are set above the low 32 as well. A native that carried the flags as a 32-bit value
    // would lose the 7 and fail the comparison of all 64 bytes below.
    attribute.flagsShading = ZerovaGL::phong_shading | (u64{7} << 32);
    attribute.diffusion = 200;
    attribute.refraction = 1.25f;
    const u64 record = Bytes(&attribute, 64);
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_Material_SetSurfaceAttribute, {material, record}),
              u"(none)");
    EXPECT_EQ(copy->dirty, 1u);
    EXPECT_EQ(std::memcmp(&engine->SurfaceOf(false), &attribute, 64), 0);
    // The output record also lies at an odd address and ends with its block, so the native must
    // write exactly 64 bytes and may not assume alignment.
    const u64 out = p.NewBlock(65) + 1;
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_Material_GetSurfaceAttribute, {material, out}),
              u"(none)");
    EXPECT_EQ(std::memcmp(p.Host<u8>(out, 64), &attribute, 64), 0);
    // The back side: defaults until set; the switch marks the copies too.
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_Material_GetBackSurfaceAttribute, {material, out}),
              u"(none)");
    // A freshly constructed record is the expected value, so this check follows the engine's
    // defaults if they change. It also shows that the front attribute set above did not reach the
    // back side.
    const S3DSurfaceAttribute defaults;
    EXPECT_EQ(std::memcmp(p.Host<u8>(out, 64), &defaults, 64), 0);
    copy->dirty = 0;
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_Material_SetSubTextureZ, {material, Bits(512.0)}),
              u"(none)");
    EXPECT_EQ(engine->GetSubTextureZ(), 512.0f);
    // The sub-texture depth is stored without marking the renderer's copies, unlike the attributes
    // and the back-surface switch.
    EXPECT_EQ(copy->dirty, 0u);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Material_IsEnabledBackSurfaceAttribute, {material}), 0u);
    Call(ulc_nakedcall_ZerovaGL_Material_EnableBackSurfaceAttribute, {material, 1});
    EXPECT_EQ(copy->dirty, 1u);
    // True comes back with all 64 bits set, not as 1.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Material_IsEnabledBackSurfaceAttribute, {material}),
              ~u64{0});

    // 63 bytes are refused by each attribute native, 64 taken.
    struct Case {
        // Each native is paired with its own refusal text, so a message copied from a neighbouring
        // native would be noticed.
        NativeFunction native;
        const char16_t* text;
    };
    const Case cases[] = {
        {ulc_nakedcall_ZerovaGL_Material_GetSurfaceAttribute,
         u"invalid pointer for Material::GetSurfaceAttribute"},
        {ulc_nakedcall_ZerovaGL_Material_GetBackSurfaceAttribute,
         u"invalid pointer for Material::GetBackSurfaceAttribute"},
        {ulc_nakedcall_ZerovaGL_Material_SetSurfaceAttribute,
         u"invalid pointer for Material::SetSurfaceAttribute"},
        {ulc_nakedcall_ZerovaGL_Material_SetBackSurfaceAttribute,
         u"invalid pointer for Material::SetBackSurfaceAttribute"},
    };
    for (const Case& test : cases) {
        // The material is valid in both calls and just the block's size differs, so the text can
        // come from nothing but the missing 64th byte.
        EXPECT_EQ(Message(test.native, {material, p.NewBlock(63)}), test.text);
        EXPECT_EQ(Message(test.native, {material, p.NewBlock(64)}), u"(none)");
    }
}

TEST_F(Fixture3D, TexturesReadBackAsTheScriptImagesThatWrapThem) {
    const u64 material = New(ulc_new_object_ZerovaGL_Material);
    S3DMaterial* engine = Engine<S3DMaterial>(material);
    const u64 image = New(ulc_new_object_ZerovaGL_Image);
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_Material_SetTexture,
                      {material, image, 1, ZerovaGL::textureBump, Bits(0.5), Bits(2.0)}),
              u"(none)");
    // What comes back is the very reference that was passed in, not a new script object around the
    // same engine image.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Material_GetTexture, {material, 1}), image);
    // 4 and -1 lie outside the slots 0..3, while 0 is a proper slot that was never filled. The
    // script sees 0 for all three and cannot tell them apart.
    for (u64 index : {u64{4}, ~u64{0}, u64{0}})
        EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Material_GetTexture, {material, index}), 0u);
    // Front and back keep separate slots: the image set at front slot 1 does not show at back slot
    // 1.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Material_GetBackTexture, {material, 1}), 0u);

    // A reference that is no image clears the slot's image, the rest is
    // stored.
    const u64 notImage = New(ulc_new_object_ZerovaGL_Material);
    // Another material stands in for the image. This is not an error to the script: no message is
    // given, and the flags and both numbers still replace those of the first call.
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_Material_SetTexture,
                      {material, notImage, 1, ZerovaGL::textureAlpha, Bits(0.25), Bits(3.0)}),
              u"(none)");
    EXPECT_EQ(engine->GetTexture(1), nullptr);
    EXPECT_EQ(engine->GetTextureFlags(1), ZerovaGL::textureAlpha);
    // The script passes doubles and the engine holds floats. 0.25 and 3.0 are exact in both, so
    // plain equality is enough here.
    EXPECT_EQ(engine->GetTextureApplication(1), 0.25f);
    EXPECT_EQ(engine->GetTextureParameter(1), 3.0f);
    // Outside 0..3 nothing changes.
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_Material_SetBackTexture,
                      {material, image, 4, 1, Bits(1.0), Bits(0.0)}),
              u"(none)");
    // All four slots are looked at, so an index of 4 that wrapped round to slot 0 would be caught
    // too.
    for (i32 i = 0; i < 4; ++i)
        EXPECT_EQ(engine->GetBackTexture(i), nullptr);
    // An image set by engine code that no script object wraps reads as 0.
    ZerovaGL::ZGLMultiImage bare;
    engine->SetBackTexture(&bare, 2, 0, 1.0f, 0.0f);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Material_GetBackTexture, {material, 2}), 0u);
    // bare is a local of this test, so the slot is emptied before it goes out of scope and the
    // material is not left referring to it.
    engine->SetBackTexture(nullptr, 2, 0, 1.0f, 0.0f);
}

// ---- vertex buffers ----

struct Triangle {
    // Three vertices of four floats each, x, y, z and a last value of 1: 48 bytes in all. The
    // normals below have the same stride with a last value of 0.
    std::vector<float> positions = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1};
    std::vector<float> normals = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    // Two floats for each vertex, 24 bytes.
    std::vector<float> uvs = {0, 0, 1, 0, 0, 1};
    // Two words for each vertex, here a colour followed by 0, so three vertices take 24 bytes.
    std::vector<u32> colours = {0xFFFFFF, 0, 0x808080, 0, 0x404040, 0};
    std::vector<u32> indices = {0, 1, 2};
};

TEST_F(Fixture3D, AMeshGoesInAndComesBackAsTheEngineHoldsIt) {
    const u64 buffer = New(ulc_new_object_ZerovaGL_VertexBuffer);
    const u64 material = New(ulc_new_object_ZerovaGL_Material);
    const Triangle t;
    // The numbers 1 and 3 are the triangles and the vertices. They fix how much each array must
    // hold: three indices for the one triangle, and three entries in each of the vertex arrays.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_VertexBuffer_AddIndexedTriangleList,
                   {buffer, material, 0, 1, 3, Array(t.positions), Array(t.normals), Array(t.uvs),
                    Array(t.colours), Array(t.indices)}),
              0u);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_VertexBuffer_GetMeshCount, {buffer}), 1u);

    // The record asks for positions and indices, leaves normals at 0 and
    // names colours in a block too small: those words come back 0.
    const u64 positions = p.NewBlock(49) + 1;
    const u64 indices = p.NewBlock(12);
    // The script's record holds 8-byte addresses from byte 32 on: positions at 32, normals at 40,
    // colours at 56 and indices at 64. They are copied in byte by byte because the record is a
    // plain byte array.
    u8 record[128] = {};
    std::memcpy(record + 32, &positions, 8);
    // Three colour pairs need 24 bytes and this block has 8.
    const u64 smallColours = p.NewBlock(8);
    std::memcpy(record + 56, &smallColours, 8);
    std::memcpy(record + 64, &indices, 8);
    const u64 script = Bytes(record, 128);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_VertexBuffer_GetMeshInfoAt, {buffer, script, 0, 3}), 0u);
    u8 back[128];
    // The record is taken out of script memory first, since it lies at an odd address and its
    // fields could not be read in place as aligned values.
    std::memcpy(back, p.Host<u8>(script, 128), 128);

    S3DMeshInfo direct;
    std::vector<float> directPositions(12);
    direct.positions = directPositions.data();
    // The engine is asked for the same mesh directly, with an ordinary array for the positions.
    // Its answers are the expected values for the native's record.
    ASSERT_EQ(Engine<S3DVertexBufferInterface>(buffer)->GetMeshInfoAt(&direct, 0, 3), 0);
    u32 counts[3];
    std::memcpy(counts, back, 12);
    EXPECT_EQ(counts[1], direct.triangleCount);
    EXPECT_EQ(counts[2], 3u);
    EXPECT_EQ(std::memcmp(back + 16, direct.centre, 16), 0);
    EXPECT_EQ(std::memcmp(p.Host<u8>(positions, 48), directPositions.data(), 48), 0);
    u64 words[5];
    // The five addresses again, from byte 32. words[3] is therefore the one at 32 + 3 * 8 = 56,
    // the colours.
    std::memcpy(words, back + 32, 40);
    // An address that was accepted is handed back as the script wrote it, not as the host address
    // the engine worked with.
    EXPECT_EQ(words[0], positions);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[3], 0u);  // too small for three colour pairs
    EXPECT_EQ(words[4], indices);
    std::vector<u32> readIndices(3);
    std::memcpy(readIndices.data(), p.Host<u8>(indices, 12), 12);
    EXPECT_EQ(readIndices, t.indices);
    // A bad index leaves the record as it was.
    const u64 untouched = Bytes(record, 128);
    // The buffer has one mesh, so index 5 does not exist and the answer is 1. The comparison below
    // covers the address words too: they must not be cleared on this path, although the colour
    // block is again too small.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_VertexBuffer_GetMeshInfoAt, {buffer, untouched, 5, 3}),
              1u);
    EXPECT_EQ(std::memcmp(p.Host<u8>(untouched, 128), record, 128), 0);

    // The sphere around it: the radius as a double, the centre at an odd
    // address.
    const u64 centre = p.NewBlock(13) + 1;
    const u64 radiusBits =
        Call(ulc_nakedcall_ZerovaGL_VertexBuffer_GetCircumscribedSphere, {buffer, centre});
    float expectedCentre[3];
    const double expected =
        Engine<S3DVertexBufferInterface>(buffer)->GetCircumscribedSphere(expectedCentre);
    // The bits are compared, not the numbers, so a radius that passed through a float on its way
    // to the script would fail unless it happened to be exact.
    EXPECT_EQ(radiusBits, Bits(expected));
    EXPECT_EQ(std::memcmp(p.Host<u8>(centre, 12), expectedCentre, 12), 0);
}

TEST_F(Fixture3D, ArraysMustHoldTheirCounts) {
    const u64 buffer = New(ulc_new_object_ZerovaGL_VertexBuffer);
    const u64 m = New(ulc_new_object_ZerovaGL_Material);
    const Triangle t;
    // Drops the last element of its own copy and stores the rest. As Array ends each block with
    // its data, the missing element lies outside: eleven position floats give 44 bytes where 48
    // are needed.
    auto shorter = [&](auto values) {
        values.pop_back();
        return Array(values);
    };
    const u64 full[4] = {Array(t.positions), Array(t.normals), Array(t.uvs), Array(t.colours)};
    const u64 indices = Array(t.indices);
    struct Case {
        const char* what;
        u64 slots[10];
    };
    // Each case shortens one array and leaves the other four whole, so every length check has to
    // work by itself.
    const Case cases[] = {
        {"positions",
         {buffer, m, 0, 1, 3, shorter(t.positions), full[1], full[2], full[3], indices}},
        {"normals", {buffer, m, 0, 1, 3, full[0], shorter(t.normals), full[2], full[3], indices}},
        {"uvs", {buffer, m, 0, 1, 3, full[0], full[1], shorter(t.uvs), full[3], indices}},
        {"colours", {buffer, m, 0, 1, 3, full[0], full[1], full[2], shorter(t.colours), indices}},
        {"indices", {buffer, m, 0, 1, 3, full[0], full[1], full[2], full[3], shorter(t.indices)}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // The native is called directly here because two things matter at once: it returns no
        // message, and it leaves 1 in the result register. A short array is a failure code to the
        // script, not an error text.
        const char16_t* message =
            ulc_nakedcall_ZerovaGL_VertexBuffer_AddIndexedTriangleList(&c, test.slots);
        EXPECT_EQ(message, nullptr);
        EXPECT_EQ(c.r[ULCZerova2Processor::kRegAcc], 1u);
        // Still no mesh: a refused call must not leave a partly built one behind. The count stays
        // at 0 through all five cases.
        EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_VertexBuffer_GetMeshCount, {buffer}), 0u);
    }
    // The same arrays whole are taken.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_VertexBuffer_AddIndexedTriangleList,
                   {buffer, m, 0, 1, 3, full[0], full[1], full[2], full[3], indices}),
              0u);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_VertexBuffer_GetMeshCount, {buffer}), 1u);
    // A strip of count 1 reads three vertices: two are too few.
    const std::vector<float> two(8, 0.0f);
    // Three positions take 48 bytes, and these eight floats are 32.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_VertexBuffer_AddTriangleStrip,
                   {buffer, m, 0, 1, Array(two), 0, 0, 0}),
              1u);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_VertexBuffer_GetMeshCount, {buffer}), 1u);
    // Normals, texture coordinates and colours are passed as 0 and the strip is still taken, so
    // these arrays are optional; the positions alone are enough.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_VertexBuffer_AddTriangleStrip,
                   {buffer, m, 0, 1, full[0], 0, 0, 0}),
              0u);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_VertexBuffer_GetMeshCount, {buffer}), 2u);
    // Bone weights: a null table is 1 without a message.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_VertexBuffer_SetBoneWeightMap, {buffer, 0, 2, 0}), 1u);
    // A material reference that is no material adds nothing.
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_VertexBuffer_AddIndexedTriangleList,
                      {buffer, buffer, 0, 1, 3, Array(t.positions), 0, 0, 0, Array(t.indices)}),
              u"invalid object pointer at VertexBuffer::AddIndexedTriangleList");
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_VertexBuffer_GetMeshCount, {buffer}), 2u);
}

TEST_F(Fixture3D, TransformationsAndBuffersOfEachType) {
    const u64 buffer = New(ulc_new_object_ZerovaGL_VertexBuffer);
    const S3DMatrix scale = {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}};
    const S3DVector move = {1, 2, 3};
    // The matrix is nine doubles, 72 bytes, and the vector three, 24 bytes. Both are read from odd
    // addresses.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_VertexBuffer_SetMatrixTransformation,
                   {buffer, Bytes(&scale, 72), Bytes(&move, 24), 0, 16}),
              0u);
    const u64 m = p.NewBlock(73) + 1;
    const u64 v = p.NewBlock(25) + 1;
    // Without the optional colour and transparency pointers.
    EXPECT_EQ(
        Call(ulc_nakedcall_ZerovaGL_VertexBuffer_GetMatrixTransformation, {buffer, m, v, 0, 0}),
        0u);
    EXPECT_EQ(std::memcmp(p.Host<u8>(m, 72), &scale, 72), 0);
    EXPECT_EQ(std::memcmp(p.Host<u8>(v, 24), &move, 24), 0);
    // One byte short of the 72 for the matrix. Unlike the short mesh arrays above, this is
    // answered with a message.
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_VertexBuffer_AddMatrixTransformation,
                      {buffer, p.NewBlock(71), Bytes(&move, 24), 0, 0}),
              u"invalid pointer for VertexBuffer::AddMatrixTransformation");

    // NewBuffer: type 0 a CPU buffer. This program registers no OpenGL
    // renderer, so type 3 and NewContext's type 3 make no object (the
    // engine's start-up registers it: the programs' own tests see both).
    const u64 cpu = Call(ulc_nakedcall_ZerovaGL_VertexBuffer_NewBuffer, {0});
    ASSERT_NE(cpu, 0u);
    // The script object is a wrapper, and GetRenderBuffer gives the engine buffer inside it. The
    // kind is checked on the inner one, because the script class name is that of the wrapper.
    S3DVertexBufferInterface* cpuInner = Engine<S3DVertexBufferInterface>(cpu)->GetRenderBuffer();
    EXPECT_TRUE(cpuInner->IsKindOf(&ZerovaGL::S3DRenderBuffer::classInfo));
    EXPECT_EQ(std::u16string(p.vm->GetObject(SlotHandle(cpu))->GetScriptClassName()),
              u"ZerovaGL::VertexBuffer");
    // The result register is set to 1 beforehand, so the 0 read afterwards was written by the
    // native and is not a leftover.
    c.r[ULCZerova2Processor::kRegAcc] = 1;
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_VertexBuffer_NewBuffer, {3}), 0u);
    c.r[ULCZerova2Processor::kRegAcc] = 1;
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_RenderContext_NewContext, {3}), 0u);
}

// ---- render contexts ----

TEST_F(Fixture3D, RenderContextsOfEveryFactory) {
    struct Case {
        u64 type;
        const NBXClassInfo* held;
    };
    const Case cases[] = {
        {0, &ZerovaGL::S3DRenderContextInterface::classInfo},
        {1, &ZerovaGL::S3DRenderContextInterface::classInfo},
        {7, &ZerovaGL::S3DRenderContextInterface::classInfo},
    };
    for (const Case& test : cases) {
        const u64 made = Call(ulc_nakedcall_ZerovaGL_RenderContext_NewContext, {test.type});
        ASSERT_NE(made, 0u) << test.type;
        Object* object = p.vm->GetObject(SlotHandle(made));
        EXPECT_EQ(std::u16string(object->GetScriptClassName()), u"ZerovaGL::RenderContext");
        // The object answers to both classes: the engine's context interface, which the natives
        // work on, and the script-side owner object.
        EXPECT_NE(object->DynamicCast(test.held), nullptr);
        EXPECT_NE(object->DynamicCast(&RenderContextOwnerObject::classInfo), nullptr);
    }
    const u64 hybrid = New(ulc_new_object_ZerovaGL_HybridRenderContext);
    EXPECT_EQ(std::u16string(p.vm->GetObject(SlotHandle(hybrid))->GetScriptClassName()),
              u"ZerovaGL::HybridRenderContext");
    EXPECT_NE(Engine<ZerovaGL::S3DHybridRenderContext>(hybrid), nullptr);

    // A context that refers (a window's) leaves the context alone.
    auto* held = ZerovaGL::S3DRenderContextInterface::CreateContext(0);
    {
        // The inner scope ends the wrapper's life before the context is used again.
        RenderContextObject referring(held, u"ZerovaGL::RenderContext");
        // The cast gives the same address that was passed in, so the wrapper works on the window's
        // own context and not on a copy.
        EXPECT_EQ(referring.DynamicCast(&ZerovaGL::S3DRenderContextInterface::classInfo),
                  static_cast<void*>(held));
    }
    // If the wrapper had deleted the context it refers to, this read and the delete below would
    // touch a freed object.
    EXPECT_EQ(held->GetParallax(), 0.0);
    delete held;
}

TEST_F(Fixture3D, RenderContextRecordsAndArrays) {
    const u64 rc = New(ulc_new_object_ZerovaGL_RenderContext);
    // Lights: none with a null pointer; two need 128 bytes.
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_RenderContext_SetLightEntries, {rc, 0, 0}), u"(none)");
    // Each light takes 64 bytes, so two need 128 and 127 are refused.
    EXPECT_EQ(
        Message(ulc_nakedcall_ZerovaGL_RenderContext_SetLightEntries, {rc, p.NewBlock(127), 2}),
        u"invalid pointer for RenderContext::SetLightEntries");
    EXPECT_EQ(
        Message(ulc_nakedcall_ZerovaGL_RenderContext_SetLightEntries, {rc, p.NewBlock(128) + 0, 2}),
        u"(none)");

    ZerovaGL::S3DProjectionScreen screen;
    screen.centerX = 100;
    screen.distance = 300;
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_RenderContext_SetProjectionScreen,
                   {rc, Bytes(&screen, 12), Bits(1.5)}),
              0u);
    // Both outputs lie at odd addresses, with 12 bytes for the screen and 8 for the scale, each
    // ending with its block.
    const u64 outScreen = p.NewBlock(13) + 1;
    const u64 outScale = p.NewBlock(9) + 1;
    EXPECT_EQ(
        Call(ulc_nakedcall_ZerovaGL_RenderContext_GetProjectionScreen, {rc, outScreen, outScale}),
        0u);
    EXPECT_EQ(std::memcmp(p.Host<u8>(outScreen, 12), &screen, 12), 0);
    double scale = 0;
    std::memcpy(&scale, p.Host<u8>(outScale, 8), 8);
    EXPECT_EQ(scale, 1.5);
    // The second output is checked as well as the first: 7 bytes cannot hold the double.
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_RenderContext_GetProjectionScreen,
                      {rc, outScreen, p.NewBlock(7)}),
              u"invalid pointer for RenderContext::GetProjectionScreen");

    // Bits are set in both halves of the 64-bit flag. Cut to 32 bits it would come back as 4.
    Call(ulc_nakedcall_ZerovaGL_RenderContext_SetShadingFlag, {rc, 0x300000004ull});
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_RenderContext_GetShadingFlag, {rc}), 0x300000004ull);
    // The camera's second record is checked like the first.
    const S3DMatrix identity = S3DMatrix::Identity();
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_RenderContext_SetCamera,
                      {rc, Bytes(&identity, 72), p.NewBlock(23)}),
              u"invalid pointer for RenderContext::SetCamera");

    // A vertex buffer renders into the context's buffer part.
    const u64 buffer = New(ulc_new_object_ZerovaGL_VertexBuffer);
    // The buffer is empty, and rendering it still answers 0.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_VertexBuffer_RenderBufferTo, {buffer, rc, 0, 0, ~u64{0}}),
              0u);
    // A vertex buffer is not a target to render into. The text speaks of the object pointer, as
    // the first argument, the buffer itself, is valid.
    EXPECT_EQ(
        Message(ulc_nakedcall_ZerovaGL_VertexBuffer_RenderBufferTo, {buffer, buffer, 0, 0, 0}),
        u"invalid object pointer at VertexBuffer::RenderBufferTo");
}

TEST_F(Fixture3D, ThisMustBeOfTheNativesClass) {
    const u64 material = New(ulc_new_object_ZerovaGL_Material);
    const u64 buffer = New(ulc_new_object_ZerovaGL_VertexBuffer);
    const u64 rc = New(ulc_new_object_ZerovaGL_RenderContext);
    struct Case {
        NativeFunction native;
        const char16_t* text;
        u64 wrong;  // an object of another 3-D class
    };
    const Case cases[] = {
        {ulc_nakedcall_ZerovaGL_Material_GetSurfaceAttribute,
         u"invalid this pointer at Material::GetSurfaceAttribute", buffer},
        {ulc_nakedcall_ZerovaGL_Material_IsEnabledBackSurfaceAttribute,
         u"invalid this pointer at Material::IsEnabledBackSurfaceAttribute", rc},
        {ulc_nakedcall_ZerovaGL_Material_SetTexture,
         u"invalid this pointer at Material::SetTexture", buffer},
        {ulc_nakedcall_ZerovaGL_Material_SetSubTextureZ,
         u"invalid this pointer at Material::SetSubTextureZ", rc},
        {ulc_nakedcall_ZerovaGL_VertexBuffer_AddIndexedTriangleList,
         u"invalid this pointer at VertexBuffer::AddIndexedTriangleList", material},
        {ulc_nakedcall_ZerovaGL_VertexBuffer_GetMeshInfoAt,
         u"invalid this pointer at VertexBuffer::GetMeshInfoAt", rc},
        {ulc_nakedcall_ZerovaGL_VertexBuffer_GetCircumscribedSphere,
         u"invalid this pointer at VertexBuffer::GetCircumscribedSphere", material},
        {ulc_nakedcall_ZerovaGL_VertexBuffer_PopTransformation,
         u"invalid this pointer at VertexBuffer::PopTransformation", rc},
        {ulc_nakedcall_ZerovaGL_RenderContext_SetProjectionScreen,
         u"invalid this pointer at RenderContext::SetProjectionScreen", buffer},
        {ulc_nakedcall_ZerovaGL_RenderContext_End3DRenderer,
         u"invalid this pointer at RenderContext::End3DRenderer", buffer},
        {ulc_nakedcall_ZerovaGL_RenderContext_AddTriangleStrip,
         u"invalid this pointer at RenderContext::AddTriangleStrip", material},
        {ulc_nakedcall_ZerovaGL_RenderContext_GetMatrixTransformation,
         u"invalid this pointer at RenderContext::GetMatrixTransformation", buffer},
    };
    for (const Case& test : cases) {
        // A null reference and an object of the wrong class get the same text. The other arguments
        // are 0 too, yet the message is the one about this, so that check comes before those of
        // the pointers.
        EXPECT_EQ(Message(test.native, {0, 0, 0, 0, 0}), test.text);
        EXPECT_EQ(Message(test.native, {test.wrong, 0, 0, 0, 0}), test.text);
    }
    // GetParallax answers a double in r0.
    Call(ulc_nakedcall_ZerovaGL_RenderContext_SetParallax, {rc, Bits(0.75), Bits(0.0), Bits(0.0)});
    // The expected value is read from the engine, not written as 0.75, so the test checks how the
    // native hands over the double and not how the engine arrives at it.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_RenderContext_GetParallax, {rc}),
              Bits(Engine<ZerovaGL::S3DRenderContextInterface>(rc)->GetParallax()));
}

}  // namespace
}  // namespace render3d_natives_test
