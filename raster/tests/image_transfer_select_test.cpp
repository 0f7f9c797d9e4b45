// Choosing a transfer's routines: source depth and format, target, mode
// word, transparency and processor features against the routines
// installed and the result.
#include <gtest/gtest.h>

#include "pixel/image_buffer.h"
#include "raster/paint/paint_flags.h"
#include "raster/tests/support/processor_word.h"
#include "raster/tests/support/transfer_fixture.h"

namespace {

using raster_test::TestImage;
using raster_test::TestTransfer;

using Routine = decltype(E3DImageDeviceEntries::ExecuteDrawImage);
using Fetch = decltype(E3DImageDeviceEntries::SampleSpan);
using Colour = decltype(E3DImageDeviceEntries::ApplySpanColour);
using Write = decltype(E3DImageDeviceEntries::WriteSpan);

// Checks which routines e3dSelectTransferRoutines installs for given formats, paint mode,
// transparency and feature word, and what it returns. The first test walks a table: it builds a
// small transfer from a row, runs the selection and compares the installed pointers with that row.
// It looks at no pixels and runs a routine only for rows with result 1, where it must fail. The
// second test does draw, to show that choosing a colour key switches blending on and so keeps the
// target under keyed pixels.
constexpr u32 kSse = 0x1A, kMmx = 0x02, kPlain = 0;
// The paint flags are cast to u32 so that table rows can combine them with the transfer flags in
// one mode word.
constexpr u32 kApplyAdd = static_cast<u32>(ZerovaGL::paintApplyColorAdd);
constexpr u32 kApplyMul = static_cast<u32>(ZerovaGL::paintApplyColorMul);
constexpr u32 kApplyMask = static_cast<u32>(ZerovaGL::paintApplyColorMask);
constexpr u32 kSmooth = static_cast<u32>(ZerovaGL::paintSmoothStretch);
constexpr u32 kUnsmooth = static_cast<u32>(ZerovaGL::paintUnsmoothStretch);
constexpr u32 kOpAdd = static_cast<u32>(ZerovaGL::paintFunctionAdd);
constexpr u32 kOpMul = static_cast<u32>(ZerovaGL::paintFunctionMul);
constexpr u32 kOpScreen = static_cast<u32>(ZerovaGL::paintFunctionScreen);
constexpr u32 kOpMove = static_cast<u32>(ZerovaGL::paintFunctionMove);
constexpr u32 kA = formatFlagAlpha;

// The typed pointer fixes the signature, so the name settles on the form taking an E3DImageDevice*
// even if it is overloaded.
i32 (*const kCopyImage)(E3DImageDevice*) = e3dCopyImage;

// One row: the inputs of a selection, then what it must produce. mode is the whole paint mode
// word, and transparency runs from 0, full strength, to 256, where nothing is drawn. A null in
// fetch, colour or write also means that the pointer is not compared, so a row states only the
// stages it is about.
struct Case {
    const char* name;
    u32 sourceDepth, sourceFormat, targetDepth, targetFormat, mode, transparency, features;
    // 0 means routines were installed and 1 that the combination is refused; an indexed source has
    // a value of its own.
    i32 result;
    Routine routine;  // null: not checked
    Fetch fetch;
    Colour colour;
    Write write;
};

// Neighbouring rows often differ in one input, which shows what that input decides. The SSE word
// contains the MMX bit, so an SSE row can expect MMX stages: a faded colour add pairs
// e3dColourAddMMX with e3dComposeAlpha32SSE. That row also shows the colour stage taking over the
// fade, as the same transfer without a colour mode ends in e3dComposeFade32SSE. Smoothing needs at
// least MMX, and the unsmooth flag overrules it. A new row should name just the stages its case
// depends on, leaving the rest null.
const Case kCases[] = {
    {"invisible", 32, 0, 32, 0, 0, 256, kSse, 0, e3dReturnZero, nullptr, nullptr, nullptr},
    {"16 onto 24", 16, 0, 24, 0, 0, 0, kSse, 0, e3dTransferRows, e3dFetch16, e3dColourNone,
     e3dComposeCopy24},
    {"16 onto 24 plain", 16, 0, 24, 0, 0, 0, kPlain, 0, e3dTransferRows, e3dFetch16, e3dColourNone,
     e3dComposeCopy24},
    {"operator onto 24", 32, 0, 24, 0, kOpAdd, 0, kSse, 1, e3dReturnMinusOne, nullptr, nullptr,
     nullptr},
    {"alpha source, SSE", 32, kA, 32, 0, 0, 0, kSse, 0, e3dTransferComposeRows, nullptr, nullptr,
     e3dComposeAlpha32SSE},
    {"alpha source, MMX", 32, kA, 32, 0, 0, 0, kMmx, 0, e3dTransferComposeRows, nullptr, nullptr,
     e3dComposeAlpha32MMX},
    {"alpha source, plain", 32, kA, 32, 0, 0, 0, kPlain, 0, e3dTransferComposeRows, nullptr,
     nullptr, e3dComposeAlpha32},
    {"faded, SSE", 32, kA, 32, 0, 0, 100, kSse, 0, e3dTransferComposeRows, nullptr, nullptr,
     e3dComposeFade32SSE},
    {"faded, plain", 32, kA, 32, 0, 0, 100, kPlain, 0, e3dTransferComposeRows, nullptr, nullptr,
     e3dComposeFade32},
    {"faded colour add, SSE", 32, kA, 32, 0, kApplyAdd, 100, kSse, 0, e3dTransferRows, e3dFetch32,
     e3dColourAddMMX, e3dComposeAlpha32SSE},
    {"faded colour add, plain", 32, kA, 32, 0, kApplyAdd, 100, kPlain, 0, e3dTransferRows,
     e3dFetch32, e3dColourAdd, e3dComposeAlpha32},
    {"coverage over 24", 8, 0, 24, 0, transferCoverage | transferBlendAlpha, 0, kSse, 0,
     e3dCoverageOver, nullptr, nullptr, nullptr},
    {"coverage over 32, MMX", 8, 0, 32, 0, transferCoverage | transferBlendAlpha, 0, kMmx, 0,
     e3dCoverageOverAlpha, nullptr, nullptr, nullptr},
    {"coverage over 32, SSE", 8, 0, 32, 0, transferCoverage | transferBlendAlpha, 0, kSse, 0,
     e3dTransferRows, e3dFetchCoverage8, e3dColourNone, e3dComposeAlpha32SSE},
    {"coverage add 32, SSE", 8, 0, 32, 0, transferCoverage, 0, kSse, 0, e3dCoverageAddSSE, nullptr,
     nullptr, nullptr},
    {"coverage add 32, plain", 8, 0, 32, 0, transferCoverage, 0, kPlain, 0, e3dCoverageAdd, nullptr,
     nullptr, nullptr},
    {"coverage add onto alpha target, plain", 8, 0, 32, kA, transferCoverage, 0, kPlain, 0,
     e3dCoverageOverAlpha, nullptr, nullptr, nullptr},
    {"coverage of 32 bits", 32, 0, 32, 0, transferCoverage, 0, kSse, 1, e3dReturnMinusOne, nullptr,
     nullptr, nullptr},
    {"smooth, MMX", 32, 0, 32, 0, transferAffine | kSmooth, 0, kMmx, 0, e3dTransferSpans,
     e3dSampleBilinear32MMX, e3dColourNone, e3dComposeCopy32},
    {"smooth, SSE", 32, 0, 32, 0, transferAffine | kSmooth, 0, kSse, 0, e3dTransferSpans,
     e3dSampleBilinear32SSE, e3dColourNone, e3dComposeCopy32SSE},
    {"smooth and unsmooth, MMX", 32, 0, 32, 0, transferAffine | kSmooth | kUnsmooth, 0, kMmx, 0,
     e3dTransferSpans, e3dSample32MMX, nullptr, nullptr},
    {"smooth, plain", 32, 0, 32, 0, transferAffine | kSmooth, 0, kPlain, 0, e3dTransferSpans,
     e3dSample32, nullptr, nullptr},
    {"transformed 24", 24, 0, 32, 0, transferAffine, 0, kSse, 0, e3dTransferSpans, e3dSample24,
     nullptr, nullptr},
    {"transformed palette", 8, 0, 32, 0, transferAffine, 0, kSse, 0, e3dTransferSpans,
     e3dSamplePalette8, nullptr, nullptr},
    {"transformed coverage", 8, 0, 32, 0, transferAffine | transferCoverage, 0, kSse, 0,
     e3dTransferSpans, e3dSampleCoverage8, nullptr, e3dComposeAlpha32SSE},
    {"copy equal depth, SSE", 32, 0, 32, 0, 0, 0, kSse, 0, e3dCopyImageSSE, nullptr, nullptr,
     nullptr},
    {"copy equal depth, MMX", 32, 0, 32, 0, 0, 0, kMmx, 0, kCopyImage, nullptr, nullptr, nullptr},
    {"copy 24 onto 32, SSE", 24, 0, 32, 0, 0, 0, kSse, 0, kCopyImage, nullptr, nullptr, nullptr},
    {"copy 16 onto 32 goes the pipeline", 16, 0, 32, 0, 0, 0, kSse, 0, e3dTransferRows, e3dFetch16,
     nullptr, e3dComposeCopy32SSE},
    {"target of 16 bits", 32, 0, 16, 0, transferBlendAlpha, 0, kSse, 0, e3dTransferConvert, nullptr,
     nullptr, nullptr},
    {"transformed onto 16 bits", 32, 0, 16, 0, transferAffine, 0, kSse, 1, e3dReturnMinusOne,
     nullptr, nullptr, nullptr},
    {"move, plain, colour mode stays", 32, 0, 32, 0, kOpMove | kApplyMul, 50, kPlain, 0,
     e3dTransferRows, e3dFetch32, e3dColourMul, e3dOpMove},
    {"move, plain, no colour mode", 32, 0, 32, 0, kOpMove, 0, kPlain, 0, e3dTransferRows,
     e3dFetch32, e3dPreScale, e3dOpMove},
    {"move, MMX", 32, 0, 32, 0, kOpMove | kApplyMul, 50, kMmx, 0, e3dTransferRows, e3dFetch32,
     e3dColourMulMMX, e3dOpMoveMMX},
    {"faded multiply, MMX", 32, 0, 32, 0, kOpMul, 50, kMmx, 0, e3dTransferRows, e3dFetch32,
     e3dPreScaleWhiteMMX, e3dOpMulMMX},
    {"faded multiply, plain", 32, 0, 32, 0, kOpMul, 50, kPlain, 0, e3dTransferRows, e3dFetch32,
     e3dPreScaleWhite, e3dOpMul},
    {"faded add, SSE", 32, 0, 32, 0, kOpAdd, 50, kSse, 0, e3dTransferRows, e3dFetch32,
     e3dPreScaleMMX, e3dOpAddMMX},
    {"screen onto grey", 32, 0, 8, 0, kOpScreen, 0, kSse, 1, e3dReturnMinusOne, nullptr, nullptr,
     nullptr},
    {"add onto grey", 32, 0, 8, 0, kOpAdd, 0, kSse, 0, e3dTransferRows, e3dFetch32, e3dColourNone,
     e3dOpAdd8},
    {"operator 7", 32, 0, 32, 0, 0x87000000u, 0, kSse, 1, e3dReturnMinusOne, nullptr, nullptr,
     nullptr},
    {"colour key blends", 32, 0, 32, 0, kApplyMask, 0, kPlain, 0, e3dTransferRows, e3dFetch32,
     e3dColourMask, e3dComposeAlpha32},
    {"grey target", 24, 0, 8, 0, transferBlendAlpha, 30, kSse, 0, e3dTransferRows, e3dFetch24,
     e3dColourNone, e3dComposeGrey8},
    {"depth, SSE", 32, 0, 32, 0, transferDepthTest, 0, kSse, 0, e3dTransferRows, e3dFetch32,
     e3dColourNone, e3dComposeDepth32SSE},
    {"faded depth, SSE", 32, 0, 32, 0, transferDepthTest, 9, kSse, 0, e3dTransferRows, e3dFetch32,
     e3dColourNone, e3dComposeFadeDepth32SSE},
    {"depth, MMX", 32, 0, 32, 0, transferDepthTest, 9, kMmx, 0, e3dTransferRows, e3dFetch32,
     e3dColourNone, e3dComposeDepth32},
    {"depth 24", 32, 0, 24, 0, transferDepthTest, 0, kMmx, 0, e3dTransferRows, e3dFetch32,
     e3dColourNone, e3dComposeDepth24},
    {"palette source", 8, 0, 32, 0, 0, 0, kSse, kE3DTransferIndexedSource, nullptr, nullptr,
     nullptr, nullptr},
};

// The feature word is set before the selection, which depends on it, and stays in force for the
// rest of the row. A fresh transfer for each row keeps routines installed by one from passing for
// those of the next.
TEST(TransferSelection, RoutinesByFormatsModeTransparencyAndFeatures) {
    raster_test::ProcessorWord word;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        word.UseWord(c.features);
        TestTransfer transfer;
        TestImage source(4, 3, c.sourceDepth, c.sourceFormat);
        TestImage target(4, 3, c.targetDepth, c.targetFormat);
        TestImage depth(4, 3, 32);
        // The depth image is attached for every row, also where the mode asks for no depth test.
        // Rows without transferDepthTest therefore show that the mode bit, not the presence of the
        // image, brings in the depth routines.
        ASSERT_TRUE(transfer.Untransformed(source, target, &depth));
        transfer->paintMode = c.mode;
        transfer->opacity = c.transparency;
        // EXPECT rather than ASSERT lets one run report every wrong stage of a row and still go on
        // to the next row.
        EXPECT_EQ(e3dSelectTransferRoutines(transfer.Get()), c.result);
        // Comparing addresses tells apart routines that would draw the same pixels, such as the
        // SSE and the plain form of a copy, which a pixel test could not do.
        if (c.routine != nullptr) {
            EXPECT_EQ(transfer->entries.ExecuteDrawImage, c.routine);
        }
        if (c.fetch != nullptr) {
            EXPECT_EQ(transfer->entries.SampleSpan, c.fetch);
        }
        if (c.colour != nullptr) {
            EXPECT_EQ(transfer->entries.ApplySpanColour, c.colour);
        }
        if (c.write != nullptr) {
            EXPECT_EQ(transfer->entries.WriteSpan, c.write);
        }
        // A refusal must still leave a callable routine behind. Calling it has to give -1, so a
        // caller that overlooked the result gets an error instead of a stale routine from an
        // earlier selection.
        if (c.result == 1) {
            EXPECT_EQ(transfer->entries.ExecuteDrawImage(transfer.Get()), -1);
        }
    }
}

// Neither image carries alpha, so nothing but the colour key can ask for blending. The keyed pixel
// turns into 0 in the colour stage, and a plain copy would write that 0; composing skips it. The
// other pixel has alpha 255 and replaces its target completely. The three feature words run it
// through different routines, which must agree.
TEST(TransferSelection, ColourKeyBlendsAnOpaqueSourceSoKeyedPixelsLeaveTheTarget) {
    raster_test::ProcessorWord word;
    for (u32 features : {kSse, kMmx, kPlain}) {
        word.UseWord(features);
        TestTransfer transfer;
        TestImage source(2, 1, 32), target(2, 1, 32);
        ASSERT_TRUE(transfer.Untransformed(source, target, nullptr));
        source.Set(0, 0, 0xFF123456);
        source.Set(1, 0, 0xFF654321);
        target.Set(0, 0, 0x0A0B0C0D);
        target.Set(1, 0, 0x0A0B0C0D);
        transfer->paintMode = kApplyMask;
        // The key includes the alpha byte 0xFF, because the compare covers the whole pixel and an
        // opaque source is fetched with alpha 255.
        transfer->colourParameter = 0xFF123456;
        ASSERT_EQ(e3dSelectTransferRoutines(transfer.Get()), 0);
        // The selection itself adds the blend bit to paintMode, which the test had set to the key
        // flag alone. The field is thus changed by the call, and code that reuses a transfer must
        // write the mode again before the next selection if it wants the bit gone.
        EXPECT_EQ(transfer->paintMode & transferBlendAlpha, transferBlendAlpha);
        EXPECT_EQ(transfer->entries.ExecuteDrawImage(transfer.Get()), 0);
        // Even the target's alpha byte 0x0A survives, so the pixel was skipped and not rewritten
        // with forced alpha.
        EXPECT_EQ(target.Get(0, 0), 0x0A0B0C0Du);
        EXPECT_EQ(target.Get(1, 0), 0xFF654321u);
    }
}

}  // namespace
