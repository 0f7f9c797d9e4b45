// Start-up registration of the graphics classes. Every library that defines
// ZGLObject classes has one explicit start-up call that registers them (a
// static initializer in a static library is dropped by the linker when
// nothing else of its file is used); the program calls each library's once
// before it creates objects by name. The order of the calls does not matter.
#pragma once

#include "base/types.h"
#include "graphics/object/zgl_object.h"

namespace ZerovaGL {

struct ZGLObjectClassRecord {
    const char* name;  // the class's GetClassName text
    ZGLObjectFactory factory;
};

// Registers each class in the registry, and binds the table entry of those
// that the constant class table names. 0, or 1 when an entry could not be
// stored (the others are still registered).
[[nodiscard]] NBXError zglRegisterObjectClasses(const ZGLObjectClassRecord* records, u32 count);

// The graphics core's own classes (the base ZGLObject; the input devices
// join them).
[[nodiscard]] NBXError zglRegisterGraphicsClasses();

}  // namespace ZerovaGL
