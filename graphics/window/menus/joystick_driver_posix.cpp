// No joystick driver outside Windows: the default driver has no devices.
#include "graphics/window/menus/joystick.h"

namespace ZerovaGL {

ZGLJoyStickDriver& zglJoyStickDriver() {
    static ZGLJoyStickDriver driver{[]() -> u32 { return 0; }, nullptr, nullptr, nullptr};
    return driver;
}

}  // namespace ZerovaGL
