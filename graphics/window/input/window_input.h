// The arithmetic of the window procedure, apart from the system: wheel
// steps, sizing a display window with its aspect kept, and the keyboard's
// shift-state word.
#pragma once

#include "base/types.h"
#include "pixel/image_buffer.h"

namespace ZerovaGL {

// The listener's wheel delta from the raw one (120 per notch): 256 per
// notch, divided toward zero.
inline i32 WheelDelta(i16 raw) {
    return raw * 256 / 120;
}

// The dragged edge of WM_SIZING.
enum class SizingEdge : i32 {
    Left = 1,
    Right = 2,
    Top = 3,
    TopLeft = 4,
    TopRight = 5,
    Bottom = 6,
    BottomLeft = 7,
    BottomRight = 8,
};

// Corrects the dragged window rectangle so that the client area keeps the
// aspect W : H. The proposed client size is the client size plus the
// change of `dragged` against `window`; the edge decides which side
// follows the other and which corner of `dragged` moves. False (nothing
// changed) for an unknown edge or a zero aspect.
bool KeepAspectWhileSizing(i32 edge, i32 aspectWidth, i32 aspectHeight, i32 clientWidth,
                           i32 clientHeight, const ZGLRect& window, ZGLRect* dragged);

}  // namespace ZerovaGL
