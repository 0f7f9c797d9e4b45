// ZGLImageObjectBufferInterface (kind 4): ties a root record to the one
// image object that stands for it, so that GetRootImage hands out the same
// object for as long as it lives.
#pragma once

#include "graphics/object/image_object.h"
#include "pixel/image_buffer_interface.h"
#include "runtime/object/reference.h"

namespace ZerovaGL {

class ZGLImageObjectBufferInterface : public ZGLImageBufferInterface {
    NBX_DECLARE_CLASS()

public:
    ZGLImageObjectBufferInterface() : ZGLImageBufferInterface(kInterfaceImageObject) {}
    // The object made for the root goes with the root: deleted here when it
    // still exists.
    ~ZGLImageObjectBufferInterface() override;

    SSystem::SSmartReference<ZGLImageObject> image;
};

}  // namespace ZerovaGL
