/*
 * Defines the class records of the four stream interfaces, each derived directly from
 * SSystem::SObject.
 */
#include "media/media_streams.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLAudioInputStream, SSystem::SObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLAudioOutputStream, SSystem::SObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLVideoInputStream, SSystem::SObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLVideoOutputStream, SSystem::SObject);
