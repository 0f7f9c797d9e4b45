// The choice of span functions for one drawing call.
#include "graphics/object/image_object.h"
#include "raster/buffer/paint_buffer.h"
#include "raster/span/span_tables.h"

namespace ZerovaGL {

namespace {

// One call's flags, source format, transparency and depth needs are turned into the set of span
// functions that its rows run through. The pipeline is cleared first, then converters, filters and
// the blend are chosen in that order, and the values they need go into the shared span state. The
// result tells DrawDirect whether rows need the generic path. Callers set the span source
// afterwards, because the clearing would remove it.
constexpr u32 kApplyAlphaMul = 0x88;
// Both values are compared with the whole application byte, while their low four bits, 8 and 9,
// index the table of colour applications.
constexpr u32 kApplyColourMask = 0x89;

}  // namespace

bool ZGLPaintBuffer::PrepareSpanPipeline(u32 flags, const ZGLImageBufferInfo& s,
                                         ZGLImageObject* sourceObject, u32 transparency, float z,
                                         u32 colourParameter) {
    const ZGLSpanTables& tables = zglSpanTables();
    // 0 adds no transparency and 256 is the upper limit; the top transformation's own value is
    // combined with it next.
    u32 t = transparency > 256 ? 256 : transparency;
    if (const ZGLPaintTransform* top = TopTransform())
        t = static_cast<u32>(zglCombineTransparency(top->transparency, static_cast<i32>(t)));

    pipeline.Clear();
    pipeline.targetPitchPixel = targetInfo.pitchPixel > 0 ? targetInfo.pitchPixel : 4;
    bool generic = false;

    // A source of the target's colour type that carries alpha needs no conversion, and gray is not
    // converted here.
    const u32 type = s.format & formatTypeMask;
    if (type != formatGray &&
        (type != (targetInfo.format & formatTypeMask) || !(s.format & formatFlagAlpha))) {
        pipeline.colourSpaceConverter = zglSelectPixelConverter(targetInfo.format, s.format);
        generic |= pipeline.colourSpaceConverter != nullptr;
    }
    pipeline.sourceLineConverter = zgl_detail::SelectPixelReader(s.depth, s.format);
    generic |= pipeline.sourceLineConverter != nullptr;
    if ((targetInfo.depth >> 3) != 4) {
        pipeline.targetReader = zgl_detail::SelectPixelReader(targetInfo.depth, targetInfo.format);
        pipeline.targetWriter = zgl_detail::SelectPixelWriter(targetInfo.depth, targetInfo.format);
        generic |= pipeline.targetReader || pipeline.targetWriter;
    }

    // Filters: the colour application, then in front of it the steps the
    // source's format needs (premultiply, colour key, palette), each
    // becoming the first.
    const u32 application = (flags >> 16) & 0xFF;
    if (application != 0) {
        if (ZGLSpanFilter filter = tables.colourApplications[application & 15])
            pipeline.AppendFilter(filter);
    }
    // Each step is put in front of the earlier ones, so the final order is palette, colour key,
    // premultiply, colour application.
    if ((s.format & formatFlagNoProductOfAlpha) && application != kApplyAlphaMul)
        pipeline.PrependFilter(tables.premultiply);
    // The image's key colour replaces the caller's parameter, which is why the parameter is stored
    // in the state only further down.
    if ((s.format & formatFlagClipping) && application != kApplyColourMask) {
        pipeline.PrependFilter(tables.colourKey);
        colourParameter = s.colorClip;
    }
    if ((s.format & formatFlagPalette) && sourceObject) {
        sourceObject->GetPaletteTable(state.palette, 256);
        pipeline.PrependFilter(tables.palette);
    }
    generic |= pipeline.filterCount != 0;

    const u32 function = (flags >> 24) & 0xFF;
    if (function != 0)
        pipeline.blend = tables.paintFunctions[function & 15];
    // Without a locked z-buffer the depth flag is dropped, and the call can still take the default
    // blends.
    if (!zOrigin)
        flags &= ~static_cast<u32>(paintWithZOrder);

    state.transparency = t;
    state.zValue = z;
    state.colourParameter = colourParameter;
    // The state keeps its own copy because DrawTransformed clears the one in the pipeline.
    state.sourceLineConverter = pipeline.sourceLineConverter;

    bool needTables = false;
    if (!pipeline.blend && !(flags & paintWithZOrder)) {
        const bool alpha = (s.format & formatFlagAlpha) != 0;
        // The index joins two bits: an alpha source with transparency takes entry 3, an opaque one
        // without it entry 0.
        pipeline.blend = tables.defaultBlends[(alpha ? 2 : 0) | (t != 0 ? 1 : 0)];
        needTables = t != 0;
    } else {
        if (t != 0) {
            ZGLSpanBlend translucent =
                pipeline.blend ? tables.translucentPaintFunctions[function & 15] : nullptr;
            if (translucent) {
                pipeline.blend = translucent;
            } else {
                // With no translucent variant the opacity becomes the last filter. The filter
                // count was tested earlier, so generic has to be set by hand.
                pipeline.AppendFilter(tables.opacity);
                generic = true;
            }
            needTables = true;
        }
        if (flags & paintWithZOrder) {
            // With no paint function chosen, one blend does both test and paint; otherwise the
            // depth step is added beside the chosen blend.
            if (!pipeline.blend)
                pipeline.blend = tables.zTestedBlend;
            else
                pipeline.zStep = tables.zStep;
            if (flags & paintWithZOrderNoWrite)
                pipeline.zReader = zglCopyPixelLine32;
            else
                zWritten = true;
            generic = true;
        }
    }
    // The transparency tables are set up only for calls that use them.
    if (needTables)
        state.SetTransparency(t);
    else
        state.transparency = t;
    targetWritten = true;
    return generic;
}

}  // namespace ZerovaGL
