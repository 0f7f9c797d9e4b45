// The patch dialog and the about box in this process, made from the tool's
// own resources (linked into this test program): the templates control by
// control, the dialog's set-up, its system menu and icons, and the about
// box, which opens from the system menu and from nowhere else.
#include <windows.h>
#include <winver.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/file/exe_image_file.h"
#include "base/file/raw_file.h"
#include "base/platform/wide_cast.h"
#include "base/system/library.h"
#include "patch/patch_dlg.h"
#include "testing/dialog_template.h"
#include "testing/ui_driver.h"

namespace {

using nbx_test::DialogItem;
using nbx_test::DialogTemplate;

// 0x411 and 0x409. Resources are stored per language, and the tests look up the dialogs, icons and
// version block under Japanese, the manifest under English.
constexpr WORD kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);
constexpr WORD kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// Copies a resource of the running program, which a null module stands for. A missing one comes
// back as an empty vector, so callers test for that. The locked memory belongs to the loaded
// module and needs no release.
std::vector<std::uint8_t> Resource(const wchar_t* type, const wchar_t* name, WORD language) {
    HRSRC found = FindResourceExW(nullptr, type, name, language);
    if (!found)
        return {};
    const auto* bytes =
        static_cast<const std::uint8_t*>(LockResource(LoadResource(nullptr, found)));
    return bytes ? std::vector<std::uint8_t>(bytes, bytes + SizeofResource(nullptr, found))
                 : std::vector<std::uint8_t>{};
}

// Reads the template in its stored form, before a dialog has been made from it, so placeholders
// such as %APP% are still in the text.
DialogTemplate Template(int id) {
    const std::vector<std::uint8_t> bytes = Resource(RT_DIALOG, MAKEINTRESOURCEW(id), kJapanese);
    DialogTemplate parsed;
    EXPECT_FALSE(bytes.empty()) << "dialog " << id;
    EXPECT_TRUE(nbx_test::ParseDialogTemplate(bytes.data(), bytes.size(), parsed));
    return parsed;
}

// Style bits beyond kind, flags and absent go unchecked, apart from child and visible, which
// ExpectItems demands of every control. The position is in dialog units, as the template stores
// it.
struct ExpectedItem {
    int id;
    std::uint16_t classOrdinal;
    std::uint32_t kind;    // the style's low type bits
    std::uint32_t flags;   // window style bits that must be set
    std::uint32_t absent;  // window style bits that must not be set
    const char16_t* text;
    int x, y, cx, cy;
};

// Predefined class numbers that a dialog template uses in place of a class name.
constexpr std::uint16_t kButton = 0x80;
constexpr std::uint16_t kStatic = 0x82;

// Compares by position, so the order of the controls, which is also their tab order, is part of
// the check. The ASSERT leaves this function but not the test that called it.
void ExpectItems(const DialogTemplate& dialog, const std::vector<ExpectedItem>& expected) {
    ASSERT_EQ(dialog.items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const DialogItem& item = dialog.items[i];
        const ExpectedItem& want = expected[i];
        SCOPED_TRACE("control " + std::to_string(want.id));
        EXPECT_EQ(item.id, want.id);
        EXPECT_EQ(item.classOrdinal, want.classOrdinal);
        // The low bits hold a number, not separate flags: BS_GROUPBOX is 7 and contains the bit of
        // BS_DEFPUSHBUTTON, 1. They have to be masked and compared as a whole, with the mask that
        // fits the class.
        const std::uint32_t typeMask = want.classOrdinal == kButton ? BS_TYPEMASK : SS_TYPEMASK;
        EXPECT_EQ(item.style & typeMask, want.kind);
        EXPECT_EQ(item.style & want.flags, want.flags);
        EXPECT_EQ(item.style & want.absent, 0u);
        EXPECT_EQ(item.style & (WS_CHILD | WS_VISIBLE),
                  static_cast<std::uint32_t>(WS_CHILD | WS_VISIBLE));
        EXPECT_EQ(item.text, want.text);
        EXPECT_EQ(item.x, want.x);
        EXPECT_EQ(item.y, want.y);
        EXPECT_EQ(item.cx, want.cx);
        EXPECT_EQ(item.cy, want.cy);
    }
}

TEST(PatchResources, MainDialogTemplate) {
    const DialogTemplate dialog = Template(IDD_PATCH_DIALOG);
    EXPECT_TRUE(dialog.extended);
    EXPECT_EQ(dialog.style, static_cast<std::uint32_t>(WS_POPUP | WS_VISIBLE | WS_CAPTION |
                                                       WS_SYSMENU | DS_MODALFRAME | DS_SETFONT));
    EXPECT_EQ(dialog.exStyle, static_cast<std::uint32_t>(WS_EX_APPWINDOW));
    EXPECT_EQ(dialog.cx, 212);
    EXPECT_EQ(dialog.cy, 87);
    EXPECT_EQ(dialog.caption, u"%APP%");
    EXPECT_EQ(dialog.pointSize, 10);
    EXPECT_EQ(dialog.face, u"ＭＳ Ｐゴシック");
    ExpectItems(
        dialog,
        {
            {IDOK, kButton, BS_DEFPUSHBUTTON, WS_TABSTOP, WS_GROUP, u"開始", 66, 66, 50, 14},
            {IDCANCEL, kButton, BS_PUSHBUTTON, WS_TABSTOP, WS_GROUP, u"終了", 119, 66, 50, 14},
            {IDC_PATCH_MESSAGE, kStatic, SS_LEFT, WS_GROUP, WS_TABSTOP | SS_NOPREFIX,
             u"開始ボタンを押すと「%APP%」修正プログラムを適用します。", 17, 29, 181, 25},
            {IDC_PATCH_GROUP, kButton, BS_GROUPBOX, 0, WS_TABSTOP, u"%APP% - 修正プログラム %VER%",
             7, 14, 198, 46},
        });
}

TEST(PatchResources, AboutBoxTemplate) {
    const DialogTemplate dialog = Template(IDD_ABOUTBOX);
    EXPECT_EQ(dialog.style, static_cast<std::uint32_t>(WS_POPUP | WS_CAPTION | WS_SYSMENU |
                                                       DS_MODALFRAME | DS_SETFONT));
    EXPECT_EQ(dialog.cx, 235);
    EXPECT_EQ(dialog.cy, 55);
    EXPECT_EQ(dialog.caption, u"パッチのﾊﾞｰｼﾞｮﾝ情報");
    EXPECT_EQ(dialog.pointSize, 9);
    EXPECT_EQ(dialog.face, u"ＭＳ Ｐゴシック");
    ASSERT_EQ(dialog.items.size(), 4u);
    // An icon control names its picture by resource number instead of text, which is why the list
    // below expects an empty text for it.
    EXPECT_EQ(dialog.items[0].textOrdinal, IDR_MAINFRAME);  // the icon
    ExpectItems(dialog, {
                            {-1, kStatic, SS_ICON, 0, WS_TABSTOP, u"", 10, 10, 20, 20},
                            {IDC_ABOUT_VERSION, kStatic, SS_LEFT, WS_GROUP | SS_NOPREFIX,
                             WS_TABSTOP, u"%APP% version %VER%", 40, 10, 119, 8},
                            {IDC_ABOUT_NOTICE, kStatic, SS_LEFT, WS_GROUP, WS_TABSTOP | SS_NOPREFIX,
                             u"%APP% 修正プログラム", 40, 25, 119, 8},
                            {IDOK, kButton, BS_DEFPUSHBUTTON, WS_GROUP | WS_TABSTOP, 0, u"OK", 178,
                             7, 50, 14},
                        });
}

TEST(PatchResources, IconGroupHoldsFourImagesOf32Bits) {
    const std::vector<std::uint8_t> group =
        Resource(RT_GROUP_ICON, MAKEINTRESOURCEW(IDR_MAINFRAME), kJapanese);
    ASSERT_GE(group.size(), 6u);
    // The group starts with a 6-byte header whose last two bytes are the count; 14-byte entries
    // follow, so four images need 6 + 56 = 62 bytes.
    const int count = group[4] | (group[5] << 8);
    ASSERT_EQ(count, 4);
    ASSERT_GE(group.size(), 6u + 14u * count);
    std::vector<int> sizes;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* entry = &group[6 + 14 * i];
        // The width is a single byte and cannot hold 256, which is stored as 0.
        const int size = entry[0] ? entry[0] : 256;
        sizes.push_back(size);
        EXPECT_EQ(entry[6] | (entry[7] << 8), 32) << "bits of the " << size << " pixel image";
        const int imageId = entry[12] | (entry[13] << 8);
        const std::vector<std::uint8_t> image =
            Resource(RT_ICON, MAKEINTRESOURCEW(imageId), kJapanese);
        ASSERT_FALSE(image.empty());
        // Decoding shows that the image data are usable and not merely present. The handle is
        // owned here and has to be destroyed.
        HICON icon = CreateIconFromResourceEx(const_cast<BYTE*>(image.data()),
                                              static_cast<DWORD>(image.size()), TRUE, 0x00030000,
                                              size, size, LR_DEFAULTCOLOR);
        EXPECT_NE(icon, nullptr) << size;
        if (icon)
            DestroyIcon(icon);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 256}));
}

TEST(PatchResources, VersionBlockAndManifest) {
    const std::vector<std::uint8_t> version = Resource(RT_VERSION, MAKEINTRESOURCEW(1), kJapanese);
    ASSERT_FALSE(version.empty());
    auto value = [&](const wchar_t* path) -> std::u16string {
        void* data = nullptr;
        UINT length = 0;
        // VerQueryValueW takes a non-const block, so it works on a copy. The pointer it returns
        // lies inside that copy, so the text is turned into a string before the copy goes away.
        std::vector<std::uint8_t> copy = version;
        if (!VerQueryValueW(copy.data(), path, &data, &length) || !data)
            return u"(missing)";
        return std::u16string(static_cast<const char16_t*>(data));
    };
    // In the block name 041104b0, 0411 is the language and 04b0 is 1200 in hexadecimal, the same
    // pair that the Translation entry has to list.
    EXPECT_EQ(value(L"\\StringFileInfo\\041104b0\\FileDescription"), u"Patch 1.01");
    EXPECT_EQ(value(L"\\StringFileInfo\\041104b0\\FileVersion"), u"1, 0, 0, 1");
    EXPECT_EQ(value(L"\\StringFileInfo\\041104b0\\ProductVersion"), u"1, 0, 0, 1");
    EXPECT_EQ(value(L"\\StringFileInfo\\041104b0\\InternalName"), u"Patch");
    {
        std::vector<std::uint8_t> copy = version;
        void* data = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(copy.data(), L"\\VarFileInfo\\Translation", &data, &length));
        ASSERT_EQ(length, 4u);
        const auto* words = static_cast<const std::uint16_t*>(data);
        EXPECT_EQ(words[0], 0x411);
        EXPECT_EQ(words[1], 1200);
        ASSERT_TRUE(VerQueryValueW(copy.data(), L"\\", &data, &length));
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(data);
        // Two 16-bit parts in each word: 1 and 0, then 0 and 1, which agrees with the text "1, 0,
        // 0, 1".
        EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
        EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    }

    const std::vector<std::uint8_t> manifest = Resource(RT_MANIFEST, MAKEINTRESOURCEW(1), kEnglish);
    const std::string text(manifest.begin(), manifest.end());
    EXPECT_NE(text.find("level=\"requireAdministrator\""), std::string::npos);
    EXPECT_NE(text.find("uiAccess=\"false\""), std::string::npos);
    EXPECT_NE(text.find(">true</dpiAware>"), std::string::npos);
    // The same lookup under Japanese must come back empty: the manifest exists in one of the two
    // languages.
    EXPECT_TRUE(Resource(RT_MANIFEST, MAKEINTRESOURCEW(1), kJapanese).empty());
}

// ---- the live dialog ----

std::vector<HWND> ThreadDialogs(DWORD thread) {
    // Collects the visible top-level dialogs of one thread; "#32770" is the class name Windows
    // gives to dialogs. The callback is a plain function pointer and cannot capture, so the vector
    // travels through the LPARAM.
    std::vector<HWND> found;
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM parameter) -> BOOL {
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (IsWindowVisible(window) && std::wstring(name) == L"#32770")
                reinterpret_cast<std::vector<HWND>*>(parameter)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Text of up to 511 units. Since the buffer starts zeroed, a missing control, for which GetDlgItem
// returns null, gives an empty text and so a failed comparison.
std::u16string Text(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return nbx::platform::AsUnits(text);
}

// Polls at 20 ms steps, a thousand times by default, for a dialog other than the given one; null
// as other accepts the first found. Gives null after the timeout, so callers assert on the result.
HWND WaitForDialog(DWORD thread, HWND other, int timeoutMs = 20000) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        for (HWND window : ThreadDialogs(thread)) {
            if (window != other)
                return window;
        }
        Sleep(20);
    }
    return nullptr;
}

bool WaitGone(HWND window, int timeoutMs = 10000) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (!IsWindow(window))
            return true;
        Sleep(20);
    }
    return false;
}

// Runs the dialog modally on a thread of its own, as the program does.
class DialogThread {
public:
    // Returns once the thread has set started_. The thread number and the icon are written before
    // that atomic flag and can therefore be read afterwards without a lock. The window may not
    // exist yet, because DoModal comes later; hence WaitForDialog. The thread starts in the body,
    // when the members declared after thread_ are already initialised.
    DialogThread() {
        thread_ = std::thread([this] {
            threadId_ = GetCurrentThreadId();
            CPatchDlg dialog;
            icon_ = dialog.GetIcon();
            started_ = true;
            result_ = dialog.DoModal();
        });
        while (!started_)
            Sleep(5);
    }
    // Covers a test that ends before Join: destroying a std::thread that is still joinable would
    // terminate the program.
    ~DialogThread() {
        if (thread_.joinable())
            thread_.join();
    }
    DWORD ThreadId() const { return threadId_; }
    HICON Icon() const { return icon_; }
    // Waits until DoModal has returned, so a test has to close the dialog first. result_ is a
    // plain field and may be read only after the join. Call it once.
    INT_PTR Join() {
        thread_.join();
        return result_;
    }

private:
    std::thread thread_;
    std::atomic<bool> started_{false};
    DWORD threadId_ = 0;
    HICON icon_ = nullptr;
    INT_PTR result_ = 0;
};

class PatchDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vksInitializeLibrary(); }
    static void TearDownTestSuite() { vksCloseLibrary(); }
};

TEST_F(PatchDialog, SetsUpTextsMenuAndIcons) {
    DialogThread run;
    HWND dialog = WaitForDialog(run.ThreadId(), nullptr);
    ASSERT_NE(dialog, nullptr) << "no dialog appeared (is there a display?)";

    EXPECT_EQ(Text(dialog), u"くもまどのキツネ");
    EXPECT_EQ(Text(GetDlgItem(dialog, IDC_PATCH_GROUP)), u"くもまどのキツネ - 修正プログラム 1.01");
    EXPECT_EQ(Text(GetDlgItem(dialog, IDC_PATCH_MESSAGE)),
              u"開始ボタンを押すと「くもまどのキツネ」修正プログラムを適用します。");
    EXPECT_EQ(Text(GetDlgItem(dialog, IDOK)), u"開始");
    EXPECT_EQ(Text(GetDlgItem(dialog, IDCANCEL)), u"終了");
    EXPECT_TRUE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_APPWINDOW);

    // The dialog's font is the template's.
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    LOGFONTW logFont{};
    ASSERT_TRUE(GetObjectW(font, sizeof logFont, &logFont));
    EXPECT_EQ(std::u16string(nbx::platform::AsUnits(logFont.lfFaceName)), u"ＭＳ Ｐゴシック");

    // The system menu ends with a separator and the about item.
    HMENU menu = GetSystemMenu(dialog, FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = GetMenuItemCount(menu);
    ASSERT_GE(count, 2);
    EXPECT_EQ(GetMenuItemID(menu, count - 1), static_cast<UINT>(IDM_ABOUTBOX));
    wchar_t item[128] = {};
    GetMenuStringW(menu, count - 1, item, 128, MF_BYPOSITION);
    EXPECT_EQ(std::u16string(nbx::platform::AsUnits(item)), u"くもまどのキツネパッチのバージョン");
    EXPECT_TRUE(GetMenuState(menu, count - 2, MF_BYPOSITION) & MF_SEPARATOR);

    // Both icons are the one icon, and it is what a drag shows.
    ASSERT_NE(run.Icon(), nullptr);
    // SendMessageW into another thread waits for the answer, which the dialog's message loop
    // supplies while DoModal runs.
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(dialog, WM_GETICON, ICON_BIG, 0)), run.Icon());
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(dialog, WM_GETICON, ICON_SMALL, 0)), run.Icon());
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(dialog, WM_QUERYDRAGICON, 0, 0)), run.Icon());
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(run.Icon(), &info));
    BITMAP color{};
    GetObjectW(info.hbmColor, sizeof color, &color);
    EXPECT_EQ(color.bmWidth, GetSystemMetrics(SM_CXICON));
    EXPECT_EQ(color.bmBitsPixel, 32);
    // GetIconInfo hands out new bitmaps, which the caller has to delete; the icon itself is left
    // alone.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);

    // Minimised, the dialog paints its icon itself; it comes back whole.
    // (Under a busy X server the new state can arrive a moment later.)
    ShowWindow(dialog, SW_MINIMIZE);
    EXPECT_TRUE(nbx_test::WaitUntil([&] { return IsIconic(dialog) != FALSE; }, 2000));
    // Forces the paint while the window is still minimised, so that the icon drawing has run
    // before the restore.
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    ShowWindow(dialog, SW_RESTORE);
    EXPECT_TRUE(nbx_test::WaitUntil([&] { return IsIconic(dialog) == FALSE; }, 2000));
    EXPECT_EQ(Text(GetDlgItem(dialog, IDOK)), u"開始");

    // The same message a click on the button sends. It is posted, and the dialog's result is
    // picked up by Join.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    EXPECT_EQ(run.Join(), IDCANCEL);
}

TEST_F(PatchDialog, TheAboutBoxOpensFromTheSystemMenuOnly) {
    DialogThread run;
    HWND dialog = WaitForDialog(run.ThreadId(), nullptr);
    ASSERT_NE(dialog, nullptr);

    // The menu item's command, also with the low bits the system may set.
    for (WPARAM command : {WPARAM{IDM_ABOUTBOX}, WPARAM{IDM_ABOUTBOX | 0x3}}) {
        // Windows uses the low four bits of a system command itself, so the handler has to
        // disregard them: 0x13 masked with 0xFFF0 gives 0x10, the number of the item.
        PostMessageW(dialog, WM_SYSCOMMAND, command, 0);
        HWND about = WaitForDialog(run.ThreadId(), dialog);
        ASSERT_NE(about, nullptr) << command;
        EXPECT_EQ(Text(about), u"くもまどのキツネパッチのバージョン");
        EXPECT_EQ(Text(GetDlgItem(about, IDC_ABOUT_VERSION)), u"くもまどのキツネ version 1.01");
        EXPECT_EQ(Text(GetDlgItem(about, IDC_ABOUT_NOTICE)), CPatchDlg::kAboutNotice);
        EXPECT_EQ(GetWindow(about, GW_OWNER), dialog);
        PostMessageW(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(about, IDOK)));
        // The old box has to be gone before the next round, or WaitForDialog could return it as
        // the new one.
        EXPECT_TRUE(WaitGone(about));
    }

    // The same number as a command or a neighbouring system command opens
    // nothing.
    PostMessageW(dialog, WM_COMMAND, IDM_ABOUTBOX, 0);
    PostMessageW(dialog, WM_SYSCOMMAND, IDM_ABOUTBOX + 0x10, 0);
    // A box that must not appear gives nothing to wait for, so a fixed pause leaves the thread
    // time to handle both messages.
    Sleep(500);
    EXPECT_EQ(ThreadDialogs(run.ThreadId()), std::vector<HWND>{dialog});

    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    EXPECT_EQ(run.Join(), IDCANCEL);
}

}  // namespace
