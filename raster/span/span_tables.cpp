// The span routine tables and the step that fills them once.
#include "raster/span/span_tables.h"

#include <mutex>

#include "raster/span/span_functions.h"

namespace ZerovaGL {

namespace {

// Starts zeroed, so an entry that Fill does not set stays null.
ZGLSpanTables g_tables{};
std::once_flag g_filled;

void Fill(ZGLSpanTables& t) {
    t.colourSources[0] = span::SolidColour;
    t.colourSources[1] = span::LinearGradient;
    t.colourSources[2] = span::ConicalGradient;

    // The index is the number of bytes per texel, which leaves entry 0 null.
    t.nearestSamplers[1] = span::Nearest8;
    t.nearestSamplers[2] = span::Nearest16;
    t.nearestSamplers[3] = span::Nearest24;
    t.nearestSamplers[4] = span::Nearest32Pitched;
    t.nearest32Packed = span::Nearest32Packed;
    t.bilinear32 = span::Bilinear32;

    t.colourApplications[0] = span::ColourAdd;
    t.colourApplications[2] = span::ColourMultiply;
    t.colourApplications[8] = span::Premultiply;
    t.colourApplications[9] = span::ColourKey;
    t.premultiply = span::Premultiply;
    t.colourKey = span::ColourKey;
    t.opacity = span::Opacity;
    t.palette = span::PaletteLookup;

    // Entry 7 is left null, and only entry 8 has a translucent counterpart, so a looked-up pointer
    // needs a null test before the call.
    t.paintFunctions[0] = span::PaintAdd;
    t.paintFunctions[1] = span::PaintSubtract;
    t.paintFunctions[2] = span::PaintMultiply;
    t.paintFunctions[3] = span::PaintDivide;
    t.paintFunctions[4] = span::PaintMaximum;
    t.paintFunctions[5] = span::PaintMinimum;
    t.paintFunctions[6] = span::PaintScreen;
    t.paintFunctions[8] = span::PaintCopy;
    t.paintFunctions[9] = span::PaintMultiplyAlphaAdd;
    t.paintFunctions[10] = span::PaintDestinationAlphaMask;
    t.translucentPaintFunctions[8] = span::PaintTranslucentCopy;

    // Bit 0 of the index brings in the call's transparency and bit 1 the source's own alpha; entry
    // 3 applies both.
    t.defaultBlends[0] = span::OpaqueCopy;
    t.defaultBlends[1] = span::TranslucentMix;
    t.defaultBlends[2] = span::AlphaBlend;
    t.defaultBlends[3] = span::TranslucentAlphaBlend;
    t.zTestedBlend = span::ZTestedAlphaBlend;
    t.zStep = span::ZStep;
}

}  // namespace

ZGLSpanSource ZGLSpanTables::SelectSampler(u32 bytesPerPixel, i32 pitchPixel, bool smooth) const {
    if (bytesPerPixel < 1 || bytesPerPixel > 4)
        return nullptr;
    // Smoothing is honoured only for 4-byte texels lying 4 bytes apart; (3, 3, true) still gives
    // Nearest24, and (4, 8, true) gives Nearest32Pitched.
    if (bytesPerPixel < 4 || pitchPixel != 4)
        return nearestSamplers[bytesPerPixel];
    return smooth ? bilinear32 : nearest32Packed;
}

void zglRegisterSpanRoutines() {
    // Repeated calls do nothing, and a thread arriving during the first fill waits until it is
    // complete.
    std::call_once(g_filled, [] { Fill(g_tables); });
}

const ZGLSpanTables& zglSpanTables() {
    // Filling on access means no caller has to register first, not even one running during static
    // initialisation.
    zglRegisterSpanRoutines();
    return g_tables;
}

}  // namespace ZerovaGL
