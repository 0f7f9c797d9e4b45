// The clipboard and the dialogs through their natives, driven as a user
// would: Japanese text round trip, an empty clipboard, a cancelled file
// dialog, a confirmed text-input box and a cancelled progress dialog.
#include <windows.h>
#undef GetClassInfo  // the engine's, not the Win32 macros
#undef GetClassName

#include <gtest/gtest.h>

#include "environment/tests/support/dialog_driving.h"
#include "natives/dialog_objects.h"
#include "natives/native_declarations.h"
#include "natives/tests/native_call_fixture.h"
#include "testing/ui_driver.h"

namespace {

using namespace ULCZerova2;
using namespace ULCZerova2Processor;

// These tests call the clipboard and dialog natives as a script would and check both the
// accumulator and the script strings. The file and text-input natives do not return while their
// window is open, so each runs on a background thread with its own pooled context while the test
// thread finds the window by its title and operates it. The progress dialog returns from creation
// at once, so one thread can drive it. String prepares a descriptor with known text, which makes
// an output left alone distinguishable from one replaced.
struct WindowsDialogFixture : Testing::NativeCallFixture {
    // A string descriptor already holding a text.
    u64 String(const std::u16string& text) {
        const u64 descriptor = p.NewBlock(16);
        EXPECT_EQ(StoreOutputText(&c, descriptor, text), OutputText::kStored);
        return descriptor;
    }
};

TEST_F(WindowsDialogFixture, ClipboardRoundTripAndEmptyClipboard) {
    ASSERT_EQ(Call(ulc_nakedcall_ZerovaGL_UI_Clipboard_SetPlaneText, {0, Text(u"くもまど 窓")}),
              ~u64{0});
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_UI_Clipboard_HasPlaneText, {}), ~u64{0});
    const u64 out = String(u"old");
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_UI_Clipboard_GetPlaneText, {out}), ~u64{0});
    EXPECT_EQ(DescriptorText(out), u"くもまど 窓");
    // The clipboard has to be closed again before the next native call, because Windows lets only
    // one opener hold it at a time.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    const u64 kept = String(u"kept");
    // With no text to fetch the answer is 0 and the descriptor keeps what it held.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_UI_Clipboard_GetPlaneText, {kept}), 0u);
    EXPECT_EQ(DescriptorText(kept), u"kept");
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_UI_Clipboard_HasPlaneText, {}), 0u);
}

TEST_F(WindowsDialogFixture, CancelledFileDialogLeavesTheString) {
    const u64 out = String(u"unchanged");
    const u64 filters = p.NewBlock(24);
    // The filter block has room for three 8-byte addresses: a label, its patterns separated by a
    // semicolon, and a last entry left as the block came.
    p.Host<u64>(filters, 24)[0] = Text(u"Text");
    p.Host<u64>(filters, 24)[1] = Text(u"txt;log");
    const u64 title = Text(u"Pick a log");
    dialog_testing::CallInBackground<u64> browse([&] {
        // A native that reports failure is mapped to ~1, a value that neither a cancel (1) nor a
        // success (0) can produce, so an error cannot pass for an answer.
        u64 slots[8] = {out, title, 0, filters, 0, 0, 0, 0};
        Context& other = p.vm->TakePooledContext()->context;
        return ulc_nakedcall_SSystem_BrowseOpenFileDialog(&other, slots) ? ~u64{1}
                                                                         : other.r[kRegAcc];
    });
    HWND dialog = dialog_testing::WaitForOwnDialog(u"Pick a log");
    ASSERT_NE(dialog, nullptr);
    // The press must come before Result, since the native finishes only after its dialog closes.
    EXPECT_TRUE(nbx_test::Press(dialog, IDCANCEL));
    EXPECT_EQ(browse.Result(), 1u);
    EXPECT_EQ(DescriptorText(out), u"unchanged");
}

TEST_F(WindowsDialogFixture, TextInputStartsWithTheStringAndReplacesIt) {
    const u64 text = String(u"初期");
    dialog_testing::CallInBackground<u64> ask([&] {
        u64 slots[8] = {text, Text(u"Your name"), Text(u"Name box"), 0, 0, 0, 0, 0};
        Context& other = p.vm->TakePooledContext()->context;
        return ulc_nakedcall_SSystem_MessageEditBox(&other, slots) ? ~u64{1} : other.r[kRegAcc];
    });
    HWND dialog = dialog_testing::WaitForOwnDialog(u"Name box");
    ASSERT_NE(dialog, nullptr);
    constexpr int kEditId = 1005;
    EXPECT_EQ(nbx_test::ControlText(dialog, kEditId), u"初期");
    HWND edit = GetDlgItem(dialog, kEditId);
    // Selecting from 0 to -1 marks the whole text, so typing replaces the two initial characters
    // instead of adding to them.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    ASSERT_TRUE(nbx_test::TypeText(edit, u"ずっと長い名前です"));
    ASSERT_TRUE(nbx_test::PressKey(edit, VK_RETURN));
    EXPECT_EQ(ask.Result(), 0u);
    // Nine characters now stand where two were, so the string must also cope with growing.
    EXPECT_EQ(DescriptorText(text), u"ずっと長い名前です");
}

TEST_F(WindowsDialogFixture, ProgressDialogOpensReportsCancelAndCloses) {
    const u64 dialog = New(ulc_new_object_SSystem_ProgressiveDialog);
    Call(ulc_nakedcall_SSystem_ProgressiveDialog_SetCaption, {dialog, Text(u"Copying")});
    ASSERT_EQ(Call(ulc_nakedcall_SSystem_ProgressiveDialog_Create, {dialog, 0, 0}), 0u);
    // A second Create on an open dialog is refused with 1, and the first window stays in use
    // below.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_ProgressiveDialog_Create, {dialog, 0, 0}), 1u);
    auto* engine = ThisObject<SSystem::SProgressiveDialog>(&c, dialog);
    HWND window = static_cast<HWND>(engine->GetDialogWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(nbx_test::TextOf(window), u"Copying");
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_ProgressiveDialog_SetStatus, {dialog, 3, 4}), 0u);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_ProgressiveDialog_IsCanceled, {dialog}), 0u);
    ASSERT_TRUE(nbx_test::Click(GetDlgItem(window, IDCANCEL)));
    // The click is handled by the window in its own time, so the cancel state is polled instead of
    // read once.
    EXPECT_TRUE(nbx_test::WaitUntil([&] {
        return Call(ulc_nakedcall_SSystem_ProgressiveDialog_IsCanceled, {dialog}) == ~u64{0};
    }));
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_ProgressiveDialog_Close, {dialog}), 0u);
    // The window must already be gone when Close returns; a later SetStatus then answers 1.
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_ProgressiveDialog_SetStatus, {dialog, 1, 2}), 1u);
}

}  // namespace
