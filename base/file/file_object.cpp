/*
 * Invokes the class implementation macro for NBXFileObject, with NBXObject as parent.
 */
#include "base/file/file_object.h"

NBX_IMPLEMENT_CLASS(NBXFileObject, NBXObject);
