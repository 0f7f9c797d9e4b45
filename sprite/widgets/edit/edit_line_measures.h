// What an unwrapped line of the edit sprite keeps of its layout: the text
// its letters were made from and the sums over its letters that a change
// needs, so that the line is laid out again only from the changed letter
// and pictured only near the view.
#pragma once

#include <map>
#include <string>

#include "base/types.h"

namespace ZerovaGL {

struct EditLineMeasures {
    // The line as laid out (stars with "style_password").
    std::u16string shown;
    // The letters' heights (a line feed's counted as 0) and how many
    // letters have each: the row's height is the largest.
    std::map<i32, u32> heights;
    // Letters that have a picture.
    u32 pictured = 0;
    // How far pictures reach left and right of their letters' x: the
    // least glyph origin and the most origin + width met on the line (a
    // bound that only grows).
    i64 reachLeft = 0;
    i64 reachRight = 0;
};

}  // namespace ZerovaGL
