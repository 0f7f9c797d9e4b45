/*
 * Maps the address of a transfer-engine routine back to its source spelling, so that a chosen
 * function pointer can be printed as text. One static table pairs addresses with names, and a
 * lookup walks it from the top until an address matches. The routines are only compared by address
 * here, never called.
 */
#include "tools/raster/routine_names.h"

#include <utility>

#include "raster/transfer/transfer_stages.h"

namespace raster_tool {

namespace {

// F is deduced for each routine, so functions with different signatures can share one table once
// their type is erased.
template <class F>
std::pair<const void*, const char*> Entry(F f, const char* name) {
    // Converting a function pointer to an object pointer needs reinterpret_cast; static_cast would
    // not compile.
    return {reinterpret_cast<const void*>(f), name};
}

// Stringising keeps address and name in step: E3D_NAME(e3dOpAdd) becomes Entry(e3dOpAdd,
// "e3dOpAdd"). An overloaded name cannot go through it, because F could not be deduced;
// e3dCopyImage therefore has its own entry, with a cast that picks the overload.
#define E3D_NAME(f) Entry(f, #f)

}  // namespace

// The result points to a string literal, so it stays valid for the whole run and must not be
// freed.
const char* RoutineName(const void* routine) {
    // Built once, on the first call. A routine left out of this list still works but prints as
    // "-".
    static const std::pair<const void*, const char*> kNames[] = {
        E3D_NAME(e3dReturnZero),
        E3D_NAME(e3dReturnMinusOne),
        E3D_NAME(e3dTransferRows),
        E3D_NAME(e3dTransferComposeRows),
        E3D_NAME(e3dTransferSpans),
        E3D_NAME(e3dTransferConvert),
        E3D_NAME(e3dFetchPalette8),
        E3D_NAME(e3dFetchCoverage8),
        E3D_NAME(e3dFetch16),
        E3D_NAME(e3dFetch24),
        E3D_NAME(e3dFetch32),
        E3D_NAME(e3dSamplePalette8),
        E3D_NAME(e3dSampleCoverage8),
        E3D_NAME(e3dSample16),
        E3D_NAME(e3dSample24),
        E3D_NAME(e3dSample32),
        E3D_NAME(e3dSample32MMX),
        E3D_NAME(e3dSampleBilinear32MMX),
        E3D_NAME(e3dSampleBilinear32SSE),
        E3D_NAME(e3dColourNone),
        E3D_NAME(e3dPreScale),
        E3D_NAME(e3dPreScaleMMX),
        E3D_NAME(e3dPreScaleWhite),
        E3D_NAME(e3dPreScaleWhiteMMX),
        E3D_NAME(e3dColourAdd),
        E3D_NAME(e3dColourAddMMX),
        E3D_NAME(e3dColourMul),
        E3D_NAME(e3dColourMulMMX),
        E3D_NAME(e3dAlphaMul),
        E3D_NAME(e3dAlphaMulMMX),
        E3D_NAME(e3dColourMask),
        E3D_NAME(e3dColourMaskMMX),
        E3D_NAME(e3dComposeGrey8),
        E3D_NAME(e3dComposeCopy24),
        E3D_NAME(e3dComposeAlpha24),
        E3D_NAME(e3dComposeFade24),
        E3D_NAME(e3dComposeDepth24),
        E3D_NAME(e3dComposeCopy32),
        E3D_NAME(e3dComposeCopy32SSE),
        E3D_NAME(e3dComposeAlpha32),
        E3D_NAME(e3dComposeAlpha32MMX),
        E3D_NAME(e3dComposeAlpha32SSE),
        E3D_NAME(e3dComposeFade32),
        E3D_NAME(e3dComposeFade32SSE),
        E3D_NAME(e3dComposeDepth32),
        E3D_NAME(e3dComposeDepth32SSE),
        E3D_NAME(e3dComposeFadeDepth32SSE),
        E3D_NAME(e3dOpAdd),
        E3D_NAME(e3dOpAddMMX),
        E3D_NAME(e3dOpSub),
        E3D_NAME(e3dOpSubMMX),
        E3D_NAME(e3dOpMul),
        E3D_NAME(e3dOpMulMMX),
        E3D_NAME(e3dOpDiv),
        E3D_NAME(e3dOpDivMMX),
        E3D_NAME(e3dOpMax),
        E3D_NAME(e3dOpMin),
        E3D_NAME(e3dOpMaxSSE),
        E3D_NAME(e3dOpMinSSE),
        E3D_NAME(e3dOpScreen),
        E3D_NAME(e3dOpMove),
        E3D_NAME(e3dOpMoveMMX),
        E3D_NAME(e3dOpMultipleByAlpha),
        E3D_NAME(e3dOpMultipleByAlphaMMX),
        E3D_NAME(e3dOpDstAlphaMask),
        E3D_NAME(e3dOpAdd8),
        E3D_NAME(e3dOpSub8),
        E3D_NAME(e3dOpMul8),
        E3D_NAME(e3dOpDiv8),
        E3D_NAME(e3dOpMax8),
        E3D_NAME(e3dOpMin8),
        E3D_NAME(e3dOpMax8SSE),
        E3D_NAME(e3dOpMin8SSE),
        E3D_NAME(e3dCoverageAdd),
        E3D_NAME(e3dCoverageAddSSE),
        E3D_NAME(e3dCoverageOver),
        E3D_NAME(e3dCoverageOverAlpha),
        E3D_NAME(e3dCoverageOverSSE),
        E3D_NAME(e3dCopyImageSSE),
        Entry(static_cast<i32 (*)(E3DImageDevice*)>(e3dCopyImage), "e3dCopyImage"),
    };
    // The first match wins, so if two entries ever shared an address, the earlier name would be
    // returned.
    for (const auto& [address, name] : kNames)
        if (address == routine)
            return name;
    // Null ends here too, since no function has a null address; callers can print the result
    // without a check.
    return "-";
}

}  // namespace raster_tool
