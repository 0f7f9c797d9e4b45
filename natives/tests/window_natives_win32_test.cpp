// Script windows through their natives, on real windows (under Xvfb):
// creation recorded and made again by a restore (size, flags, layout,
// parent), events reaching the script's interfaces (a direct mouse
// interface that handles a button hides it from the other, the pointer
// leaving reaches both), interface setters answering the previous
// reference, the render-context object emptied when the window closes,
// the structure checks and the `this` checks. Every window made here is
// closed and released again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "natives/native_declarations.h"
#include "natives/render_context_object.h"
#include "natives/tests/native_call_fixture.h"
#include "natives/window_object.h"
#include "render3d/window/standard_window_producer.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "vm/machine/native_tables.h"
#include "vm/tests/support/program.h"

namespace {

using namespace ULCZerova2;

// Checks script windows by recording which interface methods their events reach. An event on a
// window object looks up its script interface, runs one of the functions m0 to m5 through the
// interface's table, and that function's syscall lands in the Probe of the same number. Probe
// appends the call to `heard` and returns `answer`, which the window takes as handled or not.
// Tests therefore set `answer` first, raise the event and then read the result through Calls. Both
// globals outlive a test and are also used from window threads, so `heard` is touched only under
// heardLock and the fixture resets both.
struct Heard {
    // The position in the interface's table, 0 to 5.
    int method;
    // The reference the method was called on; the two interface objects share one table, so only
    // this tells them apart.
    u64 interface;
    // The four argument slots after the interface. For a key press, slot 0 is the window's
    // reference and slot 1 the key.
    std::vector<u64> slots;
};
// The window's own thread reports focus, activation and sizes too: the
// tests look only at the calls they cause.
std::mutex heardLock;
// Kept in order of arrival, which the test of posted procedures relies on.
std::vector<Heard> heard;
// What each probe returns to the window: 1 means handled, 0 not handled. It is atomic because a
// window's thread may read it while a test changes it.
std::atomic<u64> answer{0};

// A native is not told which table entry led to it, so each method number gets an instantiation of
// its own.
template <int Method>
const char16_t* Probe(Context* context, const u64* args) {
    {
        std::lock_guard<std::mutex> hold(heardLock);
        // Four slots are copied whatever the method takes, so a test should look only at those its
        // method really has.
        heard.push_back({Method, args[1], std::vector<u64>(args + 2, args + 6)});
    }
    context->r[ULCZerova2Processor::kRegAcc] = answer;
    return nullptr;
}

// The calls of one method of one interface so far.
std::vector<Heard> Calls(u64 interface, int method) {
    // The matches are returned as copies, so callers can examine them without the lock while a
    // window's thread goes on appending.
    std::lock_guard<std::mutex> hold(heardLock);
    std::vector<Heard> found;
    for (const Heard& h : heard)
        if (h.interface == interface && h.method == method)
            found.push_back(h);
    return found;
}
// Every test uses the same two interface references, so calls left from an earlier test would be
// counted as its own.
void Forget() {
    std::lock_guard<std::mutex> hold(heardLock);
    heard.clear();
}
// The names match the syscalls of the fixture's program with `::` written as `_`, and the number
// in each name must equal its Probe argument.
const StaticNative kProbes[] = {
    {u"WindowTest_M0", Probe<0>}, {u"WindowTest_M1", Probe<1>}, {u"WindowTest_M2", Probe<2>},
    {u"WindowTest_M3", Probe<3>}, {u"WindowTest_M4", Probe<4>}, {u"WindowTest_M5", Probe<5>},
};

// Two interface objects in module 0's global image, sharing one table.
// Mouse messages as the window procedure hands them on.
constexpr u32 kMouseMove = 0x200, kButtonDown = 0x201, kButtonUp = 0x202;
// Packs a position as mouse messages carry it, x in the low 16 bits and y above: At(10, 20) is 20
// * 65536 + 10 = 1310730. A negative x would overwrite the y part.
constexpr i64 At(int x, int y) {
    return (y << 16) | x;
}

// The upper half is the handle of the global image and the lower half an offset in it. `first`
// lies at offset 0 and `second` 8 bytes on, so both constants depend on the order of the program's
// global section.
constexpr u64 kFirst = u64{0x04000000} << 32;
constexpr u64 kSecond = kFirst + 8;

// Adds a second machine, `q`, whose program holds the interface objects; Q, QMessage, NewWindow,
// Window and Restored all work on it, not on the inherited one. A reference made on one machine
// must not be used with the other.
struct WindowFixture : Testing::NativeCallFixture {
    // The window producer and the probes must be registered before a test creates a window or
    // raises an event. `q` is a member and so already built when this body runs.
    WindowFixture() {
        ZerovaGL::RegisterStandardWindowProducer();
        RegisterStaticNatives(kProbes, 6);
        Forget();
        answer = 0;
    }
    // The body runs before the members are destroyed, so the machine still exists when the windows
    // are released. Closing them is left to the tests.
    ~WindowFixture() override {
        for (u64 reference : made)
            q.vm->ReleaseReference(reference, &qc);
    }
    // Each function only forwards to its probe and returns, so the probe's r0 becomes the method's
    // result. `first` and `second` are single pointers to the same table, whose six entries must
    // stay in probe order.
    Testing::MachineProgram q{
        "m0: syscall WindowTest::M0\n ret\n"
        "m1: syscall WindowTest::M1\n ret\n"
        "m2: syscall WindowTest::M2\n ret\n"
        "m3: syscall WindowTest::M3\n ret\n"
        "m4: syscall WindowTest::M4\n ret\n"
        "m5: syscall WindowTest::M5\n ret\n"
        ".section global\n"
        "first:  .u64 @global:table\n"
        "second: .u64 @global:table\n"
        "table:  .u64 @code:m0\n .u64 @code:m1\n .u64 @code:m2\n"
        "        .u64 @code:m3\n .u64 @code:m4\n .u64 @code:m5\n"};
    Context& qc = q.Ctx();
    // References from NewWindow, released by the destructor. A window registered in another way is
    // not covered.
    std::vector<u64> made;

    // Runs a native that is expected to succeed and returns r0. Unused slots are 0; the list may
    // hold at most eight arguments.
    u64 Q(NativeFunction native, std::initializer_list<u64> args) {
        u64 slots[8] = {};
        std::copy(args.begin(), args.end(), slots);
        const char16_t* message = native(&qc, slots);
        EXPECT_EQ(message, nullptr) << (message ? std::string(message, message + 8) : "");
        return qc.r[ULCZerova2Processor::kRegAcc];
    }
    // For calls that may be refused: returns the message, or "(none)" on success, so that both
    // outcomes can be compared as text.
    std::u16string QMessage(NativeFunction native, std::initializer_list<u64> args) {
        u64 slots[8] = {};
        std::copy(args.begin(), args.end(), slots);
        const char16_t* message = native(&qc, slots);
        return message ? std::u16string(message) : u"(none)";
    }
    // Gives only the script object. A real window exists once CreateWindow, or a load of a created
    // window, has succeeded.
    u64 NewWindow() {
        const u64 reference = q.vm->NewReference(ulc_new_object_ZerovaGL_Window(&qc, 0), 0);
        made.push_back(reference);
        return reference;
    }
    // The reference must belong to a live object, as the lookup's result is used directly.
    WindowObject* Window(u64 reference) {
        return static_cast<WindowObject*>(
            q.vm->GetObject(SlotHandle(reference))->DynamicCast(&WindowObject::classInfo));
    }
    // The window saved and loaded into a new window object of the machine.
    u64 Restored(u64 reference) {
        SSystem::SSmartBuffer file;
        EXPECT_EQ(Window(reference)->Save(&file, q.vm, &qc), 0);
        std::vector<u8> bytes = Testing::FileBytes(file);
        // The copy is a separate object with its own reference, so the original and its window
        // stay open beside it.
        const u64 copy = NewWindow();
        SSystem::SMemoryReferenceFile in;
        in.Open(bytes.data(), static_cast<u32>(bytes.size()));
        EXPECT_EQ(Window(copy)->Load(&in, q.vm, &qc), 0);
        // Restoring takes two steps, Load and then AfterLoad, and callers look at the window only
        // after both.
        EXPECT_EQ(Window(copy)->AfterLoad(q.vm, &qc), 0);
        return copy;
    }
};

TEST_F(WindowFixture, AWindowIsRecordedAndMadeAgainByARestore) {
    ASSERT_TRUE(q.Ok()) << q.error;
    // Two windows, because a restore must also find the parent again. The parent's window is made
    // first, since the child is created with it.
    const u64 parent = NewWindow();
    const u64 child = NewWindow();
    // Asking a window that has not been created yet is allowed and answers 0.
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_Window_IsWindowActive, {parent}), 0u);
    ASSERT_EQ(Q(ulc_nakedcall_ZerovaGL_Window_CreateWindow,
                {parent, q.NewText(u"parent"), 240, 160, 0, 0}),
              0u);
    Q(ulc_nakedcall_ZerovaGL_Window_SetOptionalFlags, {child, 0x4});
    ASSERT_EQ(Q(ulc_nakedcall_ZerovaGL_Window_CreateWindow,
                {child, q.NewText(u"child"), 120, 80, 0, parent}),
              0u);
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_Window_SetWindowLayout, {child, 0x11, 5, 6}), 0u);
    (void)Q(ulc_nakedcall_ZerovaGL_Window_SetKeyInterface, {child, kFirst});
    (void)Q(ulc_nakedcall_ZerovaGL_Window_SetPaintInterface, {child, kSecond});

    // A reference to the child's live record, not a copy; the name hides the fixture's list of
    // references within this test. The parent is recorded by its handle alone, not by the whole
    // reference.
    const WindowObject::CreationRecord& made = Window(child)->GetCreationRecord();
    EXPECT_EQ(made.state, WindowObject::kWindow);
    EXPECT_EQ(made.width, 120);
    EXPECT_EQ(made.parent, SlotHandle(parent));
    EXPECT_EQ(made.layoutFlags, 0x11);

    const u64 copy = Restored(child);
    const WindowObject::CreationRecord& again = Window(copy)->GetCreationRecord();
    // The whole record is compared byte by byte, so a field the load misses shows up even if no
    // line here names it.
    EXPECT_EQ(std::memcmp(&again, &made, sizeof made), 0);
    EXPECT_TRUE(Window(copy)->IsCreated());
    // The parent was never released, so its handle still leads to the same object. The cast brings
    // both sides to the same base pointer.
    EXPECT_EQ(Window(copy)->parent.Get(),
              static_cast<ZerovaGL::ZGLAbstractWindow*>(Window(parent)));
    // The key interface works at once; the paint interface waits for its
    // setter, which answers the loaded reference.
    answer = 1;
    ASSERT_NE(Window(copy)->GetKeyInterface(), nullptr);
    // The press runs entry 0 of kFirst's table, and the probe's answer of 1 comes back as true.
    EXPECT_TRUE(Window(copy)->GetKeyInterface()->OnKeyDown(Window(copy), 0x41, 0, 0));
    ASSERT_EQ(Calls(kFirst, 0).size(), 1u);
    EXPECT_EQ(Calls(kFirst, 0)[0].slots[0], copy);
    EXPECT_EQ(Calls(kFirst, 0)[0].slots[1], 0x41u);
    Window(copy)->GetPaintInterface()->OnPaint(Window(copy), nullptr);
    EXPECT_TRUE(Calls(kSecond, 0).empty());
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_Window_SetPaintInterface, {copy, kSecond}), kSecond);

    // Closing forgets the exterior frame and empties the render-context
    // object; a saved window that was closed loads without a window.
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_Window_SetExteriorBackgroundFrame, {copy, 1, 0xFF}), 1u);
    // The colour is set to something other than 0 so that the reset by closing can be seen.
    EXPECT_EQ(Window(copy)->GetExteriorFrame().color, 0xFF);
    // Looked up before the close and read again after it: closing takes the context out of the
    // object but leaves the object registered.
    auto* renderContext =
        static_cast<RenderContextObject*>(q.vm->GetObject(Window(copy)->GetRenderContextHandle()));
    ASSERT_NE(renderContext, nullptr);
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_Window_CloseWindow, {copy}), 0u);
    EXPECT_EQ(Window(copy)->GetExteriorFrame().color, 0);
    EXPECT_EQ(renderContext->GetRenderContext(), nullptr);
    // Restored also expects Save, Load and AfterLoad to answer 0, so having no window to make
    // again is not an error.
    const u64 closed = Restored(copy);
    EXPECT_EQ(Window(closed)->GetCreationRecord().state, WindowObject::kNothing);
    EXPECT_FALSE(Window(closed)->IsCreated());
    // The copy is closed already and the child goes before the parent, so no parent is closed
    // while a window made under it is open.
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_Window_CloseWindow, {child}), 0u);
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_Window_CloseWindow, {parent}), 0u);
}

TEST_F(WindowFixture, MouseEventsGoToTheDirectInterfaceFirst) {
    ASSERT_TRUE(q.Ok()) << q.error;
    const u64 window = NewWindow();
    ASSERT_EQ(Q(ulc_nakedcall_ZerovaGL_Window_CreateWindow,
                {window, q.NewText(u"mouse"), 160, 120, 0, 0}),
              0u);
    // The messages are handed straight to the object, so the result does not depend on where the
    // real pointer is.
    WindowObject* object = Window(window);
    // No interface: nothing is called, nothing handled.
    EXPECT_FALSE(object->OnMouseMessage(kMouseMove, 0, At(10, 20)));
    EXPECT_TRUE(Calls(kFirst, 0).empty());

    // The setters answer the previous reference.
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_Window_SetMouseInterface, {window, kFirst}), 0u);
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_Window_SetDirectMouseInterface, {window, kSecond}), 0u);
    answer = 1;  // the direct interface handles it: the other hears nothing
    EXPECT_TRUE(object->OnMouseMessage(kButtonDown, 0, At(10, 20)));
    // A button press is entry 3, a release entry 4 and the pointer leaving entry 1. The packed
    // position arrives taken apart, 10 and 20 in slots of their own.
    ASSERT_EQ(Calls(kSecond, 3).size(), 1u);
    EXPECT_EQ(Calls(kSecond, 3)[0].slots[1], 10u);
    EXPECT_EQ(Calls(kSecond, 3)[0].slots[2], 20u);
    EXPECT_TRUE(Calls(kFirst, 3).empty());
    answer = 0;  // not handled: both hear it
    EXPECT_FALSE(object->OnMouseMessage(kButtonUp, 0, At(10, 20)));
    EXPECT_EQ(Calls(kSecond, 4).size(), 1u);
    EXPECT_EQ(Calls(kFirst, 4).size(), 1u);
    // Counted before and after, so that only the leave raised by the next line is measured.
    const std::size_t leftBefore = Calls(kFirst, 1).size();
    object->OnMouseLeave();  // reaches both
    EXPECT_EQ(Calls(kFirst, 1).size(), leftBefore + 1);
    EXPECT_GE(Calls(kSecond, 1).size(), 1u);
    // 0 switches an interface off and answers the old one.
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_Window_SetDirectMouseInterface, {window, 0}), kSecond);
    const std::size_t directBefore = Calls(kSecond, 3).size();
    EXPECT_FALSE(object->OnMouseMessage(kButtonDown, 0, At(10, 20)));
    EXPECT_EQ(Calls(kSecond, 3).size(), directBefore);
    // This is the first press kFirst hears: the earlier one was handled by the direct interface
    // and went no further.
    EXPECT_EQ(Calls(kFirst, 3).size(), 1u);

    // Every setter keeps its own reference.
    const NativeFunction setters[] = {ulc_nakedcall_ZerovaGL_Window_SetPaintInterface,
                                      ulc_nakedcall_ZerovaGL_Window_SetDirectPaintInterface,
                                      ulc_nakedcall_ZerovaGL_Window_SetTimerInterface,
                                      ulc_nakedcall_ZerovaGL_Window_SetMouseInterface,
                                      ulc_nakedcall_ZerovaGL_Window_SetDirectMouseInterface,
                                      ulc_nakedcall_ZerovaGL_Window_SetKeyInterface,
                                      ulc_nakedcall_ZerovaGL_Window_SetCharInputInterface,
                                      ulc_nakedcall_ZerovaGL_Window_SetCommandInterface};
    // All eight numbers are stored before any is read back. Two setters sharing one place would
    // then answer the later number, for example 104 where 103 is expected.
    for (int i = 0; i < 8; ++i)
        (void)Q(setters[i], {window, u64(100 + i)});
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Q(setters[i], {window, 0}), u64(100 + i)) << i;
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_Window_CloseWindow, {window}), 0u);
}

TEST_F(WindowFixture, StructuresMustLieInScriptMemory) {
    ASSERT_TRUE(q.Ok()) << q.error;
    const u64 window = NewWindow();
    ASSERT_EQ(Q(ulc_nakedcall_ZerovaGL_Window_CreateWindow,
                {window, q.NewText(u"sizes"), 200, 100, 0, 0}),
              0u);
    // The first two blocks are one byte short of the 8 and 16 bytes needed. The exact ones are a
    // byte larger and start at offset 1, which leaves just enough room at an unaligned address.
    const u64 seven = q.NewBlock(7);
    const u64 fifteen = q.NewBlock(15);
    const u64 exact8 = q.NewBlock(9) + 1;
    const u64 exact16 = q.NewBlock(17) + 1;
    // Where a native takes two structures, one is short while the other fits, so each pointer's
    // own check has to answer.
    const struct {
        NativeFunction native;
        std::vector<u64> args;
        const char16_t* text;
    } cases[] = {
        {ulc_nakedcall_ZerovaGL_Window_GetDisplaySize,
         {window, seven},
         u"invalid pointer for sizeDisplay at Window::GetDisplaySize"},
        {ulc_nakedcall_ZerovaGL_Window_GetDisplaySize, {window, exact8}, u"(none)"},
        {ulc_nakedcall_ZerovaGL_Window_GetNormalWindowPosition,
         {window, seven, 0},
         u"invalid pointer for ptWindow at Window::GetNormalWindowPosition"},
        {ulc_nakedcall_ZerovaGL_Window_GetNormalWindowPosition, {window, exact8, 0}, u"(none)"},
        {ulc_nakedcall_ZerovaGL_Window_GetInternalDisplayPosition,
         {window, fifteen, exact16},
         u"invalid pointer for rctRender at Window::GetInternalDisplayPosition"},
        {ulc_nakedcall_ZerovaGL_Window_GetInternalDisplayPosition,
         {window, exact16, fifteen},
         u"invalid pointer for rctDisplay at Window::GetInternalDisplayPosition"},
        {ulc_nakedcall_ZerovaGL_Window_ScreenPositionFromClient,
         {window, fifteen},
         u"invalid pointer for vClient at Window::ScreenPositionFromClient"},
        {ulc_nakedcall_ZerovaGL_Window_ClientPositionFromScreen,
         {window, fifteen},
         u"invalid pointer for vScreen at Window::ClientPositionFromScreen"},
        {ulc_nakedcall_ZerovaGL_Window_GetCursorPosition,
         {window, seven, 0},
         u"invalid pointer for ptCursor at Window::GetCursorPosition"},
        {ulc_nakedcall_ZerovaGL_Window_GetCursorPosition,
         {window, 0, 0},
         u"invalid pointer for ptCursor at Window::GetCursorPosition"},
    };
    for (const auto& test : cases) {
        u64 slots[8] = {};
        std::copy(test.args.begin(), test.args.end(), slots);
        const char16_t* text = test.native(&qc, slots);
        EXPECT_EQ(text ? std::u16string(text) : u"(none)", test.text);
    }
    // The size reached unaligned memory; the conversions answer their
    // own argument.
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_Window_GetDisplaySize, {window, exact8}), 0u);
    i32 size[2];
    // Copied as bytes because the address is unaligned and cannot be read as an i32 array
    // directly.
    std::memcpy(size, q.Host<u8>(exact8, 8), 8);
    ZerovaGL::Size direct;
    ASSERT_EQ(Window(window)->GetDisplaySize(&direct), 0);
    EXPECT_EQ(size[0], direct.width);
    EXPECT_EQ(size[1], direct.height);
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_Window_ScreenPositionFromClient, {window, exact16}),
              exact16);

    // The render context as an object of its own, released with it.
    const u64 renderContext = Q(ulc_nakedcall_ZerovaGL_Window_GetRenderContext, {window, 0});
    ASSERT_NE(renderContext, 0u);
    // This pointer is valid only until ReleaseRenderContext below, after which the handle must
    // lead to nothing.
    Object* wrapper = q.vm->GetObject(SlotHandle(renderContext));
    ASSERT_NE(wrapper, nullptr);
    EXPECT_NE(wrapper->DynamicCast(&ZerovaGL::S3DRenderContextInterface::classInfo), nullptr);
    EXPECT_EQ(std::u16string(wrapper->GetScriptClassName()), u"ZerovaGL::Window::RenderContext");
    (void)Q(ulc_nakedcall_ZerovaGL_Window_ReleaseRenderContext, {window, renderContext});
    EXPECT_EQ(q.vm->GetObject(SlotHandle(renderContext)), nullptr);
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_Window_CloseWindow, {window}), 0u);
    // Nothing to render into once closed: reference 0, nothing made.
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_Window_GetRenderContext, {window, 0}), 0u);
}

// The posted procedure is the interface object kSecond. One post calls three of its entries on the
// window's side: 1, then 0, then 2.
TEST_F(WindowFixture, PostedProceduresRunOnTheWindowsThread) {
    ASSERT_TRUE(q.Ok()) << q.error;
    const u64 window = NewWindow();
    // Refused before the window exists: nothing runs (and nothing leaks).
    EXPECT_NE(Q(ulc_nakedcall_ZerovaGL_Window_PostUIThread, {window, kSecond}), 0u);
    EXPECT_NE(Q(ulc_nakedcall_ZerovaGL_Window_PostRenderingThread, {window, kSecond}), 0u);
    ASSERT_EQ(Q(ulc_nakedcall_ZerovaGL_Window_CreateWindow,
                {window, q.NewText(u"posted"), 160, 120, 0, 0}),
              0u);
    // The refused posts must not have been kept and run once the window existed. Entry 1 is the
    // first one a post calls, so its absence shows that neither has started.
    EXPECT_TRUE(Calls(kSecond, 1).empty());
    ASSERT_EQ(Q(ulc_nakedcall_ZerovaGL_Window_PostUIThread, {window, kSecond}), 0u);
    // Waits for entry 2, the last of the three, so the other two have been heard by then. It gives
    // up after 500 rounds of 10 ms, about 5 seconds.
    for (int wait = 0; wait < 500 && Calls(kSecond, 2).empty(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(Calls(kSecond, 2).size(), 1u);
    EXPECT_EQ(Calls(kSecond, 1).size(), 1u);
    EXPECT_EQ(Calls(kSecond, 0).size(), 1u);
    {
        // The order across methods needs the whole list, so the lock is taken here. Calls must not
        // be used inside this block, as it takes the same non-recursive lock.
        std::lock_guard<std::mutex> hold(heardLock);
        std::vector<int> order;
        for (const Heard& h : heard)
            if (h.interface == kSecond)
                order.push_back(h.method);
        EXPECT_EQ(order, (std::vector<int>{1, 0, 2}));
    }
    EXPECT_EQ(Q(ulc_nakedcall_ZerovaGL_Window_CloseWindow, {window}), 0u);
}

TEST_F(WindowFixture, ReleasingTwiceReleasesTheRenderContextObjectOnce) {
    ASSERT_TRUE(q.Ok()) << q.error;
    // Made directly and never registered, so it is not in the fixture's list and the test deletes
    // it at the end.
    auto* window = new WindowObject(q.vm);
    // The constructor has already registered a render-context object, before any window was
    // created.
    const u32 handle = window->GetRenderContextHandle();
    ASSERT_NE(handle, 0u);
    ASSERT_NE(q.vm->GetObject(handle), nullptr);
    window->OnRelease(q.vm, &qc);
    EXPECT_EQ(q.vm->GetObject(handle), nullptr);
    // The handle is cleared along with the release, and this is what makes a repeated release
    // harmless to whichever object gets that handle next.
    EXPECT_EQ(window->GetRenderContextHandle(), 0u);
    // A second release finds nothing to release (another object may have
    // the handle by now).
    auto* other = new RenderContextObject;
    // Registered after the first release, so it may receive the freed handle; the second release
    // must leave it in place.
    const u64 otherReference = q.vm->NewReference(other, 2);
    window->OnRelease(q.vm, &qc);
    EXPECT_EQ(q.vm->GetObject(SlotHandle(otherReference)), other);
    delete window;
}

// Each native is called with three wrong values of `this`: 0, plain memory, and a registered
// object of another class.
TEST_F(WindowFixture, ThisMustBeAWindow) {
    ASSERT_TRUE(q.Ok()) << q.error;
    const u64 block = q.NewBlock(8);
    const u64 menu = q.vm->NewReference(ulc_new_object_ZerovaGL_WindowMenu(&qc, 0), 0);
// Builds the native's symbol and its message name from one word, so the two cannot drift apart.
// The comma is part of the macro, which is why the list below has none.
#define WINDOW_CASE(name) {ulc_nakedcall_ZerovaGL_Window_##name, u"Window::" #name},
    const struct {
        NativeFunction native;
        const char16_t* method;
    } cases[] = {
        WINDOW_CASE(AttachMenu) WINDOW_CASE(CaptureMouse) WINDOW_CASE(ChangeCooperationLevel)
            WINDOW_CASE(ChangeDisplaySize) WINDOW_CASE(ClientPositionFromScreen) WINDOW_CASE(
                CloseDisplay) WINDOW_CASE(CloseWindow) WINDOW_CASE(CreateDisplay)
                WINDOW_CASE(CreateWindow) WINDOW_CASE(EnableChangePhysicalMode) WINDOW_CASE(
                    EnableZBuffer) WINDOW_CASE(GetCursorPosition) WINDOW_CASE(GetDisplaySize)
                    WINDOW_CASE(GetInternalDisplayPosition) WINDOW_CASE(
                        GetMonitorFrequency) WINDOW_CASE(GetNormalWindowPosition)
                        WINDOW_CASE(GetOptionalFlags) WINDOW_CASE(GetRenderContext) WINDOW_CASE(
                            InitWindowPosition) WINDOW_CASE(IsShowCursor)
                            WINDOW_CASE(IsSupportedStereoDisplayMode) WINDOW_CASE(
                                IsWindowActive) WINDOW_CASE(MoveCursorPosition)
                                WINDOW_CASE(PostRenderingThread) WINDOW_CASE(
                                    PostUIThread) WINDOW_CASE(PostUpdate)
                                    WINDOW_CASE(ProcessUserInput) WINDOW_CASE(
                                        ReleaseMouse) WINDOW_CASE(ReleaseRenderContext)
                                        WINDOW_CASE(ScreenPositionFromClient) WINDOW_CASE(
                                            SetCharInputInterface) WINDOW_CASE(SetCommandInterface)
                                            WINDOW_CASE(SetCursor) WINDOW_CASE(
                                                SetDirectMouseInterface)
                                                WINDOW_CASE(SetDirectPaintInterface) WINDOW_CASE(
                                                    SetExteriorBackgroundFrame)
                                                    WINDOW_CASE(SetKeyInterface) WINDOW_CASE(
                                                        SetMouseInterface)
                                                        WINDOW_CASE(SetOptionalFlags) WINDOW_CASE(
                                                            SetPaintInterface)
                                                            WINDOW_CASE(SetStereoDisplayMode)
                                                                WINDOW_CASE(SetTimerInterface)
                                                                    WINDOW_CASE(SetWindowCaption)
                                                                        WINDOW_CASE(SetWindowLayout)
                                                                            WINDOW_CASE(ShowCursor)
                                                                                WINDOW_CASE(
                                                                                    UpdateWindow)};
#undef WINDOW_CASE
    // Guards against a row being dropped; whoever adds a row has to raise the number too.
    EXPECT_EQ(sizeof cases / sizeof cases[0], 46u);
    for (const auto& test : cases) {
        const std::u16string text = std::u16string(u"invalid this pointer at ") + test.method;
        // The other arguments are 0, which some natives refuse with a message of their own, as
        // GetCursorPosition does for its point. Expecting the text about `this` shows that it is
        // checked first.
        for (const u64 self : {u64{0}, block, menu})
            EXPECT_EQ(QMessage(test.native, {self, 0, 0, 0}), text);
    }
}

}  // namespace
