/*
 * Keeps two process-wide hooks, a frame painter and a producer maker, in atomics that start null,
 * so either can be installed, removed or read from different threads without a lock.
 */
#include "graphics/window/core/view_frame_painter.h"

#include <atomic>

namespace ZerovaGL {

namespace {

std::atomic<const ZGLViewFramePainter*> installedPainter{nullptr};
std::atomic<ZGLViewProducerMaker> installedMaker{nullptr};

}  // namespace

void zglSetViewFramePainter(const ZGLViewFramePainter* painter) {
    installedPainter.store(painter);
}

const ZGLViewFramePainter* zglGetViewFramePainter() {
    return installedPainter.load();
}

void zglSetStandardViewProducerMaker(ZGLViewProducerMaker maker) {
    installedMaker.store(maker);
}

ZGLWindowViewProducer* zglMakeStandardViewProducer() {
    // Loaded once, so the null test and the call see the same maker even if another thread changes
    // it in between.
    const ZGLViewProducerMaker maker = installedMaker.load();
    return maker ? maker() : nullptr;
}

}  // namespace ZerovaGL
