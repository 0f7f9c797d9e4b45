/*
 * Checks the run-time casts of the render interfaces, the choice of a context maker by type
 * number, the arithmetic of colour transformations and the list of nodes that hear of a device's
 * release. The cast tests compare raw addresses, because a context holds its buffer interface as a
 * separate sub-object. The factory test swaps the shared makers for counting ones and has to put
 * the old ones back. The colour and device tests work on local objects alone.
 */
#include "render3d/render_context_interface.h"

#include <gtest/gtest.h>

#include <memory>

#include "render3d/color3d.h"
#include "render3d/render_device.h"
#include "render3d/tests/support/recording_context.h"

namespace ZerovaGL {
namespace {

using testing::RecordingContext;

TEST(RenderContextCasting, RecordsGiveTheObjectOrTheBufferSubObject) {
    RecordingContext context;
    ZGLPaintContextInterface* paint = &context;
    S3DRenderBufferInterface* buffer = context.GetRenderBufferInterface();
    // If the two addresses were equal, the table below could not tell a right cast from one that
    // returns the wrong sub-object.
    ASSERT_NE(static_cast<void*>(paint), static_cast<void*>(buffer));

    // The expected address is kept as void* so that no pointer adjustment hides a mistake; null
    // means the record is not part of the object.
    struct Case {
        const NBXClassInfo* record;
        void* expected;
    } cases[] = {
        {&S3DRenderContextInterface::classInfo, paint},
        {&ZGLPaintContextInterface::classInfo, paint},
        {&SSystem::SObject::classInfo, paint},
        {&NBXObject::classInfo, paint},
        {&S3DRenderBufferInterface::classInfo, buffer},
        {&S3DVertexBufferInterface::classInfo, nullptr},
        {&S3DRenderDevice::classInfo, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record->className);
        EXPECT_EQ(paint->DynamicCast(c.record), c.expected);
        // IsKindOf has to agree with DynamicCast for every record, true exactly where the cast
        // gives an address.
        EXPECT_EQ(paint->IsKindOf(c.record), c.expected != nullptr);
        // The buffer sub-object answers for the whole object.
        EXPECT_EQ(buffer->DynamicCast(c.record), c.expected);
        EXPECT_EQ(buffer->IsKindOf(c.record), c.expected != nullptr);
    }
    // Asked through the sub-object, the name is still that of the whole context interface, not of
    // the buffer interface.
    EXPECT_STREQ(buffer->GetClassName(), "ZerovaGL::S3DRenderContextInterface");
    EXPECT_EQ(nbxCast<S3DRenderContextInterface>(static_cast<NBXObject*>(paint)),
              static_cast<S3DRenderContextInterface*>(&context));
}

TEST(RenderContextCasting, BufferInterfaceAcceptsItsOwnChainOnly) {
    // A vertex-buffer-like object: the buffer interface alone.
    class Plain : public S3DRenderBufferInterface {
    public:
        NBXError AddMatrixTransformation(const S3DMatrix*, const S3DVector*, const S3DColor*,
                                         u32) override {
            return 0;
        }
        NBXError SetMatrixTransformation(const S3DMatrix*, const S3DVector*, const S3DColor*,
                                         u32) override {
            return 0;
        }
        NBXError GetMatrixTransformation(S3DMatrix*, S3DVector*, S3DColor*, u32*) override {
            return 0;
        }
        // The stub results have no bearing on the test, which only asks for class information.
        NBXError PushTransformation() override { return 0; }
        NBXError PopTransformation() override { return 1; }
        NBXError ResetTransformation() override { return 0; }
        NBXError SetTaggedData(const char16_t*, u32, const void*, u32) override { return 1; }
        NBXError AddIndexedTriangleList(S3DMaterial*, u32, u32, u32, const float*, const float*,
                                        const float*, const S3DColor*, const u32*) override {
            return 0;
        }
        NBXError AddTriangleStrip(S3DMaterial*, u32, u32, const float*, const float*, const float*,
                                  const S3DColor*) override {
            return 0;
        }
        NBXError AddVertexBuffer(S3DMaterial*, u32, S3DVertexBufferInterface*, u32, i32) override {
            return 0;
        }
        NBXError Flush() override { return 0; }
        void AddOwnedObject(NBXObject*) override {}
    } plain;
    EXPECT_STREQ(plain.GetClassName(), "ZerovaGL::S3DRenderBufferInterface");
    // With no context around it, the object itself answers for the base records, unlike the
    // sub-object in the test above, which hands them to the whole context.
    EXPECT_EQ(plain.DynamicCast(&S3DRenderBufferInterface::classInfo), &plain);
    EXPECT_EQ(plain.DynamicCast(&SSystem::SObject::classInfo), &plain);
    EXPECT_EQ(plain.DynamicCast(&NBXObject::classInfo), &plain);
    EXPECT_EQ(plain.DynamicCast(&S3DRenderContextInterface::classInfo), nullptr);
    EXPECT_EQ(plain.DynamicCast(&S3DVertexBufferInterface::classInfo), nullptr);
}

// Test makers: each counts its calls and makes a double.
int madeStandard = 0, madeSoftware = 0, madeOpenGL = 0;
// Returns a new object that the caller must delete; the factory test does so through a unique_ptr.
S3DRenderContextInterface* MakeStandard() {
    ++madeStandard;
    return new RecordingContext;
}
S3DRenderContextInterface* MakeSoftware() {
    ++madeSoftware;
    return new RecordingContext;
}
S3DRenderContextInterface* MakeOpenGL() {
    ++madeOpenGL;
    return new RecordingContext;
}

TEST(RenderContextFactory, TypesPickTheirMakers) {
    // Setting a maker returns the one it replaces. The makers are shared by the whole process, so
    // all three old ones are kept for the end of the test.
    const auto oldStandard = SetRenderContextMaker(S3DContextMaker::kStandard, MakeStandard);
    const auto oldSoftware =
        SetRenderContextMaker(S3DContextMaker::kSoftwareBuffered, MakeSoftware);
    const auto oldOpenGL = SetRenderContextMaker(S3DContextMaker::kOpenGLBuffered, MakeOpenGL);
    // Only 2 and 3 have makers of their own. Any other number listed, 0xFFFFFFFF included, falls
    // back to the standard maker, so the type must not be used directly as an index.
    struct Case {
        u32 type;
        int standard, software, opengl;
    } cases[] = {{0, 1, 0, 0}, {1, 1, 0, 0}, {2, 0, 1, 0},         {3, 0, 0, 1},
                 {4, 1, 0, 0}, {7, 1, 0, 0}, {0xFFFFFFFF, 1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The counts are reset in each round, so a 1 proves one call and the zeros show that no
        // other maker was tried.
        madeStandard = madeSoftware = madeOpenGL = 0;
        std::unique_ptr<ZGLPaintContextInterface> made(
            S3DRenderContextInterface::CreateContext(c.type));
        EXPECT_NE(made, nullptr);
        EXPECT_EQ(madeStandard, c.standard);
        EXPECT_EQ(madeSoftware, c.software);
        EXPECT_EQ(madeOpenGL, c.opengl);
    }
    // A kind without a maker gives null, as a failed allocation.
    SetRenderContextMaker(S3DContextMaker::kOpenGLBuffered, nullptr);
    // There is no fall back to the standard maker when the chosen kind has none, so callers must
    // check for null.
    EXPECT_EQ(S3DRenderContextInterface::CreateContext(3), nullptr);
    // kCount is one past the last kind: both setting and making must refuse it with null.
    EXPECT_EQ(SetRenderContextMaker(S3DContextMaker::kCount, MakeOpenGL), nullptr);
    EXPECT_EQ(MakeRenderContext(S3DContextMaker::kCount), nullptr);

    // The checks above are EXPECT_, which carry on after a failure, so this restoring is always
    // reached. An ASSERT_ added above could skip it and leave the test makers in place for later
    // tests.
    SetRenderContextMaker(S3DContextMaker::kStandard, oldStandard);
    SetRenderContextMaker(S3DContextMaker::kSoftwareBuffered, oldSoftware);
    SetRenderContextMaker(S3DContextMaker::kOpenGLBuffered, oldOpenGL);
}

// One channel in every byte: (mul, add) of this and of other.
TEST(ColourTransformation, ComposeFollowsTheChannelRule) {
    // The first pair belongs to this, the second to other. Scaling by mul + 1 makes 255 an exact
    // identity: 77 * 256 >> 8 = 77. A mul of 0 lets nothing through, since 200 * 1 >> 8 = 0, which
    // leaves only this one's add of 5.
    struct Case {
        u32 mul1, add1, mul2, add2;
        u32 mul, add;
    } cases[] = {
        // this (128, 16) after other (255, 32): add 16 + (32 * 129 >> 8), mul 255 * 129 >> 8.
        {128, 16, 255, 32, 128, 32},
        // identity after anything keeps it; anything after identity too
        {255, 0, 77, 99, 77, 99},
        {77, 99, 255, 0, 77, 99},
        // add saturates at 255
        {255, 200, 255, 100, 255, 255},
        {0, 5, 200, 200, 0, 5},
    };
    for (const Case& c : cases) {
        // Repeats the byte in all three channels, 128 becoming 0x808080, so a carry from one
        // channel into the next would show.
        auto spread = [](u32 v) { return v | v << 8 | v << 16; };
        // The top bytes all differ to show where the result's come from: the mul keeps the one of
        // this, 0xAB, and the add ends with 0.
        const S3DColor self = {spread(c.mul1) | 0xAB000000u, spread(c.add1) | 0x12000000u};
        const S3DColor other = {spread(c.mul2) | 0x34000000u, spread(c.add2) | 0x56000000u};
        const S3DColor r = self.Composed(other);
        EXPECT_EQ(r.rgbMul, spread(c.mul) | 0xAB000000u) << c.mul1 << " " << c.mul2;
        EXPECT_EQ(r.rgbAdd, spread(c.add)) << c.add1 << " " << c.add2;
        S3DColor inPlace = self;
        // The in-place form returns its own object for chaining and must give the same result as
        // Composed.
        EXPECT_EQ(&inPlace.Compose(other), &inPlace);
        EXPECT_EQ(inPlace, r);
    }
}

TEST(ColourTransformation, ApplyPerChannelWithSaturationAndNoAlpha) {
    const S3DColor t = {0x00FF8000u, 0x00FF1020u};
    // B: 0x20 + (0x80 * 1 >> 8) = 0x20; G: 0x10 + (0x80 * 0x81 >> 8) = 0x50;
    // R: 0xFF + ... saturates.
    EXPECT_EQ(t.Apply(0xFF808080u), 0x00FF5020u);
    // A default colour is the identity: it leaves the channels as they are, but the top byte of
    // the input is still dropped.
    EXPECT_EQ(S3DColor{}.Apply(0xFF123456u), 0x00123456u);
}

// Counts release calls in an int that the test owns and several nodes share, so the int must
// outlive them.
class CountingNode : public S3DRenderDevice::Notify {
public:
    int* released;
    explicit CountingNode(int* released) : released(released) {}
    void OnDeviceRelease(S3DRenderDevice*) override { ++*released; }
};

TEST(RenderDeviceNotify, NodesUnlinkThemselvesAndHearTheDeviceGo) {
    int released = 0;
    // Held by pointer so that the device can be destroyed in the middle of the test, while its
    // nodes are still alive.
    auto device = std::make_unique<S3DRenderDevice>();
    CountingNode a(&released), b(&released);
    {
        CountingNode c(&released);
        device->AddNotify(&a);
        device->AddNotify(&c);
        device->AddNotify(&b);
        // New nodes go to the front, so adding a, c, b gives the order b, c, a.
        EXPECT_EQ(device->FirstNotify(), &b);
        // c goes: its neighbours meet.
    }
    // Both directions are checked, since the node that left had to mend the links on each side of
    // it.
    EXPECT_EQ(b.next, &a);
    EXPECT_EQ(a.previous, &b);
    device->RemoveNotify(&b);
    EXPECT_FALSE(b.IsLinked());
    EXPECT_EQ(device->FirstNotify(), &a);
    device.reset();
    // Only a is still in the list when the device goes. Neither b, removed by hand, nor c, already
    // destroyed, may be counted.
    EXPECT_EQ(released, 1);
    // The device has to unlink what is left in its list, so that a's own destructor does not reach
    // for a device that is gone.
    EXPECT_FALSE(a.IsLinked());
}

}  // namespace
}  // namespace ZerovaGL
