// The custom dialog's layout with fixed text metrics: every text is 7
// pixels per unit wide and 13 high, a line 15 high, and "??" cannot be
// measured. Positions are dialog client coordinates.
#include <gtest/gtest.h>

#include <vector>

#include "environment/dialogs/custom_dialog.h"
#include "environment/dialogs/custom_dialog_layout.h"

namespace {

using SSystem::SCustomDialog;
using SSystem::SCustomDialogArrangement;
using SSystem::SCustomDialogControl;
using SSystem::SString;

// Substitutes fixed numbers for font metrics, so every expected coordinate below can be worked out
// by hand. Changing a number here shifts nearly all of the expectations in these tests.
class FixedMeasure : public SSystem::SCustomDialogTextMeasure {
public:
    bool MeasureText(const SString& text, int& width, int& height) override {
        if (text.CompareWide(u"??") == 0)
            return false;
        width = 7 * static_cast<int>(text.GetLength());
        height = 13;
        return true;
    }
    // The height is written even when the result is false. A caller that ignored the result would
    // still get 15, and the edit height test would notice.
    bool GetLineHeight(int& height) override {
        height = 15;
        return lineHeightReadable;
    }
    bool lineHeightReadable = true;
};

// Aggregate used as shorthand for one row of a test's list. The fields are filled by position, so
// giving editOptions means writing a minimumWidth first, as the several-line edit does with 0.
struct Element {
    SCustomDialog::ElementType type;
    const char16_t* text;
    u32 flags = 0;
    i32 minimumWidth = 0;
    u32 editOptions = 0;
};

constexpr auto kLabel = SCustomDialog::kLabel;
constexpr auto kEdit = SCustomDialog::kEdit;
constexpr auto kButton = SCustomDialog::kPushButton;
constexpr auto kCheck = SCustomDialog::kCheckBox;
constexpr auto kRadio = SCustomDialog::kRadioButton;
constexpr auto kGroup = SCustomDialog::kGroupBox;
constexpr u32 kEnd = SCustomDialog::kRowEnd;
constexpr u32 kColumn0 = SCustomDialog::kColumn0;

// Each test gets a fresh dialog and measure. They are members because some tests look at the
// dialog's elements, or change the measure, after or between calls to Arrange.
class CustomDialogLayout : public ::testing::Test {
protected:
    // Turns the short elements into full descriptions, loads them and runs the layout. The vector
    // of descriptions is gone on return, which works because the dialog keeps its own copies. A
    // second call replaces the earlier list. All elements share the id "e", so tests address them
    // by index.
    SCustomDialogArrangement Arrange(const std::vector<Element>& elements) {
        std::vector<SCustomDialog::ElementDescription> descriptions;
        for (const Element& e : elements) {
            SCustomDialog::ElementDescription d{};
            d.id = u"e";
            d.type = e.type;
            d.layoutFlags = e.flags;
            d.minimumWidth = e.minimumWidth;
            d.editOptions = e.editOptions;
            d.text = e.text;
            descriptions.push_back(d);
        }
        dialog.SetCustomItems(descriptions.data(), static_cast<int>(descriptions.size()));
        return SSystem::ArrangeCustomDialog(dialog, measure);
    }

    // Compares a created control's whole rectangle. SetCustomItems order is also the order of
    // layout.controls, so callers pick the control by its element's index.
    static void ExpectBox(const SCustomDialogControl& c, int x, int y, int width, int height) {
        EXPECT_TRUE(c.created);
        EXPECT_EQ(c.x, x);
        EXPECT_EQ(c.y, y);
        EXPECT_EQ(c.width, width);
        EXPECT_EQ(c.height, height);
    }

    SCustomDialog dialog;
    FixedMeasure measure;
};

// Ends every row after one control, so no neighbour influences a size.
TEST_F(CustomDialogLayout, ControlSizesFollowTheirTextsByType) {
    const auto layout = Arrange({
        {kLabel, u"abc", kEnd},
        {kEdit, u"", kEnd},
        {kEdit, u"", kEnd, 0, SCustomDialog::kEditSeveralLines},
        {kButton, u"abc", kEnd},
        {kCheck, u"abc", kEnd},
        {kRadio, u"abc", kEnd},
        {SCustomDialog::kProgressBar, u"abc", kEnd},
        {SCustomDialog::kScrollBar, u"abc", kEnd},
        {kLabel, u"??", kEnd},
    });
    // For "abc", 21 x 13 as measured, a label adds 8 and 2, a button 16 and 8, a check box or
    // radio button 24 and 4. An edit is one line plus 4, 15 + 4 = 19, or three lines plus 4, 49.
    // The bars ignore their text. The last pair equals a 200 x 20 text with the label's additions.
    const int sizes[][2] = {{29, 15}, {64, 19}, {64, 49}, {37, 21}, {45, 17},
                            {45, 17}, {32, 16}, {32, 16}, {208, 22}};
    // Has to stop the test on a mismatch, as the loop indexes controls by the size of the table.
    ASSERT_EQ(layout.controls.size(), std::size(sizes));
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(layout.controls[i].width, sizes[i][0]);
        EXPECT_EQ(layout.controls[i].height, sizes[i][1]);
        // Ids count up from 100 in element order, and the layout also writes them back into the
        // dialog's own elements.
        EXPECT_EQ(layout.controls[i].controlId, 100u + i);
        EXPECT_EQ(dialog.GetElement(static_cast<u32>(i))->controlId, 100u + i);
    }

    // With the line height refused, the edit is 20 high instead of the 15 + 4 = 19 that the
    // reported value would give.
    measure.lineHeightReadable = false;
    const auto unreadable = Arrange({{kEdit, u"", 0}});
    EXPECT_EQ(unreadable.controls[0].height, 20);
}

// Follows the running position: x starts at 16 and grows by each control's width plus 8, giving
// 16, 39 and 77, while y grows by the row's height plus 6.
TEST_F(CustomDialogLayout, ARowOfThreeAndTheNextRowBelowItsTallestControl) {
    const auto layout = Arrange({
        {kLabel, u"a"},           // 15 x 15
        {kButton, u"bb"},         // 30 x 21
        {kCheck, u"ccc", kEnd},   // 45 x 17
        {kLabel, u"next", kEnd},  // 36 x 15
    });
    // The row is as tall as the button; each control is centred in it.
    ExpectBox(layout.controls[0], 16, 16 + 3, 15, 15);
    ExpectBox(layout.controls[1], 16 + 15 + 8, 16, 30, 21);
    // Centring halves the spare height: (21 - 17) / 2 = 2 here, and (21 - 15) / 2 = 3 for the
    // label.
    ExpectBox(layout.controls[2], 39 + 30 + 8, 16 + 2, 45, 17);
    ExpectBox(layout.controls[3], 16, 16 + 21 + 6, 36, 15);
    // The widest row's end plus the 16-pixel margin; the last row's bottom
    // plus its gap and 8.
    EXPECT_EQ(layout.clientWidth, 77 + 45 + 8 + 16);
    EXPECT_EQ(layout.clientHeight, 43 + 15 + 6 + 8);
}

// Members of a column all move to the x of the one furthest right. The first edit would naturally
// stand at 16 + 15 + 8 = 39 and moves 63 to 102, taking the controls after it in its row along.
TEST_F(CustomDialogLayout, ColumnFlagsAlignRowsAndMoveTheirRests) {
    const auto layout = Arrange({
        {kLabel, u"a"},
        {kEdit, u"", kColumn0},
        {kLabel, u"z", kEnd},
        {kLabel, u"long label"},  // 78 wide
        {kEdit, u"", kColumn0},   // furthest right: x = 16 + 78 + 8
        {kButton, u"x", kEnd},    // 23 wide
        {kLabel, u"q", kColumn0 << 1 | kEnd},
    });
    const int column = 16 + 78 + 8;
    EXPECT_EQ(layout.controls[1].x, column);
    EXPECT_EQ(layout.controls[4].x, column);
    // The rest of the first row moved with its edit.
    EXPECT_EQ(layout.controls[2].x, column + 64 + 8);
    // Controls in front of the column member keep their place, so only the gap between label and
    // edit grows.
    EXPECT_EQ(layout.controls[0].x, 16);
    EXPECT_EQ(layout.controls[5].x, column + 64 + 8);
    // A column with one member stays where it is.
    EXPECT_EQ(layout.controls[6].x, 16);
    // The second row sets the width. Its edit was already furthest right, so this row's natural
    // end, 221, is unchanged by the alignment.
    EXPECT_EQ(layout.clientWidth, column + 64 + 8 + 23 + 8 + 16);
}

// Before alignment the rows end at 39 + 64 + 24 = 127 and 102 + 15 + 24 = 141. Moving the edit to
// 102 puts its right edge at 166, so the width has to be extended after the columns are aligned.
TEST_F(CustomDialogLayout, AColumnMovedPastTheWidestRowWidensTheDialog) {
    const auto layout = Arrange({
        {kLabel, u"a"},
        {kEdit, u"", kColumn0 | kEnd},
        {kLabel, u"long label"},
        {kLabel, u"b", kColumn0 | kEnd},
    });
    EXPECT_EQ(layout.controls[1].x, 16 + 78 + 8);
    // The moved edit's right edge plus 16 is further than any row's end.
    EXPECT_EQ(layout.clientWidth, 102 + 64 + 16);
}

// Alignment needs the widest row's end, so the rows can be shifted only once all of them have been
// measured.
TEST_F(CustomDialogLayout, CentredAndRightAlignedRowsWithinTheWidestRow) {
    const auto layout = Arrange({
        {kLabel, u"wide wide wide", kEnd},  // 106 wide: the row ends at 146
        {kButton, u"ok", kEnd | SCustomDialog::kCentreRow},
        {kButton, u"no", kEnd | SCustomDialog::kRightAlignRow},
        {kButton, u"as is", kEnd},
    });
    EXPECT_EQ(layout.clientWidth, 146);
    // The end of a 30 wide button's row, counted like the dialog's width with gap and margin: 70.
    // The spare 146 - 70 = 76 is halved to 38 for the centred row and used whole for the
    // right-aligned one.
    const int rowEnd = 16 + 30 + 8 + 16;
    EXPECT_EQ(layout.controls[1].x, 16 + (146 - rowEnd) / 2);
    EXPECT_EQ(layout.controls[2].x, 16 + (146 - rowEnd));
    EXPECT_EQ(layout.controls[3].x, 16);
}

// The box's flags belong to the row it stands in, and those of its contents to the rows inside.
// kGroupBoxEnd on the last inner element returns the layout to the outer rows, so "after" starts
// at the outer left margin.
TEST_F(CustomDialogLayout, AGroupBoxIsItsHeightAnd16TallerThanItsContents) {
    const auto layout = Arrange({
        {kLabel, u"a"},                                // 15 x 15
        {kGroup, u"grp", kEnd},                        // 45 x 17 before sizing
        {kLabel, u"in", SCustomDialog::kGroupBoxEnd},  // 22 x 15
        {kLabel, u"after", kEnd},
    });
    // The box's height as an ordinary control, 13 + 4, which serves as the unit for its inner
    // spacing.
    const int g = 17;
    // Contents: one row from (g, g + 4) inside the box: 46 wide (22 + 8 +
    // 16), 21 high (15 + 6).
    const int contentsWidth = 22 + 8 + 16;
    const int contentsHeight = 15 + 6;
    const SCustomDialogControl& box = layout.controls[1];
    // Integer arithmetic from the left: 17 * 3 / 2 is 51 / 2 = 25, so the box is 46 + 25 - 16 = 55
    // wide. Its height is 21 + 17 + 16 = 54.
    EXPECT_EQ(box.width, contentsWidth + g * 3 / 2 - 16);
    EXPECT_EQ(box.height, contentsHeight + g + 16);
    EXPECT_EQ(box.x, 16 + 15 + 8);
    EXPECT_EQ(box.y, 16);
    // The contents move with the box; the label beside it is centred on it.
    ExpectBox(layout.controls[2], box.x + g, box.y + g + 4, 22, 15);
    // Centring uses the box's final height, 16 + (54 - 15) / 2 = 35, so the box must be sized
    // before its outer row is aligned.
    EXPECT_EQ(layout.controls[0].y, 16 + (box.height - 15) / 2);
    EXPECT_EQ(layout.controls[3].y, 16 + box.height + 6);
    EXPECT_EQ(layout.controls[3].x, 16);
}

// Without kGroupBoxEnd both labels count as contents. Two inner rows of 21 make the box 42 + 33 =
// 75 high.
TEST_F(CustomDialogLayout, AGroupBoxRangeRunsToTheEndWithoutAnEndFlag) {
    const auto layout = Arrange({
        {kGroup, u"grp"},
        {kLabel, u"one", kEnd},
        {kLabel, u"two", kEnd},
    });
    const SCustomDialogControl& box = layout.controls[0];
    EXPECT_EQ(box.height, 2 * (15 + 6) + 17 + 16);
    EXPECT_EQ(layout.controls[2].y, box.y + 17 + 4 + 15 + 6);
    // The outer row still closes after the box although no element carries a row end for it: 16 +
    // 75 + 6 + 8 = 105.
    EXPECT_EQ(layout.clientHeight, 16 + box.height + 6 + 8);
}

// The stretched edit ends at 146 - 16 = 130, without the 8-pixel gap. The 100 wide button's row
// ends at 140, so the label's row stays the widest.
TEST_F(CustomDialogLayout, StretchReachesTheRightMarginAndMinimumWidthWidens) {
    const auto layout = Arrange({
        {kLabel, u"wide wide wide", kEnd},                          // right end 146
        {kEdit, u"", kEnd | SCustomDialog::kStretch},               // 64 -> 114
        {kButton, u"a", kEnd | SCustomDialog::kMinimumWidth, 100},  // 23 -> 100
        {kButton, u"b", kEnd | SCustomDialog::kMinimumWidth, 10},   // stays 23
    });
    EXPECT_EQ(layout.controls[1].x, 16);
    EXPECT_EQ(layout.controls[1].width, 146 - 16 - 16);
    EXPECT_EQ(layout.controls[2].width, 100);
    EXPECT_EQ(layout.controls[3].width, 23);
}

// The unknown element keeps its index in controls but is not created and uses up no control id, so
// the label after it gets 101. It has no width, yet the 8-pixel gap is still added.
TEST_F(CustomDialogLayout, AnUnknownTypeTakesOnlyTheGap) {
    const auto layout = Arrange({
        {kLabel, u"a"},
        {static_cast<SCustomDialog::ElementType>(99), u"ignored"},
        {kLabel, u"b", kEnd},
    });
    EXPECT_FALSE(layout.controls[1].created);
    EXPECT_EQ(dialog.GetElement(1)->controlId, 0u);
    EXPECT_EQ(layout.controls[2].x, 16 + 15 + 8 + 8);
    EXPECT_EQ(layout.controls[0].controlId, 100u);
    EXPECT_EQ(layout.controls[2].controlId, 101u);
}

// The flag sits on the last button of a group, so the next radio button starts a new one. A row
// end alone does not: "d" stands in its own row and still belongs with "c".
TEST_F(CustomDialogLayout, RadioGroupsStartAfterAnEndFlag) {
    const auto layout = Arrange({
        {kRadio, u"a"},
        {kRadio, u"b", SCustomDialog::kRadioGroupEnd},
        {kRadio, u"c", kEnd},
        {kRadio, u"d", kEnd},
    });
    EXPECT_TRUE(layout.controls[0].startsRadioGroup);
    EXPECT_FALSE(layout.controls[1].startsRadioGroup);
    EXPECT_TRUE(layout.controls[2].startsRadioGroup);
    EXPECT_FALSE(layout.controls[3].startsRadioGroup);
}

// With no row to measure, the width is just the right margin, and the height is the top margin of
// 16 plus the closing 8.
TEST_F(CustomDialogLayout, AnEmptyDialogIsItsMargins) {
    const auto layout = Arrange({});
    EXPECT_TRUE(layout.controls.empty());
    EXPECT_EQ(layout.clientWidth, 16);
    EXPECT_EQ(layout.clientHeight, 24);
}

}  // namespace
