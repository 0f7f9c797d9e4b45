// The dialog-side natives that need no window: the filter list read from
// script memory, the vibrator's pattern and answers, the progress dialog
// before it opens, and the pointer and `this` checks.
#include <gtest/gtest.h>

#include <cstring>

#include "environment/dialogs/browse_dialogs.h"
#include "natives/dialog_objects.h"
#include "natives/native_declarations.h"
#include "natives/script_text_list.h"
#include "natives/tests/native_call_fixture.h"

namespace dialog_natives_test {
namespace {

using namespace ULCZerova2;
using namespace ULCZerova2Processor;

// Exercises the dialog natives as far as they go without a window. List lays out an array of text
// addresses in script memory, the form in which scripts pass filters, and the first test turns it
// into the pattern string of the file dialogs. The others check the state kept by the vibrator and
// the unopened progress dialog, and the refusal of pointers and objects that do not fit.
struct DialogFixture : Testing::NativeCallFixture {
    // An array of text addresses ended by 0.
    u64 List(std::initializer_list<const char16_t*> texts) {
        // Eight bytes for each address and eight more for the end: two texts take 24.
        const u64 list = p.NewBlock(static_cast<u32>(8 * (texts.size() + 1)));
        u32 i = 0;
        for (const char16_t* text : texts) {
            // A null text becomes a 1-byte block. Its address is not 0, so it does not end the
            // list, yet it is too short for even one char16_t and therefore does not map.
            const u64 entry = text ? Text(text) : p.NewBlock(1);
            // Maps the first i + 1 entries so that entry i lies inside the range asked for: with i
            // = 1 that is 16 bytes, and the address goes into the last 8.
            p.Host<u64>(list, 8 * (i + 1))[i] = entry;
            ++i;
        }
        return list;
    }
};

TEST_F(DialogFixture, FilterListBecomesTheDialogsPatterns) {
    ScriptTextList filters;
    // The length 18 is given because the expected string contains NULs and would otherwise end
    // after "Text": 4 + 1 + 11 + 1 + 1.
    EXPECT_EQ(SSystem::BuildBrowseFilter(filters.Read(&c, List({u"Text", u"txt;log"}))),
              std::u16string(u"Text\0*.txt;*.log\0\0", 18));
    EXPECT_EQ(filters.Read(&c, 0), nullptr);
    EXPECT_EQ(SSystem::BuildBrowseFilter(nullptr).substr(0, 10),
              std::u16string(u"all files\0", 10));
    // A text that does not map is empty; every entry up to the 0 is read.
    const char16_t* const* list = filters.Read(&c, List({u"A", nullptr, u"B", u"b"}));
    // Four entries show that the unmapped one neither ends the list nor gets skipped, so later
    // texts keep their index.
    ASSERT_EQ(filters.texts.size(), 4u);
    EXPECT_EQ(std::u16string(list[1]), u"");
    EXPECT_EQ(std::u16string(list[3]), u"b");
    EXPECT_EQ(list[4], nullptr);
    // An unterminated list stops at its block's end.
    const u64 open = p.NewBlock(8);
    *p.Host<u64>(open) = Text(u"only");
    // The block has room for one address and no closing 0, so the null at index 1 has to come from
    // Read itself.
    EXPECT_EQ(filters.Read(&c, open)[1], nullptr);
}

TEST_F(DialogFixture, VibratorKeepsThePatternAndNeverVibrates) {
    const u64 vibrator = New(ulc_new_object_ZerovaGL_UI_Vibrator);
    auto* object = static_cast<VibratorObject*>(p.vm->GetObject(SlotHandle(vibrator)));
    EXPECT_EQ(std::u16string(object->GetScriptClassName()), u"ZerovaGL::UI::Vibrator");
    const u64 pattern = p.NewBlock(12);
    const u32 values[3] = {100, 50, 200};
    std::memcpy(p.Host<u8>(pattern, 12), values, 12);
    // A marker, since SetPattern is expected to leave the accumulator alone.
    c.r[kRegAcc] = 0x44;
    Call(ulc_nakedcall_ZerovaGL_UI_Vibrator_SetPattern, {vibrator, pattern, 3, 1, 7});
    EXPECT_EQ(c.r[kRegAcc], 0x44u);  // untouched
    EXPECT_EQ(object->GetPattern(), (std::vector<u32>{100, 50, 200}));
    // Four values need 16 bytes, but the block has 12.
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_UI_Vibrator_SetPattern, {vibrator, pattern, 4, 0, 0}),
              u"invalid pointer for Vibrator::SetPattern");
    // 0x40000001 * 4 is 0x100000004, which cut to 32 bits would be 4 and fit the block. The
    // refusal shows that the size is not worked out in 32 bits.
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_UI_Vibrator_SetPattern,
                      {vibrator, pattern, 0x40000001u, 0, 0}),
              u"invalid pointer for Vibrator::SetPattern");
    // Address 0 with a count of 0 is valid and clears the stored pattern.
    Call(ulc_nakedcall_ZerovaGL_UI_Vibrator_SetPattern, {vibrator, 0, 0, 0, 0});
    EXPECT_TRUE(object->GetPattern().empty());
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_UI_Vibrator_Start, {vibrator}), 1u);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_UI_Vibrator_IsInstalled, {vibrator}), 0u);
    Call(ulc_nakedcall_ZerovaGL_UI_Vibrator_Stop, {vibrator});
    const u64 dialog = New(ulc_new_object_SSystem_ProgressiveDialog);
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_UI_Vibrator_Start, {dialog}),
              u"invalid this pointer at Vibrator::Start");
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_UI_Vibrator_IsInstalled, {0}),
              u"invalid this pointer at Vibrator::IsInstalled");
}

TEST_F(DialogFixture, ProgressDialogBeforeItOpens) {
    const u64 dialog = New(ulc_new_object_SSystem_ProgressiveDialog);
    EXPECT_EQ(std::u16string(p.vm->GetObject(SlotHandle(dialog))->GetScriptClassName()),
              u"SSystem::ProgressiveDialog");
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_ProgressiveDialog_Close, {dialog}), 0u);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_ProgressiveDialog_SetStatus, {dialog, 1, 2}), 1u);
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_ProgressiveDialog_SetCaption, {dialog, Text(u"Caption")}),
              0u);
    // Resolves the script reference to the engine dialog held by the wrapper, to look at the state
    // the natives changed.
    auto* engine = ThisObject<SSystem::SProgressiveDialog>(&c, dialog);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(std::u16string(engine->caption.GetText()), u"Caption");
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_ProgressiveDialog_IsCanceled, {dialog}), 0u);
    // Set by hand, as there is no window in which a user could cancel.
    engine->cancelled = 1;
    // True reaches the script as all 64 bits set, not as the 1 stored in the field.
    EXPECT_EQ(Call(ulc_nakedcall_SSystem_ProgressiveDialog_IsCanceled, {dialog}), ~u64{0});
    const u64 vibrator = New(ulc_new_object_ZerovaGL_UI_Vibrator);
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_ProgressiveDialog_Create, {vibrator, 0, 0}),
              u"invalid this pointer at ProgressiveDialog::Create");
}

TEST_F(DialogFixture, StringDescriptorsThatDoNotMapAreRefused) {
    // One byte short of 16, too little for a string descriptor.
    const u64 shortBlock = p.NewBlock(15);
    struct Case {
        NativeFunction native;
        const char16_t* message;
    };
    const Case cases[] = {
        {ulc_nakedcall_SSystem_BrowseDirectoryDialog,
         u"invalid pointer for strInitEdit at SSystem::BrowseDirectoryDialog"},
        {ulc_nakedcall_SSystem_BrowseOpenFileDialog,
         u"invalid pointer for strInitEdit at SSystem::BrowseOpenFileDialog"},
        {ulc_nakedcall_SSystem_BrowseSaveFileDialog,
         u"invalid pointer for strInitEdit at SSystem::BrowseSaveFileDialog"},
        {ulc_nakedcall_SSystem_MessageEditBox,
         u"invalid pointer for strInitEdit at SSystem::MessageEditBox"},
        {ulc_nakedcall_ZerovaGL_UI_Clipboard_GetPlaneText,
         u"invalid pointer for strText at UI::Clipboard::GetPlaneText"},
    };
    // The descriptor has to be checked before a dialog opens, or the test would wait for a user.
    for (const Case& k : cases)
        EXPECT_EQ(Message(k.native, {shortBlock}), k.message);
    // One byte remains from offset 14, half a char16_t, so not even an empty text could be read
    // there.
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_UI_Clipboard_SetPlaneText, {0, shortBlock + 14}),
              u"invalid pointer for pszText at UI::Clipboard::SetPlaneText");
}

}  // namespace
}  // namespace dialog_natives_test
