// The clipboard is shared by the whole wine prefix: the file's tests run
// alone, in both code pages.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/platform/wide_cast.h"
#include "graphics/window/menus/clipboard.h"

namespace {

using namespace ZerovaGL;

// Wine's clipboard manager opens the clipboard for a moment after every
// change, to hand the data to the X server: an open or a call that opens it
// may find it held. Each is tried again for up to two seconds; a call that
// keeps failing still fails the test.
template <typename Call>
bool WhenClipboardFree(Call call) {
    for (int tries = 0; tries < 200; ++tries) {
        if (call())
            return true;
        Sleep(10);
    }
    return false;
}

bool OpenWhenFree() {
    return WhenClipboardFree([] { return OpenClipboard(nullptr) != FALSE; });
}

// Puts only an ANSI text on the clipboard.
bool PutAnsiOnly(const char* text) {
    if (!OpenWhenFree())
        return false;
    EmptyClipboard();
    const size_t size = std::strlen(text) + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(block), text, size);
    GlobalUnlock(block);
    const bool put = SetClipboardData(CF_TEXT, block) != nullptr;
    CloseClipboard();
    return put;
}

// The bytes of one clipboard format, terminator included as stored.
std::string FormatBytes(UINT format) {
    std::string bytes;
    if (!OpenWhenFree())
        return "<closed>";
    if (HANDLE data = GetClipboardData(format)) {
        const char* memory = static_cast<const char*>(GlobalLock(data));
        bytes.assign(memory, GlobalSize(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return bytes;
}

TEST(ClipboardText, RoundTripKeepsEveryCharacter) {
    const char16_t text[] = u"クリップボード ★ Ünïcödé";
    ASSERT_TRUE(WhenClipboardFree([&] { return ZGLClipboard::SetPlaneText(text); }));
    SSystem::SString read;
    ASSERT_TRUE(WhenClipboardFree([&] { return ZGLClipboard::GetPlaneText(read); }));
    EXPECT_EQ(read.CompareWide(text), 0);
    // The ANSI form is whole: sized from the converted length.
    const std::string ansi = FormatBytes(CF_TEXT);
    const int expected = WideCharToMultiByte(CP_ACP, 0, nbx::platform::AsWide(text), -1, nullptr, 0,
                                             nullptr, nullptr);
    ASSERT_GE(ansi.size(), static_cast<size_t>(expected));
    std::string converted(static_cast<size_t>(expected), '\0');
    WideCharToMultiByte(CP_ACP, 0, nbx::platform::AsWide(text), -1, converted.data(), expected,
                        nullptr, nullptr);
    EXPECT_EQ(ansi.substr(0, static_cast<size_t>(expected)), converted);
}

TEST(ClipboardText, AnsiOnlyIsConverted) {
    ASSERT_TRUE(PutAnsiOnly("abc"));
    SSystem::SString read;
    ASSERT_TRUE(WhenClipboardFree([&] { return ZGLClipboard::GetPlaneText(read); }));
    EXPECT_EQ(read.CompareWide(u"abc"), 0);
}

TEST(ClipboardText, EmptyTextAndEmptyClipboard) {
    ASSERT_TRUE(WhenClipboardFree([] { return ZGLClipboard::SetPlaneText(u""); }));
    EXPECT_EQ(FormatBytes(CF_TEXT).substr(0, 1), std::string(1, '\0'));
    EXPECT_EQ(FormatBytes(CF_UNICODETEXT).substr(0, 2), std::string(2, '\0'));
    SSystem::SString read(u"stale");
    ASSERT_TRUE(WhenClipboardFree([&] { return ZGLClipboard::GetPlaneText(read); }));
    EXPECT_EQ(read.CompareWide(u""), 0);

    ASSERT_TRUE(OpenWhenFree());
    EmptyClipboard();
    CloseClipboard();
    // Empty, the read fails however often it is tried.
    EXPECT_FALSE(WhenClipboardFree([&] { return ZGLClipboard::GetPlaneText(read); }));
}

}  // namespace
