// S3DPhysicsScene::Object: the base that scene items share with the objects
// a physics stage would move. It adds nothing to ZGLObject; casts and
// kind-of tests through it reach every item.
#pragma once

#include "graphics/object/zgl_object.h"

namespace ZerovaGL {

class S3DPhysicsScene {
public:
    class Object;
};

class S3DPhysicsScene::Object : public ZGLObject {
    NBX_DECLARE_CLASS()

public:
    Object() = default;
    ~Object() override = default;
};

}  // namespace ZerovaGL
