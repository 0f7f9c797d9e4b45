/*
 * The platform-independent part of the sync objects: destruction closes a handle still held.
 */
#include "base/thread/sync_object.h"

NBX_IMPLEMENT_CLASS(NBXSyncObject, NBXObject);
NBX_IMPLEMENT_CLASS(NBXEventObject, NBXSyncObject);
NBX_IMPLEMENT_CLASS(NBXCriticalSection, NBXObject);

NBXSyncObject::~NBXSyncObject() {
    NBXSyncObject::Close();
}
