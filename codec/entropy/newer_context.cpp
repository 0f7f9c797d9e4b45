/*
 * Implements the class records linking both abstract contexts to their stream bases.
 */
#include "codec/entropy/newer_context.h"

NBX_IMPLEMENT_CLASS(TAVIK::ZGLAbstractDecodeContext, SSystem::SInputStream);
NBX_IMPLEMENT_CLASS(TAVIK::ZGLAbstractEncodeContext, SSystem::SOutputStream);
