// The shell natives read their arguments from the slots they are given in:
// the target, program and working folder of OpenShellFile (slot 1 unused),
// the title and class of ActivateWindow (no class: the game window's).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "natives/native_declarations.h"
#include "natives/tests/native_call_fixture.h"
#include "testing/scratch_folder.h"
#include "testing/ui_driver.h"

namespace {

using namespace ULCZerova2;
using namespace ULCZerova2Processor;

using ShellNatives = Testing::NativeCallFixture;

TEST_F(ShellNatives, OpenShellFileRunsTheProgramWithTheTargetInTheFolder) {
    nbx_test::ScratchFolder scratch(u"shell");
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    // wchar_t has 16 bits on Windows, so the path can be read as UTF-16 without conversion.
    const std::u16string folder(reinterpret_cast<const char16_t*>(system));
    const std::u16string written = scratch / u"cwd.txt";
    // `cd` without an argument prints the current folder, so the file shows which working folder
    // the program was given. The quotes keep a scratch path with spaces in one piece.
    const std::u16string target = u"/c cd > \"" + written + u"\"";
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_OpenShellFile,
                   {Text(target), Text(u"ignored"), Text(u"cmd.exe"), Text(folder)}),
              0u);
    std::string seen;
    EXPECT_TRUE(nbx_test::WaitUntil(
        [&] {
            seen = nbx_test::ScratchFolder::ReadFile(scratch.PathOf(u"cwd.txt"));
            // The program runs on its own after the native returns, so the file may be absent or
            // half written at first. The line feed marks a complete first line.
            return seen.find('\n') != std::string::npos;
        },
        20000));
    // cmd writes the folder in the ANSI code page (the system folder's name
    // is ASCII), in its own letter case.
    std::string line = seen.substr(0, seen.find_first_of("\r\n"));
    std::string expected;
    for (char16_t unit : folder)
        expected.push_back(static_cast<char>(unit));
    for (std::string* text : {&line, &expected})
        CharLowerBuffA(text->data(), static_cast<DWORD>(text->size()));
    EXPECT_EQ(line, expected);
    // The answer is 0 for a started program and 1 for a failure. The unused slot and the folder
    // are passed as zero here.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_OpenShellFile,
                   {Text(u"x"), 0, Text(u"C:\\no such folder\\no such program.exe"), 0}),
              1u);
}

TEST_F(ShellNatives, ActivateWindowFindsTheWindowByTitleAndClass) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    // The same class that ActivateWindow falls back to when its class slot is zero, so the calls
    // without a class can find this window.
    windowClass.lpszClassName = L"QuarnVKS_GameWindow";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowW(L"QuarnVKS_GameWindow", L"nbx natives game", WS_OVERLAPPEDWINDOW, 0,
                                0, 100, 100, nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_ActivateWindow, {Text(u"nbx natives game"), 0}), 0u);
    // Without a title the default class alone picks the window.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_ActivateWindow, {0, 0}), 0u);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_ActivateWindow,
                   {Text(u"nbx natives game"), Text(u"QuarnVKS_GameWindow")}),
              0u);
    // A mismatch in either part is enough to fail: first a wrong title with the default class,
    // then the right title with a wrong class.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_ActivateWindow, {Text(u"another title"), 0}), 1u);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_ActivateWindow,
                   {Text(u"nbx natives game"), Text(u"NbxOtherClass")}),
              1u);
    DestroyWindow(window);
    // The call that succeeded above now fails, which shows that it had found this window and no
    // other.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_ActivateWindow, {Text(u"nbx natives game"), 0}), 1u);
}

}  // namespace
