// Choosing the routines of a prepared image transfer: the whole-transfer
// routine, then fetch, colour and compose stages or a blend operator, by
// source and target depth and format, the mode word, the transparency and
// the processor-feature word (MMX 0x2, SSE 0x8), read once per transfer.
#include "base/system/processor.h"
#include "pixel/image_buffer.h"
#include "raster/transfer/transfer_stages.h"

namespace {

using ColourStage = decltype(E3DImageDeviceEntries::ApplySpanColour);
using WriteStage = decltype(E3DImageDeviceEntries::WriteSpan);

// Colour modes by the low 7 bits of the mode byte.
constexpr ColourStage kColourMMX[16] = {
    e3dColourAddMMX, e3dColourNone, e3dColourMulMMX, e3dColourNone,    e3dColourNone, e3dColourNone,
    e3dColourNone,   e3dColourNone, e3dAlphaMulMMX,  e3dColourMaskMMX, e3dColourNone, e3dColourNone,
    e3dColourNone,   e3dColourNone, e3dColourNone,   e3dColourNone};
// Same slots as the MMX table. Mode byte 0 is not looked up, so slot 0 is reached only as 0x80.
constexpr ColourStage kColourPlain[16] = {
    e3dColourAdd,  e3dColourNone, e3dColourMul,  e3dColourNone, e3dColourNone, e3dColourNone,
    e3dColourNone, e3dColourNone, e3dAlphaMul,   e3dColourMask, e3dColourNone, e3dColourNone,
    e3dColourNone, e3dColourNone, e3dColourNone, e3dColourNone};

// Operators by the low 7 bits of the operator byte; null is unsupported.
constexpr WriteStage kOperatorMMX[16] = {e3dOpAddMMX,       e3dOpSubMMX,
                                         e3dOpMulMMX,       e3dOpDivMMX,
                                         e3dOpMax,          e3dOpMin,
                                         e3dOpScreen,       nullptr,
                                         e3dOpMoveMMX,      e3dOpMultipleByAlphaMMX,
                                         e3dOpDstAlphaMask, nullptr,
                                         nullptr,           nullptr,
                                         nullptr,           nullptr};
constexpr WriteStage kOperatorPlain[16] = {e3dOpAdd,          e3dOpSub,
                                           e3dOpMul,          e3dOpDiv,
                                           e3dOpMax,          e3dOpMin,
                                           e3dOpScreen,       nullptr,
                                           e3dOpMove,         e3dOpMultipleByAlpha,
                                           e3dOpDstAlphaMask, nullptr,
                                           nullptr,           nullptr,
                                           nullptr,           nullptr};
constexpr WriteStage kOperator8[16] = {
    e3dOpAdd8, e3dOpSub8, e3dOpMul8, e3dOpDiv8, e3dOpMax8, e3dOpMin8, nullptr, nullptr,
    nullptr,   nullptr,   nullptr,   nullptr,   nullptr,   nullptr,   nullptr, nullptr};

constexpr u32 kSmooth = 0x10;
constexpr u32 kUnsmooth = 0x20;

// Blend-alpha follows the formats: cleared for a source without alpha
// (kept for transformed transfers when `keepTransformed`), set for a
// source with alpha onto a target without.
u32 NormaliseAlpha(u32 mode, bool sourceAlpha, bool targetAlpha, bool keepTransformed) {
    if ((mode & transferBlendAlpha) != 0) {
        if (!sourceAlpha && !(keepTransformed && (mode & transferAffine) != 0))
            mode &= ~transferBlendAlpha;
    } else if (sourceAlpha && !targetAlpha) {
        mode |= transferBlendAlpha;
    }
    return mode;
}

void BuildPassAndKeep(E3DImageDevice* d, u32 t) {
    // For t = 64 the first table scales by 192/256 and the second by 64/256, so 255 gives 191 and
    // 63. For t = 0 they are the identity and all zeros.
    e3dMakeToneTable(d->toneTables[0], -static_cast<i32>(t), 0);
    e3dMakeToneTable(d->toneTables[1], static_cast<i32>(t) - 256, 0);
}

// The compose stage of a transfer without operator, drawing with t.
WriteStage ChooseCompose(E3DImageDevice* d, u32 mode, u32 t, u32 targetDepth, bool mmx, bool sse) {
    const bool depth = (mode & transferDepthTest) != 0;
    const bool blend = (mode & transferBlendAlpha) != 0;
    // The SSE stages are chosen without building the tone tables, which keep their earlier
    // content. The order of the tests matters: depth is decided before fade, and fade before
    // blend.
    if (targetDepth == 32 && sse) {
        if (depth)
            return t > 0 ? e3dComposeFadeDepth32SSE : e3dComposeDepth32SSE;
        if (t > 0)
            return e3dComposeFade32SSE;
        return blend ? e3dComposeAlpha32SSE : e3dComposeCopy32SSE;
    }
    BuildPassAndKeep(d, t);
    switch (targetDepth) {
        case 32:
            if (depth)
                return e3dComposeDepth32;
            if (t > 0)
                return e3dComposeFade32;
            if (blend)
                return mmx ? e3dComposeAlpha32MMX : e3dComposeAlpha32;
            return e3dComposeCopy32;
        case 24:
            if (depth)
                return e3dComposeDepth24;
            if (t > 0)
                return e3dComposeFade24;
            return blend ? e3dComposeAlpha24 : e3dComposeCopy24;
        default:
            return e3dComposeGrey8;
    }
}

}  // namespace

// Returns 0 once a routine is stored, 1 for a combination it does not support, or
// kE3DTransferIndexedSource for a plain 8-bit source that belongs to the blit routines. The direct
// routines are tried first, and what they do not cover falls through to the staged pipeline.
extern "C" i32 e3dSelectTransferRoutines(E3DImageDevice* d) {
    // Stored first so that a return of 1 leaves this entry in place and not a routine from an
    // earlier transfer.
    d->entries.ExecuteDrawImage = e3dReturnMinusOne;
    const u32 features = vksGetEnabledProcessorType();
    const bool mmx = (features & NBX_CPU_MMX) != 0;
    const bool sse = (features & NBX_CPU_SSE) != 0;
    u32 mode = d->paintMode;
    const u32 T = d->opacity;
    // The field counts transparency: 0 draws in full, 256 or more draws nothing, so here even an
    // unsupported format succeeds.
    if (T >= 256) {
        d->entries.ExecuteDrawImage = e3dReturnZero;
        return 0;
    }
    if (d->depthView.pixels == nullptr)
        mode &= ~transferDepthTest;
    const bool transformed = (mode & transferAffine) != 0;
    // Bits 16 to 23 hold the colour mode and bits 24 to 31 the operator, 0 meaning none. The top
    // bit of each byte is masked off for the table lookup, so 0x82 selects slot 2.
    const u32 modeByte = (mode >> 16) & 0xFF;
    const u32 opByte = mode >> 24;
    const bool coverage = (mode & transferCoverage) != 0;
    const u32 sourceDepth = d->sourceView.depth;
    const u32 targetDepth = d->targetView.depth;
    const bool sourceAlpha = (d->sourceView.format & formatFlagAlpha) != 0;
    const bool targetAlpha = (d->targetView.format & formatFlagAlpha) != 0;

    auto finish = [&](decltype(E3DImageDeviceEntries::ExecuteDrawImage) routine) {
        d->paintMode = mode;
        d->entries.ExecuteDrawImage = routine;
        return 0;
    };

    if (!transformed && modeByte == 0 && opByte == 0 && !coverage) {
        // Plain drawings: 8-bit sources go to the blit routines, opaque
        // copies to the copy kernels.
        mode = NormaliseAlpha(mode, sourceAlpha, targetAlpha, false);
        if (sourceDepth == 8) {
            // Stored by hand because this path leaves without `finish`; ExecuteDrawImage still
            // holds e3dReturnMinusOne.
            d->paintMode = mode;
            return kE3DTransferIndexedSource;
        }
        // A straight copy needs full strength, no blending and no depth test; other cases, and
        // depth pairs not listed, go on to the pipeline.
        if (T == 0 && (mode & (transferBlendAlpha | transferDepthTest)) == 0) {
            if (sourceDepth == targetDepth)
                return finish(sse ? e3dCopyImageSSE
                                  : static_cast<i32 (*)(E3DImageDevice*)>(e3dCopyImage));
            if ((sourceDepth == 24 && targetDepth == 32) ||
                (sourceDepth == 32 && targetDepth == 24))
                return finish(static_cast<i32 (*)(E3DImageDevice*)>(e3dCopyImage));
        }
    }

    u32 t = T;
    if (coverage) {
        if (sourceDepth != 8)
            return 1;
        const bool blend = (mode & transferBlendAlpha) != 0;
        if (!transformed && (targetDepth == 24 || targetDepth == 32)) {
            if ((blend && targetDepth == 32) || targetAlpha) {
                // With SSE this case falls through to the pipeline. The direct routines here leave
                // before opacity is zeroed, so the device still holds the transparency for them.
                if (!sse)
                    return finish(e3dCoverageOverAlpha);
            } else if (blend) {
                return finish(e3dCoverageOver);
            } else {
                return finish(targetDepth == 32 && sse ? e3dCoverageAddSSE : e3dCoverageAdd);
            }
        }
        // On the pipeline the table carries the transparency; without
        // blend-alpha its entries add light.
        if (!blend) {
            // An entry 0x80402010 becomes 0x00402010: alpha 0 gives the target its full weight of
            // 256 and the colour is added. The device's own table is changed, so a later blended
            // transfer needs it filled again.
            for (u32& entry : d->gradientTable)
                entry &= 0x00FFFFFFu;
            mode |= transferBlendAlpha;
        }
        // Both are zeroed, or the transparency already in the table would be applied a second
        // time.
        t = 0;
        d->opacity = 0;
    } else {
        // A transformed transfer keeps the flag even for a source without alpha, so pixels fetched
        // as 0, such as keyed palette indices, can still be blended.
        mode = NormaliseAlpha(mode, sourceAlpha, targetAlpha, true);
    }

    if (targetDepth != 8 && targetDepth != 24 && targetDepth != 32) {
        // e3dTransferConvert works from the two image views alone, without a stepped position, so
        // a transformed transfer cannot use it.
        if (transformed)
            return 1;
        return finish(e3dTransferConvert);
    }

    // Fetch stage and driver.
    decltype(E3DImageDeviceEntries::SampleSpan) fetch = nullptr;
    decltype(E3DImageDeviceEntries::ExecuteDrawImage) routine = nullptr;
    // Palette8 reads the palette for each pixel it does not key out, so a null one is refused;
    // coverage reads gradientTable instead.
    if (sourceDepth == 8 && !coverage && d->sourceView.palette == nullptr)
        return 1;
    if (transformed) {
        routine = e3dTransferSpans;
        switch (sourceDepth) {
            case 32:
                // Bilinear sampling needs MMX, kSmooth set and kUnsmooth clear; with both bits set
                // (0x30) the nearest pixel is taken.
                if (mmx)
                    fetch = (mode & (kSmooth | kUnsmooth)) == kSmooth
                                ? (sse ? e3dSampleBilinear32SSE : e3dSampleBilinear32MMX)
                                : e3dSample32MMX;
                else
                    fetch = e3dSample32;
                break;
            case 24:
                fetch = e3dSample24;
                break;
            case 16:
                fetch = e3dSample16;
                break;
            case 8:
                fetch = coverage ? e3dSampleCoverage8 : e3dSamplePalette8;
                break;
            default:
                return 1;
        }
        // The sampling constants of the MMX and SSE forms.
        const u16 clampX = static_cast<u16>((d->sourceView.width - 1) ^ 0x7FFF);
        const u16 clampY = static_cast<u16>((d->sourceView.height - 1) ^ 0x7FFF);
        d->wrapMasks[0] = d->wrapMasks[2] = clampX;
        d->wrapMasks[1] = d->wrapMasks[3] = clampY;
        // Bytes per pixel in the low half, the low 16 bits of the pitch above them: 32-bit pixels
        // with pitch 2560 give 0x0A000004.
        d->sourceStep[0] = d->sourceStep[1] =
            (sourceDepth >> 3) | (static_cast<u32>(d->sourceView.pitch) << 16);
        d->sourcePixels[0] = d->sourcePixels[1] = d->sourceView.pixels;
    } else {
        // The fetch can be skipped only when the source words already are work pixels and no stage
        // has to change them; an operator may need a pre-scale, so it takes the full rows.
        routine = sourceDepth == 32 && sourceAlpha && modeByte == 0 && opByte == 0
                      ? e3dTransferComposeRows
                      : e3dTransferRows;
        switch (sourceDepth) {
            case 32:
                fetch = e3dFetch32;
                break;
            case 24:
                fetch = e3dFetch24;
                break;
            case 16:
                fetch = e3dFetch16;
                break;
            case 8:
                fetch = coverage ? e3dFetchCoverage8 : e3dFetchPalette8;
                break;
            default:
                return 1;
        }
    }

    // Colour stage; the colour mask also blends by alpha, so that keyed
    // pixels leave the target.
    ColourStage colour = e3dColourNone;
    // A slot of 16 or more is ignored and leaves e3dColourNone, whereas an operator index that
    // high is refused below.
    if (modeByte != 0 && (modeByte & 0x7F) < 16)
        colour = (mmx ? kColourMMX : kColourPlain)[modeByte & 0x7F];
    // 0x89 selects slot 9, the mask stage. The flag has to be set before ChooseCompose reads it.
    if (modeByte == 0x89)
        mode |= transferBlendAlpha;
    WriteStage write = nullptr;
    if (opByte == 0) {
        // With a colour stage the transparency is applied there, so compose gets 0. Scaling twice
        // with t = 64 would take 200 to 150 and then to 112.
        const u32 composeT = colour != e3dColourNone ? 0 : t;
        write = ChooseCompose(d, mode, composeT, targetDepth, mmx, sse);
    } else {
        const u32 index = opByte & 0x7F;
        // The operators are looked up without regard to t, so the colour stage carries the
        // transparency; where there is none, a pre-scale stage takes its place.
        if (t > 0) {
            if (mmx) {
                if (colour == e3dColourNone)
                    colour = e3dPreScaleMMX;
            } else {
                BuildPassAndKeep(d, t);
                if (colour == e3dColourNone)
                    colour = e3dPreScale;
            }
            // Slot 2 multiplies, where 0 blackens and white leaves the target, so a source faded
            // toward 0 would darken it. Only a pre-scale stage is swapped; a chosen colour stage
            // stays.
            if (index == 2) {
                if (colour == e3dPreScaleMMX)
                    colour = e3dPreScaleWhiteMMX;
                else if (colour == e3dPreScale)
                    colour = e3dPreScaleWhite;
            }
        }
        if (index >= 16)
            return 1;
        if (targetDepth == 32) {
            write = (mmx ? kOperatorMMX : kOperatorPlain)[index];
            // The plain move gets its tables and a pre-scale even for t = 0, where the pass table
            // is the identity.
            if (!mmx && index == 8) {
                BuildPassAndKeep(d, t);
                if (colour == e3dColourNone)
                    colour = e3dPreScale;
            }
        } else if (targetDepth == 8) {
            write = kOperator8[index];
        }
        // Null comes from an empty slot, or from a 24-bit target, for which no operator table is
        // consulted.
        if (write == nullptr)
            return 1;
    }

    // The plain colour stages scale through a table of the transfer's own
    // transparency.
    if (colour == e3dColourAdd || colour == e3dColourMul || colour == e3dAlphaMul ||
        colour == e3dColourMask || colour == e3dPreScale || colour == e3dPreScaleWhite)
        e3dMakeToneTable(e3dColourPassTable(d), -static_cast<i32>(t), 0);
    // The stages are stored only after every refusal has been passed; the drivers call them in the
    // order sample, colour, write for each row or span.
    d->entries.SampleSpan = fetch;
    d->entries.ApplySpanColour = colour;
    d->entries.WriteSpan = write;
    return finish(routine);
}
