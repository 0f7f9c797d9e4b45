/*
 * Turns the dialog's flat element list into control rectangles and a client size. A first pass
 * walks the list recursively and builds a tree in which a group box is the parent of its contents;
 * each level sizes its nodes from the text metrics, then aligns, stretches and shifts its rows. A
 * second pass adds up the parents' origins and fills one entry per element. The id counter and the
 * open radio group live on the dialog and are reset for each run.
 */
#include "environment/dialogs/custom_dialog_layout.h"

#include <algorithm>

namespace SSystem {

namespace {

using LayoutNode = SCustomDialog::LayoutNode;
using ElementInfo = SCustomDialog::ElementInfo;

constexpr int kGap = 8;
constexpr int kRowGap = 6;
constexpr int kMargin = 16;
constexpr int kMinimumRowHeight = 8;

// A finished row, kept until column alignment has settled the right edge that its shift is
// measured from. The flags are those of the element that ended the row; alignment flags on earlier
// elements have no effect.
struct Row {
    std::size_t first;  // node indices in the enclosing node
    std::size_t last;
    int rightEnd;
    u32 flags;
};

class Arranger {
public:
    Arranger(SCustomDialog& dialog, SCustomDialogTextMeasure& measure,
             SCustomDialogArrangement& out)
        : dialog_(dialog), measure_(measure), out_(out) {}

    // Lays out elements [begin, end) as node's children, the contents
    // starting at (x0, y0) in node's coordinates; node's width and height
    // become the contents' extent.
    void LayOut(u32 begin, u32 end, int x0, int y0, LayoutNode& node) {
        int rowTop = y0;
        int right = x0;
        std::vector<Row> rows;
        std::size_t rowStart = node.children.size();
        for (u32 i = begin; i < end;) {
            ElementInfo& element = *dialog_.elements[i];
            LayoutNode child = CreateControl(element, i);
            u32 next = i + 1;
            if (element.Type() == SCustomDialog::kGroupBox) {
                // The scan starts at the group box itself, so one that carries the end flag has no
                // contents. Without an end flag the contents run to the end of this level. With
                // the box at 2 and the flag on 5, contentsEnd is 6.
                u32 last = i;
                while (last < end &&
                       !(dialog_.elements[last]->Flags() & SCustomDialog::kGroupBoxEnd))
                    ++last;
                const u32 contentsEnd = std::max(i + 1, std::min(last + 1, end));
                // The contents are laid out inside the group box, which is
                // then sized around them.
                const int g = child.height;
                // This call overwrites the box's size with the extent of its contents, so the
                // title's height is kept in g and its width no longer counts. With g = 16 and one
                // 48 by 14 label inside, the extent is 72 by 20 and the box becomes 80 by 52.
                LayOut(i + 1, contentsEnd, g, g + 4, child);
                child.width = child.width + g * 3 / 2 - 16;
                child.height = child.height + g + 16;
                next = contentsEnd;
            }
            node.children.push_back(std::move(child));
            // A group box ends its row by its own flag, not by one on its contents. The last
            // element of a level ends the row in any case, so no node stays unplaced.
            if ((element.Flags() & SCustomDialog::kRowEnd) || next >= end) {
                int rowHeight = kMinimumRowHeight;
                for (std::size_t k = rowStart; k < node.children.size(); ++k) {
                    if (node.children[k].hasControl)
                        rowHeight = std::max(rowHeight, node.children[k].height);
                }
                int x = x0;
                for (std::size_t k = rowStart; k < node.children.size(); ++k) {
                    LayoutNode& placed = node.children[k];
                    placed.x = x;
                    // Lower controls are centred in the row: a label 14 high beside an edit field
                    // 20 high sits 3 pixels below rowTop.
                    placed.y = rowTop + (rowHeight - placed.height) / 2;
                    x += placed.hasControl ? placed.width + kGap : kGap;
                }
                node.children.back().endsRow = true;
                right = std::max(right, x + kMargin);
                rows.push_back({rowStart, node.children.size() - 1, x + kMargin, element.Flags()});
                rowStart = node.children.size();
                rowTop += rowHeight + kRowGap;
            }
            i = next;
        }

        // Columns come first because they can move nodes and push right outwards, and both the
        // stretching and the row shifts are measured from right.
        AlignColumns(node, right);
        for (LayoutNode& child : node.children) {
            const u32 flags = child.element->Flags();
            if ((flags & SCustomDialog::kStretch) && child.x < right - kMargin)
                child.width = right - kMargin - child.x;
        }
        node.width = right - x0;
        node.height = rowTop - y0;
        // With right at 200 and rightEnd at 150, a centred row moves by 25 and a right-aligned one
        // by 50; centring wins when both flags are set.
        for (const Row& row : rows) {
            int shift = 0;
            if (row.flags & SCustomDialog::kCentreRow)
                shift = (right - row.rightEnd) / 2;
            else if (row.flags & SCustomDialog::kRightAlignRow)
                shift = right - row.rightEnd;
            for (std::size_t k = row.first; k <= row.last; ++k)
                node.children[k].x += shift;
        }
    }

    // Resolves the nodes' relative places into client coordinates.
    void Place(const LayoutNode& node, int originX, int originY) {
        for (const LayoutNode& child : node.children) {
            SCustomDialogControl& control = out_.controls[child.index];
            control.x = originX + child.x;
            control.y = originY + child.y;
            control.width = child.width;
            control.height = child.height;
            Place(child, control.x, control.y);
        }
    }

private:
    LayoutNode CreateControl(ElementInfo& element, u32 index) {
        LayoutNode node;
        node.element = &element;
        node.index = index;
        // Drops the id of an earlier run, so that an element without a control is not found by a
        // command.
        element.controlId = 0;
        int w = 0;
        int h = 0;
        const i32 type = element.Type();
        if (type == SCustomDialog::kLabel || type == SCustomDialog::kPushButton ||
            type == SCustomDialog::kCheckBox || type == SCustomDialog::kRadioButton ||
            type == SCustomDialog::kGroupBox) {
            if (!measure_.MeasureText(element.text, w, h)) {
                w = 200;
                h = 20;
            }
        }
        switch (type) {
            case SCustomDialog::kLabel:
                node.width = w + 8;
                node.height = h + 2;
                break;
            case SCustomDialog::kEdit: {
                int line = 0;
                if (!measure_.GetLineHeight(line))
                    line = 16;
                node.width = 64;
                node.height = (element.description.editOptions & SCustomDialog::kEditSeveralLines)
                                  ? 3 * line + 4
                                  : line + 4;
                break;
            }
            case SCustomDialog::kPushButton:
                node.width = w + 16;
                node.height = h + 8;
                break;
            case SCustomDialog::kCheckBox:
            case SCustomDialog::kRadioButton:
            case SCustomDialog::kGroupBox:
                node.width = w + 24;
                node.height = h + 4;
                break;
            case SCustomDialog::kProgressBar:
            case SCustomDialog::kScrollBar:
                node.width = 32;
                node.height = 16;
                break;
            default:
                return node;  // no control: only the gap in its row
        }
        node.hasControl = true;
        if (element.Flags() & SCustomDialog::kMinimumWidth)
            node.width = std::max(node.width, element.description.minimumWidth);
        SCustomDialogControl& control = out_.controls[index];
        control.created = true;
        control.controlId = dialog_.nextControlId++;
        element.controlId = control.controlId;
        // The open group carries on across rows and group boxes. Of three radio buttons with the
        // end flag on the second, the first and the third start a group.
        if (type == SCustomDialog::kRadioButton) {
            control.startsRadioGroup = !dialog_.radioGroupOpen;
            dialog_.radioGroupOpen = !(element.Flags() & SCustomDialog::kRadioGroupEnd);
        }
        return node;
    }

    // Elements marked with the same column start at the x of the one
    // furthest right; the rest of each such row moves with them.
    static void AlignColumns(LayoutNode& node, int& right) {
        // Columns are handled in turn, so column 1 starts from the places column 0 left. Group box
        // contents align among themselves, at their own level. With marked nodes at x 60 and 100,
        // the first one and whatever follows it in its row move by 40.
        for (int k = 0; k < 4; ++k) {
            const u32 column = SCustomDialog::kColumn0 << k;
            bool marked = false;
            int m = 0;
            for (const LayoutNode& child : node.children) {
                if (child.element->Flags() & column) {
                    m = marked ? std::max(m, child.x) : child.x;
                    marked = true;
                }
            }
            if (!marked)
                continue;
            int shift = 0;
            for (LayoutNode& child : node.children) {
                if (child.element->Flags() & column)
                    shift = m - child.x;
                if (shift != 0) {
                    child.x += shift;
                    right = std::max(right, child.x + child.width + kMargin);
                }
                if (child.endsRow)
                    shift = 0;
            }
        }
    }

    SCustomDialog& dialog_;
    SCustomDialogTextMeasure& measure_;
    SCustomDialogArrangement& out_;
};

}  // namespace

// The children's places already include the margin, so Place starts from 0, 0. A single 48 by 14
// label lies at 16, 16 and gives a client area of 88 by 44; an empty list gives 16 by 24.
SCustomDialogArrangement ArrangeCustomDialog(SCustomDialog& dialog,
                                             SCustomDialogTextMeasure& measure) {
    SCustomDialogArrangement out;
    out.controls.resize(dialog.elements.GetLength());
    dialog.nextControlId = 100;
    dialog.radioGroupOpen = false;
    Arranger arranger(dialog, measure, out);
    LayoutNode root;
    root.x = kMargin;
    root.y = kMargin;
    arranger.LayOut(0, dialog.elements.GetLength(), kMargin, kMargin, root);
    arranger.Place(root, 0, 0);
    out.clientWidth = root.x + root.width;
    out.clientHeight = root.y + root.height + 8;
    return out;
}

}  // namespace SSystem
