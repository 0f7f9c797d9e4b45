// ZGLObject's class record and base operations, and creation by class name
// (the constant class table, then the registry).
#include "graphics/object/zgl_object.h"

#include <new>

#include "graphics/object/object_class_table.h"
#include "runtime/memory/array_tagged.h"
#include "runtime/string/string.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLObject, SSystem::SObject);

namespace ZerovaGL {

namespace {

// The value of a registry entry; the entry's tag is the class name.
struct RegisteredFactory {
    ZGLObjectFactory factory;
};

using Registry = SSystem::STagSortArray<RegisteredFactory>;

// Created on the first registration and kept for the life of the process
// (never destroyed, so that nothing created late at exit finds it gone).
Registry* registry = nullptr;

}  // namespace

ZGLObject::~ZGLObject() = default;

ZGLObject* ZGLObject::Duplicate() {
    return nullptr;
}

int ZGLObject::WriteObject(SSystem::SFileInterface*) {
    return 0;
}

int ZGLObject::ReadObject(SSystem::SFileInterface*) {
    return 0;
}

int ZGLObject::Reset() {
    return 0;
}

SSystem::SObject* ZGLObject::CreateObjectByName(const char16_t* className) {
    if (!className)
        return nullptr;
    const int index = ZGLObjectClassTable::Find(className);
    if (index >= 0) {
        if (const ZGLObjectFactory factory = ZGLObjectClassTable::GetFactory(index))
            return factory();
    }
    if (registry) {
        if (const RegisteredFactory* entry = registry->GetAs(className)) {
            if (entry->factory)
                return entry->factory();
        }
    }
    return nullptr;
}

int ZGLObject::RegisterObjectClass(const char* className, ZGLObjectFactory factory) {
    if (!className)
        return -1;
    const SSystem::SString name(className);
    if (name.IsNull())
        return -1;
    if (!registry) {
        registry = new (std::nothrow) Registry;
        if (!registry)
            return -1;
    }
    auto* value = new (std::nothrow) RegisteredFactory{factory};
    if (!value)
        return -1;
    return registry->SetAs(name.GetText(), value);
}

}  // namespace ZerovaGL
