// Engine windows under a real window system: opening and closing on the UI
// thread, calls from other threads, the window class, and input sent to
// the window procedure.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "graphics/tests/support/engine_window_steps.h"
#include "graphics/window/core/window_win32.h"
#include "runtime/thread/script_stack.h"
#include "runtime/thread/thread_stack.h"

namespace {

using namespace ZerovaGL;
using window_win32::AsHwnd;

// Records what the listeners are told.
struct Recorder : ZGLMouseInterface, ZGLCommandInterface {
    // One record serves every kind of mouse event. A leave has no position and stores 0, 0; for a
    // wheel turn, word holds the turn instead of the button word.
    struct Event {
        std::string kind;
        i32 x;
        i32 y;
        u64 word;
    };
    bool OnMouseMove(ZGLAbstractWindow*, i32 x, i32 y, u64 word, void*) override {
        events.push_back({"move", x, y, word});
        return true;
    }
    void OnMouseLeave(ZGLAbstractWindow*, u64 word, void*) override {
        events.push_back({"leave", 0, 0, word});
    }
    bool OnMouseWheel(ZGLAbstractWindow*, i32 delta, i32 x, i32 y, u64, void*) override {
        // The delta is widened with its sign before it becomes unsigned, so -256 is stored as
        // 0xFFFFFFFFFFFFFF00 and a cast back to i64 gives -256 again. The button word of a wheel
        // event is not kept.
        events.push_back({"wheel", x, y, static_cast<u64>(static_cast<i64>(delta))});
        return true;
    }
    bool OnButtonDown(ZGLAbstractWindow*, i32 x, i32 y, u64 word, void*) override {
        events.push_back({"down", x, y, word});
        return true;
    }
    bool OnButtonUp(ZGLAbstractWindow*, i32 x, i32 y, u64 word, void*) override {
        events.push_back({"up", x, y, word});
        return true;
    }
    bool OnCommand(ZGLAbstractWindow*, const char16_t* name, i64, i64, i64, i64) override {
        commands.push_back(name);
        return true;
    }
    // Copies the events of one kind in the order they came, so that a stray move or leave of the
    // real pointer does not shift the indices a test reads.
    std::vector<Event> Only(const std::string& kind) const {
        std::vector<Event> out;
        for (const Event& e : events) {
            if (e.kind == kind)
                out.push_back(e);
        }
        return out;
    }
    std::vector<Event> events;
    std::vector<std::u16string> commands;
};

class EngineWindow : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so the tests can use hwnd
    // unchecked. It names this first window only: after closing and opening again the handle must
    // be asked for anew.
    void SetUp() override {
        ASSERT_EQ(window.CreateDisplay(u"エンジン窓", 0, 640, 480, 0, 0), NBX_SUCCESS);
        hwnd = AsHwnd(window.GetWindowHandle());
        ASSERT_TRUE(IsWindow(hwnd));
    }
    // Members are destroyed in reverse order, the recorder before the window. The listeners must
    // therefore be taken off here, or a still open window could call a recorder that is gone.
    void TearDown() override {
        window.SetMouseInterface(nullptr);
        window.SetCommandInterface(nullptr);
    }
    void Listen() {
        window.SetMouseInterface(&recorder);
        window.SetCommandInterface(&recorder);
    }

    // Declared before the recorder and so destroyed after it; TearDown relies on cutting the link
    // between them first.
    ZGLGenericWindow window{nullptr};
    HWND hwnd = nullptr;
    Recorder recorder;
};

TEST_F(EngineWindow, OpensOnItsOwnThreadRegisteredAndClosesAgain) {
    EXPECT_NE(window.GetUIThreadId(), GetCurrentThreadId());
    EXPECT_EQ(GetWindowThreadProcessId(hwnd, nullptr), window.GetUIThreadId());
    // Holds only if no earlier test left a window registered, since the first entry must be this
    // one. After the close below the list must be empty again.
    EXPECT_EQ(SSystem::GetFirstRegisteredWindow(), &window);
    wchar_t text[32] = {};
    GetWindowTextW(hwnd, text, 32);
    EXPECT_EQ(std::wstring(text), L"エンジン窓");
    GetClassNameW(hwnd, text, 32);
    // This is the name without a number. It needs the plain name to be free when the window opens,
    // which is why the foreign-class test further down unregisters its own class at the end.
    EXPECT_EQ(std::wstring(text), L"QuarnVKS4_ZGLGenericWindow");
    // Its listeners may run scripts: the UI thread has a script thread's stack.
    const i32 stackMiB = window.CallMethodOnUIThread(
        [](ZGLGenericWindow*, void*) -> i32 {
            // The shift turns bytes into whole MiB, so the result fits the i32 that a UI thread
            // call can return.
            return static_cast<i32>(SSystem::CurrentThreadStackLeft() >> 20);
        },
        nullptr);
    // One MiB less is accepted because the frames already on the stack take some room and the
    // shift rounds down: of a stack of 8 MiB with 7.9 left, 7 would be reported.
    EXPECT_GE(stackMiB, static_cast<i32>(SSystem::kScriptStackBytes >> 20) - 1);
    RECT client = {};
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    // A second request leaves the open window alone.
    EXPECT_EQ(window.CreateDisplay(u"again", 0, 100, 100, 0, 0), NBX_FAILURE);
    EXPECT_EQ(window.GetWindowHandle(), hwnd);
    // The caption goes through the wide call.
    EXPECT_EQ(window.SetWindowCaption(u"新しい題 Ω"), NBX_SUCCESS);
    GetWindowTextW(hwnd, text, 32);
    EXPECT_EQ(std::wstring(text), L"新しい題 Ω");

    EXPECT_EQ(window.CloseDisplay(), NBX_SUCCESS);
    // Checked without any waiting: when CloseDisplay is called from another thread, the window
    // must be destroyed and out of the register by the time it returns.
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(window.IsCreated());
    EXPECT_EQ(SSystem::GetFirstRegisteredWindow(), nullptr);
    EXPECT_EQ(window.CloseDisplay(), NBX_FAILURE);
    // It opens again after closing.
    ASSERT_EQ(window.CreateDisplay(u"again", 0, 200, 100, 0, 0), NBX_SUCCESS);
    EXPECT_TRUE(IsWindow(AsHwnd(window.GetWindowHandle())));
    EXPECT_EQ(window.CloseDisplay(), NBX_SUCCESS);
}

// A call on the UI thread runs at once; nothing is posted.
TEST_F(EngineWindow, CallsOnTheUIThreadRunAtOnce) {
    // postedDuring starts at 99 so that a count that was never read cannot pass for the expected
    // 0.
    struct Probe {
        bool innerRan = false;
        u32 postedDuring = 99;
        bool onUIThread = false;
    } probe;
    const i32 result = window.CallMethodOnUIThread(
        [](ZGLGenericWindow* w, void* data) -> i32 {
            auto& p = *static_cast<Probe*>(data);
            p.onUIThread = GetCurrentThreadId() == w->GetUIThreadId();
            // The nested call comes from the UI thread itself. If it were posted and waited for,
            // the thread would wait for work that only it can do.
            const i32 inner = w->CallMethodOnUIThread(
                [](ZGLGenericWindow* w2, void* d) -> i32 {
                    auto& q = *static_cast<Probe*>(d);
                    q.innerRan = true;
                    // The list is shared between threads and read under its lock. Zero means that
                    // the outer call is no longer listed while it runs and that the inner one was
                    // never put there.
                    SSystem::SCriticalSectionLock guard(w2->postedLock);
                    q.postedDuring = w2->postedProcedures.GetLength();
                    return 5;
                },
                data);
            return inner + 1;
        },
        &probe);
    // 5 from the inner method plus 1 added by the outer one: both return values came back through
    // their calls.
    EXPECT_EQ(result, 6);
    EXPECT_TRUE(probe.onUIThread);
    EXPECT_TRUE(probe.innerRan);
    EXPECT_EQ(probe.postedDuring, 0u);
}

TEST_F(EngineWindow, ACallerHoldingTheGraphicsLockIsServedAndKeepsItsDepth) {
    // Three locks by the same thread give a depth of 3. Letting go of one level would not free the
    // mutex for the UI thread, so the waiting caller has to give up all three and take all three
    // back.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(SSystem::WaitProcessLock(SSystem::kInfiniteWait), NBX_SUCCESS);
    // The member needs the lock the caller holds: the caller gives it up
    // after 100 ms of waiting.
    const i32 result = window.CallMethodOnUIThread(
        [](ZGLGenericWindow*, void*) -> i32 {
            window_win32::GraphicsLock lock;
            return 42;
        },
        nullptr);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(SSystem::ProcessMutex.GetDepth(), 3u);
    EXPECT_EQ(SSystem::ProcessMutex.GetOwner(), GetCurrentThreadId());
    // Undoes the three locks from the start, so that later tests do not run with the mutex held by
    // this thread.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(SSystem::ProcessMutex.Unlock());
}

TEST_F(EngineWindow, ClosingFromTheUIThreadReturnsZeroWithoutWaiting) {
    // The test thread waits for this call as usual; it is CloseDisplay inside it that must not
    // wait, because the thread it would wait for is the one running it.
    const i32 result = window.CallMethodOnUIThread(
        [](ZGLGenericWindow* w, void*) -> i32 { return static_cast<i32>(w->CloseDisplay()); },
        nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    // The loop ends by the quit event and the thread with it.
    EXPECT_EQ(WaitForSingleObject(window.uiThread.GetHandle(), 10000), WAIT_OBJECT_0);
}

using window_testing::Blocker;

TEST_F(EngineWindow, ACallPendingWhenTheUIThreadEndsReturnsOne) {
    // Freed at the end only: a check failing before then leaves it posted
    // to the UI thread, which may still run it.
    auto* posted = new Blocker;
    Blocker& blocker = *posted;
    ASSERT_EQ(window.PostUIThread(&blocker), NBX_SUCCESS);
    // The quit message and the call must both queue up behind the blocker, so the UI thread has to
    // be inside it before either is sent.
    ASSERT_EQ(WaitForSingleObject(blocker.started, 10000), WAIT_OBJECT_0);
    // The loop will meet the quit message before the call.
    ASSERT_TRUE(PostThreadMessageW(window.GetUIThreadId(), WM_QUIT, 0, 0));
    std::atomic<bool> ran{false};
    // -5 stands for no answer yet. It differs from 0, which the method would return if it ran, and
    // from 1, the answer expected when the thread ends first.
    std::atomic<i32> result{-5};
    // CallMethodOnUIThread blocks its caller, and this thread is still needed to release the
    // blocker, so the call is made from a third thread.
    std::thread caller([&] {
        result = window.CallMethodOnUIThread(
            [](ZGLGenericWindow*, void* flag) -> i32 {
                static_cast<std::atomic<bool>*>(flag)->store(true);
                return 0;
            },
            &ran);
    });
    // Waits up to about 10 seconds (2000 times 5 ms) for the call to be listed. If the blocker
    // were released earlier, the UI thread could end before the call was posted, and a different
    // case would be tested.
    for (int i = 0; i < 2000; ++i) {
        SSystem::SCriticalSectionLock guard(window.postedLock);
        if (window.postedProcedures.GetLength() == 1)
            break;
        Sleep(5);
    }
    SetEvent(blocker.release);
    // A caller still waiting after 30 s will wait for ever: say who holds
    // what before the time-out stops the program.
    for (int i = 0; i < 300 && result.load() == -5; ++i)
        Sleep(100);
    if (result.load() == -5) {
        std::fprintf(stderr,
                     "caller still waiting: graphics lock owner %lu depth %u, "
                     "UI thread %s, %u procedures listed\n",
                     static_cast<unsigned long>(SSystem::ProcessMutex.GetOwner()),
                     static_cast<unsigned>(SSystem::ProcessMutex.GetDepth()),
                     WaitForSingleObject(window.uiThread.GetHandle(), 0) == WAIT_OBJECT_0
                         ? "ended"
                         : "running",
                     static_cast<unsigned>(window.postedProcedures.GetLength()));
        std::fflush(stderr);
    }
    // The caller's lambda holds references to ran and result, so it must be finished before they
    // are read for the checks and go out of scope.
    caller.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(WaitForSingleObject(window.uiThread.GetHandle(), 10000), WAIT_OBJECT_0);
    delete posted;
}

// Not a fixture test: the fixture opens a window in SetUp, but here the foreign class has to own
// the name before the engine window is created.
TEST(EngineWindowClass, ANameTakenByForeignCodeGetsANumberAndGoesWithTheWindow) {
    WNDCLASSEXW foreign = {};
    foreign.cbSize = sizeof(foreign);
    foreign.lpfnWndProc = DefWindowProcW;
    foreign.hInstance = GetModuleHandleW(nullptr);
    foreign.lpszClassName = L"QuarnVKS4_ZGLGenericWindow";
    // The engine keeps its class for the program's life once a window used
    // it: after an earlier test's window the name is made free again.
    UnregisterClassW(foreign.lpszClassName, foreign.hInstance);
    ASSERT_NE(RegisterClassExW(&foreign), 0);
    {
        // The inner scope makes sure the window is both closed and destroyed before the class
        // lookups below.
        ZGLGenericWindow window(nullptr);
        ASSERT_EQ(window.CreateDisplay(u"numbered", 0, 160, 120, 0, 0), NBX_SUCCESS);
        wchar_t name[64] = {};
        GetClassNameW(AsHwnd(window.GetWindowHandle()), name, 64);
        EXPECT_EQ(std::wstring(name), L"QuarnVKS4_ZGLGenericWindow0");
        EXPECT_EQ(window.CloseDisplay(), NBX_SUCCESS);
    }
    WNDCLASSEXW found = {};
    found.cbSize = sizeof(found);
    // The lookup must fail for the numbered class, which goes with its window, and succeed for the
    // foreign one, which the engine has to leave registered.
    EXPECT_FALSE(
        GetClassInfoExW(GetModuleHandleW(nullptr), L"QuarnVKS4_ZGLGenericWindow0", &found));
    EXPECT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"QuarnVKS4_ZGLGenericWindow", &found));
    UnregisterClassW(L"QuarnVKS4_ZGLGenericWindow", GetModuleHandleW(nullptr));
}

TEST_F(EngineWindow, WheelNotchesReachTheListenerAs256PerNotch) {
    Listen();
    POINT screen = {10, 20};
    // WM_MOUSEWHEEL carries screen coordinates, unlike the button messages, so the client point
    // 10, 20 is converted before sending.
    ClientToScreen(hwnd, &screen);
    for (const int raw : {120, -120, 60}) {
        // The turn travels as a signed 16-bit value in the high word: -120 becomes 0xFF88. One
        // notch is 120 in Windows and 256 for the listener, so 60 arrives as 60 * 256 / 120 = 128.
        SendMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<i16>(raw))),
                     MAKELPARAM(screen.x, screen.y));
    }
    const auto wheel = recorder.Only("wheel");
    ASSERT_EQ(wheel.size(), 3u);
    EXPECT_EQ(static_cast<i64>(wheel[0].word), 256);
    EXPECT_EQ(static_cast<i64>(wheel[1].word), -256);
    EXPECT_EQ(static_cast<i64>(wheel[2].word), 128);
    // The screen position is turned into client pixels.
    EXPECT_EQ(wheel[0].x, 10);
    EXPECT_EQ(wheel[0].y, 20);
}

TEST_F(EngineWindow, MouseMessagesMadeFromTouchReachNoListener) {
    Listen();
    struct Answers {
        LRESULT marked;
        LRESULT plain;
    } answers{};
    window.CallMethodOnUIThread(
        [](ZGLGenericWindow* w, void* data) -> i32 {
            auto& a = *static_cast<Answers*>(data);
            HWND h = AsHwnd(w->GetWindowHandle());
            // The extra info belongs to the thread that sets it. It is set on the UI thread, where
            // SendMessageW then calls the window procedure directly, so that the procedure can see
            // it.
            SetMessageExtraInfo(static_cast<LPARAM>(0xFF515780));
            a.marked = SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
            SetMessageExtraInfo(0);
            // The same message as before except for the extra info, so the single recorded button
            // press can only be explained by that difference.
            a.plain = SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
            return 0;
        },
        &answers);
    EXPECT_EQ(answers.marked, 0);
    const auto downs = recorder.Only("down");
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].x, 5);
    EXPECT_EQ(downs[0].word, kMouseButtonLeft);
}

// Touch input from a scripted GetTouchInputInfo.
std::vector<TOUCHINPUT> touchRecords;
// Hands out the scripted records only if the structure size and the count match, so a window
// procedure that passes a wrong count gets FALSE and no contacts.
BOOL WINAPI FakeGetTouchInputInfo(HTOUCHINPUT, UINT count, PTOUCHINPUT out, int size) {
    if (size != static_cast<int>(sizeof(TOUCHINPUT)) || count != touchRecords.size())
        return FALSE;
    std::copy(touchRecords.begin(), touchRecords.end(), out);
    return TRUE;
}
BOOL WINAPI FakeCloseTouchInputHandle(HTOUCHINPUT) {
    return TRUE;
}

// WM_TOUCH positions are in hundredths of a screen pixel. With the client area's corner at 100, 50
// on the screen, the client point 10, 10 becomes 110, 60 and is stored as 11000, 6000.
TOUCHINPUT Touch(HWND hwnd, DWORD id, DWORD flags, int x, int y) {
    POINT p = {x, y};
    ClientToScreen(hwnd, &p);
    TOUCHINPUT t = {};
    t.x = p.x * 100;
    t.y = p.y * 100;
    t.dwID = id;
    t.dwFlags = flags;
    return t;
}

TEST_F(EngineWindow, TwoFingersUseSlotsZeroAndOne) {
    Listen();
    // The window keeps these functions as untyped pointers, so the compiler cannot check them: the
    // fakes must have exactly the signature and calling convention of the Windows functions.
    window.getTouchInputInfo = reinterpret_cast<void*>(FakeGetTouchInputInfo);
    window.closeTouchInputHandle = reinterpret_cast<void*>(FakeCloseTouchInputHandle);
    // The records are stored before the message is sent because the fake reads them while the
    // window procedure runs. The count goes in wParam; 0x1234 is no real touch handle, and both
    // fakes ignore it.
    const auto send = [&](std::vector<TOUCHINPUT> records) {
        touchRecords = std::move(records);
        return SendMessageW(hwnd, WM_TOUCH, touchRecords.size(), 0x1234);
    };
    const DWORD primaryDown = TOUCHEVENTF_PRIMARY | TOUCHEVENTF_DOWN;
    EXPECT_EQ(send({Touch(hwnd, 7, primaryDown, 10, 10)}), 0);
    send({Touch(hwnd, 7, TOUCHEVENTF_PRIMARY | TOUCHEVENTF_MOVE, 11, 10),
          Touch(hwnd, 9, TOUCHEVENTF_DOWN, 50, 60)});
    send({Touch(hwnd, 7, TOUCHEVENTF_PRIMARY | TOUCHEVENTF_MOVE, 12, 10),
          Touch(hwnd, 9, TOUCHEVENTF_UP, 51, 60)});
    // Only the touch contacts (the real pointer may move over the window).
    std::vector<std::string> kinds;
    std::vector<Recorder::Event> touches;
    for (const auto& e : recorder.events) {
        // A touch event's word is kMouseButtonTouch plus the slot number, so the subtraction gives
        // the slot; smaller words belong to the ordinary mouse.
        if (e.word >= kMouseButtonTouch) {
            kinds.push_back(e.kind + ":" + std::to_string(e.word - kMouseButtonTouch));
            touches.push_back(e);
        }
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"down:0", "move:0", "down:1", "move:0", "up:1",
                                               "leave:1"}));
    ASSERT_GE(touches.size(), 3u);
    // Index 2 is the second finger's press. Its position must come back as the client pixels given
    // to Touch, which checks both the division by 100 and the conversion from the screen.
    EXPECT_EQ(touches[2].x, 50);
    EXPECT_EQ(touches[2].y, 60);
    // Finger 7 has not been lifted, yet the list is expected to be empty: the primary contact uses
    // slot 0 without an entry here, and finger 9's entry goes when it is lifted.
    EXPECT_EQ(window.touchSlots.GetLength(), 0u);
    window.getTouchInputInfo = nullptr;
    window.closeTouchInputHandle = nullptr;
}

TEST_F(EngineWindow, SizingFromTheLeftEdgeKeepsTheAspect) {
    RECT r = {};
    GetWindowRect(hwnd, &r);
    RECT dragged = r;
    // The rectangle is the outer window in screen coordinates, so moving the left edge by -160
    // widens it. At 640 to 480, a client width of 800 needs a height of 800 * 480 / 640 = 600. The
    // borders do not change, so the outer height grows by the same 120.
    dragged.left -= 160;  // client width 640 -> 800
    EXPECT_EQ(SendMessageW(hwnd, WM_SIZING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&dragged)), TRUE);
    EXPECT_EQ(dragged.right - dragged.left, r.right - r.left + 160);
    // The client height follows: 480 -> 600.
    EXPECT_EQ(dragged.bottom - dragged.top, r.bottom - r.top + 120);
}

// Run on the UI thread, so that no activation of the real window system
// comes in between.
TEST_F(EngineWindow, DeactivationByAWindowOfThisProcessKeepsFullScreen) {
    Listen();
    struct Steps {
        HWND sibling;
        Recorder* recorder;
        bool fullAfterSibling, activeAfterSibling, fullAfterOther, fullAfterReturn;
        std::vector<std::u16string> afterSibling, afterOther, afterReturn;
    } steps{};
    // Never shown; only its handle matters. WM_ACTIVATE names the other window in lParam, and this
    // one belongs to the same process.
    steps.sibling = CreateWindowExW(0, L"STATIC", L"sibling", WS_POPUP, 0, 0, 10, 10, nullptr,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(steps.sibling, nullptr);
    steps.recorder = &recorder;
    window.CallMethodOnUIThread(
        [](ZGLGenericWindow* w, void* data) -> i32 {
            auto& s = *static_cast<Steps*>(data);
            HWND h = AsHwnd(w->GetWindowHandle());
            // The window has to count as active first, otherwise the later WA_INACTIVE messages
            // would change nothing and the test would prove little.
            SendMessageW(h, WM_ACTIVATE, WA_ACTIVE, 0);
            NBX_IGNORE_STATUS(w->ChangeCooperationLevel(ZGLWindowConstants::modeFullScreen),
                              "checked through IsFullScreen");
            // Drops the commands from activating and entering full screen. There is no clearing
            // after this, so each later copy also contains the commands of the steps before it.
            s.recorder->commands.clear();
            SendMessageW(h, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(s.sibling));
            s.fullAfterSibling = w->IsFullScreen();
            s.activeAfterSibling = w->IsWindowActive();
            s.afterSibling = s.recorder->commands;
            // Another program's window: full screen is left, to come back.
            SendMessageW(h, WM_ACTIVATE, WA_INACTIVE, 0);
            s.fullAfterOther = w->IsFullScreen();
            s.afterOther = s.recorder->commands;
            SendMessageW(h, WM_ACTIVATE, WA_ACTIVE, 0);
            s.fullAfterReturn = w->IsFullScreen();
            s.afterReturn = s.recorder->commands;
            return 0;
        },
        &steps);
    // Minimising and restoring also report size changes; only the
    // activation commands count here.
    const auto activation = [](std::vector<std::u16string> names) {
        std::erase(names, u"ID_WINDOW_SIZE_CHANGED");
        return names;
    };
    EXPECT_TRUE(steps.fullAfterSibling);
    EXPECT_TRUE(steps.activeAfterSibling);
    EXPECT_TRUE(steps.afterSibling.empty());
    EXPECT_FALSE(steps.fullAfterOther);
    EXPECT_EQ(activation(steps.afterOther), (std::vector<std::u16string>{u"ID_WINDOW_INACTIVE"}));
    EXPECT_TRUE(steps.fullAfterReturn);
    EXPECT_EQ(activation(steps.afterReturn),
              (std::vector<std::u16string>{u"ID_WINDOW_INACTIVE", u"ID_WINDOW_ACTIVE"}));
    // Destroyed here because Windows lets only the thread that created a window destroy it, and
    // this one was created on the test thread.
    DestroyWindow(steps.sibling);
}

TEST_F(EngineWindow, CloseRequestsOnlySendAppExit) {
    Listen();
    // Activation by the real window system may come at any time: the
    // commands are read on the UI thread, without the activation ones.
    const auto closing = [this] {
        struct Read {
            Recorder* recorder;
            std::vector<std::u16string> names;
        } read{&recorder, {}};
        window.CallMethodOnUIThread(
            [](ZGLGenericWindow*, void* data) -> i32 {
                auto& r = *static_cast<Read*>(data);
                for (const std::u16string& name : r.recorder->commands) {
                    // Searching backwards from position 0 can match only at the start, so this
                    // tests for the prefix: ID_WINDOW_ACTIVE is left out and ID_APP_EXIT is kept.
                    if (name.rfind(u"ID_WINDOW_", 0) != 0)
                        r.names.push_back(name);
                }
                return 0;
            },
            &read);
        return read.names;
    };
    recorder.commands.clear();
    // The default handling of WM_CLOSE would destroy the window. Here the listener gets the
    // command and the window must stay open, leaving the decision to the application.
    EXPECT_EQ(SendMessageW(hwnd, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(closing(), (std::vector<std::u16string>{u"ID_APP_EXIT"}));
    EXPECT_TRUE(IsWindow(hwnd));
    // Without flagAllowClose the system's close command is swallowed.
    EXPECT_EQ(SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
    // The list was not cleared after the first request, so a size of still 1 means that SC_CLOSE
    // added no second ID_APP_EXIT.
    EXPECT_EQ(closing().size(), 1u);
    EXPECT_TRUE(IsWindow(hwnd));
    // Suspending is refused whatever the event.
    EXPECT_EQ(SendMessageW(hwnd, WM_POWERBROADCAST, 0, 0), 0x424D5144);
    EXPECT_EQ(SendMessageW(hwnd, WM_POWERBROADCAST, 7, 0), 0x424D5144);
}

}  // namespace
