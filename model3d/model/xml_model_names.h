// The names the XML model file gives shading flags, texture types and bone
// flags. The reader knows the first 28 shading names; the writer knows four
// more, which a file read back loses.
#pragma once

#include "runtime/xml/xml_document.h"

namespace ZerovaGL::xml_model {

using FlagName = SSystem::SXMLDocument::FlagName;

// The 32 shading-flag names in the writer's order; the reader's 28 are the
// same without "surface_offset", "no_drop_shadow", "make_blend_add" and
// "emissive_target".
extern const FlagName kWrittenShadingFlags[];
const FlagName* ReadShadingFlags();
// "main" 0, "diffusion" 0, "bump" 2, "luminous" 3, "environment" 4,
// "alpha" 5.
extern const FlagName kTextureTypes[];
// "physics" 1.
extern const FlagName kBoneFlags[];

}  // namespace ZerovaGL::xml_model
