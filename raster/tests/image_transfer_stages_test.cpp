// The transfer stages on the worked pixels of their rules: fetch and
// sampling, colour modes, compose stages, blend operators and the direct
// kernels, every named form of a rule given the same cases.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pixel/image_buffer.h"
#include "raster/tests/support/transfer_fixture.h"

namespace {

using raster_test::Bgra;
using raster_test::TestImage;
using raster_test::TestTransfer;

using WriteStage = decltype(E3DImageDeviceEntries::WriteSpan);
using ColourStage = decltype(E3DImageDeviceEntries::ApplySpanColour);

// Copies the bytes so that a depth can be handled as an integer. For positive floats the bit
// patterns sort like the values, so adding or subtracting 1 gives the very next farther or nearer
// depth.
u32 FloatBits(float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

// A transfer with a work line and tables for transparency t.
struct StageBench {
    // The target must outlive the transfer's use of it, so it is a member of the bench and is
    // declared first: members are built in order and destroyed in reverse.
    TestImage target{16, 1, 32};
    TestTransfer transfer;
    // t runs from 0 (fully visible) to 256 (invisible). It reaches the stages in two ways, as the
    // opacity field and through the tone tables, so both must be set from the same t or a stage
    // may mix two fades.
    StageBench(u32 t) {
        EXPECT_EQ(e3dAttachTransferTarget(transfer.Get(), &target.Descriptor(), nullptr, nullptr),
                  0);
        transfer->opacity = t;
        // The cast comes before the minus sign, so the shifts are signed. For t = 128 all three
        // tables get -128; for t = 0 the first and last get 0 and the middle one -256.
        e3dMakeToneTable(transfer->toneTables[0], -static_cast<i32>(t), 0);
        e3dMakeToneTable(transfer->toneTables[1], static_cast<i32>(t) - 256, 0);
        e3dMakeToneTable(transfer->toneTables[2], -static_cast<i32>(t), 0);
    }
    // One work pixel written over one target pixel (and depth entry).
    u32 Write(WriteStage stage, u32 work, u32 target, u32* depth = nullptr) {
        // Work and target are passed by value and the stage writes to this local row, so a call
        // leaves nothing behind for the next form. The depth entry is the exception: it goes in by
        // pointer, and the caller sees what the stage stored there.
        u8 row[4];
        std::memcpy(row, &target, 4);
        stage(transfer.Get(), 1, reinterpret_cast<const u8*>(&work), row,
              reinterpret_cast<u8*>(depth));
        std::memcpy(&target, row, 4);
        return target;
    }
    // Colour stages work in place on the transfer's span buffer, so the pixel is put there before
    // the call and read back after it. Reloading it each time keeps one form's result from feeding
    // the next.
    u32 Colour(ColourStage stage, u32 work) {
        std::memcpy(transfer->spanBuffer, &work, 4);
        stage(transfer.Get(), 1);
        std::memcpy(&work, transfer->spanBuffer, 4);
        return work;
    }
};

// One rule with every form that must obey it bit for bit. Forms that round differently cannot
// share a row.
struct WriteCase {
    const char* rule;
    std::vector<WriteStage> forms;
    u32 t;
    u32 work;
    u32 target;
    u32 expected;
};

TEST(TransferStages, ComposeAndOperatorRulesOnTheirExamples) {
    // Plain, MMX and SSE forms share these lists, so a difference in rounding between them shows
    // up as a failure of one form number.
    const std::vector<WriteStage> alpha32 = {e3dComposeAlpha32, e3dComposeAlpha32MMX,
                                             e3dComposeAlpha32SSE};
    const std::vector<WriteStage> fade32 = {e3dComposeFade32, e3dComposeFade32SSE};
    // Work colours are already multiplied by their alpha. "Over" adds the target's remainder: 100
    // + 10 * 127 / 255 gives 105. With alpha 0 and colour 40 it simply adds and stops at 255.
    // "Move faded" adds the work unscaled to the target times t / 256: 10 + 50 = 60, and 250 + 50
    // is held at 255. "Target alpha mask" weighs by the target's alpha instead: about 100 of 200
    // plus 50 of 100 gives 150.
    const WriteCase cases[] = {
        {"over", alpha32, 0, Bgra(100, 0, 0, 128), Bgra(10, 20, 30, 0), Bgra(105, 10, 15, 128)},
        {"over nothing", alpha32, 0, 0, Bgra(10, 20, 30, 40), Bgra(10, 20, 30, 40)},
        {"over light", alpha32, 0, Bgra(40, 40, 40, 0), Bgra(10, 250, 30, 7), Bgra(50, 255, 70, 7)},
        {"over opaque", alpha32, 0, Bgra(1, 2, 3, 255), Bgra(10, 20, 30, 40), Bgra(1, 2, 3, 255)},
        {"fade", fade32, 128, Bgra(200, 200, 200, 255), 0, Bgra(100, 100, 100, 127)},
        {"fade nothing", fade32, 128, 0, Bgra(9, 9, 9, 9), Bgra(9, 9, 9, 9)},
        {"copy", {e3dComposeCopy32, e3dComposeCopy32SSE}, 0, 0x12345678, 0, 0x12345678},
        {"add",
         {e3dOpAdd, e3dOpAddMMX},
         0,
         Bgra(10, 10, 10, 255),
         Bgra(250, 0, 0, 7),
         Bgra(255, 10, 10, 7)},
        {"subtract",
         {e3dOpSub, e3dOpSubMMX},
         0,
         Bgra(10, 10, 10, 3),
         Bgra(5, 20, 255, 9),
         Bgra(0, 10, 245, 9)},
        {"multiply white",
         {e3dOpMul, e3dOpMulMMX},
         0,
         0xFFFFFFFF,
         Bgra(1, 128, 255, 4),
         Bgra(1, 128, 255, 4)},
        {"multiply black",
         {e3dOpMul, e3dOpMulMMX},
         0,
         Bgra(0, 0, 0, 9),
         Bgra(1, 128, 255, 4),
         Bgra(0, 0, 0, 4)},
        {"divide by 0",
         {e3dOpDiv, e3dOpDivMMX},
         0,
         Bgra(0, 0, 0, 9),
         Bgra(1, 128, 255, 4),
         Bgra(1, 128, 255, 4)},
        {"divide by 255",
         {e3dOpDiv, e3dOpDivMMX},
         0,
         Bgra(255, 255, 255, 0),
         Bgra(1, 0, 200, 4),
         Bgra(255, 0, 255, 4)},
        {"maximum",
         {e3dOpMax, e3dOpMaxSSE},
         0,
         Bgra(100, 100, 100, 100),
         Bgra(1, 200, 3, 4),
         Bgra(100, 200, 100, 100)},
        {"minimum",
         {e3dOpMin, e3dOpMinSSE},
         0,
         Bgra(100, 100, 100, 100),
         Bgra(1, 200, 3, 4),
         Bgra(1, 100, 3, 4)},
        {"screen of 0", {e3dOpScreen}, 0, 0, Bgra(1, 128, 254, 4), Bgra(1, 128, 254, 4)},
        {"move",
         {e3dOpMove, e3dOpMoveMMX},
         0,
         Bgra(1, 2, 3, 4),
         Bgra(9, 9, 9, 9),
         Bgra(1, 2, 3, 4)},
        {"move faded",
         {e3dOpMove, e3dOpMoveMMX},
         128,
         Bgra(10, 0, 250, 0),
         Bgra(100, 100, 100, 100),
         Bgra(60, 50, 255, 50)},
        {"multiply by alpha",
         {e3dOpMultipleByAlpha, e3dOpMultipleByAlphaMMX},
         0,
         Bgra(10, 0, 0, 127),
         Bgra(100, 200, 255, 255),
         Bgra(60, 100, 127, 127)},
        {"target alpha mask",
         {e3dOpDstAlphaMask},
         0,
         Bgra(200, 0, 0, 255),
         Bgra(100, 100, 100, 127),
         Bgra(150, 50, 50, 127)},
    };
    for (const WriteCase& c : cases) {
        // The bench depends on t alone, so one serves all forms of the case.
        StageBench bench(c.t);
        for (size_t f = 0; f < c.forms.size(); ++f)
            EXPECT_EQ(bench.Write(c.forms[f], c.work, c.target), c.expected)
                << c.rule << " form " << f << std::hex << " got";
    }
}

TEST(TransferStages, TwentyFourBitAndGreyTargets) {
    StageBench bench(0);
    // 24-bit: B, G, R only; the next pixel's byte stays.
    u8 row[4] = {1, 2, 3, 0x77};
    // With alpha 255 nothing of the target shows through, so the copy and the alpha form must give
    // the same bytes.
    const u32 work = Bgra(10, 20, 30, 255);
    for (WriteStage s : {e3dComposeCopy24, e3dComposeAlpha24}) {
        row[0] = 1;
        s(bench.transfer.Get(), 1, reinterpret_cast<const u8*>(&work), row, nullptr);
        EXPECT_EQ(row[0], 10);
        EXPECT_EQ(row[2], 30);
        EXPECT_EQ(row[3], 0x77);
    }
    // White opaque work replaces the grey entirely, while an all-zero work pixel further down must
    // leave the 77 as it was.
    u8 grey = 100;
    const u32 white = 0xFFFFFFFF;
    e3dComposeGrey8(bench.transfer.Get(), 1, reinterpret_cast<const u8*>(&white), &grey, nullptr);
    EXPECT_EQ(grey, 255);
    const u32 none = 0;
    grey = 77;
    e3dComposeGrey8(bench.transfer.Get(), 1, reinterpret_cast<const u8*>(&none), &grey, nullptr);
    EXPECT_EQ(grey, 77);
    struct Grey {
        WriteStage stage;
        u8 work;
        u8 g;
        u8 expected;
    };
    // Results are held in 0 to 255: 100 + 200 stops at 255 and 5 - 10 at 0. Multiplying 200 by 127
    // gives about half, 100, and dividing 1 by 255 reaches 255.
    const Grey greys[] = {{e3dOpAdd8, 200, 100, 255}, {e3dOpSub8, 10, 5, 0},
                          {e3dOpMul8, 127, 200, 100}, {e3dOpDiv8, 255, 1, 255},
                          {e3dOpMax8, 3, 9, 9},       {e3dOpMin8, 3, 9, 3},
                          {e3dOpMax8SSE, 30, 9, 30},  {e3dOpMin8SSE, 30, 9, 9}};
    for (const Grey& g : greys) {
        // The stage reads work pixels of four bytes, so the grey value is widened first. It lands
        // in the lowest byte, which is blue, and the other channels are 0.
        const u32 w = g.work;
        u8 v = g.g;
        g.stage(bench.transfer.Get(), 1, reinterpret_cast<const u8*>(&w), &v, nullptr);
        EXPECT_EQ(v, g.expected);
    }
}

TEST(TransferStages, DepthTestPassesAtOrBelowTheStoredDepth) {
    // writesOnOpaque tells whether a passing pixel of alpha 255 also stores its depth. The blend
    // operators test without storing, and so do the fading forms.
    struct Form {
        WriteStage stage;
        u32 t;
        bool writesOnOpaque;
    };
    // The same plain compose stage appears with t = 0 and t = 1: the slightest fade makes even
    // alpha 255 count as not opaque, so its depth is no longer stored.
    const Form forms[] = {{e3dComposeDepth32, 0, true},
                          {e3dComposeDepth32SSE, 0, true},
                          {e3dComposeFadeDepth32SSE, 1, false},
                          {e3dComposeDepth32, 1, false},
                          {e3dOpMove, 0, true},
                          {e3dOpMoveMMX, 0, true},
                          {e3dOpAdd, 0, false},
                          {e3dOpAddMMX, 0, false}};
    for (const Form& f : forms) {
        StageBench bench(f.t);
        const u32 d = FloatBits(2.0f);
        // The transfer carries one depth for the whole drawing as a float, while the depth entries
        // hold the bits of such a float.
        bench.transfer->zOrder = 2.0f;
        u32 z = d;
        // Equal depths pass. The target starts at 0, so any nonzero result proves that the pixel
        // was written.
        EXPECT_NE(bench.Write(f.stage, Bgra(9, 9, 9, 255), 0, &z), 0u);
        EXPECT_EQ(z, d);
        // The stored depth is one step nearer, so the pixel must be dropped: both the colour and
        // the depth entry keep their values.
        z = d - 1;
        EXPECT_EQ(bench.Write(f.stage, Bgra(9, 9, 9, 255), 0, &z), 0u);
        EXPECT_EQ(z, d - 1);
        // The stored depth is one step farther, so the pixel passes. Only the forms that store
        // depth pull the entry down to d.
        z = d + 1;
        bench.Write(f.stage, Bgra(9, 9, 9, 255), 0, &z);
        EXPECT_EQ(z, f.writesOnOpaque ? d : d + 1);
        z = d + 1;
        // The two move forms are left out, so this check says nothing of what they do to the depth
        // at alpha 254.
        if (f.stage != e3dOpMove && f.stage != e3dOpMoveMMX) {
            bench.Write(f.stage, Bgra(9, 9, 9, 254), 0, &z);
            EXPECT_EQ(z, d + 1);  // not opaque: depth stays
        }
    }
}

TEST(TransferStages, ColourModesOnTheirExamples) {
    struct Case {
        const char* rule;
        std::vector<ColourStage> forms;
        u32 t;
        u32 colour;
        u32 work;
        u32 expected;
    };
    // "Add" weighs the colour by the work's alpha: 100 * 127 / 255 is about 50, so 10 becomes 60.
    // Plain and MMX multiply have separate rows because they round differently: 1 * 128 gives 1 in
    // the plain form and 0 in the MMX form. Alpha multiply cuts off instead of rounding, so 100 at
    // alpha 254 becomes 99. When faded, 200 at alpha 128 goes to 100 and then 50, while the alpha
    // itself is only halved to 64.
    const Case cases[] = {
        {"add, alpha 0",
         {e3dColourAdd, e3dColourAddMMX},
         0,
         Bgra(255, 0, 0, 9),
         Bgra(10, 20, 30, 0),
         Bgra(10, 20, 30, 0)},
        {"add, alpha 255",
         {e3dColourAdd, e3dColourAddMMX},
         0,
         Bgra(255, 0, 0, 9),
         Bgra(10, 20, 30, 255),
         Bgra(255, 20, 30, 255)},
        {"add plain, alpha 127",
         {e3dColourAdd},
         0,
         Bgra(100, 0, 0, 0),
         Bgra(10, 20, 30, 127),
         Bgra(60, 20, 30, 127)},
        {"add MMX, alpha 127",
         {e3dColourAddMMX},
         0,
         Bgra(100, 0, 0, 0),
         Bgra(10, 20, 30, 127),
         Bgra(60, 20, 30, 127)},
        {"multiply by white",
         {e3dColourMul, e3dColourMulMMX},
         0,
         0xFFFFFFFF,
         Bgra(0, 1, 128, 255),
         Bgra(0, 1, 128, 255)},
        {"multiply plain",
         {e3dColourMul},
         0,
         Bgra(128, 128, 128, 128),
         Bgra(1, 100, 255, 0),
         Bgra(1, 50, 128, 0)},
        {"multiply MMX",
         {e3dColourMulMMX},
         0,
         Bgra(128, 128, 128, 128),
         Bgra(1, 100, 255, 0),
         Bgra(0, 50, 128, 0)},
        {"alpha multiply opaque",
         {e3dAlphaMul, e3dAlphaMulMMX},
         0,
         0,
         Bgra(200, 100, 50, 255),
         Bgra(200, 100, 50, 255)},
        {"alpha multiply 254",
         {e3dAlphaMul, e3dAlphaMulMMX},
         0,
         0,
         Bgra(200, 100, 50, 254),
         Bgra(199, 99, 49, 254)},
        {"alpha multiply 0", {e3dAlphaMul, e3dAlphaMulMMX}, 0, 0, Bgra(200, 100, 50, 0), 0},
        {"mask equal", {e3dColourMask, e3dColourMaskMMX}, 0, 0x11223344, 0x11223344, 0},
        {"mask one bit off",
         {e3dColourMask, e3dColourMaskMMX},
         0,
         0x11223344,
         0x11223345,
         0x11223345},
        {"pre-scale 255", {e3dPreScale, e3dPreScaleMMX}, 255, 0, 0xFFFFFFFF, 0},
        {"pre-scale white 255", {e3dPreScaleWhite, e3dPreScaleWhiteMMX}, 255, 0, 0, 0xFFFFFFFF},
        {"pre-scale 128",
         {e3dPreScale, e3dPreScaleMMX},
         128,
         0,
         Bgra(255, 3, 100, 200),
         Bgra(127, 1, 50, 100)},
        {"none", {e3dColourNone}, 100, 0, 0x12345678, 0x12345678},
        {"add then fade",
         {e3dColourAdd, e3dColourAddMMX},
         128,
         Bgra(10, 0, 0, 0),
         Bgra(100, 20, 30, 255),
         Bgra(55, 10, 15, 127)},
        {"multiply plain faded",
         {e3dColourMul},
         128,
         0xFFFFFFFF,
         Bgra(200, 0, 0, 255),
         Bgra(100, 0, 0, 127)},
        {"multiply MMX faded",
         {e3dColourMulMMX},
         128,
         0xFFFFFFFF,
         Bgra(200, 0, 0, 255),
         Bgra(100, 0, 0, 127)},
        {"alpha multiply MMX faded",
         {e3dAlphaMulMMX},
         128,
         0,
         Bgra(200, 100, 50, 128),
         Bgra(50, 25, 12, 64)},
        {"alpha multiply plain faded",
         {e3dAlphaMul},
         128,
         0,
         Bgra(200, 100, 50, 128),
         Bgra(50, 25, 12, 64)},
    };
    for (const Case& c : cases) {
        StageBench bench(c.t);
        // The colour is set once per case, since the forms only read it and change the span
        // buffer.
        bench.transfer->colourParameter = c.colour;
        for (size_t f = 0; f < c.forms.size(); ++f)
            EXPECT_EQ(bench.Colour(c.forms[f], c.work), c.expected)
                << c.rule << " form " << f << std::hex;
    }
}

TEST(TransferStages, RowFetchesConvertEveryDepth) {
    TestTransfer transfer;
    TestImage target(8, 1, 32);
    ASSERT_EQ(e3dAttachTransferTarget(transfer.Get(), &target.Descriptor(), nullptr, nullptr), 0);
    // Fetches x + 1 pixels from the row's start and returns the last one, so for x = 1 the step
    // from pixel to pixel is tested too.
    auto fetch = [&](auto stage, TestImage& source, u32 x) {
        // The descriptor is copied on each call, so changes made to its format or clip colour
        // between two fetches take effect.
        transfer->sourceView = source.Descriptor();
        stage(transfer.Get(), x + 1, source.At(0, 0), nullptr, nullptr);
        u32 v;
        std::memcpy(&v, transfer->spanBuffer + 4 * x, 4);
        return v;
    };
    TestImage s16(2, 1, 16);
    s16.Set(0, 0, 0x7FFF);
    // Five-bit channels are scaled by 255 / 31 and cut off: 16 gives 131, 30 gives 246 and 1 gives
    // 8. The top bit has no effect, as alpha is 255 with or without it.
    s16.Set(1, 0, 0x8000 | (1 << 10) | (30 << 5) | 16);
    EXPECT_EQ(fetch(e3dFetch16, s16, 0), 0xFFFFFFFFu);
    EXPECT_EQ(fetch(e3dFetch16, s16, 1), Bgra(131, 246, 8, 255));
    TestImage s24(1, 1, 24);
    s24.Set(0, 0, 0x030201);
    EXPECT_EQ(fetch(e3dFetch24, s24, 0), Bgra(1, 2, 3, 255));
    TestImage s32(1, 1, 32);
    s32.Set(0, 0, Bgra(1, 2, 3, 0));
    EXPECT_EQ(fetch(e3dFetch32, s32, 0), Bgra(1, 2, 3, 255));
    // The same pixel with the alpha flag keeps its alpha of 0; without the flag the fetch makes it
    // opaque.
    TestImage a32(1, 1, 32, formatFlagAlpha);
    a32.Set(0, 0, Bgra(1, 2, 3, 0));
    EXPECT_EQ(fetch(e3dFetch32, a32, 0), Bgra(1, 2, 3, 0));
    TestImage p8(2, 1, 8);
    p8.Set(0, 0, 5);
    p8.Set(1, 0, 6);
    // The clip colour alone does nothing. Index 5 turns into a clear pixel only once the format
    // carries the clipping flag, and index 6 keeps its palette colour even then.
    p8.Descriptor().colorClip = 5;
    EXPECT_EQ(fetch(e3dFetchPalette8, p8, 0), p8.Palette()[5] | 0xFF000000u);
    p8.Descriptor().format = formatFlagClipping;
    EXPECT_EQ(fetch(e3dFetchPalette8, p8, 0), 0u);
    EXPECT_EQ(fetch(e3dFetchPalette8, p8, 1), p8.Palette()[6] | 0xFF000000u);
    // The coverage fetch looks the byte up in the gradient table, not the palette, and returns the
    // entry unchanged, alpha included.
    transfer->gradientTable[6] = 0xDEADBEEF;
    EXPECT_EQ(fetch(e3dFetchCoverage8, p8, 1), 0xDEADBEEFu);
}

TEST(TransferStages, CoverageKernelsOnTheirExamples) {
    struct Case {
        const char* rule;
        i32 (*kernel)(E3DImageDevice*);
        u32 depth;
        u32 entry;
        u32 target;
        u32 expected;
    };
    // Added channels stop at 255 and the target's alpha stays. The "over" forms round differently:
    // 100 under alpha 128 leaves 50 in the 24-bit case but 49 in the SSE case, where alpha becomes
    // 128 + 49 = 177.
    const Case cases[] = {
        {"add 24", e3dCoverageAdd, 24, Bgra(200, 200, 200, 9), Bgra(100, 50, 0, 0),
         Bgra(255, 250, 200, 0)},
        {"add 32", e3dCoverageAdd, 32, Bgra(200, 200, 200, 9), Bgra(100, 50, 0, 7),
         Bgra(255, 250, 200, 7)},
        {"add SSE", e3dCoverageAddSSE, 32, Bgra(200, 200, 200, 9), Bgra(100, 50, 0, 7),
         Bgra(255, 250, 200, 7)},
        {"over 24", e3dCoverageOver, 24, Bgra(0, 0, 0, 128), Bgra(100, 100, 100, 0),
         Bgra(50, 50, 50, 0)},
        {"over alpha", e3dCoverageOverAlpha, 32, Bgra(128, 0, 0, 128), 0, Bgra(128, 0, 0, 128)},
        {"over alpha, opaque", e3dCoverageOverAlpha, 32, Bgra(128, 0, 0, 128), Bgra(0, 0, 0, 255),
         Bgra(128, 0, 0, 255)},
        {"over SSE", e3dCoverageOverSSE, 32, Bgra(0, 0, 0, 128), Bgra(100, 100, 100, 100),
         Bgra(49, 49, 49, 177)},
    };
    for (const Case& c : cases) {
        TestTransfer transfer;
        // Three pixels make one pair and a single pixel left over, so a kernel that works on pairs
        // has to run both of its paths.
        TestImage source(3, 1, 8), target(3, 1, c.depth);
        ASSERT_TRUE(transfer.Untransformed(source, target, nullptr));
        transfer->gradientTable[0] = 0x11111111;  // never read for coverage 0
        transfer->gradientTable[7] = c.entry;
        // Only the middle pixel is covered in the first pass. Both neighbours must keep the target
        // colour, even the one that shares a pair with it.
        source.Set(1, 0, 7);
        for (i32 x = 0; x < 3; ++x)
            target.Set(x, 0, c.target);
        EXPECT_EQ(c.kernel(transfer.Get()), 0);
        EXPECT_EQ(target.Get(1, 0), c.expected) << c.rule << std::hex;
        EXPECT_EQ(target.Get(0, 0), c.target) << c.rule;
        EXPECT_EQ(target.Get(2, 0), c.target) << c.rule;
        // Every pixel covered: pairs and the odd last one.
        for (i32 x = 0; x < 3; ++x) {
            source.Set(x, 0, 7);
            target.Set(x, 0, c.target);
        }
        EXPECT_EQ(c.kernel(transfer.Get()), 0);
        for (i32 x = 0; x < 3; ++x)
            EXPECT_EQ(target.Get(x, 0), c.expected) << c.rule << " pixel " << x;
    }
}

TEST(TransferStages, CopyKernelsConvertBetweenTwentyFourAndThirtyTwoBits) {
    struct Case {
        u32 sourceDepth;
        u32 sourceFormat;
        u32 targetDepth;
        u32 targetFormat;
        u32 pixel;
        u32 expected;
        bool sse;
    };
    // A source without the alpha flag gives alpha 255 in a target that has it, but if neither has
    // the flag the fourth byte is copied as it is. Sixteen-bit pixels are also copied bit for bit,
    // top bit included.
    const Case cases[] = {
        {24, 0, 32, 0, 0x030201, Bgra(1, 2, 3, 255), false},
        {32, formatFlagAlpha, 24, 0, Bgra(1, 2, 3, 4), 0x030201, false},
        {32, 0, 32, formatFlagAlpha, Bgra(1, 2, 3, 4), Bgra(1, 2, 3, 255), false},
        {32, 0, 32, formatFlagAlpha, Bgra(1, 2, 3, 4), Bgra(1, 2, 3, 255), true},
        {32, 0, 32, 0, Bgra(1, 2, 3, 4), Bgra(1, 2, 3, 4), false},
        {32, 0, 32, 0, Bgra(1, 2, 3, 4), Bgra(1, 2, 3, 4), true},
        {16, 0, 16, formatFlagAlpha, 0x8123, 0x8123, false},
    };
    for (const Case& c : cases) {
        TestTransfer transfer;
        TestImage source(5, 2, c.sourceDepth, c.sourceFormat),
            target(5, 2, c.targetDepth, c.targetFormat);
        ASSERT_TRUE(transfer.Untransformed(source, target, nullptr));
        // The last pixel of the second row is the one checked, so the result depends on the row
        // step of both images and on the odd fifth column being copied.
        source.Set(4, 1, c.pixel);
        EXPECT_EQ(c.sse ? e3dCopyImageSSE(transfer.Get()) : e3dCopyImage(transfer.Get()), 0);
        EXPECT_EQ(target.Get(4, 1), c.expected)
            << c.sourceDepth << " -> " << c.targetDepth << std::hex;
    }
}

}  // namespace
