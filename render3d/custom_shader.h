// S3DCustomShader: a shader object that a render context can select in
// place of its own shading for the draws that follow (SetCustomShader).
// Scene spaces hold one and select it while their content renders; the
// renderers that can run one derive their own kinds from this class.
#pragma once

#include "runtime/object/object.h"

namespace ZerovaGL {

class S3DCustomShader : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    S3DCustomShader() = default;
    ~S3DCustomShader() override = default;
};

}  // namespace ZerovaGL
