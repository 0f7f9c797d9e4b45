/*
 * Keeps what the paint code asks to be drawn, in call order, in place of painting it. Shapes and
 * images go to separate lists, so the order between the two kinds is not kept. Points, vertices,
 * affine and clip are copied from behind the caller's pointers and can be read after the call.
 */
#include "raster/tests/support/recording_painter.h"

namespace raster_test {

const NBXClassInfo RecordingPainter::classInfo = {"RecordingPainter",
                                                  &ZerovaGL::ZGLPaintParameterContext::classInfo,
                                                  &ZerovaGL::ZGLDrawContextInterface::classInfo};

bool RecordingPainter::IsKindOf(const NBXClassInfo* record) const {
    return nbxRecordIsKindOf(&classInfo, record);
}

void* RecordingPainter::DynamicCast(const NBXClassInfo* record) {
    // The two bases lie at different addresses, so the interface is matched first; a record that
    // gets past this line can only yield the parameter context's address.
    if (record == &ZerovaGL::ZGLDrawContextInterface::classInfo)
        return static_cast<ZerovaGL::ZGLDrawContextInterface*>(this);
    return IsKindOf(record) ? static_cast<ZerovaGL::ZGLPaintParameterContext*>(this) : nullptr;
}

NBXError RecordingPainter::FillPolygon(const float* points, u32 count, u32, double, i32) {
    // Recorded before the count is judged, so a refused polygon of two points still shows up in
    // shapes.
    shapes.push_back({true, std::vector<float>(points, points + 2 * count), count});
    return count < 3 ? NBX_INVALID_PARAMETER : NBX_SUCCESS;
}

NBXError RecordingPainter::DrawThinLines(const float* points, u32 lineCount, u32, double, i32) {
    shapes.push_back({false, std::vector<float>(points, points + 2 * (lineCount + 1)), lineCount});
    return NBX_SUCCESS;
}

NBXError RecordingPainter::DrawImage(const ZerovaGL::ZGLPaintParameter* param,
                                     ZerovaGL::ZGLImageObject* source, const Rect* sourceClip) {
    DrawImageCall call;
    // The copied param still holds the caller's own pointers; read call.affine and call.vertices
    // instead.
    call.param = *param;
    call.hasAffine = param->pAffine != nullptr;
    if (param->pAffine)
        call.affine = *param->pAffine;
    if (param->pVertices)
        call.vertices.assign(param->pVertices, param->pVertices + 2 * param->countVertex);
    call.source = source;
    call.hasClip = sourceClip != nullptr;
    if (sourceClip)
        call.clip = *sourceClip;
    images.push_back(call);
    return source ? NBX_SUCCESS : NBX_INVALID_PARAMETER;
}

}  // namespace raster_test
