// AM_MEDIA_TYPE records as the engine's filters keep and hand them out:
// deep copies with their format blocks (task memory) and a reference on
// their interface pointer, freed the same way.
#pragma once

#include "media/directshow/directshow_system_win32.h"

namespace ZerovaGL::directshow {

// Copies `source` into `target` (whose old contents are not freed): the
// format block copied into task memory, the interface referenced. False
// when the block cannot be allocated (target then holds no block).
bool CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE& source);
// Frees the format block and releases the interface; the record stays.
void FreeMediaType(AM_MEDIA_TYPE& type);
// A task-memory copy that the receiver frees with DeleteMediaType; null
// when memory runs out.
AM_MEDIA_TYPE* NewMediaTypeCopy(const AM_MEDIA_TYPE& source);
// Frees a record made by NewMediaTypeCopy (or handed out by a filter).
void DeleteMediaType(AM_MEDIA_TYPE* type);

}  // namespace ZerovaGL::directshow
