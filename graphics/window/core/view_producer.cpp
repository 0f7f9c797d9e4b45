// The coordinate conversions every view producer shares.
#include "graphics/window/core/view_producer.h"

#include <cmath>

namespace ZerovaGL {

Vector2D* ZGLWindowViewProducer::ViewToClient(Vector2D* position) {
    if (!position)
        return position;
    ZGLAffine t{1, 0, 0, 1, 0, 0};
    GetViewTransform(&t);
    // Copied first, because the new x is stored before y is computed from the old one.
    const double x = position->x, y = position->y;
    position->x = t.a11 * x + t.a12 * y + t.a13;
    position->y = t.a21 * x + t.a22 * y + t.a23;
    return position;
}

Vector2D* ZGLWindowViewProducer::ClientToView(Vector2D* position) {
    if (!position)
        return position;
    ZGLAffine t{1, 0, 0, 1, 0, 0};
    GetViewTransform(&t);
    const double det = double{t.a11} * t.a22 - double{t.a21} * t.a12;
    const double k = std::fabs(det) > 1e-8 ? 1.0 / det : det;
    // The translation was added last, so it comes off first. With a11 = a22 = 2, a13 = 10 and no
    // shear, client x 20 becomes 10, then 2 * 10 * 0.25 = 5.
    const double x = position->x - t.a13, y = position->y - t.a23;
    position->x = (t.a22 * x - t.a12 * y) * k;
    position->y = (t.a11 * y - t.a21 * x) * k;
    return position;
}

}  // namespace ZerovaGL
