// How the custom dialog lays its controls out: sizes from measured texts,
// rows, group boxes around their contents, alignment columns, stretching
// and centred or right-aligned rows. Pure arithmetic over a text-measuring
// interface, so that it runs with the system's font metrics in the dialog
// and with fixed metrics anywhere.
#pragma once

#include <vector>

#include "environment/dialogs/custom_dialog.h"

namespace SSystem {

// Text metrics in the pixels of the dialog's font.
class SCustomDialogTextMeasure {
public:
    virtual ~SCustomDialogTextMeasure() = default;
    // The text's extent; false when it cannot be measured.
    virtual bool MeasureText(const SString& text, int& width, int& height) = 0;
    // The height of a line of text; false when it cannot be read.
    virtual bool GetLineHeight(int& height) = 0;
};

// Where the layout puts one element's control.
struct SCustomDialogControl {
    // False for element types that make no control.
    bool created = false;
    u32 controlId = 0;
    // A radio button that begins a new radio group.
    bool startsRadioGroup = false;
    // Dialog client coordinates, pixels.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct SCustomDialogArrangement {
    // One per element, in the order of the list.
    std::vector<SCustomDialogControl> controls;
    int clientWidth = 0;
    int clientHeight = 0;
};

// Lays out the dialog's elements: control ids from 100 on in list order
// (stored in the elements too), the controls' rectangles and the client
// size the window takes.
SCustomDialogArrangement ArrangeCustomDialog(SCustomDialog& dialog,
                                             SCustomDialogTextMeasure& measure);

}  // namespace SSystem
