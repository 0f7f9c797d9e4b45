// Where the system's video window goes over an engine window: the view
// rectangle is in the display's coordinates, and the display is scaled
// into an area of the window's client area.
#pragma once

#include "pixel/image_buffer.h"

namespace ZerovaGL::directshow {

// `displayKnown`: the display size (width, height) and its area inside the
// client area could be read. The view lands unchanged when they could not,
// when the area is the display itself at the origin, or when the display
// has no size (nothing to scale by); otherwise it is moved by the area's
// origin and its size scaled by area / display (truncating).
Rect PlaceVideoWindow(const Rect& view, bool displayKnown, i32 displayWidth, i32 displayHeight,
                      const Rect& area);

}  // namespace ZerovaGL::directshow
