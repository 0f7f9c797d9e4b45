/*
 * Defines two process-wide objects; their priorities, 200 and 400, build the server first whatever
 * the link order.
 */
#include "runtime/object/object_globals.h"

namespace SSystem {

NBX_INIT_PRIORITY(NBX_INIT_PRIORITY_NOTIFICATION_SERVER)
SDependentNotificationServer GlobalNotificationServer;

}  // namespace SSystem

namespace ZerovaGL {

NBX_INIT_PRIORITY(NBX_INIT_PRIORITY_MENU_COMMAND_TABLE)
SSystem::SObjectArray<SSystem::SString> ZGLWindowMenuCommandTable;

}  // namespace ZerovaGL
