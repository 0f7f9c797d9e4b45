/*
 * Gives the dialog tests real windows and threads to work against. An OwnerWindow runs a message
 * loop on its own thread and carries out procedures there, either directly or through a posted
 * private message, while Background runs a blocking call so that the test can drive the dialog it
 * opens. The dialog searches are limited to the current process and give null on time-out.
 * ExpectTemplate and DialogUnits check a template twice over, once as built bytes and once as
 * pixels on the screen.
 */
#include "environment/tests/support/dialog_driving.h"

#include "base/platform/wide_cast.h"
#include "testing/dialog_template.h"
#include "testing/ui_driver.h"
#include "testing/wine_settings.h"

namespace dialog_testing {

namespace {

constexpr wchar_t kOwnerClass[] = L"nbx_dialog_test_owner";
// Lies in the WM_APP range, which Windows leaves to applications. lParam carries the SProcedure
// pointer.
constexpr UINT kRunProcedure = WM_APP + 7;

// The dialogs' faces come from the Japanese font the setup installs when
// the wine prefix lacks them; the settings are in place before any test.
const bool winePrepared = [] {
    // Runs while namespace-scope objects are initialised, before main. The returned value only
    // gives the constant something to hold.
    nbx_test::PrepareWineForWindowTests(
        {{u"MS UI Gothic", u"VL Gothic"}, {u"ＭＳ Ｐゴシック", u"VL PGothic"}});
    return true;
}();

}  // namespace

OwnerWindow::OwnerWindow(bool registered) : registered_(registered) {
    // Started in the body and not in the initialiser list: thread_ is declared before the atomics
    // that the thread writes, and those are initialised by now.
    thread_ = std::thread([this] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &OwnerWindow::Procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        windowClass.lpszClassName = kOwnerClass;
        // The result is not checked: for a second OwnerWindow in the same process the class
        // already exists, and CreateWindowW finds it by name all the same.
        RegisterClassW(&windowClass);
        // Created on this thread because Windows delivers a window's messages to the thread that
        // created it.
        HWND window = CreateWindowW(kOwnerClass, L"オーナー", WS_OVERLAPPEDWINDOW, 40, 40, 320, 200,
                                    nullptr, nullptr, windowClass.hInstance, nullptr);
        if (window)
            ShowWindow(window, SW_SHOWNORMAL);
        threadId_ = GetCurrentThreadId();
        window_ = window;
        if (!window)
            return;
        MSG message;
        // Ends on WM_QUIT, which gives 0, and on an error, which gives -1.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    });
    while (!threadId_.load())
        Sleep(5);
    if (registered_ && window_.load())
        SSystem::RegisterWindow(this);
}

// Leaves the window list first, so nobody can pick up a window that is going away. The posted
// WM_CLOSE reaches DefWindowProcW, which destroys the window on its own thread; WM_DESTROY then
// posts the quit message that ends the loop, and the join returns. Without a window the thread has
// already ended.
OwnerWindow::~OwnerWindow() {
    if (registered_)
        SSystem::UnregisterWindow(this);
    if (HWND window = window_.load())
        PostMessageW(window, WM_CLOSE, 0, 0);
    thread_.join();
}

// On the window's own thread the procedure has run when this returns. From another thread success
// means only that it was queued, so the procedure must stay alive until its OnEnd has run.
NBXError OwnerWindow::PostUIThread(SSystem::SProcedure* procedure) {
    HWND window = window_.load();
    if (!window || !procedure)
        return NBX_FAILURE;
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
        procedure->OnBegin();
        (void)procedure->Run();
        procedure->OnEnd();
        return NBX_SUCCESS;
    }
    return PostMessageW(window, kRunProcedure, 0, reinterpret_cast<LPARAM>(procedure))
               ? NBX_SUCCESS
               : NBX_FAILURE;
}

LRESULT CALLBACK OwnerWindow::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case kRunProcedure: {
            auto* procedure = reinterpret_cast<SSystem::SProcedure*>(l);
            procedure->OnBegin();
            (void)procedure->Run();
            procedure->OnEnd();
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, w, l);
    }
}

Background::Background(std::function<void()> work)
    : thread_([this, work = std::move(work)] {
          work();
          finished_ = true;
      }) {}

// Join does nothing after an earlier Join. Without it, destroying a thread that is still joinable
// would end the program.
Background::~Background() {
    Join();
}

void Background::Join() {
    if (!thread_.joinable())
        return;
    // Work that has not ended after a generous while waits for a dialog
    // that a failed test left up.
    constexpr int kGraceSteps = 300;  // 15 seconds
    // Polls every 50 ms. The first 300 steps only wait; from then on each tenth step, every 500
    // ms, cancels the visible dialogs, for up to 600 steps or 30 seconds more. The join below then
    // waits without a limit.
    for (int step = 0; step < kGraceSteps + 600 && !finished_.load(); ++step) {
        if (step >= kGraceSteps && step % 10 == 0) {
            // Posted and not sent, so a dialog whose thread is stuck cannot block this loop.
            for (HWND dialog : nbx_test::VisibleDialogs(GetCurrentProcessId()))
                PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        }
        Sleep(50);
    }
    thread_.join();
}

HWND WaitForOwnDialog(const char16_t* caption, DWORD timeoutMs, HWND except) {
    return nbx_test::WaitForDialog(GetCurrentProcessId(), caption, timeoutMs, except);
}

// Looks only at direct children of each dialog and takes the first match. `found` stays null when
// the time runs out.
HWND WaitForOwnDialogShowing(const char16_t* text, DWORD timeoutMs) {
    HWND found = nullptr;
    nbx_test::WaitUntil(
        [&] {
            for (HWND dialog : nbx_test::VisibleDialogs(GetCurrentProcessId())) {
                for (HWND child = GetWindow(dialog, GW_CHILD); child;
                     child = GetWindow(child, GW_HWNDNEXT)) {
                    if (nbx_test::ClassOf(child) == u"Static" && nbx_test::TextOf(child) == text) {
                        found = dialog;
                        return true;
                    }
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

bool SaveScreenshot(HWND window, const std::string& name) {
    // Beside the program: the file dialogs move the working folder.
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::u16string path(nbx::platform::AsUnits(program));
    // For C:\out\tests.exe this gives C:\out\screenshots. Without any separator find_last_of gives
    // npos, and npos + 1 is 0, so the path becomes just "screenshots".
    path = path.substr(0, path.find_last_of(u"\\/") + 1) + u"screenshots";
    CreateDirectoryW(nbx::platform::AsWide(path.c_str()), nullptr);
    path += u"\\";
    // Let the window finish painting what it was just told.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(100);
    // Widens byte by byte, so the name has to be ASCII. The step through unsigned char keeps a
    // byte above 0x7F from being sign-extended.
    for (char c : name + "_cp" + std::to_string(GetACP()) + ".png")
        path.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return nbx_test::SavePng(window, path);
}

std::u16string Text(const SSystem::SString& text) {
    return std::u16string(text.GetText(), text.GetLength());
}

std::u16string Text(const SSystem::SString* text) {
    return text ? Text(*text) : u"(null)";
}

void ExpectTemplate(const SSystem::SDialogTemplate& built, const ExpectedDialog& expected) {
    nbx_test::DialogTemplate read;
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_TRUE(nbx_test::ParseDialogTemplate(static_cast<const std::uint8_t*>(built.Data()),
                                              built.Size(), read));
    EXPECT_EQ(read.extended, expected.extended);
    EXPECT_EQ(read.style, expected.style);
    EXPECT_EQ(read.exStyle, 0u);
    EXPECT_EQ(read.cx, expected.cx);
    EXPECT_EQ(read.cy, expected.cy);
    EXPECT_EQ(read.caption, expected.caption);
    EXPECT_EQ(read.pointSize, expected.pointSize);
    EXPECT_EQ(read.face, expected.face);
    // Has to stop here on a mismatch, since the loop indexes both lists by the expected count.
    ASSERT_EQ(read.items.size(), expected.items.size());
    for (std::size_t i = 0; i < expected.items.size(); ++i) {
        const nbx_test::DialogItem& item = read.items[i];
        const ExpectedDialogItem& want = expected.items[i];
        SCOPED_TRACE(want.id);
        EXPECT_EQ(item.id, want.id);
        EXPECT_EQ(item.classOrdinal, want.classOrdinal);
        EXPECT_EQ(item.className, want.className);
        EXPECT_EQ(item.text, want.text);
        EXPECT_EQ(item.style, WS_CHILD | WS_VISIBLE | want.style);
        EXPECT_EQ(item.exStyle, 0u);
        EXPECT_EQ(item.x, want.x);
        EXPECT_EQ(item.y, want.y);
        EXPECT_EQ(item.cx, want.cx);
        EXPECT_EQ(item.cy, want.cy);
    }
}

PixelBox DialogUnits(HWND dialog, int x, int y, int cx, int cy) {
    // Each value maps on its own, as the dialog manager maps a template's.
    RECT rect{x, y, cx, cy};
    // Maps left and right by the horizontal base unit, top and bottom by the vertical one. With
    // base units of 8 by 16, x 10 gives 20, width 275 gives 550, y 35 gives 70 and height 10 gives
    // 20.
    MapDialogRect(dialog, &rect);
    return {rect.left, rect.top, rect.right, rect.bottom};
}

}  // namespace dialog_testing
