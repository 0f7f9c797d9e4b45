// Joystick objects through their natives, over a fake device and a fake
// window thread: the window recorded at the capture and captured on again
// after a restore, the 20-byte state record, and the pointer and `this`
// checks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/window/core/abstract_window.h"
#include "graphics/window/core/window_link.h"
#include "natives/joystick_object.h"
#include "natives/native_declarations.h"
#include "natives/tests/native_call_fixture.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "runtime/thread/procedure.h"
#include "vm/tests/support/program.h"

namespace ULCZerova2 {

// An engine window that a script holds, as the window objects are.
class ScriptWindowStandIn : public Object, public ZerovaGL::ZGLAbstractWindow {
    ULC_DECLARE_WRAPPER_CLASS()

public:
    void OnLastReferenceReleased() override {}
    NBXError CaptureMouse(i32) override { return 1; }
    NBXError ReleaseMouse(i32) override { return 1; }
    ZerovaGL::ZGLPaintContextInterface* GetRenderContext() override { return nullptr; }
    void ReleaseRenderContext(ZerovaGL::ZGLPaintContextInterface*) override {}
    i32 GetViewProducerStatus() override { return 0; }
    void* GetWindowHandle() override { return nullptr; }
};
ULC_IMPLEMENT_WRAPPER_CLASS(ScriptWindowStandIn, Object, ZGLAbstractWindow)

}  // namespace ULCZerova2

namespace joystick_natives_test {
namespace {

using namespace ULCZerova2;
using ZerovaGL::ZGLJoyCaps;
using ZerovaGL::ZGLJoyPosition;
using ZerovaGL::ZGLJoyStickDriver;
using ZerovaGL::ZGLWindowLink;

struct FakeJoySticks {
    static inline u32 devices = 1;
    static inline int captures = 0;
    static inline ZGLJoyPosition position;
};

struct JoyStickFixture : Testing::NativeCallFixture {
    void SetUp() override {
        savedDriver = ZerovaGL::zglJoyStickDriver();
        savedLink = ZerovaGL::zglWindowLink();
        FakeJoySticks::devices = 1;
        FakeJoySticks::captures = 0;
        FakeJoySticks::position = {};
        ZGLJoyStickDriver& driver = ZerovaGL::zglJoyStickDriver();
        driver.deviceCount = [] { return FakeJoySticks::devices; };
        driver.capabilities = [](u32 id, ZGLJoyCaps* out) {
            *out = ZGLJoyCaps{0, 1000, 0, 1000, 0, 0, 0, 1000, false, true};
            return id == 0;
        };
        driver.capture = [](void*, u32 id) {
            ++FakeJoySticks::captures;
            return id == 0;
        };
        driver.position = [](u32 id, ZGLJoyPosition* out) {
            *out = FakeJoySticks::position;
            return id == 0;
        };
        ZGLWindowLink& link = ZerovaGL::zglWindowLink();
        link.windowHandle = [](ZerovaGL::ZGLAbstractWindow*) -> void* { return nullptr; };
        // The window's thread runs the posted set-up at once.
        link.postUIThread = [](ZerovaGL::ZGLAbstractWindow*,
                               SSystem::SProcedure* work) -> NBXError {
            work->OnBegin();
            static_cast<void>(work->Run());
            work->OnEnd();
            return NBX_SUCCESS;
        };
    }
    void TearDown() override {
        ZerovaGL::zglJoyStickDriver() = savedDriver;
        ZerovaGL::zglWindowLink() = savedLink;
    }
    JoyStickObject* Stick(u64 reference) {
        return static_cast<JoyStickObject*>(p.vm->GetObject(SlotHandle(reference)));
    }
    u64 NewWindow() { return p.vm->NewReference(new ScriptWindowStandIn, 0); }
    std::vector<u8> Saved(Object* object) {
        SSystem::SSmartBuffer file;
        EXPECT_EQ(object->Save(&file, p.vm, &c), 0);
        return Testing::FileBytes(file);
    }

    ZGLJoyStickDriver savedDriver;
    ZGLWindowLink savedLink;
};

TEST_F(JoyStickFixture, CaptureRecordsTheWindowAndRestoreCapturesAgain) {
    const u64 stick = New(ulc_new_object_ZerovaGL_UI_JoyStick);
    const u64 window = NewWindow();
    const auto begin = ulc_nakedcall_ZerovaGL_UI_JoyStick_BeginCapture;

    // A null window and a reference that is no window: 1, nothing recorded.
    const u64 notWindow = New(ulc_new_object_ZerovaGL_UI_JoyStick);
    for (u64 argument : {u64{0}, notWindow}) {
        EXPECT_EQ(Call(begin, {stick, argument}), 1u);
        EXPECT_EQ(Stick(stick)->captureWindow, 0u);
    }
    EXPECT_EQ(FakeJoySticks::captures, 0);

    EXPECT_EQ(Call(begin, {stick, window}), 0u);
    EXPECT_EQ(Stick(stick)->captureWindow, SlotHandle(window));
    EXPECT_EQ(Stick(stick)->GetCaptureFlags(), 1u);
    EXPECT_EQ(Call(begin, {stick, window}), 1u);  // already capturing
    EXPECT_EQ(FakeJoySticks::captures, 2);

    const std::vector<u8> bytes = Saved(Stick(stick));
    ASSERT_EQ(bytes.size(), 4u);
    u32 recorded = 0;
    std::memcpy(&recorded, bytes.data(), 4);
    EXPECT_EQ(recorded, SlotHandle(window));

    // The restored object captures on the same window once all are back.
    JoyStickObject restored;
    SSystem::SMemoryReferenceFile in;
    in.Open(const_cast<u8*>(bytes.data()), 4);
    ASSERT_EQ(restored.Load(&in, p.vm, &c), 0);
    EXPECT_EQ(restored.GetCaptureFlags(), 0u);
    EXPECT_EQ(restored.Resume(p.vm, &c), 0);
    EXPECT_EQ(restored.GetCaptureFlags(), 1u);
    EXPECT_EQ(restored.captureWindow, SlotHandle(window));
    EXPECT_EQ(FakeJoySticks::captures, 4);

    // A short record is refused; a recorded handle that is no longer a
    // window begins nothing.
    JoyStickObject cut;
    in.Open(const_cast<u8*>(bytes.data()), 3);
    EXPECT_EQ(cut.Load(&in, p.vm, &c), 1);
    JoyStickObject stale;
    stale.captureWindow = SlotHandle(notWindow);
    EXPECT_EQ(stale.Resume(p.vm, &c), 0);
    EXPECT_EQ(stale.GetCaptureFlags(), 0u);

    // Releasing forgets the window, so a later restore captures nothing.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_UI_JoyStick_ReleaseCapture, {stick, window}), 0u);
    EXPECT_EQ(Stick(stick)->captureWindow, 0u);
    EXPECT_EQ(Stick(stick)->GetCaptureFlags(), 0u);
    EXPECT_EQ(Saved(Stick(stick)), std::vector<u8>(4, 0));
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_UI_JoyStick_ReleaseCapture, {stick, 0}), 1u);

    // Without devices the capture answers -1 (sign-extended).
    FakeJoySticks::devices = 0;
    EXPECT_EQ(Call(begin, {stick, window}), ~u64{0});
}

TEST_F(JoyStickFixture, PollWritesTheStateRecordOnlyOnSuccess) {
    const u64 stick = New(ulc_new_object_ZerovaGL_UI_JoyStick);
    ASSERT_EQ(Call(ulc_nakedcall_ZerovaGL_UI_JoyStick_BeginCapture, {stick, NewWindow()}), 0u);
    FakeJoySticks::position = {1000, 0, 123, 750, 0x80000005u};
    const auto poll = ulc_nakedcall_ZerovaGL_UI_JoyStick_PollJoyStick;
    // An odd address: the record is written byte for byte.
    const u64 block = p.NewBlock(21);
    const u64 record = block + 1;
    u8* bytes = p.Host<u8>(block, 21);
    std::memset(bytes, 0xAB, 21);

    EXPECT_EQ(Call(poll, {stick, record, 0}), 0u);
    float axes[4];
    u32 buttons = 0;
    std::memcpy(axes, bytes + 1, 16);
    std::memcpy(&buttons, bytes + 17, 4);
    EXPECT_EQ(axes[0], 1.0f);
    EXPECT_EQ(axes[1], -1.0f);
    EXPECT_EQ(axes[2], 0.0f);  // no z axis
    EXPECT_EQ(axes[3], 0.5f);
    EXPECT_EQ(buttons, 0x80000005u);
    EXPECT_EQ(bytes[0], 0xABu);

    // Index 2, an unreadable device: -1, the record unchanged.
    std::memset(bytes, 0xAB, 21);
    for (u64 index : {u64{2}, u64{1}, u64{0xFFFFFFFF}}) {
        EXPECT_EQ(Call(poll, {stick, record, index}), ~u64{0});
        EXPECT_EQ(std::vector<u8>(bytes, bytes + 21), std::vector<u8>(21, 0xAB));
    }
    // A null record is polled without writing; a record one byte short is
    // refused and the register is left alone.
    EXPECT_EQ(Call(poll, {stick, 0, 0}), 0u);
    c.r[ULCZerova2Processor::kRegAcc] = 77;
    EXPECT_EQ(Message(poll, {stick, block + 2, 0}),
              u"invalid pointer for joyState at JoyStick::PollJoyStick");
    EXPECT_EQ(c.r[ULCZerova2Processor::kRegAcc], 77u);
}

TEST_F(JoyStickFixture, ThisMustBeAJoyStick) {
    const u64 window = NewWindow();
    struct Case {
        NativeFunction native;
        const char16_t* text;
    };
    const Case cases[] = {
        {ulc_nakedcall_ZerovaGL_UI_JoyStick_BeginCapture,
         u"invalid this pointer at JoyStick::BeginCapture"},
        {ulc_nakedcall_ZerovaGL_UI_JoyStick_ReleaseCapture,
         u"invalid this pointer at JoyStick::ReleaseCapture"},
        {ulc_nakedcall_ZerovaGL_UI_JoyStick_PollJoyStick,
         u"invalid this pointer at JoyStick::PollJoyStick"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Message(test.native, {0, window, 0}), test.text);
        EXPECT_EQ(Message(test.native, {window, window, 0}), test.text);
    }
    EXPECT_EQ(FakeJoySticks::captures, 0);
    // The wrapper answers for the engine joystick and the object layer.
    const u64 stick = New(ulc_new_object_ZerovaGL_UI_JoyStick);
    Object* object = p.vm->GetObject(SlotHandle(stick));
    EXPECT_EQ(std::u16string(object->GetScriptClassName()), u"ZerovaGL::UI::JoyStick");
    EXPECT_NE(object->DynamicCast(&ZerovaGL::UI::ZGLJoyStick::classInfo), nullptr);
    EXPECT_EQ(object->DynamicCast(&ZerovaGL::ZGLAbstractWindow::classInfo), nullptr);
}

}  // namespace
}  // namespace joystick_natives_test
