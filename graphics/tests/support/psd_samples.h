// Photoshop documents shared by the reader's tests and the seed writer of
// its fuzz target: small documents that reach every kind of layer record.
#pragma once

#include <utility>
#include <vector>

#include "graphics/tests/support/psd_writer.h"

namespace graphics_test::psd {

// n samples start, start + step, ... (wrapping at 256).
Bytes Ramp(u32 n, u32 start, u32 step);
// A layer of the rectangle with the channels and nothing else.
Layer PlainLayer(i32 top, i32 left, i32 bottom, i32 right, std::vector<Channel> c);
// One RGB document with a layer of every kind the reader knows.
Document Sample();
// Bottom to top: A, divider, B, C, group G holding B and C.
Document Tree();
// A grey document with a transparency channel, merged picture packed.
Document Grey();

}  // namespace graphics_test::psd
