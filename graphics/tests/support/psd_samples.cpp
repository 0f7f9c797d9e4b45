/*
 * Builds small layered documents as plain values, which the writer's Write() turns into file
 * bytes. Rectangles and sample planes are given separately and not checked against each other
 * here, so a changed rectangle needs planes of the new width x height.
 */
#include "graphics/tests/support/psd_samples.h"

namespace graphics_test::psd {

Bytes Ramp(u32 n, u32 start, u32 step) {
    Bytes b(n);
    for (u32 i = 0; i < n; ++i)
        b[i] = static_cast<u8>(start + i * step);
    return b;
}

Layer PlainLayer(i32 top, i32 left, i32 bottom, i32 right, std::vector<Channel> c) {
    Layer l;
    l.top = top;
    l.left = left;
    l.bottom = bottom;
    l.right = right;
    l.channels = std::move(c);
    return l;
}

Document Sample() {
    Document d;
    d.width = 8;
    d.height = 6;
    d.channels = 4;
    // With 3 and 10 bytes here, the layer section's length field lands at byte 26 + 4 + 3 + 4 + 10
    // = 47.
    d.colourModeData = {1, 2, 3};
    d.resources = Bytes(10, 0x77);
    // 0: transparency, red, green, blue, raw and PackBits mixed.
    Layer a = PlainLayer(1, 2, 4, 6,
                         {{-1, Ramp(12, 255, 0), false},
                          {0, Ramp(12, 10, 1), true},
                          {1, Ramp(12, 50, 2), false},
                          {2, Ramp(12, 90, 3), true}});
    a.name = {'A'};
    a.opacity = 128;
    a.flags = 0x02;  // hidden
    a.blendKey = "mul ";
    // 1: a user mask inside the layer, default colour 0.
    Layer m = PlainLayer(0, 0, 4, 4,
                         {{0, Ramp(16, 1, 1), false},
                          {1, Ramp(16, 2, 1), false},
                          {2, Ramp(16, 3, 1), false},
                          {-1, Ramp(16, 255, 0), false},
                          {-2, Bytes{255, 127, 0, 255}, true}});
    // The mask is 2 x 2, so channel -2 holds four samples; ChannelData() packs them by the mask's
    // width, as {255, 127} and {0, 255}.
    m.hasMask = true;
    m.maskTop = 1;
    m.maskLeft = 1;
    m.maskBottom = 3;
    m.maskRight = 3;
    // Shift_JIS "あ" (0x82 0xA0), replaced by the "luni" text.
    m.name = {0x82, 0xA0};
    m.blocks = {Luni(u"マスク")};
    // 2: three channels: RGB without alpha; a Shift_JIS name kept.
    Layer rgb = PlainLayer(2, 2, 3, 3, {{0, {9}}, {1, {8}}, {2, {7}}});
    rgb.name = {0x82, 0xA0};
    d.layers = {a, m, rgb};
    d.merged = {Ramp(48, 0, 1), Ramp(48, 100, 1), Ramp(48, 200, 1), Ramp(48, 128, 0)};
    return d;
}

Document Tree() {
    Document d;
    d.merged = {Ramp(16, 0, 1), Ramp(16, 0, 1), Ramp(16, 0, 1)};
    Layer a =
        PlainLayer(20, 10, 25, 15,
                   {{-1, Bytes(25, 0)}, {0, Bytes(25, 9)}, {1, Bytes(25, 9)}, {2, Bytes(25, 9)}});
    // Row 4 x width 5 + column 3 is index 23; with the layer at left 10, top 20 that is document
    // pixel (13, 24).
    a.channels[0].samples[4 * 5 + 3] = 255;  // the only opaque pixel: (3, 4)
    a.name = {'A'};
    Layer divider = PlainLayer(0, 0, 0, 0, {{0, {}}});
    divider.name = {'<'};
    divider.blocks = {Lsct(3)};
    Layer b = PlainLayer(0, 0, 1, 1, {{0, {1}}, {1, {1}}, {2, {1}}});
    b.name = {'B'};
    Layer c = b;
    c.name = {'C'};
    c.blocks = {Lnsr("bgnd")};
    Layer g = PlainLayer(0, 0, 0, 0, {{0, {}}});
    g.name = {'G'};
    g.blocks = {Lsct(1, "pass")};
    g.flags = 0x02;
    // Records run bottom to top, so the group's end marker precedes its members and its header
    // follows them.
    d.layers = {a, divider, b, c, g};
    return d;
}

Document Grey() {
    Document grey;
    grey.mode = 1;
    grey.channels = 2;
    grey.width = 3;
    grey.height = 2;
    grey.layers = {PlainLayer(0, 0, 2, 3, {{0, Ramp(6, 40, 1), true}, {-1, Ramp(6, 200, 0)}})};
    // Row {10, 20, 30} packs to 2, 10, 20, 30 and the constant row to 254, 127, so the row byte
    // counts are 4, 4, 2, 2.
    grey.merged = {Ramp(6, 10, 10), Ramp(6, 127, 0)};
    grey.mergedPacked = true;
    return grey;
}

}  // namespace graphics_test::psd
