// The owner of the script machine's message boxes: the engine window behind
// the native's window reference, else the first registered engine window;
// the unhandled-exception report's box belongs to the first registered one.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

// (The system header without the macros that rename class operations.)
#include "graphics/window/core/window_win32.h"
#include "testing/ui_driver.h"
#include "vm/machine/exception_report.h"
#include "vm/machine/native_tables.h"
#include "vm/tests/support/machine_program.h"

namespace {

using namespace ULCZerova2;
using ULCZerova2::Testing::MachineProgram;

// An engine window over a plain native window of this thread.
class PlainWindow : public ZerovaGL::ZGLAbstractWindow {
public:
    // STATIC is a predefined window class, so none has to be registered. Without WS_VISIBLE the
    // window never appears. If creation fails hwnd stays null, which the fixture checks before it
    // registers anything.
    explicit PlainWindow(const wchar_t* title)
        : hwnd(CreateWindowExW(0, L"STATIC", title, WS_OVERLAPPED, 0, 0, 120, 80, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr)) {}
    // Unregistering comes first, so the list of engine windows never holds one whose native handle
    // is already destroyed. It also runs when the test was skipped before registration.
    ~PlainWindow() override {
        UnregisterWindow();
        if (hwnd)
            DestroyWindow(hwnd);
    }
    // A copy would destroy the same native window a second time.
    PlainWindow(const PlainWindow&) = delete;
    PlainWindow& operator=(const PlainWindow&) = delete;
    void* GetWindowHandle() override { return hwnd; }
    NBXError CaptureMouse(i32) override { return NBX_FAILURE; }
    NBXError ReleaseMouse(i32) override { return NBX_FAILURE; }
    ZerovaGL::ZGLPaintContextInterface* GetRenderContext() override { return nullptr; }
    void ReleaseRenderContext(ZerovaGL::ZGLPaintContextInterface*) override {}
    i32 GetViewProducerStatus() override { return 0; }
    HWND hwnd;
};

// A script object whose cast to an engine window gives the window.
class WindowObject : public Object {
public:
    explicit WindowObject(ZerovaGL::ZGLAbstractWindow* window) : window(window) {}
    // Class records are compared by address. Any other record goes to the base class, so the
    // object still casts as an ordinary one.
    void* DynamicCast(const NBXClassInfo* record) override {
        if (record == &ZerovaGL::ZGLAbstractWindow::classInfo)
            return window;
        return Object::DynamicCast(record);
    }
    ZerovaGL::ZGLAbstractWindow* window;
};

// Answers the box of this caption from another thread and notes its owner.
class BoxAnswer {
public:
    // A message box blocks the thread that opens it, so the button has to be pressed from another
    // one. If no box turns up in time, the owner stays null and seen stays false, and the test
    // fails on both.
    BoxAnswer(const char16_t* caption, int button)
        : thread([this, caption, button] {
              const HWND box = nbx_test::WaitForDialog(GetCurrentProcessId(), caption, 20000);
              if (!box)
                  return;
              // Read before the button is pressed, because the press closes the box and its owner
              // can no longer be asked for.
              owner = GetWindow(box, GW_OWNER);
              seen = true;
              nbx_test::Press(box, button);
          }) {}
    // Covers a test that ends before calling Owner(): destroying a thread that is still joinable
    // would terminate the process.
    ~BoxAnswer() {
        if (thread.joinable())
            thread.join();
    }
    BoxAnswer(const BoxAnswer&) = delete;
    BoxAnswer& operator=(const BoxAnswer&) = delete;
    // The join makes the plain owner field readable without a race. Call it once only, since
    // joining a second time throws.
    HWND Owner() {
        thread.join();
        return owner;
    }
    std::atomic<bool> seen{false};

private:
    HWND owner = nullptr;
    // Declared last on purpose: members are initialised in order, so seen and owner are ready
    // before the thread starts to write them.
    std::thread thread;
};

class MessageBoxOwner : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.Ok()) << program.error;
        if (!first.hwnd || !given.hwnd)
            GTEST_SKIP() << "no window station";
        // The order matters: this window becomes the default owner, and the given one can be
        // chosen only through a reference.
        first.RegisterWindow();
        given.RegisterWindow();
    }

    MachineProgram program{"f: ret\n"};
    PlainWindow first{L"first engine window"};
    PlainWindow given{L"given engine window"};
};

TEST_F(MessageBoxOwner, TheNativeTakesTheReferencedWindowElseTheFirstRegistered) {
    Context& c = program.Ctx();
    // The object only points to the fixture's window and does not own it.
    const u64 windowReference = program.vm->NewReference(new WindowObject(&given), 1);
    const u64 notAWindow = program.NewBlock(16);
    const struct {
        const char* name;
        u64 reference;
        HWND owner;
    } cases[] = {
        {"a window reference", windowReference, given.hwnd},
        {"the null reference", 0, first.hwnd},
        {"an object that is no window", notAWindow, first.hwnd},
    };
    const NativeFunction messageBox = FindBuiltinNative(u"SSystem::MessageBox");
    ASSERT_NE(messageBox, nullptr);
    const u64 text = program.NewText(u"続けますか？");
    const u64 caption = program.NewText(u"nbx owner");
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Started before the native is called, as that call returns only after the box is
        // answered.
        BoxAnswer answer(u"nbx owner", IDNO);
        const u64 args[] = {text, caption, 2, k.reference};
        // 99 is none of the expected results, so the 3 below must come from the native.
        c.r[0] = 99;
        EXPECT_EQ(messageBox(&c, args), nullptr);
        // Owner() waits for the thread to finish, so seen has its final value on the next line.
        EXPECT_EQ(answer.Owner(), k.owner);
        EXPECT_TRUE(answer.seen);
        EXPECT_EQ(c.r[0], 3u);  // No
    }
}

TEST_F(MessageBoxOwner, TheExceptionReportBelongsToTheFirstRegisteredWindow) {
    // With no hook installed the report opens a real box, which the answering thread must close.
    SetReportBoxHook(nullptr);  // the real box
    BoxAnswer answer(u"QuarnVKS4 - Zerova2VM", IDOK);
    program.vm->ReportUnhandledException(&program.Ctx(), u"boxed");
    EXPECT_EQ(answer.Owner(), first.hwnd);
    EXPECT_TRUE(answer.seen);
}

}  // namespace
