// Object records of scene objects in memory for tests: saved and loaded
// with a saving mapper (or none) on the thread for the call.
#pragma once

#include <memory>
#include <vector>

#include "graphics/object/saving_mapper.h"
#include "graphics/object/zgl_object.h"
#include "runtime/object/object_cast.h"
#include "testing/memory_file.h"

namespace nbx_test {

// The record's bytes; `result` is SaveObject's.
inline std::vector<u8> SaveRecord(ZerovaGL::ZGLObject* object,
                                  ZerovaGL::ZGLObjectSavingMapper* mapper, int& result) {
    MemoryFile file;
    ZerovaGL::ZGLObjectSavingMapperScope scope(mapper);
    result = ZerovaGL::ZGLObject::SaveObject(object, &file);
    return file.Bytes();
}

// The object the record holds when it is a T, else null.
template <class T>
std::unique_ptr<T> LoadRecord(const std::vector<u8>& bytes,
                              ZerovaGL::ZGLObjectSavingMapper* mapper) {
    MemoryFile file(bytes);
    ZerovaGL::ZGLObjectSavingMapperScope scope(mapper);
    std::unique_ptr<ZerovaGL::ZGLObject> object(ZerovaGL::ZGLObject::LoadObject(&file));
    if (!SSystem::DynamicCast<T>(object.get()))
        return nullptr;
    return std::unique_ptr<T>(SSystem::DynamicCast<T>(object.release()));
}

}  // namespace nbx_test
