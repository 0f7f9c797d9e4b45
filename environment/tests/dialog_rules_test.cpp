// The dialogs' rules that need no window: the browse filter text, the
// progress bar's scaling, the scroll bar's steps and ends, the custom
// dialog's element copies and values by id, and the in-memory templates
// read back with the test-side template reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "environment/dialogs/browse_dialogs.h"
#include "environment/dialogs/custom_dialog.h"
#include "environment/dialogs/dialog_template.h"
#include "environment/dialogs/progressive_dialog.h"
#include "testing/dialog_template.h"

namespace {

using SSystem::SCustomDialog;

// BuildBrowseFilter receives a bare pointer without a count, so each list passed here must end
// with nullptr. The vector keeps the pointers in place for the duration of the call.
std::u16string Filter(std::initializer_list<const char16_t*> texts) {
    std::vector<const char16_t*> list(texts);
    return SSystem::BuildBrowseFilter(list.data());
}

// Builds the expected filter: a zero after each part and one more at the end. The zeros are part
// of the string's length, so a missing or surplus terminator makes the comparison fail.
std::u16string Joined(std::initializer_list<std::u16string_view> parts) {
    std::u16string text;
    for (std::u16string_view part : parts)
        text.append(part).push_back(0);
    text.push_back(0);
    return text;
}

// Each piece between semicolons gets "*." in front, so "png;jpg" becomes "*.png;*.jpg". An empty
// piece is kept and gives a bare "*.", both for an empty text and after a trailing semicolon. A
// null list gives the default entry, while a list holding only the terminator gives a single zero.
TEST(BrowseFilter, PatternsFromExtensionLists) {
    struct Case {
        std::u16string got;
        std::u16string expected;
    } cases[] = {
        {SSystem::BuildBrowseFilter(nullptr), Joined({u"all files", u"*.*"})},
        {Filter({u"Images", u"png;jpg", nullptr}), Joined({u"Images", u"*.png;*.jpg"})},
        {Filter({u"Any", u"", nullptr}), Joined({u"Any", u"*."})},
        {Filter({u"テキスト", u"txt;log", u"すべて", u"*", nullptr}),
         Joined({u"テキスト", u"*.txt;*.log", u"すべて", u"*.*"})},
        {Filter({u"Trailing", u"png;", nullptr}), Joined({u"Trailing", u"*.png;*."})},
        // A pair without its extensions text ends the list.
        {Filter({u"Text", u"txt", u"Lost", nullptr}), Joined({u"Text", u"*.txt"})},
        {Filter({nullptr}), std::u16string(1, u'\0')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

// Both numbers are halved together, rounding down, until the total is at most 0x7FFF. 140000 takes
// three halvings to 17500, and 70000 becomes 8750 alongside it. A total of 0x8000 is the first
// that needs one, which turns position 1 into 0. A position beyond the total, 9 of 3, is passed
// through without clamping.
TEST(ProgressScale, TheTotalIsHalvedWithThePositionUntilItFits) {
    const struct {
        u32 position, total, scaledPosition, scaledTotal;
    } cases[] = {
        {70000, 140000, 8750, 17500},
        {5, 10, 5, 10},
        {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF},
        {1, 0x8000, 0, 0x4000},
        {0, 0, 0, 0},
        {0xFFFFFFFF, 0xFFFFFFFF, 0x7FFF, 0x7FFF},
        {9, 3, 9, 3},
    };
    for (const auto& c : cases) {
        const SSystem::SProgressScale scale = SSystem::ScaleProgress(c.position, c.total);
        EXPECT_EQ(scale.position, c.scaledPosition) << c.position << " of " << c.total;
        EXPECT_EQ(scale.total, c.scaledTotal) << c.position << " of " << c.total;
    }
}

// Codes 0 and 1 move by one, and 2 and 3 by a page, which is 10 for a range of 160. Code 4 takes
// the thumb's position, 6 and 7 go to the minimum and maximum, and 5 and 8 leave the value alone,
// even with a thumb given. The last two rows sit at the limits of 32 bits, where a plain step or
// range subtraction would overflow before it could be clamped.
TEST(ScrollBarSteps, LinesPagesEndsAndThumbClampToTheRange) {
    const struct {
        u32 code;
        i32 thumb, value, minimum, maximum, expected;
    } cases[] = {
        {0, 0, 10, 0, 100, 9},
        {0, 0, 0, 0, 100, 0},
        {1, 0, 100, 0, 100, 100},
        {1, 0, 99, 0, 100, 100},
        {2, 0, 50, 0, 160, 40},
        {2, 0, 5, 0, 160, 0},
        {3, 0, 155, 0, 160, 160},
        {4, 77, 10, 0, 100, 77},
        {4, 200, 10, 0, 100, 100},
        {6, 0, 50, -20, 100, -20},
        {7, 0, 50, -20, 100, 100},
        {5, 30, 50, 0, 100, 50},
        {8, 0, 50, 0, 100, 50},
        {0, 0, INT32_MIN, INT32_MIN, 0, INT32_MIN},
        {3, 0, INT32_MAX - 1, INT32_MIN, INT32_MAX, INT32_MAX},
    };
    for (const auto& c : cases) {
        // The table's rows are in the order code, thumb, value, minimum, maximum, the same as the
        // arguments, followed by the result.
        EXPECT_EQ(SSystem::ScrolledValue(c.code, c.thumb, c.value, c.minimum, c.maximum),
                  c.expected)
            << "code " << c.code << " from " << c.value;
    }
}

// Fills only the fields the value tests need and leaves the rest zeroed. The description merely
// points at the given texts, so they must live until SetCustomItems has copied them. The type is a
// plain i32, which lets a test pass a number that is no element type.
SCustomDialog::ElementDescription Describe(const char16_t* id, i32 type, const char16_t* text,
                                           i32 value = 0) {
    SCustomDialog::ElementDescription d{};
    d.id = id;
    d.type = type;
    d.text = text;
    d.value = value;
    return d;
}

TEST(CustomDialogValues, ElementsAreCopiesWithTheirOwnTexts) {
    // Writable arrays instead of literals, so that the caller's texts can be changed after the
    // call.
    char16_t id[] = u"name";
    char16_t text[] = u"初期値";
    SCustomDialog::ElementDescription d = Describe(id, SCustomDialog::kEdit, text, 5);
    d.rangeMaximum = 9;
    SCustomDialog dialog;
    dialog.SetCustomItems(&d, 1);
    // Overwriting the originals shows whether the dialog still refers to them. If it did, looking
    // up "name" would fail.
    id[0] = u'X';
    text[0] = u'X';
    ASSERT_EQ(dialog.GetElementCount(), 1u);
    SCustomDialog::ElementInfo* element = dialog.FindItem(u"name");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text.CompareWide(u"初期値"), 0);
    // The copied description must point at the element's own strings. Otherwise it would keep the
    // caller's pointers, which can expire before the dialog does.
    EXPECT_EQ(element->description.text, element->text.GetText());
    EXPECT_EQ(element->description.id, element->id.GetText());
    EXPECT_EQ(element->description.value, 5);
    EXPECT_EQ(element->description.rangeMaximum, 9);

    // A new list replaces the old one; a null list empties it.
    dialog.SetCustomItems(nullptr, 3);
    // The count of 3 passed with the null list has no effect. The element pointer found earlier is
    // not used past this point, as its list has been replaced.
    EXPECT_EQ(dialog.GetElementCount(), 0u);
    EXPECT_EQ(dialog.FindItem(u"name"), nullptr);
}

// Labels, edits, buttons and group boxes hold their value as text, while check boxes, radio
// buttons and the two bars hold a number. Type 42 stands for an unknown type. Two elements share
// the id "label", and lookups find the first.
TEST(CustomDialogValues, ReadAndWrittenByIdForEveryType) {
    const SCustomDialog::ElementDescription items[] = {
        Describe(u"label", SCustomDialog::kLabel, u"42 apples"),
        Describe(u"edit", SCustomDialog::kEdit, u"-17"),
        Describe(u"button", SCustomDialog::kPushButton, u"push"),
        Describe(u"check", SCustomDialog::kCheckBox, u"check", 1),
        Describe(u"radio", SCustomDialog::kRadioButton, u"radio", 0),
        Describe(u"group", SCustomDialog::kGroupBox, u"7"),
        Describe(u"progress", SCustomDialog::kProgressBar, u"ignored", 30),
        Describe(u"scroll", SCustomDialog::kScrollBar, u"ignored", -4),
        Describe(u"other", 42, u"12"),
        Describe(u"label", SCustomDialog::kLabel, u"second of the id"),
    };
    SCustomDialog dialog;
    dialog.SetCustomItems(items, static_cast<int>(std::size(items)));

    // Texts parse as decimal integers and keep the number as the value.
    EXPECT_EQ(dialog.GetInputInteger(u"label"), 42);
    // Describe left this value at 0. The read just before stored 42, so the order of these two
    // lines matters.
    EXPECT_EQ(dialog.FindItem(u"label")->description.value, 42);
    EXPECT_EQ(dialog.GetInputInteger(u"edit"), -17);
    // A text that does not begin with a number reads as 0, whereas "42 apples" is read up to the
    // first character that is no digit.
    EXPECT_EQ(dialog.GetInputInteger(u"button"), 0);
    EXPECT_EQ(dialog.GetInputInteger(u"group"), 7);
    EXPECT_EQ(dialog.GetInputInteger(u"check"), 1);
    EXPECT_EQ(dialog.GetInputInteger(u"radio"), 0);
    EXPECT_EQ(dialog.GetInputInteger(u"progress"), 30);
    EXPECT_EQ(dialog.GetInputInteger(u"scroll"), -4);
    // An unknown type reads as 0 even though its text is "12". A missing id and a null id give the
    // same 0, so the result alone does not tell these cases apart.
    EXPECT_EQ(dialog.GetInputInteger(u"other"), 0);
    EXPECT_EQ(dialog.GetInputInteger(u"missing"), 0);
    EXPECT_EQ(dialog.GetInputInteger(nullptr), 0);

    // Checked first because the lines below dereference the result, which is null for an id that
    // has no text to read.
    ASSERT_NE(dialog.GetInputString(u"edit"), nullptr);
    EXPECT_EQ(dialog.GetInputString(u"edit")->CompareWide(u"-17"), 0);
    // Reading the integer left the text as it was, including the part after the number.
    EXPECT_EQ(dialog.GetInputString(u"label")->CompareWide(u"42 apples"), 0);
    // A check box has a caption, yet its input is the number, so no string is returned for it.
    EXPECT_EQ(dialog.GetInputString(u"check"), nullptr);
    EXPECT_EQ(dialog.GetInputString(u"progress"), nullptr);
    EXPECT_EQ(dialog.GetInputString(u"missing"), nullptr);

    // For a type that holds text, the integer is written as decimal text and can be read back as a
    // string.
    dialog.SetItemInteger(u"button", -250);
    EXPECT_EQ(dialog.GetInputString(u"button")->CompareWide(u"-250"), 0);
    // The number is stored as given and not reduced to 0 or 1.
    dialog.SetItemInteger(u"radio", 3);
    EXPECT_EQ(dialog.GetInputInteger(u"radio"), 3);
    dialog.SetItemInteger(u"scroll", 12);
    EXPECT_EQ(dialog.GetInputInteger(u"scroll"), 12);
    dialog.SetItemInteger(u"other", 5);
    // Looks at the stored value directly, since GetInputInteger returns 0 for this type whether or
    // not the write was ignored.
    EXPECT_EQ(dialog.FindItem(u"other")->description.value, 0);
    // Writing to an id that is not in the list must simply do nothing.
    dialog.SetItemInteger(u"missing", 5);

    // Captions can be set even where GetInputString returns null, so the result is read through
    // FindItem.
    dialog.SetItemString(u"check", u"新しい");
    EXPECT_EQ(dialog.FindItem(u"check")->text.CompareWide(u"新しい"), 0);
    // Setting a new text may move the string's storage, so description.text has to be pointed at
    // it again.
    EXPECT_EQ(dialog.FindItem(u"check")->description.text,
              dialog.FindItem(u"check")->text.GetText());
    // The progress bar refuses a new text and keeps the one it was created with.
    dialog.SetItemString(u"progress", u"no");
    EXPECT_EQ(dialog.FindItem(u"progress")->text.CompareWide(u"ignored"), 0);
    // Null empties the text but leaves a string to return. The group's integer, 7 before, is then
    // parsed from the empty text and becomes 0.
    dialog.SetItemString(u"group", nullptr);
    EXPECT_EQ(dialog.GetInputString(u"group")->GetLength(), 0u);
    EXPECT_EQ(dialog.GetInputInteger(u"group"), 0);
}

// Writes one template in each form and parses it with a separate reader, so that a layout mistake
// is not hidden by being made on both sides. The items mix both ways of naming a class, by ordinal
// and by string.
TEST(DialogTemplates, BothFormsReadBackItemByItem) {
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "classic");
        SSystem::SDialogTemplate built(extended, 0x80C80000u, 0x8u, 1, 2, 293, 70, u"題名",
                                       {9, u"ＭＳ Ｐゴシック", 700, 1, 128});
        // Items must begin on 4-byte boundaries. In the classic form this one takes 18 bytes of
        // header, 4 of class, 6 of text and 2 for the length of the extra data, 30 in all, so the
        // next item needs 2 bytes of padding before it.
        built.AddItem(0x50010001u, 0x200u, 180, 48, 50, 14, 1,
                      SSystem::SDialogTemplate::kButtonClass, u"OK");
        built.AddItem(0x50800000u, 0, 10, 35, 275, 10, 1001, u"msctls_progress32", u"Progress1");
        built.AddItem(0x50000000u, 0, 12, 6, 270, 12, 0xFFFF,
                      SSystem::SDialogTemplate::kStaticClass, u"");
        // Windows expects the template itself to start on a 4-byte boundary as well, and the
        // padding between items is counted from there.
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(built.Data()) % 4, 0u);

        nbx_test::DialogTemplate read;
        ASSERT_TRUE(nbx_test::ParseDialogTemplate(static_cast<const std::uint8_t*>(built.Data()),
                                                  built.Size(), read));
        EXPECT_EQ(read.extended, extended);
        // The constructor adds the font flag by itself when a face is given. The flag tells a
        // reader that font fields follow, so the two must agree.
        EXPECT_EQ(read.style, 0x80C80000u | SSystem::SDialogTemplate::kSetFontStyle);
        EXPECT_EQ(read.exStyle, 0x8u);
        EXPECT_EQ(read.x, 1);
        EXPECT_EQ(read.y, 2);
        EXPECT_EQ(read.cx, 293);
        EXPECT_EQ(read.cy, 70);
        EXPECT_EQ(read.caption, u"題名");
        EXPECT_EQ(read.pointSize, 9);
        EXPECT_EQ(read.face, u"ＭＳ Ｐゴシック");
        // The classic form stores only the point size and the face, so the other font fields can
        // be read back from the extended form alone.
        if (extended) {
            EXPECT_EQ(read.weight, 700);
            EXPECT_EQ(read.italic, 1);
            EXPECT_EQ(read.characterSet, 128);
        }
        // Stops the test before the items are indexed if the reader found a different number.
        ASSERT_EQ(read.items.size(), 3u);
        EXPECT_EQ(read.items[0].style, 0x50010001u);
        EXPECT_EQ(read.items[0].exStyle, 0x200u);
        EXPECT_EQ(read.items[0].id, 1);
        EXPECT_EQ(read.items[0].classOrdinal, 0x80);
        EXPECT_EQ(read.items[0].text, u"OK");
        EXPECT_EQ(read.items[0].cx, 50);
        EXPECT_EQ(read.items[1].className, u"msctls_progress32");
        EXPECT_EQ(read.items[1].text, u"Progress1");
        EXPECT_EQ(read.items[1].id, 1001);
        EXPECT_EQ(read.items[1].y, 35);
        EXPECT_EQ(read.items[2].classOrdinal, 0x82);
        EXPECT_EQ(read.items[2].text, u"");
        // Ids are 16 bits in the classic form and 32 in the extended one.
        EXPECT_EQ(read.items[2].id, extended ? 0xFFFF : -1);
    }
}

// The flag is passed in on purpose and must be removed again, because a reader seeing it would
// take the bytes that follow for a font. The point size of 8 is dropped along with the missing
// face, and a null caption reads back as an empty one.
TEST(DialogTemplates, WithoutAFaceNoFontIsWritten) {
    SSystem::SDialogTemplate built(true, 0x80C80000u | SSystem::SDialogTemplate::kSetFontStyle, 0,
                                   0, 0, 10, 10, nullptr, {8, nullptr});
    nbx_test::DialogTemplate read;
    ASSERT_TRUE(nbx_test::ParseDialogTemplate(static_cast<const std::uint8_t*>(built.Data()),
                                              built.Size(), read));
    EXPECT_EQ(read.style, 0x80C80000u);
    EXPECT_EQ(read.caption, u"");
    EXPECT_TRUE(read.items.empty());
}

}  // namespace
