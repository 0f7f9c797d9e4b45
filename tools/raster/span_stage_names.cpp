/*
 * Turns the spelling of a span stage into its kernel through one static table that macros fill.
 * Each key is the stage's identifier as text, so a name must match in full and in case. The texel
 * stages come from the E3D_TEXEL_STAGES list and the rest are written out by hand, so a new stage
 * outside that list is found only once it is added here.
 */
#include "tools/raster/span_stage_names.h"

#include <map>

#include "raster/spans/span_stages.h"

namespace raster_tool {

E3DSpanKernel SpanStageByName(const std::string& name) {
#define E3D_STAGE_NAME(stage) {#stage, stage},
// Makes two entries of one texel stage: for a stage foo, the literals join into the key "fooD" and
// the ## names the function fooD. Both functions must be declared, or the table does not compile.
#define E3D_TEXEL_STAGE_NAMES(stage) {#stage, stage}, {#stage "D", stage##D},
    // Built on the first call and shared by later ones. A stage listed twice would still compile,
    // with just one of its entries kept.
    static const std::map<std::string, E3DSpanKernel> stages = {
        E3D_TEXEL_STAGES(E3D_TEXEL_STAGE_NAMES) E3D_STAGE_NAME(e3dColourSpanX87) E3D_STAGE_NAME(
            e3dTexelLitNearestClampX87) E3D_STAGE_NAME(e3dTexelUnlitNearestClampX87)
            E3D_STAGE_NAME(e3dTexelLitNearestClampAlphaX87) E3D_STAGE_NAME(
                e3dTexelLitNearestRepeatX87) E3D_STAGE_NAME(e3dTexelLitNearestRepeatAlphaX87)
                E3D_STAGE_NAME(e3dTexelLitNearestRepeatDualX87) E3D_STAGE_NAME(
                    e3dWriteDepthTestedX87) E3D_STAGE_NAME(e3dWriteCopyX87)
                    E3D_STAGE_NAME(e3dWriteTranslucentDepthTestedX87) E3D_STAGE_NAME(
                        e3dWriteAlphaTestedX87) E3D_STAGE_NAME(e3dWriteTranslucentAlphaTestedX87)
                        E3D_STAGE_NAME(e3dWriteBlendDepthTestedX87) E3D_STAGE_NAME(
                            e3dWriteBlendTranslucentX87) E3D_STAGE_NAME(e3dSmoothSpanEdgesX87)
                            E3D_STAGE_NAME(e3dColourSpan) E3D_STAGE_NAME(
                                e3dColourSpanD) E3D_STAGE_NAME(e3dDepthSpanD)
                                E3D_STAGE_NAME(e3dWriteDepthTested) E3D_STAGE_NAME(
                                    e3dWriteCopy) E3D_STAGE_NAME(e3dWriteAlphaTested)
                                    E3D_STAGE_NAME(e3dWriteBlendDepthTested) E3D_STAGE_NAME(
                                        e3dWriteBlendDepthReadOnly) E3D_STAGE_NAME(e3dWriteBlend)
                                        E3D_STAGE_NAME(e3dWriteTranslucentDepthTested)
                                            E3D_STAGE_NAME(e3dWriteTranslucent) E3D_STAGE_NAME(
                                                e3dWriteTranslucentAlphaTested)
                                                E3D_STAGE_NAME(e3dWriteBlendTranslucent)
                                                    E3D_STAGE_NAME(e3dWriteDepthTestedEntry)
                                                        E3D_STAGE_NAME(
                                                            e3dWriteDepthTestedConservative)
                                                            E3D_STAGE_NAME(
                                                                e3dWriteBlendDepthTestedEntry)
                                                                E3D_STAGE_NAME(e3dSmoothSpanEdges)};
#undef E3D_STAGE_NAME
#undef E3D_TEXEL_STAGE_NAMES
    // A lookup by find adds nothing for an unknown name; the caller gets null and must test for it
    // before calling the stage.
    const auto it = stages.find(name);
    return it == stages.end() ? nullptr : it->second;
}

}  // namespace raster_tool
