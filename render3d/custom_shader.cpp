// The class record of the custom shader base.
#include "render3d/custom_shader.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::S3DCustomShader, SSystem::SObject);
