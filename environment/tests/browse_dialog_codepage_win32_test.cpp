// The folder, open and save dialogs, driven through their windows: default
// captions, cancelling, choosing under a Japanese folder name, the filter
// list, the overwrite prompt, a folder without a file-system path, and the
// thread each dialog runs on with and without an owner window.
#include <windows.h>
// after windows.h
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "base/platform/wide_cast.h"
#include "environment/dialogs/browse_dialogs.h"
#include "environment/tests/support/dialog_driving.h"
#include "testing/ui_driver.h"

namespace {

using dialog_testing::Background;
using dialog_testing::OwnerWindow;
using dialog_testing::SaveScreenshot;
using dialog_testing::Text;
using dialog_testing::WaitForOwnDialog;
using nbx::platform::AsWide;
using SSystem::SString;

// The common file dialog's file-name field and file-type list.
constexpr int kFileNameCombo = 0x47C;
constexpr int kFileNameEdit = 0x480;
constexpr int kFileTypeList = 0x470;

constexpr char16_t kUnchanged[] = u"変わらない";

// One browse call on a thread of its own, as a caller that waits for it.
class BrowseInBackground {
public:
    enum Kind { kFolder, kOpen, kSave };

    BrowseInBackground(Kind kind, const char16_t* title, std::u16string initial,
                       const char16_t* const* filters = nullptr,
                       SSystem::SRegisteredWindow* owner = nullptr)
        : out_(kUnchanged), call_([=, this] {
              threadId_ = GetCurrentThreadId();
              const char16_t* start = initial.empty() ? nullptr : initial.c_str();
              switch (kind) {
                  case kFolder:
                      return SSystem::BrowseDirectoryDialog(out_, title, start, 0, owner);
                  case kOpen:
                      return SSystem::BrowseOpenFileDialog(out_, title, start, filters, owner);
                  default:
                      return SSystem::BrowseSaveFileDialog(out_, title, start, filters, owner);
              }
          }) {}

    NBXError Answer() { return call_.Result(); }
    std::u16string Out() {
        call_.Result();
        return Text(out_);
    }
    bool Done() const { return call_.Done(); }
    DWORD ThreadId() const { return threadId_.load(); }

private:
    SString out_;
    std::atomic<DWORD> threadId_{0};
    dialog_testing::CallInBackground<NBXError> call_;
};

// The folder browser shows its title above the folder tree; the file
// dialogs show theirs as the caption.
HWND WaitForBrowser(BrowseInBackground::Kind kind, const char16_t* title) {
    return kind == BrowseInBackground::kFolder ? dialog_testing::WaitForOwnDialogShowing(title)
                                               : WaitForOwnDialog(title);
}

struct TreeSelection {
    HTREEITEM item;
    std::u16string text;
};

// The folder browser's selected folder.
TreeSelection SelectedFolder(HWND tree) {
    TreeSelection selected{TreeView_GetSelection(tree), {}};
    wchar_t text[MAX_PATH] = {};
    TVITEMW item{};
    item.mask = TVIF_TEXT;
    item.hItem = selected.item;
    item.pszText = text;
    item.cchTextMax = MAX_PATH;
    if (selected.item && TreeView_GetItem(tree, &item))
        selected.text = nbx::platform::AsUnits(text);
    return selected;
}

DWORD ThreadOf(HWND window) {
    return GetWindowThreadProcessId(window, nullptr);
}

// A folder with a Japanese name at the top of the system drive, holding one
// file. Not in the temporary folder: wine's folder browser compares the
// times of every folder on the path (see the folder test), and other tests
// change the temporary folder at any moment; the drive has no times.
class BrowseDialog : public dialog_testing::CodePageTest {
protected:
    void SetUp() override {
        CodePageTest::SetUp();
        if (HasFatalFailure())
            return;
        wchar_t windows[MAX_PATH] = {};
        ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 3u);
        folder_ = std::u16string(nbx::platform::AsUnits(windows), 3);
        // One folder per run: the runs under both code pages may overlap.
        for (char c : std::to_string(GetACP()) + "_" + std::to_string(GetCurrentProcessId()))
            suffix_.push_back(static_cast<char16_t>(c));
        folder_ += u"ダイアログ試験_" + suffix_;
        CreateDirectoryW(AsWide(folder_), nullptr);
        file_ = folder_ + u"\\選択.txt";
        HANDLE file = CreateFileW(AsWide(file_), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    void TearDown() override {
        // The file dialogs may have made the folder the working folder.
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        SetCurrentDirectoryW(temp);
        DeleteFileW(AsWide(file_));
        RemoveDirectoryW(AsWide(Subfolder()));
        EXPECT_TRUE(RemoveDirectoryW(AsWide(folder_)));
    }

    // The dialog's controls, for failure messages.
    static std::string Children(HWND dialog) {
        std::string list;
        for (HWND child = GetWindow(dialog, GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT)) {
            list += std::to_string(GetDlgCtrlID(child)) + ":";
            for (char16_t c : nbx_test::ClassOf(child))
                list += static_cast<char>(c);
            list += " ";
        }
        return list;
    }

    // Puts the name into the file dialog's name field and presses its OK.
    static void ChooseName(HWND dialog, const std::u16string& name) {
        HWND field = GetDlgItem(dialog, kFileNameEdit);
        if (HWND combo = GetDlgItem(dialog, kFileNameCombo); !field && combo)
            field = reinterpret_cast<HWND>(SendMessageW(combo, CBEM_GETEDITCONTROL, 0, 0));
        ASSERT_NE(field, nullptr) << Children(dialog);
        SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(AsWide(name)));
        EXPECT_TRUE(nbx_test::Press(dialog, IDOK));
    }

    static std::u16string FileTypeItem(HWND dialog, int index) {
        HWND list = GetDlgItem(dialog, kFileTypeList);
        wchar_t item[256] = {};
        if (SendMessageW(list, CB_GETLBTEXTLEN, index, 0) >= 256)
            return u"(too long)";
        SendMessageW(list, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(item));
        return nbx::platform::AsUnits(item);
    }

    // The folder test's initial folder, inside the fixture's.
    std::u16string Subfolder() const { return folder_ + u"\\開始"; }

    std::u16string suffix_;
    std::u16string folder_;
    std::u16string file_;
};

TEST_F(BrowseDialog, CancellingAnyOfThemAnswersOneAndLeavesTheOutput) {
    const struct {
        BrowseInBackground::Kind kind;
        const char16_t* caption;
        const char* screenshot;
    } cases[] = {
        {BrowseInBackground::kFolder, SSystem::kBrowseDirectoryTitle, "browse_folder_dialog"},
        {BrowseInBackground::kOpen, SSystem::kBrowseOpenFileTitle, "browse_open_dialog"},
        {BrowseInBackground::kSave, SSystem::kBrowseSaveFileTitle, "browse_save_dialog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screenshot);
        BrowseInBackground browse(c.kind, nullptr, folder_);
        HWND dialog = WaitForBrowser(c.kind, c.caption);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(SaveScreenshot(dialog, c.screenshot));
        EXPECT_TRUE(nbx_test::Press(dialog, IDCANCEL));
        EXPECT_EQ(browse.Answer(), NBX_FAILURE);
        EXPECT_EQ(browse.Out(), kUnchanged);
    }
}

TEST_F(BrowseDialog, OpeningAFileUnderAJapaneseFolderGivesItsFullPath) {
    const char16_t* filters[] = {u"テキスト", u"txt;log", u"画像", u"png;jpg", nullptr};
    BrowseInBackground browse(BrowseInBackground::kOpen, u"開くファイル", folder_, filters);
    HWND dialog = WaitForOwnDialog(u"開くファイル");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(FileTypeItem(dialog, 0), u"テキスト");
    EXPECT_EQ(FileTypeItem(dialog, 1), u"画像");
    EXPECT_TRUE(SaveScreenshot(dialog, "browse_open_dialog_filters"));
    ChooseName(dialog, u"選択.txt");
    EXPECT_EQ(browse.Answer(), NBX_SUCCESS);
    EXPECT_EQ(browse.Out(), file_);
}

TEST_F(BrowseDialog, WithoutAFilterListAllFilesAreOffered) {
    BrowseInBackground browse(BrowseInBackground::kOpen, u"全部", folder_);
    HWND dialog = WaitForOwnDialog(u"全部");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(FileTypeItem(dialog, 0), u"all files");
    EXPECT_EQ(SendMessageW(GetDlgItem(dialog, kFileTypeList), CB_GETCOUNT, 0, 0), 1);
    EXPECT_TRUE(nbx_test::Press(dialog, IDCANCEL));
    EXPECT_EQ(browse.Answer(), NBX_FAILURE);
}

TEST_F(BrowseDialog, SavingOverAnExistingFileAsksFirst) {
    BrowseInBackground browse(BrowseInBackground::kSave, u"保存先", folder_);
    HWND dialog = WaitForOwnDialog(u"保存先");
    ASSERT_NE(dialog, nullptr);
    ChooseName(dialog, u"選択.txt");
    HWND prompt = WaitForOwnDialog(nullptr, 20000, dialog);
    ASSERT_NE(prompt, nullptr) << "no overwrite prompt";
    EXPECT_EQ(GetWindow(prompt, GW_OWNER), dialog);
    EXPECT_FALSE(browse.Done());
    EXPECT_TRUE(SaveScreenshot(prompt, "browse_save_overwrite_prompt"));
    EXPECT_TRUE(nbx_test::Press(prompt, IDYES));
    EXPECT_EQ(browse.Answer(), NBX_SUCCESS);
    EXPECT_EQ(browse.Out(), file_);
}

TEST_F(BrowseDialog, TheFolderDialogStartsAtTheInitialFolderAndChoosesIt) {
    // Wine's browser finds the initial folder by comparing each folder on
    // the path, access time included, with the ones it lists, and its first
    // look along the path reads them: a folder changed since it was last
    // read gets a new access time on the way. Set far back, the parent's
    // access time is sure to move.
    ASSERT_TRUE(CreateDirectoryW(AsWide(Subfolder()), nullptr));
    HANDLE parent = CreateFileW(AsWide(folder_), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(parent, INVALID_HANDLE_VALUE);
    const SYSTEMTIME longAgo{2001, 1, 1, 1, 0, 0, 0, 0};
    FILETIME accessed{};
    ASSERT_TRUE(SystemTimeToFileTime(&longAgo, &accessed));
    EXPECT_TRUE(SetFileTime(parent, nullptr, &accessed, nullptr));
    CloseHandle(parent);

    BrowseInBackground browse(BrowseInBackground::kFolder, u"フォルダーの選択", Subfolder());
    HWND dialog = WaitForBrowser(BrowseInBackground::kFolder, u"フォルダーの選択");
    ASSERT_NE(dialog, nullptr);
    HWND tree = FindWindowExW(dialog, nullptr, L"SysTreeView32", nullptr);
    // The browser selects the folder before it shows; the wait is for a
    // slow tree control.
    EXPECT_TRUE(nbx_test::WaitUntil([&] { return SelectedFolder(tree).text == u"開始"; }));
    EXPECT_TRUE(SaveScreenshot(dialog, "browse_folder_dialog_initial"));
    EXPECT_TRUE(nbx_test::Press(dialog, IDOK));
    EXPECT_EQ(browse.Answer(), NBX_SUCCESS);
    EXPECT_EQ(browse.Out(), Subfolder());
}

TEST_F(BrowseDialog, AFolderWithoutAFileSystemPathIsNoAnswer) {
    // The computer itself: a folder of the shell with no path of its own.
    BrowseInBackground browse(BrowseInBackground::kFolder, u"仮想フォルダー",
                              u"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}");
    HWND dialog = WaitForBrowser(BrowseInBackground::kFolder, u"仮想フォルダー");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(SaveScreenshot(dialog, "browse_folder_dialog_virtual"));
    // The browser went to the computer (the tree's root, the desktop, has
    // a path and would be an answer).
    HWND tree = FindWindowExW(dialog, nullptr, L"SysTreeView32", nullptr);
    EXPECT_TRUE(nbx_test::WaitUntil([&] {
        const HTREEITEM selected = SelectedFolder(tree).item;
        return selected && selected != TreeView_GetRoot(tree);
    }));
    EXPECT_TRUE(nbx_test::Press(dialog, IDOK));
    EXPECT_EQ(browse.Answer(), NBX_FAILURE);
    EXPECT_EQ(browse.Out(), kUnchanged);
}

TEST_F(BrowseDialog, AnOwnerRunsTheDialogOnItsThreadWhileTheCallerWaits) {
    OwnerWindow owner(false);
    ASSERT_NE(owner.Handle(), nullptr);
    BrowseInBackground browse(BrowseInBackground::kOpen, u"オーナー付き", folder_, nullptr, &owner);
    HWND dialog = WaitForOwnDialog(u"オーナー付き");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ThreadOf(dialog), owner.ThreadId());
    EXPECT_NE(ThreadOf(dialog), browse.ThreadId());
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), owner.Handle());
    Sleep(200);
    EXPECT_FALSE(browse.Done());
    EXPECT_TRUE(SaveScreenshot(dialog, "browse_open_dialog_owned"));
    EXPECT_TRUE(nbx_test::Press(dialog, IDCANCEL));
    EXPECT_EQ(browse.Answer(), NBX_FAILURE);
}

TEST_F(BrowseDialog, TheFirstRegisteredWindowIsTheDefaultOwner) {
    OwnerWindow owner(true);
    ASSERT_NE(owner.Handle(), nullptr);
    for (auto kind : {BrowseInBackground::kFolder, BrowseInBackground::kSave}) {
        BrowseInBackground browse(kind, u"既定のオーナー", folder_);
        HWND dialog = WaitForBrowser(kind, u"既定のオーナー");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(ThreadOf(dialog), owner.ThreadId());
        EXPECT_EQ(GetWindow(dialog, GW_OWNER), owner.Handle());
        EXPECT_TRUE(nbx_test::Press(dialog, IDCANCEL));
        EXPECT_EQ(browse.Answer(), NBX_FAILURE);
        EXPECT_TRUE(IsWindowEnabled(owner.Handle()));
    }
}

TEST_F(BrowseDialog, WithoutAnyOwnerTheDialogRunsOnTheCallingThread) {
    ASSERT_EQ(SSystem::GetFirstRegisteredWindow(), nullptr);
    for (auto kind : {BrowseInBackground::kFolder, BrowseInBackground::kOpen}) {
        BrowseInBackground browse(kind, u"オーナーなし", folder_);
        HWND dialog = WaitForBrowser(kind, u"オーナーなし");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(ThreadOf(dialog), browse.ThreadId());
        EXPECT_EQ(GetWindow(dialog, GW_OWNER), nullptr);
        EXPECT_TRUE(nbx_test::Press(dialog, IDCANCEL));
        EXPECT_EQ(browse.Answer(), NBX_FAILURE);
    }
}

}  // namespace
