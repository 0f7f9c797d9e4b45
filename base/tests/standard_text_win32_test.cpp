// Text for the user on a console: written through the wide call, it reads
// the same whatever the console's code page.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/platform/standard_text.h"

namespace {

// The characters of the screen buffer's first row, blanks at the end
// dropped.
std::wstring FirstRow(HANDLE screen) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screen, &info))
        return L"(no screen buffer)";
    std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    if (!ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()), {0, 0},
                                     &read))
        return L"(unreadable)";
    row.resize(read);
    row.erase(row.find_last_not_of(L' ') + 1);
    return row;
}

TEST(StandardText, AConsoleShowsJapaneseWhateverItsCodePage) {
    FreeConsole();
    if (!AllocConsole())
        GTEST_SKIP() << "no console can be made here";
    HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE);
    const HANDLE previous = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, screen);
    // A code page that cannot spell the text: the bytes would read as
    // something else.
    SetConsoleOutputCP(1252);
    nbx::platform::WriteStandardText(
        nbx::platform::StandardStream::Error,
        "\xE3\x83\xA2\xE3\x82\xB8\xE3\x83\xA5\xE3\x83\xBC\xE3\x83\xAB ok");
    const std::wstring row = FirstRow(screen);
    SetStdHandle(STD_ERROR_HANDLE, previous);
    CloseHandle(screen);
    FreeConsole();
    EXPECT_EQ(row, L"\x30E2\x30B8\x30E5\x30FC\x30EB ok");
}

}  // namespace
