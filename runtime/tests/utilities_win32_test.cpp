// Platform utilities on Windows: the system's own command-line splitting,
// starting programs through cmd.exe, the platform record, the executable's
// exports, the game window and message boxes.
#include <windows.h>
// after windows.h
#include <shellapi.h>
#undef GetClassInfo  // the engine's, not the Win32 macros
#undef GetClassName

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/platform/wide_cast.h"
#include "runtime/system/platform_utilities.h"
#include "runtime/system/platform_utilities_command_line.h"
#include "runtime/tests/command_line_cases.h"
#include "runtime/thread/sync_window_list.h"

namespace {

using namespace SSystem;
using nbx_test::Arguments;
using nbx_test::kAwkwardArguments;
using nbx_test::kSplitCases;
using nbx_test::SplitCase;

// ---- command lines ----
Arguments SystemSplit(const std::u16string& text) {
    // CommandLineToArgvW reads the first word as the program name, under different quoting rules.
    // A plain word in front keeps the tested text out of that place, and the loop below starts at
    // 1 to drop it again.
    const std::u16string line = u"program " + text;
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(nbx::platform::AsWide(line.c_str()), &count);
    Arguments out;
    for (int i = 1; i < count; ++i)
        out.emplace_back(nbx::platform::AsUnits(list[i]));
    // The list and its strings are one block that the caller must release with LocalFree, so the
    // strings are copied out first.
    LocalFree(list);
    return out;
}

TEST(CommandLineWin32, AgreesWithCommandLineToArgvW) {
    // These texts probe doubled quotes, inside and outside a quoted part. No expected split is
    // written down for them: the system's own answer is the reference.
    std::vector<std::u16string> texts = {u"a\"b\"\" c d", u"\"a\"\"\"b\" c", u"\"\"\"\"\"\" x",
                                         u"a\"\"b",       u"\"a\"\"b\" c",   u"\\\\\"\" q"};
    for (const SplitCase& c : kSplitCases)
        texts.emplace_back(c.text);
    for (const std::u16string& argument : kAwkwardArguments)
        texts.push_back(QuoteCommandLineArgument(argument));
    texts.push_back(JoinCommandLineArguments(kAwkwardArguments));
    for (const std::u16string& text : texts) {
        if (text.empty())
            continue;  // the system then reports the program only
        EXPECT_EQ(SplitCommandLineArguments(text), SystemSplit(text));
    }
}

// ---- starting programs ----

TEST(ExecuteProgramWin32, TheExitCodeComesBack) {
    int result[2] = {-1, -1};
    EXPECT_EQ(ExecuteProgram(u"/c exit 7", u"cmd.exe", nullptr, kExecuteWaitExit, result),
              NBX_SUCCESS);
    EXPECT_EQ(result[0], kExecuteStarted | kExecuteExitCodeValid);
    EXPECT_EQ(result[1], 7);
}

TEST(ExecuteProgramWin32, RunsInTheGivenDirectory) {
    int result[2] = {-1, -1};
    wchar_t folder[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(folder, MAX_PATH), 0u);
    const std::u16string directory(nbx::platform::AsUnits(folder));
    // kernel32.dll lies in the system directory, so cmd.exe finds it by its bare name and exits
    // with 5 only if it was started there.
    EXPECT_EQ(ExecuteProgram(u"/c if exist kernel32.dll (exit 5) else (exit 1)", u"cmd.exe",
                             directory.c_str(), kExecuteWaitExit, result),
              NBX_SUCCESS);
    EXPECT_EQ(result[0], kExecuteStarted | kExecuteExitCodeValid);
    EXPECT_EQ(result[1], 5);
}

TEST(ExecuteProgramWin32, WithoutWaitingReportsOnlyTheStart) {
    int result[2] = {-1, -1};
    EXPECT_EQ(ExecuteProgram(u"/c exit 0", u"cmd.exe", nullptr, 0, result), NBX_SUCCESS);
    // Without waiting there is no exit code to report: its flag is absent, and the second slot is
    // set to 0 as a filler.
    EXPECT_EQ(result[0], kExecuteStarted);
    EXPECT_EQ(result[1], 0);
}

TEST(ExecuteProgramWin32, AMissingProgramFails) {
    int result[2] = {-1, -1};
    EXPECT_EQ(ExecuteProgram(u"x", u"C:\\no such folder\\no such program.exe", nullptr,
                             kExecuteWaitExit, result),
              NBX_FAILURE);
    // Both slots are written even though nothing was started.
    EXPECT_EQ(result[0], 0);
    EXPECT_EQ(result[1], 0);
}

// ---- system information ----

TEST(SystemInformationWin32, TheSystemIsOfTheNtLine) {
    SPlatformInfo info{};
    GetPlatformInfo(&info);
    EXPECT_NE(info.platform, kPlatformWindows9x);
}

// ---- exports ----

extern "C" __declspec(dllexport) int nbxUtilitiesTestExport() {
    return 17;
}

TEST(ExportedFunctionWin32, FindsTheExecutablesOwnExport) {
    // The lookup works because extern "C" keeps the name undecorated and dllexport enters it in
    // the executable's export table. The address comes back untyped, so the signature in the cast
    // has to be kept equal to the function by hand.
    auto* function = reinterpret_cast<int (*)()>(GetExportedFunction(u"nbxUtilitiesTestExport"));
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function(), 17);
}

// ---- windows and message boxes ----

HWND CreateTestWindow(const wchar_t* className, const wchar_t* title) {
    // The window is created without WS_VISIBLE and so does not appear on the screen. The result is
    // null where no window can be made, and both callers check for that and skip.
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassW(&windowClass);
    return CreateWindowW(className, title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                         windowClass.hInstance, nullptr);
}

TEST(GameWindow, FoundByTheDefaultClassAndTheTitle) {
    // The class name must equal the default that ActivateGameWindow uses when its class argument
    // is null or empty, or the successful calls below would find nothing.
    HWND window = CreateTestWindow(L"QuarnVKS_GameWindow", L"nbx utilities game");
    if (!window) {
        EXPECT_EQ(ActivateGameWindow(u"nbx utilities game", nullptr), NBX_FAILURE);
        GTEST_SKIP() << "no window station";
    }
    EXPECT_EQ(ActivateGameWindow(u"nbx utilities game", nullptr), NBX_SUCCESS);
    EXPECT_EQ(ActivateGameWindow(u"nbx utilities game", u""), NBX_SUCCESS);
    // A null title matches by class alone, while a given title or class has to fit, as the next
    // two calls show.
    EXPECT_EQ(ActivateGameWindow(nullptr, nullptr), NBX_SUCCESS);
    EXPECT_EQ(ActivateGameWindow(u"another title", nullptr), NBX_FAILURE);
    EXPECT_EQ(ActivateGameWindow(u"nbx utilities game", u"OtherClass"), NBX_FAILURE);
    DestroyWindow(window);
    // Once the window is destroyed the same search must fail, so no handle from the earlier calls
    // may be reused.
    EXPECT_EQ(ActivateGameWindow(u"nbx utilities game", nullptr), NBX_FAILURE);
}

struct NativeWindow : SRegisteredWindow {
    void* GetWindowHandle() override { return window; }
    HWND window = nullptr;
};

// Answers the message box with the given caption by pressing a button, and
// notes its owner.
void AnswerBox(const wchar_t* caption, int button, std::atomic<HWND>* owner) {
    // Runs on its own thread, because the call that opens the box blocks until it is answered. The
    // loop waits at least 20 seconds in all for the box; if it gives up, nobody presses the button
    // and the test stays blocked.
    for (int i = 0; i < 20000; ++i) {
        // #32770 is the system's window class for dialogs, message boxes included. The caption
        // picks out the right box, so each question in the test uses a different one.
        HWND box = FindWindowW(L"#32770", caption);
        if (box) {
            *owner = GetWindow(box, GW_OWNER);
            // The owner is read before this point because the box closes once the button message
            // is handled.
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
            return;
        }
        Sleep(1);
    }
}

TEST(MessageBoxes, KindTwoAnsweredNoGivesThreeAndTheFirstEngineWindowOwnsIt) {
    NativeWindow engineWindow;
    engineWindow.window = CreateTestWindow(L"nbx_utilities_owner", L"owner");
    if (!engineWindow.window)
        GTEST_SKIP() << "no window station";
    // The window is registered by its address, so it has to be unregistered before the local
    // object goes out of scope, as happens at the end of the test.
    RegisterWindow(&engineWindow);

    std::atomic<HWND> owner{nullptr};
    std::thread answer(AnswerBox, L"nbx question", IDNO, &owner);
    EXPECT_EQ(ShowMessage(u"Continue?", u"nbx question", kMessageYesNo, nullptr), kAnswerNo);
    // Joining first guarantees that the thread has finished with owner before the value is read.
    answer.join();
    EXPECT_EQ(owner.load(), engineWindow.window);

    std::thread retry(AnswerBox, L"nbx retry", IDRETRY, &owner);
    EXPECT_EQ(ShowMessageOnHandle(u"Again?", u"nbx retry", kMessageRetryCancel, nullptr),
              kAnswerRetry);
    retry.join();
    // The variable still held the engine window from the first box, so a null value proves that it
    // was written anew: a box opened with a null handle has no owner, even while an engine window
    // is registered.
    EXPECT_EQ(owner.load(), nullptr);

    UnregisterWindow(&engineWindow);
    DestroyWindow(engineWindow.window);
}

}  // namespace
