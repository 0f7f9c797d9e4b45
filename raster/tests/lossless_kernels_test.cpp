// The lossless block kernels: the arrangement, each colour operation, the
// two prediction passes, and the sixteen-byte forms against the byte forms.
#include "raster/kernels/lossless_kernels.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "raster/tests/support/processor_word.h"
#include "testing/xorshift_random.h"

namespace {

// A block of `planes` planes of W x W bytes with identity arrangement
// tables, its left column and previous rows.
struct Block {
    Block(u32 w, u32 planes)
        : data(std::size_t{w} * w * planes),
          symbols(data.size()),
          identity(data.size()),
          left(std::size_t{w} * planes),
          previous(std::size_t{w} * planes) {
        std::iota(identity.begin(), identity.end(), 0u);
        context = {w,
                   w * w,
                   static_cast<u32>(data.size()),
                   planes,
                   left.data(),
                   data.data(),
                   symbols.data(),
                   {identity.data(), identity.data(), identity.data(), identity.data()}};
    }
    u8* Plane(u32 p) { return data.data() + std::size_t{p} * context.planeSize; }

    std::vector<u8> data;
    std::vector<u8> symbols;
    std::vector<u32> identity;
    std::vector<u8> left;
    std::vector<u8> previous;
    TavikLosslessContext context{};
};

TEST(LosslessKernels, ArrangementAndLeftColumn) {
    Block b(2, 1);
    b.symbols = {1, 2, 3, 4};
    // Table 2 reverses the order and names one offset past the planes.
    const std::vector<u32> reversed{3, 2, 1, 99};
    b.context.arrangement[2] = reversed.data();
    tavikRestoreLosslessBlock(&b.context, 0x20, 2, b.previous.data());
    EXPECT_EQ(b.data, (std::vector<u8>{0, 3, 2, 1}));
    EXPECT_EQ(b.left, (std::vector<u8>{3, 1}));  // each row's last byte

    Block c(2, 1);
    c.symbols = {9, 8, 7, 6};
    tavikRestoreLosslessBlock(&c.context, 0x00, 2, c.previous.data());
    EXPECT_EQ(c.data, c.symbols);
    EXPECT_EQ(c.left, (std::vector<u8>{8, 6}));
    EXPECT_EQ(c.previous, (std::vector<u8>{0, 0}));  // no vertical pass
}

TEST(LosslessKernels, ColourOperations) {
    // Planes (10, 20, 30) of one sample, code by code; 200 + 100 wraps to 44.
    const struct {
        u32 code;
        std::array<u8, 3> before;
        std::array<u8, 3> after;
    } cases[] = {
        {0x0, {10, 20, 30}, {10, 20, 30}},  {0x3, {10, 20, 30}, {10, 20, 30}},
        {0x4, {10, 20, 30}, {10, 20, 30}},  {0x8, {10, 20, 30}, {10, 20, 30}},
        {0xC, {10, 20, 30}, {10, 20, 30}},  {0x5, {10, 20, 30}, {10, 30, 30}},
        {0x5, {100, 200, 0}, {100, 44, 0}}, {0x6, {10, 20, 30}, {10, 20, 40}},
        {0x7, {10, 20, 30}, {10, 30, 40}},  {0x9, {10, 20, 30}, {30, 20, 30}},
        {0xA, {10, 20, 30}, {10, 20, 50}},  {0xB, {10, 20, 30}, {30, 20, 50}},
        {0xD, {10, 20, 30}, {40, 20, 30}},  {0xE, {10, 20, 30}, {10, 50, 30}},
        {0xF, {10, 20, 30}, {40, 50, 30}},
    };
    for (const auto& c : cases) {
        Block b(1, 3);
        b.symbols = {c.before[0], c.before[1], c.before[2]};
        tavikRestoreLosslessBlock(&b.context, c.code, 3, b.previous.data());
        EXPECT_EQ(b.data, (std::vector<u8>{c.after[0], c.after[1], c.after[2]})) << c.code;
    }
    // With fewer than three planes an operation has no plane 2 to touch.
    Block two(1, 2);
    two.symbols = {10, 20};
    tavikRestoreLosslessBlock(&two.context, 0x7, 2, two.previous.data());
    EXPECT_EQ(two.data, (std::vector<u8>{10, 20}));
}

TEST(LosslessKernels, HorizontalAndVerticalPredictions) {
    Block h(3, 1);
    h.symbols = {1, 1, 1, 250, 10, 0, 0, 0, 0};
    h.left = {5, 0, 7};
    tavikRestoreLosslessBlock(&h.context, 0x40, 3, h.previous.data());
    EXPECT_EQ(h.data, (std::vector<u8>{6, 7, 8, 250, 4, 4, 7, 7, 7}));
    EXPECT_EQ(h.left, (std::vector<u8>{8, 4, 7}));

    // Vertical: row 0 gains the previous row, later rows the row above; the
    // last row of each plane goes back into the previous rows.
    Block v(2, 2);
    v.symbols = {1, 2, 3, 4, 10, 20, 30, 40};
    v.previous = {100, 200, 5, 6};
    tavikRestoreLosslessBlock(&v.context, 0x80, 4, v.previous.data());
    EXPECT_EQ(v.data, (std::vector<u8>{101, 202, 104, 206, 15, 26, 45, 66}));
    EXPECT_EQ(v.previous, (std::vector<u8>{104, 206, 45, 66}));
    EXPECT_EQ(v.left, (std::vector<u8>{2, 4, 20, 40}));  // taken before the vertical pass
}

TEST(LosslessKernels, WideFormsEqualByteForms) {
    nbx_test::Random random(0x1055);
    raster_test::ProcessorWord word;
    for (const u32 w : {1u, 7u, 8u, 12u, 16u, 24u}) {
        for (u32 code = 0; code < 256; code += 7) {
            Block forms[2] = {Block(w, 4), Block(w, 4)};
            std::vector<u32> shuffled(forms[0].identity);
            for (std::size_t i = shuffled.size(); i > 1; --i)
                std::swap(shuffled[i - 1], shuffled[random.Below(static_cast<u32>(i))]);
            std::vector<u8> symbols(forms[0].symbols.size());
            std::vector<u8> left(forms[0].left.size());
            std::vector<u8> previous(forms[0].previous.size());
            for (auto* bytes : {&symbols, &left, &previous})
                for (u8& v : *bytes)
                    v = static_cast<u8>(random.Next());
            for (int f = 0; f < 2; ++f) {
                forms[f].symbols = symbols;
                forms[f].left = left;
                forms[f].previous = previous;
                forms[f].context.arrangement[1] = shuffled.data();
                word.Use(f == 1 ? raster_test::KernelForm::kMmx : raster_test::KernelForm::kPlain);
                tavikRestoreLosslessBlock(&forms[f].context, code, 4 * w, forms[f].previous.data());
            }
            EXPECT_EQ(forms[0].data, forms[1].data) << w << " " << code;
            EXPECT_EQ(forms[0].left, forms[1].left) << w << " " << code;
            EXPECT_EQ(forms[0].previous, forms[1].previous) << w << " " << code;
        }
    }
}

}  // namespace
