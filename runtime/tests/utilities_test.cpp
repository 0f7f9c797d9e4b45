// Platform utilities: command-line quoting, starting programs, system
// information, debug output, message boxes, the game window, and the stack
// buffer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/platform/platform.h"
#include "runtime/memory/stack_buffer.h"
#include "runtime/system/platform_utilities.h"
#include "runtime/system/platform_utilities_command_line.h"
#include "runtime/thread/sync_window_list.h"

#if defined(_WIN32)
#include <windows.h>
// after windows.h
#include <shellapi.h>
#undef GetClassName  // the engine's, not the Win32 macro
#endif

namespace {

using namespace SSystem;
using Arguments = std::vector<std::u16string>;

// ---- command lines ----

struct SplitCase {
    const char16_t* text;
    Arguments arguments;
};

const SplitCase kSplitCases[] = {
    {u"", {}},
    {u"   \t ", {}},
    {u"a b\tc", {u"a", u"b", u"c"}},
    {u"\"abc\" d e", {u"abc", u"d", u"e"}},
    {u"a\\\\\\b d\"e f\"g h", {u"a\\\\\\b", u"de fg", u"h"}},
    {u"a\\\\\\\"b c d", {u"a\\\"b", u"c", u"d"}},
    {u"a\\\\\\\\\"b c\" d e", {u"a\\\\b c", u"d", u"e"}},
    {u"\"\" x", {u"", u"x"}},
    {u"\"unterminated text", {u"unterminated text"}},
    {u"C:\\Program Files\\x", {u"C:\\Program", u"Files\\x"}},
    {u"\"C:\\Program Files\\\\\" next", {u"C:\\Program Files\\", u"next"}},
};

TEST(CommandLine, SplitsByTheSystemRules) {
    for (const SplitCase& c : kSplitCases)
        EXPECT_EQ(SplitCommandLineArguments(c.text), c.arguments) << "case: " << c.arguments.size();
}

const Arguments kAwkwardArguments = {
    u"",
    u" ",
    u"plain",
    u"two words",
    u"\"",
    u"\\",
    u"a\\",
    u"a\\\\",
    u"\\\"",
    u"a\"b\\\"c",
    u"tab\there",
    u"trailing \\\\",
    u"\"\"\"",
    u"x;y $HOME",
    u"%PATH% & |",
    u"日本語 テキスト",
    u"\\\\server\\share\\",
};

TEST(CommandLine, QuotedArgumentsComeBackUnchanged) {
    for (const std::u16string& argument : kAwkwardArguments) {
        const Arguments one = {argument};
        EXPECT_EQ(SplitCommandLineArguments(QuoteCommandLineArgument(argument)), one);
    }
    EXPECT_EQ(SplitCommandLineArguments(JoinCommandLineArguments(kAwkwardArguments)),
              kAwkwardArguments);
    // Plain arguments stay as they are.
    EXPECT_EQ(QuoteCommandLineArgument(u"plain"), u"plain");
    EXPECT_EQ(QuoteCommandLineArgument(u"a\\b"), u"a\\b");
    EXPECT_EQ(QuoteCommandLineArgument(u""), u"\"\"");
    EXPECT_EQ(QuoteCommandLineArgument(u"a b\\"), u"\"a b\\\\\"");
    EXPECT_EQ(QuoteCommandLineArgument(u"a\"b"), u"\"a\\\"b\"");
}

#if defined(_WIN32)
Arguments SystemSplit(const std::u16string& text) {
    const std::u16string line = u"program " + text;
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(reinterpret_cast<const wchar_t*>(line.c_str()), &count);
    Arguments out;
    for (int i = 1; i < count; ++i)
        out.emplace_back(reinterpret_cast<const char16_t*>(list[i]));
    LocalFree(list);
    return out;
}

TEST(CommandLine, AgreesWithCommandLineToArgvW) {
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
#endif

// ---- starting programs ----

TEST(ExecuteProgram, ArgumentsReachTheProgramIntactAndTheExitCodeComesBack) {
    int result[2] = {-1, -1};
#if defined(_WIN32)
    EXPECT_EQ(ExecuteProgram(u"/c exit 7", u"cmd.exe", nullptr, kExecuteWaitExit, result),
              NBX_SUCCESS);
#else
    const Arguments arguments = {
        u"-c",
        u"[ \"$#\" = 3 ] && [ \"$1\" = 'a b\"c' ] && [ \"$2\" = 'x;y $HOME' ] && "
        u"[ \"$3\" = '\\\"q' ] && exit 7; exit 1",
        u"sh",
        u"a b\"c",
        u"x;y $HOME",
        u"\\\"q"};
    EXPECT_EQ(ExecuteProgram(JoinCommandLineArguments(arguments).c_str(), u"/bin/sh", nullptr,
                             kExecuteWaitExit, result),
              NBX_SUCCESS);
#endif
    EXPECT_EQ(result[0], kExecuteStarted | kExecuteExitCodeValid);
    EXPECT_EQ(result[1], 7);
}

TEST(ExecuteProgram, RunsInTheGivenDirectory) {
    int result[2] = {-1, -1};
#if defined(_WIN32)
    wchar_t folder[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(folder, MAX_PATH), 0u);
    const std::u16string directory(reinterpret_cast<const char16_t*>(folder));
    EXPECT_EQ(ExecuteProgram(u"/c if exist kernel32.dll (exit 5) else (exit 1)", u"cmd.exe",
                             directory.c_str(), kExecuteWaitExit, result),
              NBX_SUCCESS);
#else
    EXPECT_EQ(ExecuteProgram(u"-c \"[ \\\"$(pwd)\\\" = / ] && exit 5; exit 1\"", u"/bin/sh", u"/",
                             kExecuteWaitExit, result),
              NBX_SUCCESS);
#endif
    EXPECT_EQ(result[0], kExecuteStarted | kExecuteExitCodeValid);
    EXPECT_EQ(result[1], 5);
}

TEST(ExecuteProgram, WithoutWaitingReportsOnlyTheStart) {
    int result[2] = {-1, -1};
#if defined(_WIN32)
    EXPECT_EQ(ExecuteProgram(u"/c exit 0", u"cmd.exe", nullptr, 0, result), NBX_SUCCESS);
#else
    EXPECT_EQ(ExecuteProgram(u"-c \"exit 0\"", u"/bin/sh", nullptr, 0, result), NBX_SUCCESS);
#endif
    EXPECT_EQ(result[0], kExecuteStarted);
    EXPECT_EQ(result[1], 0);
}

TEST(ExecuteProgram, AMissingProgramFails) {
    int result[2] = {-1, -1};
#if defined(_WIN32)
    const char16_t* missing = u"C:\\no such folder\\no such program.exe";
#else
    const char16_t* missing = u"/no such folder/no such program";
#endif
    EXPECT_EQ(ExecuteProgram(u"x", missing, nullptr, kExecuteWaitExit, result), NBX_FAILURE);
    EXPECT_EQ(result[0], 0);
    EXPECT_EQ(result[1], 0);
    EXPECT_EQ(ExecuteProgram(nullptr, nullptr, nullptr, 0, nullptr), NBX_FAILURE);
}

// ---- system information ----

TEST(SystemInformation, PlatformRecord) {
    SPlatformInfo info;
    std::memset(&info, 0xAB, sizeof info);
    GetPlatformInfo(&info);
    static_assert(sizeof(SPlatformInfo) == 32);
    EXPECT_EQ(info.recordKind, 0x1000000u);
    EXPECT_TRUE(info.platform == kPlatformWindows9x || info.platform == kPlatformWindowsNT ||
                info.platform == kPlatformWindowsNTServer);
    EXPECT_EQ(info.wordBits, 64u);
    EXPECT_NE(info.version, 0u);
    for (u32 word : info.reserved)
        EXPECT_EQ(word, 0u);
#if defined(_WIN32)
    EXPECT_NE(info.platform, kPlatformWindows9x);
#endif
}

TEST(SystemInformation, ProcessorFeaturesAndCount) {
    const u32 features = GetProcessorFeatures();
    // Every x86-64 processor has MMX, SSE and SSE2.
    EXPECT_EQ(features & 0x1A, 0x1Au);
    EXPECT_EQ(features & ~0x3Au, 0u);
    EXPECT_GE(GetProcessorCount(), 1u);
}

TEST(SystemInformation, MemoryStatus) {
    SMemoryStatus status{};
    GetMemoryStatus(&status);
    EXPECT_GT(status.totalPhysical, 0u);
    EXPECT_LE(status.availablePhysical, status.totalPhysical);
    EXPECT_GT(status.totalVirtual, 0u);
    EXPECT_LE(status.availableVirtual, status.totalVirtual);
    GetMemoryStatus(nullptr);
}

// ---- debug output ----

std::vector<std::string> printed;
void CapturePrinted(const char* text) {
    printed.emplace_back(text);
}

TEST(DebugOutput, FormatsAndCutsAt4095Characters) {
    const auto hook = nbx::platform::SetDebugOutputHook(CapturePrinted);
    printed.clear();
    DebugPrint("%s %d\n", "value", 42);
    const std::string longText(5000, 'x');
    DebugPrint("%s", longText.c_str());
    nbx::platform::SetDebugOutputHook(hook);
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0], "value 42\n");
    EXPECT_EQ(printed[1], std::string(4095, 'x'));
}

// ---- exports ----

#if defined(_WIN32)
extern "C" __declspec(dllexport) int nbxUtilitiesTestExport() {
    return 17;
}
#endif

TEST(ExportedFunction, FindsOwnExportsOnly) {
    EXPECT_EQ(GetExportedFunction(u"nbxNoSuchExportedFunction"), nullptr);
    EXPECT_EQ(GetExportedFunction(nullptr), nullptr);
#if defined(_WIN32)
    auto* function = reinterpret_cast<int (*)()>(GetExportedFunction(u"nbxUtilitiesTestExport"));
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function(), 17);
#endif
}

// ---- windows and message boxes ----

#if defined(_WIN32)

HWND CreateTestWindow(const wchar_t* className, const wchar_t* title) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassW(&windowClass);
    return CreateWindowW(className, title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                         windowClass.hInstance, nullptr);
}

TEST(GameWindow, FoundByTheDefaultClassAndTheTitle) {
    HWND window = CreateTestWindow(L"QuarnVKS_GameWindow", L"nbx utilities game");
    if (!window) {
        EXPECT_EQ(ActivateGameWindow(u"nbx utilities game", nullptr), NBX_FAILURE);
        GTEST_SKIP() << "no window station";
    }
    EXPECT_EQ(ActivateGameWindow(u"nbx utilities game", nullptr), NBX_SUCCESS);
    EXPECT_EQ(ActivateGameWindow(u"nbx utilities game", u""), NBX_SUCCESS);
    EXPECT_EQ(ActivateGameWindow(nullptr, nullptr), NBX_SUCCESS);
    EXPECT_EQ(ActivateGameWindow(u"another title", nullptr), NBX_FAILURE);
    EXPECT_EQ(ActivateGameWindow(u"nbx utilities game", u"OtherClass"), NBX_FAILURE);
    DestroyWindow(window);
    EXPECT_EQ(ActivateGameWindow(u"nbx utilities game", nullptr), NBX_FAILURE);
}

struct NativeWindow : SRegisteredWindow {
    void* GetWindowHandle() override { return window; }
    HWND window = nullptr;
};

// Answers the message box with the given caption by pressing a button, and
// notes its owner.
void AnswerBox(const wchar_t* caption, int button, std::atomic<HWND>* owner) {
    for (int i = 0; i < 20000; ++i) {
        HWND box = FindWindowW(L"#32770", caption);
        if (box) {
            *owner = GetWindow(box, GW_OWNER);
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
    RegisterWindow(&engineWindow);

    std::atomic<HWND> owner{nullptr};
    std::thread answer(AnswerBox, L"nbx question", IDNO, &owner);
    EXPECT_EQ(ShowMessage(u"Continue?", u"nbx question", kMessageYesNo, nullptr), kAnswerNo);
    answer.join();
    EXPECT_EQ(owner.load(), engineWindow.window);

    std::thread retry(AnswerBox, L"nbx retry", IDRETRY, &owner);
    EXPECT_EQ(ShowMessageOnHandle(u"Again?", u"nbx retry", kMessageRetryCancel, nullptr),
              kAnswerRetry);
    retry.join();
    EXPECT_EQ(owner.load(), nullptr);

    UnregisterWindow(&engineWindow);
    DestroyWindow(engineWindow.window);
}

#else

TEST(GameWindow, NoDesktopNoWindow) {
    EXPECT_EQ(ActivateGameWindow(u"title", nullptr), NBX_FAILURE);
    EXPECT_EQ(ShowMessageOnHandle(u"text", u"caption", kMessageYesNo, nullptr), kAnswerOk);
}

#endif

// ---- the stack buffer ----

bool Aligned16(const void* block) {
    return reinterpret_cast<std::uintptr_t>(block) % 16 == 0;
}

TEST(StackBuffer, SmallBlocksAreCarvedSixteenBytesApart) {
    SStackBuffer buffer;
    EXPECT_STREQ(buffer.GetClassName(), "SSystem::SStackBuffer");
    EXPECT_TRUE(buffer.IsKindOf(&SObject::classInfo));
    EXPECT_EQ(buffer.GetPageSize(), 131072u);
    auto* first = static_cast<unsigned char*>(buffer.Allocate(1));
    auto* second = static_cast<unsigned char*>(buffer.Allocate(20));
    auto* third = static_cast<unsigned char*>(buffer.Allocate(16));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(Aligned16(first));
    EXPECT_EQ(second, first + 16);
    EXPECT_EQ(third, second + 32);
    std::memset(second, 0x5A, 20);
    EXPECT_EQ(buffer.GetPageCount(), 1u);
    EXPECT_EQ(buffer.GetLargeBlockCount(), 0u);
    EXPECT_FALSE(buffer.SetPageSize(4096));  // too late
}

TEST(StackBuffer, LargeRequestsGetTheirOwnBlockAndResetRewinds) {
    SStackBuffer buffer;
    ASSERT_TRUE(buffer.SetPageSize(4096));
    void* first = buffer.Allocate(100);
    auto* large = static_cast<unsigned char*>(buffer.Allocate(2049));
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(Aligned16(large));
    std::memset(large, 1, 2049);
    EXPECT_EQ(buffer.GetLargeBlockCount(), 1u);
    // Exactly half a page still comes from a page.
    auto* half = static_cast<unsigned char*>(buffer.Allocate(2048));
    std::memset(half, 2, 2048);
    EXPECT_EQ(buffer.GetLargeBlockCount(), 1u);
    // Fill several pages; every block is usable in full.
    for (int i = 0; i < 20; ++i) {
        auto* block = static_cast<unsigned char*>(buffer.Allocate(1000));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(Aligned16(block));
        std::memset(block, i, 1000);
    }
    const u32 pages = buffer.GetPageCount();
    EXPECT_GE(pages, 5u);

    EXPECT_EQ(buffer.Reset(), NBX_SUCCESS);
    EXPECT_EQ(buffer.GetLargeBlockCount(), 0u);
    EXPECT_EQ(buffer.GetPageCount(), pages);  // pages are kept
    EXPECT_EQ(buffer.Allocate(100), first);
}

TEST(StackBuffer, ImpossibleRequestsGiveNull) {
    SStackBuffer buffer;
    EXPECT_EQ(buffer.Allocate(SIZE_MAX), nullptr);
    EXPECT_EQ(buffer.Allocate(std::size_t{1} << 40), nullptr);
    EXPECT_EQ(buffer.GetLargeBlockCount(), 0u);
    EXPECT_NE(buffer.Allocate(8), nullptr);
    // A tiny page size is raised so that half-page requests always fit.
    SStackBuffer tiny;
    ASSERT_TRUE(tiny.SetPageSize(1));
    EXPECT_EQ(tiny.GetPageSize(), SStackBuffer::kMinimumPageSize);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(Aligned16(tiny.Allocate(32)));
}

}  // namespace
