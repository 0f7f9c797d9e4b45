// The custom dialog on its own thread, driven through its windows: its base
// template and font, the layout read back from the control rectangles with
// the system's text metrics, push-button actions and call-backs, the scroll
// bar's ends, the listener, and values by id while the dialog runs.
#include <windows.h>
// after windows.h
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/platform/wide_cast.h"
#include "environment/dialogs/custom_dialog.h"
#include "environment/dialogs/dialog_templates_win32.h"
#include "environment/tests/support/dialog_driving.h"
#include "runtime/thread/script_stack.h"
#include "runtime/thread/thread_stack.h"
#include "testing/eventually.h"
#include "testing/ui_driver.h"

namespace {

using dialog_testing::Background;
using dialog_testing::SaveScreenshot;
using dialog_testing::Text;
using dialog_testing::WaitForOwnDialog;
using SSystem::SCustomDialog;
using Description = SCustomDialog::ElementDescription;

// The empty braces give the fields that are not parameters their initial values. Tests set
// minimumWidth, value, the range or the call-back on the result where they need them.
Description Element(const char16_t* id, i32 type, const char16_t* text, u32 flags = 0) {
    Description d{};
    d.id = id;
    d.type = type;
    d.text = text;
    d.layoutFlags = flags;
    return d;
}

// DoModal on a thread of its own, as a caller that waits for the dialog.
struct ModalInBackground : dialog_testing::CallInBackground<int> {
    // The lambda holds the dialog by reference, so the dialog must outlive the call. With a null
    // owner DoModal chooses one itself: the test with a registered OwnerWindow finds the dialog
    // owned by that window.
    explicit ModalInBackground(SCustomDialog& dialog, SSystem::SRegisteredWindow* owner = nullptr)
        : CallInBackground([&dialog, owner] { return dialog.DoModal(0, 0, owner); }) {}
};

// Stays open for a while and checks the dialog is still there.
bool StaysOpen(HWND dialog, const ModalInBackground& modal) {
    // That something does not happen cannot be waited for as a condition, so this is a fixed
    // pause. A dialog that took longer than 300 ms to close would still count as staying open.
    Sleep(300);
    return IsWindow(dialog) && IsWindowVisible(dialog) && !modal.Done();
}

// The font the dialog gives its controls.
HFONT ControlFont(HWND dialog) {
    // Control 100 belongs to the first element, so that element must be of a known type. Callers
    // only select the font and must not delete it, as the controls go on using it.
    return reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(dialog, 100), WM_GETFONT, 0, 0));
}

// Measures in pixels on a screen context with the dialog's own font, so expected sizes follow the
// font the system really supplied.
SIZE Extent(HWND dialog, const std::u16string& text) {
    HDC context = GetDC(nullptr);
    HGDIOBJ old = SelectObject(context, ControlFont(dialog));
    SIZE size{};
    GetTextExtentPoint32W(context, nbx::platform::AsWide(text.c_str()),
                          static_cast<int>(text.size()), &size);
    // The font goes out of the context before the context is released, since it belongs to the
    // dialog and not to this helper.
    SelectObject(context, old);
    ReleaseDC(nullptr, context);
    return size;
}

// tmHeight is ascent plus descent and needs no text, which suits the edits of the layout test:
// they are empty.
int LineHeight(HWND dialog) {
    HDC context = GetDC(nullptr);
    HGDIOBJ old = SelectObject(context, ControlFont(dialog));
    TEXTMETRICW metrics{};
    GetTextMetricsW(context, &metrics);
    SelectObject(context, old);
    ReleaseDC(nullptr, context);
    return metrics.tmHeight;
}

// Right() is the first x past the control, so a neighbour in the same row is expected at Right() +
// 8.
struct Box {
    int x, y, width, height;
    int Right() const { return x + width; }
};

// The control must exist. The layout test therefore puts an empty Box in place of the one element
// that has no control.
Box BoxOf(HWND dialog, int id) {
    const RECT rect = nbx_test::RectInParent(GetDlgItem(dialog, id));
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// Waits for the dialog's window and for DoModal to mark the dialog running:
// DoModal does so on its caller's thread after starting the dialog's
// thread, which may show the window first.
HWND WaitForRunningDialog(const SCustomDialog& dialog, const char16_t* caption) {
    HWND window = WaitForOwnDialog(caption);
    // An ASSERT cannot stand in a function that returns a value, so a missing window is returned
    // as null and the callers ASSERT on it.
    EXPECT_TRUE(nbx_test::Eventually([&] { return dialog.IsRunning(); }));
    return window;
}

// A custom dialog with the given elements and caption, running on its own
// thread while the test drives it; window is null when it did not appear.
struct RunningDialog {
    // The caption must be set before the dialog starts, because it is also what the wait at the
    // end looks for. Tests running one after another use different captions.
    RunningDialog(const std::vector<Description>& items, const char16_t* caption,
                  SCustomDialog::Listener* listener = nullptr) {
        dialog.SetCustomItems(items.data(), static_cast<int>(items.size()));
        dialog.SetCaption(caption);
        dialog.SetListener(listener);
        // The thread starts here and not earlier: modal is optional so that items, caption and
        // listener are in place before DoModal is called.
        modal.emplace(dialog);
        window = WaitForRunningDialog(dialog, caption);
    }
    // What DoModal returned: in these tests 1 after Escape or the close box, 7 after a button with
    // kActionEndWith7.
    int Result() { return modal->Result(); }
    // Holds only while no element of an unknown type comes before the index, since such an element
    // takes no control id. The layout test has one and maps its ids itself.
    HWND Control(int index) const { return GetDlgItem(window, 100 + index); }

    // Declared before modal, and so destroyed after it: the call in modal refers to this dialog.
    SCustomDialog dialog;
    std::optional<ModalInBackground> modal;
    HWND window = nullptr;
};

using CustomDialogWin32 = dialog_testing::CodePageTest;

// The template's face is not the one the controls end up with: the font test below finds MS UI
// Gothic, 14 high, in a label.
TEST_F(CustomDialogWin32, BaseTemplateIsBuiltAsTheTableSays) {
    dialog_testing::ExpectTemplate(SSystem::CustomDialogTemplate(),
                                   {true,
                                    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                                    324,
                                    113,
                                    u"",
                                    8,
                                    u"MS Shell Dlg",
                                    {}});
}

// Expected places are worked out from the top down, each row's top from the measured height of the
// row before. The left margin is 16, the gap between controls 8 and the gap between rows 6, all in
// pixels.
TEST_F(CustomDialogWin32, LayoutReadBackFromTheControlRectangles) {
    constexpr u32 kEnd = SCustomDialog::kRowEnd;
    constexpr u32 kColumn = SCustomDialog::kColumn0;
    // The checks below use positions in this list as literals, so an element put in or taken out
    // shifts them all, the special case for 15 included.
    std::vector<Description> items = {
        // 0-2: a row of three, each centred on the tallest.
        Element(u"a1", SCustomDialog::kLabel, u"ラベル"),
        Element(u"a2", SCustomDialog::kPushButton, u"ボタン"),
        Element(u"a3", SCustomDialog::kCheckBox, u"チェック", kEnd),
        // 3-7: two rows aligned on column 0; the rest of the first moves.
        Element(u"b1", SCustomDialog::kLabel, u"名前"),
        Element(u"b2", SCustomDialog::kEdit, u"", kColumn),
        Element(u"b3", SCustomDialog::kLabel, u"様", kEnd),
        Element(u"c1", SCustomDialog::kLabel, u"長いラベルの例です"),
        Element(u"c2", SCustomDialog::kEdit, u"", kColumn | kEnd),
        // 8-9: a centred and a right-aligned row.
        Element(u"d", SCustomDialog::kPushButton, u"中央", kEnd | SCustomDialog::kCentreRow),
        Element(u"e", SCustomDialog::kPushButton, u"右", kEnd | SCustomDialog::kRightAlignRow),
        // 10-12: a group box around two radio buttons.
        Element(u"f", SCustomDialog::kGroupBox, u"グループ", kEnd),
        Element(u"f1", SCustomDialog::kRadioButton, u"甲"),
        Element(u"f2", SCustomDialog::kRadioButton, u"乙",
                SCustomDialog::kRadioGroupEnd | SCustomDialog::kGroupBoxEnd),
        // 13: stretched to the right margin.
        Element(u"g", SCustomDialog::kEdit, u"", kEnd | SCustomDialog::kStretch),
        // 14-16: a minimum width, and an unknown type that takes the gap.
        Element(u"h1", SCustomDialog::kPushButton, u"幅", SCustomDialog::kMinimumWidth),
        Element(u"h2", 99, u"なし"),
        Element(u"h3", SCustomDialog::kLabel, u"後", kEnd),
        // 17-18: the bars.
        Element(u"i1", SCustomDialog::kProgressBar, nullptr),
        Element(u"i2", SCustomDialog::kScrollBar, nullptr, kEnd),
    };
    // One character plus padding is normally narrower than 120, so here the minimum decides the
    // width. The check takes the larger of the two in case the font is very wide.
    items[14].minimumWidth = 120;
    RunningDialog run(items, u"配置の確認");
    ASSERT_NE(run.window, nullptr);
    HWND window = run.window;
    SCustomDialog& dialog = run.dialog;
    EXPECT_TRUE(SaveScreenshot(window, "custom_dialog_layout"));

    // Control ids from 100 in list order; the unknown type has none.
    auto id = [](int index) { return 100 + index - (index > 15 ? 1 : 0); };
    // Index 14 has id 114, index 15 has none, and index 16 goes on with 115, up to 117 for index
    // 18. ASSERT guards the lookups, as BoxOf needs a real window.
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        SCOPED_TRACE(i);
        if (i == 15) {
            EXPECT_EQ(dialog.GetElement(15)->window.load(), nullptr);
            continue;
        }
        ASSERT_NE(GetDlgItem(window, id(i)), nullptr);
        EXPECT_EQ(dialog.GetElement(i)->window.load(), GetDlgItem(window, id(i)));
    }
    // The empty entry at 15 keeps box and items on the same indices.
    std::vector<Box> box;
    for (int i = 0; i < static_cast<int>(items.size()); ++i)
        box.push_back(i == 15 ? Box{} : BoxOf(window, id(i)));
    // Not for items 17 and 18: their text is null, and a string cannot be made from it.
    auto extent = [&](int i) { return Extent(window, items[i].text); };

    // Sizes by type from the font's text extents.
    EXPECT_EQ(box[0].width, extent(0).cx + 8);
    EXPECT_EQ(box[0].height, extent(0).cy + 2);
    EXPECT_EQ(box[1].width, extent(1).cx + 16);
    EXPECT_EQ(box[1].height, extent(1).cy + 8);
    EXPECT_EQ(box[2].width, extent(2).cx + 24);
    EXPECT_EQ(box[2].height, extent(2).cy + 4);
    // An edit's size does not come from its text: 64 wide, and one line of the font plus 4 high.
    EXPECT_EQ(box[4].width, 64);
    EXPECT_EQ(box[4].height, LineHeight(window) + 4);
    EXPECT_EQ(box[11].width, extent(11).cx + 24);
    EXPECT_EQ(box[14].width, std::max<int>(extent(14).cx + 16, 120));
    // The bars have no text to measure and get a fixed 32 by 16.
    EXPECT_EQ(box[17].width, 32);
    EXPECT_EQ(box[17].height, 16);
    EXPECT_EQ(box[18].width, 32);
    EXPECT_EQ(box[18].height, 16);

    // Row A.
    const int rowA = std::max({box[0].height, box[1].height, box[2].height});
    EXPECT_EQ(box[0].x, 16);
    EXPECT_EQ(box[1].x, box[0].Right() + 8);
    EXPECT_EQ(box[2].x, box[1].Right() + 8);
    // Lower controls are centred on the tallest. In a row 24 high, a label 16 high sits at 16 +
    // (24 - 16) / 2 = 20.
    for (int i : {0, 1, 2})
        EXPECT_EQ(box[i].y, 16 + (rowA - box[i].height) / 2) << i;
    // Rows B and C: column 0 at the further of the two edits.
    const int topB = 16 + rowA + 6;
    const int rowB = std::max({box[3].height, box[4].height, box[5].height});
    EXPECT_EQ(box[4].y, topB + (rowB - box[4].height) / 2);
    // The longer label decides. If the labels of the two rows end at 50 and 130, the column is at
    // max(58, 138) = 138, and the first row's edit moves 80 to the right.
    const int column = std::max(box[3].Right() + 8, box[6].Right() + 8);
    EXPECT_EQ(box[4].x, column);
    EXPECT_EQ(box[7].x, column);
    // The label after the edit moves along with it and keeps its gap of 8.
    EXPECT_EQ(box[5].x, box[4].Right() + 8);
    const int topC = topB + rowB + 6;
    const int rowC = std::max(box[6].height, box[7].height);
    // The dialog's width: the widest row's end (the last control's edge, the
    // gap and 16), or the edge of a control the column moved, plus 16.
    const SIZE client = nbx_test::ClientSize(window);
    const int right = client.cx;
    // The centred button and the stretched edit count with the width they have before the dialog's
    // width is known, since their final place depends on it. The edit's row gives 16 + 64 + 8 + 16
    // = 104, the two bars 16 + 32 + 8 + 32 + 8 + 16 = 112.
    EXPECT_EQ(right,
              std::max({box[2].Right() + 8 + 16, box[5].Right() + 16, box[7].Right() + 8 + 16,
                        16 + box[8].width + 8 + 16, box[10].Right() + 8 + 16, 16 + 64 + 8 + 16,
                        box[16].Right() + 8 + 16, 16 + 32 + 8 + 32 + 8 + 16}));
    // Rows D and E.
    const int topD = topC + rowC + 6;
    EXPECT_EQ(box[8].y, topD);
    // The row's extent includes its margins and the gap after the last control. A button 40 wide
    // has an extent of 80; in a client 300 wide it moves by 220 / 2 to x = 126.
    EXPECT_EQ(box[8].x, 16 + (right - (16 + box[8].width + 8 + 16)) / 2);
    const int topE = topD + box[8].height + 6;
    EXPECT_EQ(box[9].y, topE);
    // The same button moves by the whole 220 to x = 236 and ends at 276. It stays 24 short of the
    // client's edge, the gap of 8 and the margin of 16.
    EXPECT_EQ(box[9].x, 16 + right - (16 + box[9].width + 8 + 16));
    // Row F: the group box around its radio buttons.
    const int topF = topE + box[9].height + 6;
    // The height of the box's caption plus 4. It serves both as the indent of the contents and as
    // part of their distance from the top.
    const int g = extent(10).cy + 4;
    const int rowF = std::max(box[11].height, box[12].height);
    const int contentsWidth = box[11].width + 8 + box[12].width + 8 + 16;
    EXPECT_EQ(box[10].x, 16);
    EXPECT_EQ(box[10].y, topF);
    // With a caption 14 high g is 18, and with radio buttons 18 high the box is 18 + 6 + 18 + 16 =
    // 58 high.
    EXPECT_EQ(box[10].height, rowF + 6 + g + 16);
    // Integer arithmetic: for g = 18 the addition is 27, for g = 17 it is 25. Contents 100 wide
    // with g = 18 make a box 111 wide.
    EXPECT_EQ(box[10].width, contentsWidth + g * 3 / 2 - 16);
    EXPECT_EQ(box[11].x, box[10].x + g);
    EXPECT_EQ(box[11].y, box[10].y + g + 4 + (rowF - box[11].height) / 2);
    EXPECT_EQ(box[12].x, box[11].Right() + 8);
    // Row G: stretched to the right margin.
    const int topG = topF + box[10].height + 6;
    EXPECT_EQ(box[13].x, 16);
    EXPECT_EQ(box[13].y, topG);
    // The stretched edit ends exactly 16 before the edge. It leaves out the gap of 8 that a
    // right-aligned row keeps.
    EXPECT_EQ(box[13].width, right - 16 - 16);
    // Row H: the unknown element takes only the gap.
    const int topH = topG + box[13].height + 6;
    EXPECT_EQ(box[16].x, box[14].Right() + 8 + 8);
    const int rowH = std::max(box[14].height, box[16].height);
    EXPECT_EQ(box[14].y, topH + (rowH - box[14].height) / 2);
    // Row I and the dialog's height.
    const int topI = topH + rowH + 6;
    EXPECT_EQ(box[17].y, topI);
    EXPECT_EQ(box[18].x, 16 + 32 + 8);
    // Below the last row, 16 high, come its row gap of 6 and then 8, less than the 16 above the
    // first row.
    EXPECT_EQ(client.cy, topI + 16 + 6 + 8);

    // The radio group starts at the first radio button only.
    EXPECT_TRUE(GetWindowLongW(GetDlgItem(window, id(11)), GWL_STYLE) & WS_GROUP);
    // WS_GROUP on the second button would start a new group there, and the arrow keys would no
    // longer move between the two.
    EXPECT_FALSE(GetWindowLongW(GetDlgItem(window, id(12)), GWL_STYLE) & WS_GROUP);
    EXPECT_TRUE(nbx_test::PressKey(window, VK_ESCAPE));
    EXPECT_EQ(run.Result(), 1);
}

// Runs one SCustomDialog twice with items and caption set once. The second round shows that
// nothing of the first window is left over.
TEST_F(CustomDialogWin32, FontOwnerAndControlsMadeAnewOnEachRun) {
    dialog_testing::OwnerWindow owner(true);
    ASSERT_NE(owner.Handle(), nullptr);
    const Description items[] = {Element(u"label", SCustomDialog::kLabel, u"こんにちは")};
    SCustomDialog dialog;
    dialog.SetCustomItems(items, 1);
    dialog.SetCaption(u"二回");
    HWND first = nullptr;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ModalInBackground modal(dialog);
        HWND window = WaitForRunningDialog(dialog, u"二回");
        ASSERT_NE(window, nullptr);
        // In the first round this compares with null and adds nothing; in the second it shows that
        // a new window was made.
        EXPECT_NE(window, first);
        first = window;
        EXPECT_EQ(dialog.GetDialogWindow(), window);
        EXPECT_EQ(GetWindow(window, GW_OWNER), owner.Handle());
        EXPECT_EQ(nbx_test::ControlText(window, 100), u"こんにちは");
        LOGFONTW font{};
        ASSERT_TRUE(GetObjectW(ControlFont(window), sizeof font, &font));
        EXPECT_EQ(std::u16string(nbx::platform::AsUnits(font.lfFaceName)), u"MS UI Gothic");
        // A positive lfHeight asks for a cell height; a negative one would mean the character
        // height.
        EXPECT_EQ(font.lfHeight, 14);
        EXPECT_TRUE(nbx_test::CloseWindow(window));
        EXPECT_EQ(modal.Result(), 1);
        // The element keeps its description but not its window, so later reads by id do not go to
        // a destroyed control.
        EXPECT_FALSE(dialog.IsRunning());
        EXPECT_EQ(dialog.GetDialogWindow(), nullptr);
        EXPECT_EQ(dialog.GetElement(0)->window.load(), nullptr);
        // A modal dialog disables its owner while it runs. If the owner were not enabled again, it
        // would take no more input.
        EXPECT_TRUE(IsWindowEnabled(owner.Handle()));
    }
}

// Call-backs note what they were called with and answer as told.
struct CallbackLog {
    // Written on the dialog's thread and read on the test's. Note raises this count last, so a
    // test that has seen it rise may read the other fields.
    std::atomic<int> calls{0};
    std::atomic<int> lastEvent{0};
    // Starts at -1 so that a reported value of 0 differs from no call at all.
    std::atomic<int> valueSeen{-1};
    std::atomic<DWORD> threadId{0};
    std::atomic<SCustomDialog*> dialog{nullptr};
    // Not atomic: a test may read it only after waiting for calls to rise, and while no further
    // call can come.
    std::u16string textSeen;
    bool answer = false;
};

// Fits ElementDescription::callback; data is the userData of the same description. Answering false
// lets the element's action go ahead, true holds it back.
bool Note(SCustomDialog* dialog, SCustomDialog::ElementInfo* element, int event, void* data) {
    auto* log = static_cast<CallbackLog*>(data);
    log->threadId = GetCurrentThreadId();
    log->dialog = dialog;
    log->lastEvent = event;
    log->valueSeen = element->description.value;
    log->textSeen.assign(element->text.GetText(), element->text.GetLength());
    // Must stay the last write, as the tests wait for it before they look at the rest.
    ++log->calls;
    return log->answer;
}

TEST_F(CustomDialogWin32, ButtonActionsEndAfterReadingValuesBackUnlessTheCallbackSaysNo) {
    CallbackLog edit, check, keep;
    // Set before the dialog starts, since answer is a plain bool that the dialog's thread reads.
    keep.answer = true;
    std::vector<Description> items = {
        Element(u"name", SCustomDialog::kEdit, u"初期", SCustomDialog::kRowEnd),
        Element(u"agree", SCustomDialog::kCheckBox, u"同意する", SCustomDialog::kRowEnd),
        Element(u"keep", SCustomDialog::kPushButton, u"保留", SCustomDialog::kActionEndWith7),
        Element(u"done", SCustomDialog::kPushButton, u"完了",
                SCustomDialog::kActionEndWith7 | SCustomDialog::kRowEnd),
    };
    // "done" gets no call-back, so nothing can hold its action back.
    items[0].callback = &Note;
    items[0].userData = &edit;
    items[1].callback = &Note;
    items[1].userData = &check;
    items[2].callback = &Note;
    items[2].userData = &keep;
    RunningDialog run(items, u"動作");
    ASSERT_NE(run.window, nullptr);
    HWND window = run.window;
    SCustomDialog& dialog = run.dialog;
    HWND nameEdit = GetDlgItem(window, 100);

    // An edit calls back when it loses the focus, with its text read back.
    PostMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(nameEdit), TRUE);
    // Selects the whole text, so that the typed character replaces the initial one instead of
    // joining it.
    SendMessageW(nameEdit, EM_SETSEL, 0, -1);
    EXPECT_TRUE(nbx_test::TypeText(nameEdit, u"狐"));
    EXPECT_TRUE(nbx_test::WaitUntil([&] { return nbx_test::TextOf(nameEdit) == u"狐"; }));
    // Earlier focus changes may already have caused calls, so the wait is for a rise over this
    // count and not for a fixed number.
    const int before = edit.calls.load();
    PostMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(window, 101)), TRUE);
    EXPECT_TRUE(nbx_test::WaitUntil([&] { return edit.calls.load() > before; }));
    EXPECT_EQ(edit.threadId.load(), GetWindowThreadProcessId(window, nullptr));
    EXPECT_EQ(edit.lastEvent.load(), SCustomDialog::kEventChanged);
    EXPECT_EQ(edit.textSeen, u"狐");

    // A check box calls back on its click with its new state.
    EXPECT_TRUE(nbx_test::Click(GetDlgItem(window, 101)));
    EXPECT_TRUE(nbx_test::WaitUntil([&] { return check.calls.load() == 1; }));
    EXPECT_EQ(check.lastEvent.load(), SCustomDialog::kEventChanged);
    EXPECT_EQ(check.valueSeen.load(), 1);

    // The call-back of "keep" answers true: its action is not taken.
    EXPECT_TRUE(nbx_test::Click(GetDlgItem(window, 102)));
    EXPECT_TRUE(nbx_test::WaitUntil([&] { return keep.calls.load() == 1; }));
    EXPECT_EQ(keep.lastEvent.load(), SCustomDialog::kEventPressed);
    EXPECT_EQ(keep.dialog.load(), &dialog);
    // Without the true answer, kActionEndWith7 would have ended the dialog here.
    EXPECT_TRUE(StaysOpen(window, *run.modal));
    EXPECT_TRUE(SaveScreenshot(window, "custom_dialog_actions"));

    // "done" ends the dialog with 7 after reading every value back.
    SendMessageW(nameEdit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"最後の値"));
    EXPECT_TRUE(nbx_test::Click(GetDlgItem(window, 103)));
    EXPECT_EQ(run.Result(), 7);
    // The edit had lost the focus before this last text was set, so no focus change reported it:
    // it comes from the reading back at the end.
    EXPECT_EQ(Text(dialog.GetInputString(u"name")), u"最後の値");
    EXPECT_EQ(dialog.GetInputInteger(u"agree"), 1);
}

// Sends the bar's messages straight to the dialog and follows the position in three places: the
// control, GetInputInteger and the call-back.
TEST_F(CustomDialogWin32, TheScrollBarStopsAtItsEnds) {
    CallbackLog log;
    Description bar = Element(u"bar", SCustomDialog::kScrollBar, nullptr, SCustomDialog::kRowEnd);
    bar.rangeMinimum = 0;
    bar.rangeMaximum = 160;
    bar.value = 0;
    bar.callback = &Note;
    bar.userData = &log;
    RunningDialog run({bar}, u"スクロール");
    ASSERT_NE(run.window, nullptr);
    HWND window = run.window;
    SCustomDialog& dialog = run.dialog;
    HWND scroll = GetDlgItem(window, 100);
    int low = -1, high = -1;
    GetScrollRange(scroll, SB_CTL, &low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 160);

    // The order matters, as each step starts where the one before ended. A line moves by 1 and a
    // page by 10: 1 + 10 = 11, and 160 - 10 = 150. Steps past an end stay at 0 or 160. Only
    // SB_THUMBPOSITION uses the thumb value.
    const struct {
        WORD code;
        WORD thumb;
        int expected;
    } steps[] = {
        {SB_LINELEFT, 0, 0},   {SB_LINERIGHT, 0, 1},       {SB_PAGERIGHT, 0, 11},
        {SB_RIGHT, 0, 160},    {SB_LINERIGHT, 0, 160},     {SB_PAGERIGHT, 0, 160},
        {SB_PAGELEFT, 0, 150}, {SB_THUMBPOSITION, 42, 42}, {SB_LEFT, 0, 0},
        {SB_PAGELEFT, 0, 0},
    };
    // One call-back is expected for each message, even where the position does not change, as in
    // the first step.
    int calls = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.code);
        // What the bar sends its dialog when it is clicked or dragged.
        SendMessageW(window, WM_HSCROLL, MAKEWPARAM(step.code, step.thumb),
                     reinterpret_cast<LPARAM>(scroll));
        // SendMessageW returns only after the dialog's thread has handled the message, so no wait
        // is needed.
        EXPECT_EQ(GetScrollPos(scroll, SB_CTL), step.expected);
        EXPECT_EQ(dialog.GetInputInteger(u"bar"), step.expected);
        EXPECT_EQ(log.calls.load(), ++calls);
        EXPECT_EQ(log.lastEvent.load(), SCustomDialog::kEventChanged);
        EXPECT_EQ(log.valueSeen.load(), step.expected);
    }
    EXPECT_TRUE(SaveScreenshot(window, "custom_dialog_scroll"));
    EXPECT_TRUE(nbx_test::PressKey(window, VK_ESCAPE));
    EXPECT_EQ(run.Result(), 1);
}

class CountingListener : public SCustomDialog::Listener {
public:
    // Called when the controls already exist: the test expects the window of element 0 to be set
    // by then.
    void OnInitialize(SCustomDialog* dialog) override {
        ++initialized;
        stackAtInitialize = SSystem::CurrentThreadStackLeft();
        windowAtInitialize = dialog->GetDialogWindow();
        controlAtInitialize = dialog->GetElement(0)->window.load();
    }
    // True keeps the dialog open. keepOpen is read at each call, so a test can change the answer
    // while the dialog runs.
    bool OnCancel(SCustomDialog*) override {
        ++cancels;
        return keepOpen.load();
    }
    std::atomic<int> initialized{0};
    std::atomic<int> cancels{0};
    std::atomic<bool> keepOpen{true};
    void* windowAtInitialize = nullptr;
    void* controlAtInitialize = nullptr;
    std::size_t stackAtInitialize = 0;
};

// Escape and the close box both go through OnCancel, so the count rises with either, and the
// dialog ends only once the listener answers false.
TEST_F(CustomDialogWin32, AListenerCanKeepTheDialogOpenOnCancel) {
    CountingListener listener;
    const Description items[] = {Element(u"memo", SCustomDialog::kEdit, u"", 0)};
    RunningDialog run({items[0]}, u"取り消し", &listener);
    ASSERT_NE(run.window, nullptr);
    HWND window = run.window;
    SCustomDialog& dialog = run.dialog;
    EXPECT_EQ(listener.initialized.load(), 1);
    EXPECT_EQ(listener.windowAtInitialize, window);
    EXPECT_NE(listener.controlAtInitialize, nullptr);
    // A listener may run scripts: the dialog's thread has a script thread's
    // stack.
    EXPECT_GE(listener.stackAtInitialize, SSystem::kScriptStackBytes - (1u << 20));

    EXPECT_TRUE(nbx_test::PressKey(window, VK_ESCAPE));
    EXPECT_TRUE(nbx_test::WaitUntil([&] { return listener.cancels.load() == 1; }));
    EXPECT_TRUE(StaysOpen(window, *run.modal));
    EXPECT_TRUE(nbx_test::CloseWindow(window));
    EXPECT_TRUE(nbx_test::WaitUntil([&] { return listener.cancels.load() == 2; }));
    EXPECT_TRUE(StaysOpen(window, *run.modal));
    EXPECT_TRUE(SaveScreenshot(window, "custom_dialog_kept_open"));

    // Let go: Cancel ends with 1 and the values are read back.
    SendMessageW(GetDlgItem(window, 100), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"メモ"));
    // Must come before the key press, or the third OnCancel could still answer true and the dialog
    // would stay open.
    listener.keepOpen = false;
    EXPECT_TRUE(nbx_test::PressKey(window, VK_ESCAPE));
    EXPECT_EQ(run.Result(), 1);
    EXPECT_EQ(listener.cancels.load(), 3);
    // Cancelling reads the controls back too; the result 1 does not mean that the input was
    // dropped.
    EXPECT_EQ(Text(dialog.GetInputString(u"memo")), u"メモ");
}

// The test's thread is not the dialog's, so each read and write by id here crosses threads while
// the dialog is running.
TEST_F(CustomDialogWin32, ValuesByIdWhileTheDialogRunsFromAnotherThread) {
    std::vector<Description> items = {
        Element(u"label", SCustomDialog::kLabel, u"12 個", SCustomDialog::kRowEnd),
        Element(u"edit", SCustomDialog::kEdit, u"", SCustomDialog::kRowEnd),
        Element(u"button", SCustomDialog::kPushButton, u"押す", SCustomDialog::kRowEnd),
        Element(u"check", SCustomDialog::kCheckBox, u"確認"),
        Element(u"radio", SCustomDialog::kRadioButton, u"選択", SCustomDialog::kRowEnd),
        Element(u"group", SCustomDialog::kGroupBox, u"枠",
                SCustomDialog::kRowEnd | SCustomDialog::kGroupBoxEnd),
        Element(u"progress", SCustomDialog::kProgressBar, nullptr),
        Element(u"scroll", SCustomDialog::kScrollBar, nullptr, SCustomDialog::kRowEnd),
    };
    // Only the check box starts checked; the radio button keeps 0 and is expected unchecked.
    items[3].value = 1;
    items[6].rangeMaximum = 100;
    items[6].value = 25;
    items[7].rangeMaximum = 50;
    items[7].value = 5;
    RunningDialog run(items, u"値");
    ASSERT_NE(run.window, nullptr);
    HWND window = run.window;
    SCustomDialog& dialog = run.dialog;
    auto control = [&](int index) { return run.Control(index); };

    // Initial states as described.
    EXPECT_EQ(SendMessageW(control(3), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(control(4), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(nbx_test::ReadProgress(control(6)).position, 25);
    EXPECT_EQ(nbx_test::ReadProgress(control(6)).high, 100);
    EXPECT_EQ(GetScrollPos(control(7), SB_CTL), 5);

    // Reading takes what the user did.
    SendMessageW(control(1), EM_SETSEL, 0, -1);
    EXPECT_TRUE(nbx_test::TypeText(control(1), u"-305"));
    EXPECT_TRUE(nbx_test::WaitUntil([&] { return nbx_test::TextOf(control(1)) == u"-305"; }));
    EXPECT_EQ(dialog.GetInputInteger(u"edit"), -305);
    EXPECT_EQ(Text(dialog.GetInputString(u"edit")), u"-305");
    EXPECT_TRUE(nbx_test::Click(control(3)));
    EXPECT_TRUE(nbx_test::Click(control(4)));
    // The check box was clicked before the radio button, so the later of the two clicks is the one
    // waited for.
    EXPECT_TRUE(nbx_test::WaitUntil(
        [&] { return SendMessageW(control(4), BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    EXPECT_EQ(dialog.GetInputInteger(u"check"), 0);
    EXPECT_EQ(dialog.GetInputInteger(u"radio"), 1);
    // The number at the start of the text counts and the rest is passed over: "12 個" gives 12.
    EXPECT_EQ(dialog.GetInputInteger(u"label"), 12);
    EXPECT_EQ(dialog.GetInputInteger(u"progress"), 25);
    EXPECT_EQ(dialog.GetInputInteger(u"scroll"), 5);
    EXPECT_EQ(Text(dialog.GetInputString(u"group")), u"枠");
    // A scroll bar has no text, so the answer is null and not an empty string. Callers must check
    // before using it.
    EXPECT_EQ(dialog.GetInputString(u"scroll"), nullptr);

    // Writing shows in the controls at once.
    dialog.SetItemInteger(u"label", 77);
    dialog.SetItemString(u"edit", u"書き換え");
    // On a button the integer becomes its text, "-1"; on the check box and the radio button below
    // it sets the state.
    dialog.SetItemInteger(u"button", -1);
    dialog.SetItemInteger(u"check", 1);
    dialog.SetItemInteger(u"radio", 0);
    dialog.SetItemString(u"group", u"新しい枠");
    dialog.SetItemInteger(u"progress", 80);
    dialog.SetItemInteger(u"scroll", 50);
    dialog.SetItemString(u"progress", u"無視");
    dialog.SetItemInteger(u"unknown", 3);
    EXPECT_EQ(nbx_test::TextOf(control(0)), u"77");
    EXPECT_EQ(nbx_test::TextOf(control(1)), u"書き換え");
    EXPECT_EQ(nbx_test::TextOf(control(2)), u"-1");
    EXPECT_EQ(SendMessageW(control(3), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(control(4), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(nbx_test::TextOf(control(5)), u"新しい枠");
    EXPECT_EQ(nbx_test::ReadProgress(control(6)).position, 80);
    EXPECT_EQ(GetScrollPos(control(7), SB_CTL), 50);
    // The string for the progress bar was ignored, and the unknown id before it did no harm to the
    // other elements.
    EXPECT_EQ(nbx_test::TextOf(control(6)), u"");
    EXPECT_TRUE(SaveScreenshot(window, "custom_dialog_values"));

    EXPECT_TRUE(nbx_test::PressKey(window, VK_ESCAPE));
    EXPECT_EQ(run.Result(), 1);
    // After the end the values stay readable.
    EXPECT_EQ(Text(dialog.GetInputString(u"edit")), u"書き換え");
    // The controls are gone by now, so these values come from what the dialog object kept.
    EXPECT_EQ(dialog.GetInputInteger(u"check"), 1);
    EXPECT_EQ(dialog.GetInputInteger(u"scroll"), 50);
}

}  // namespace
